// The process-wide registry of 30 ION-backed OpenCL buffers, keyed by the CPU address,
// that finds a buffer's cl_mem and ION record again. It is emptied and enabled by
// createOpenclPlatform and reported and disabled by dornReleaseOpenclPlatformIONG; while
// disabled, add fails and search/remove find nothing. A mutex keeps registry operations
// of different threads apart.
#pragma once
#include <CL/cl.h>

#include <cstdint>

#include "gpu/ion_memory.h"

constexpr int kIonListCapacity = 30;

struct IonBufferEntry {
  void* cpuAddr = nullptr;  // key; null marks a free entry
  int32_t size = 0;         // bytes
  cl_mem clMem = nullptr;   // buffer over the ION memory
  mmap_info_ion ionInfo;
};

// Copies of entries; all zero when the address is not registered or the registry is off.
IonBufferEntry ionSearchList(void* address);
IonBufferEntry ionRemoveList(void* address);  // and clears the entry
// Index of the entry used, -1 when full or disabled.
int ionAddList(void* address, cl_mem buffer, int size, mmap_info_ion info);
// Logs every index still in use and disables the registry; always 0. Buffers still
// registered are not freed (the platform's queue and context are gone by then).
int clearIonmemList();
// Empties and enables the registry (createOpenclPlatform).
void ionInitList();
