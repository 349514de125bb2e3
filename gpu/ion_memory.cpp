// ION allocations: device commands through platform/host/ion_device.h, mapping with mmap.
#include "gpu/ion_memory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/host/android_log.h"
#include "platform/host/ion_device.h"
#include "platform/util/log_tags.h"

namespace {

// Caps the alignment a caller may ask for, checks the mapped address and rounds the length on
// unmap. mmap places mappings on page boundaries, so a request up to this value needs no further
// work.
constexpr size_t kIonPage = 4096;

// Leaves length and offset alone. The null addr is what mem_free_ion tests, and the -1 descriptors
// keep a stale number from being used again.
void markFailed(mmap_info_ion* info) {
  info->addr = nullptr;
  info->ionFd = -1;
  info->sharedFd = -1;
  info->handle = 0;
}

// Must run while deviceFd is still open, because an ION handle belongs to the descriptor it was
// allocated through. The result is ignored: the callers are already undoing or releasing.
void freeHandle(int deviceFd, int32_t handle) {
  IonHandleRecord rec;
  rec.handle = handle;
  ionIoctl(deviceFd, kIonIocFree, &rec);
}

}  // namespace

void mem_alloc_ion(mmap_info_ion* info, unsigned long ionAlignment) {
  if (info == nullptr) return;
  int device = ionOpen(O_RDONLY);
  if (device < 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "mem_alloc_ion : Open ion device failed\n");
    markFailed(info);
    return;
  }
  IonAllocRecord alloc;
  alloc.length = info->length;
  alloc.alignment = ionAlignment;
  alloc.heapIdMask = kIonHeapMask;
  alloc.flags = kIonFlagCached;
  if (ionIoctl(device, kIonIocAlloc, &alloc) < 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "mem_alloc_ion : ION alloc length %zu %d\n", info->length, errno);
    ionClose(device);
    markFailed(info);
    return;
  }
  info->handle = alloc.handle;
  IonShareRecord share;
  // A handle means something only to the device, so the share command turns it into a descriptor
  // that mmap and OpenCL can take.
  share.handle = alloc.handle;
  int rc = ionIoctl(device, kIonIocShare, &share);
  if (rc < 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "mem_alloc_ion : ION map call failed %d\n", rc);
    freeHandle(device, alloc.handle);
    ionClose(device);
    markFailed(info);
    return;
  }
  info->sharedFd = share.fd;
  void* addr = mmap(nullptr, info->length, PROT_READ | PROT_WRITE, MAP_SHARED, share.fd, 0);
  // mmap reports failure as MAP_FAILED, which is not null. By now the handle, the shared
  // descriptor and the device are all held, so all three are given back here.
  if (addr == MAP_FAILED) {
    freeHandle(device, alloc.handle);
    close(share.fd);
    ionClose(device);
    markFailed(info);
    return;
  }
  // The device stays open on success, since mem_free_ion needs it to free the handle.
  info->ionFd = device;
  info->addr = addr;
  info->offset = 0;
}

void mem_free_ion(mmap_info_ion info) {
  if (info.addr == nullptr) return;  // a failed allocation holds no descriptor
  // Rounds up to whole pages: a length of 5000 gives 9095 / 4096 = 2 pages, so 8192 bytes are
  // unmapped. The device is closed last because freeHandle still sends a command through it.
  munmap(info.addr, (info.length + kIonPage - 1) / kIonPage * kIonPage);
  close(info.sharedFd);
  freeHandle(info.ionFd, info.handle);
  ionClose(info.ionFd);
}

int ionMemAlloc(int size, int alignment, int ionAlignment, int extra, mmap_info_ion* info) {
  // Returns before info is written, so after this failure the record still holds whatever the
  // caller had in it.
  if (alignment > static_cast<int>(kIonPage) || info == nullptr) return 0;
  // A negative sum becomes a length no heap grants, so the allocation below fails.
  info->length = static_cast<size_t>(static_cast<int64_t>(extra) + static_cast<int64_t>(size));
  mem_alloc_ion(info, static_cast<unsigned long>(ionAlignment));
  if (info->addr == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "Error : Main ion allocation failed \n");
    return 0;
  }
  if (reinterpret_cast<uintptr_t>(info->addr) % kIonPage != 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "Error: Memory not aligned \n");
    mem_free_ion(*info);
    // mem_free_ion works on a copy, so the caller's record would otherwise keep the closed
    // descriptors and the unmapped address.
    markFailed(info);
    return 0;
  }
  return 1;
}

int apr_pmem_cache_ops(mmap_info_ion* info, unsigned int command) {
  if (info == nullptr || info->addr == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "apr_pmem_cache_ops fail2 1\n");
    return -1;
  }
  // The custom record carries only the address of this one, so both must stay alive until the
  // ioctl returns. Offset 0 with the full length applies the command to the whole buffer.
  IonCacheRecord cache;
  cache.handle = info->handle;
  cache.fd = info->sharedFd;
  cache.addr = reinterpret_cast<uintptr_t>(info->addr);
  cache.offset = 0;
  cache.length = static_cast<uint32_t>(info->length);
  IonCustomRecord custom;
  custom.command = command;
  custom.arg = reinterpret_cast<uintptr_t>(&cache);
  if (info->ionFd < 1) return 0;
  if (ionIoctl(info->ionFd, kIonIocCustom, &custom) < 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "apr_pmem_cache_ops fails 2\n");
    return -1;
  }
  return 0;
}
