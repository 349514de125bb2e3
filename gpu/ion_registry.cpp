// Registry of the ION-backed OpenCL buffers: a fixed table under one mutex.
#include "gpu/ion_registry.h"

#include <mutex>

#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

namespace {

struct IonList {
  IonBufferEntry entries[kIonListCapacity];
  bool enabled;
};
IonList g_list{};  // trivially destructible: disabled at load, nothing runs at exit
std::mutex g_listMutex;

}  // namespace

IonBufferEntry ionSearchList(void* address) {
  std::lock_guard<std::mutex> lock(g_listMutex);
  // A null address has to be refused here: free entries have a null key, so the scan would match
  // one of them.
  if (!g_list.enabled || address == nullptr) return IonBufferEntry{};
  for (const IonBufferEntry& e : g_list.entries)
    if (e.cpuAddr == address) return e;
  return IonBufferEntry{};
}

IonBufferEntry ionRemoveList(void* address) {
  std::lock_guard<std::mutex> lock(g_listMutex);
  if (!g_list.enabled || address == nullptr) return IonBufferEntry{};
  for (IonBufferEntry& e : g_list.entries) {
    if (e.cpuAddr == address) {
      // Copying and clearing under one lock means that of two threads removing the same address
      // only one gets the entry, so clIonMemFree releases a buffer once.
      IonBufferEntry copy = e;
      e = IonBufferEntry{};
      return copy;
    }
  }
  return IonBufferEntry{};
}

int ionAddList(void* address, cl_mem buffer, int size, mmap_info_ion info) {
  std::lock_guard<std::mutex> lock(g_listMutex);
  if (!g_list.enabled || address == nullptr) return -1;
  // Takes the lowest free slot: with 0 and 2 in use, the new entry goes to 1. Removal leaves gaps,
  // which is why the lookups scan the whole table.
  for (int i = 0; i < kIonListCapacity; ++i) {
    IonBufferEntry& e = g_list.entries[i];
    if (e.cpuAddr != nullptr) continue;
    e.cpuAddr = address;
    e.size = size;
    e.clMem = buffer;
    e.ionInfo = info;
    return i;
  }
  return -1;
}

int clearIonmemList() {
  std::lock_guard<std::mutex> lock(g_listMutex);
  // A second call stops here, so leftovers are logged once. The entries themselves stay in the
  // table until ionInitList wipes them.
  if (!g_list.enabled) return 0;
  for (int i = 0; i < kIonListCapacity; ++i)
    if (g_list.entries[i].cpuAddr != nullptr)
      __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                          " error happened in release ION memory %d \n", i);
  g_list.enabled = false;
  return 0;
}

void ionInitList() {
  std::lock_guard<std::mutex> lock(g_listMutex);
  for (IonBufferEntry& e : g_list.entries) e = IonBufferEntry{};
  g_list.enabled = true;
}
