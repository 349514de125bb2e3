// ION allocator device: the command records and request numbers of the kernel interface.
// Commands go to /dev/ion where that device exists; on a machine without it the layer
// serves the same commands from shared memory of its own (one memfd per allocation), so
// that mmap of a shared descriptor behaves as it does on a device. Thread-safe.
#pragma once
#include <sys/ioctl.h>

#include <cstdint>

// Records, byte for byte as the kernel reads them (little-endian).
struct IonAllocRecord {
  uint64_t length = 0;
  uint64_t alignment = 0;   // 0: the heap's default
  uint32_t heapIdMask = 0;  // one bit per heap
  uint32_t flags = 0;       // 1: CPU-cached
  int32_t handle = 0;       // returned
  uint32_t pad = 0;
};
struct IonShareRecord {
  int32_t handle = 0;
  int32_t fd = -1;  // returned: descriptor to mmap
};
struct IonHandleRecord {
  int32_t handle = 0;
};
struct IonCustomRecord {
  uint32_t command = 0;
  uint32_t pad = 0;
  uint64_t arg = 0;  // address of the command's argument record
};
struct IonCacheRecord {  // argument of the cache clean and invalidate commands
  int32_t handle = 0;
  int32_t fd = -1;
  uint64_t addr = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};
static_assert(sizeof(IonAllocRecord) == 32 && sizeof(IonShareRecord) == 8 &&
                  sizeof(IonHandleRecord) == 4 && sizeof(IonCustomRecord) == 16 &&
                  sizeof(IonCacheRecord) == 24,
              "ION records have the kernel's sizes");

constexpr unsigned long kIonIocAlloc = _IOWR('I', 0, IonAllocRecord);
constexpr unsigned long kIonIocFree = _IOWR('I', 1, IonHandleRecord);
constexpr unsigned long kIonIocShare = _IOWR('I', 4, IonShareRecord);
constexpr unsigned long kIonIocCustom = _IOWR('I', 6, IonCustomRecord);
constexpr uint32_t kIonCacheClean = _IOWR('M', 0, IonCacheRecord);
constexpr uint32_t kIonCacheInvalidate = _IOWR('M', 1, IonCacheRecord);
constexpr uint32_t kIonHeapMask = 0x02000000u;  // heap 25
constexpr uint32_t kIonFlagCached = 1u;
constexpr const char* kIonDevicePath = "/dev/ion";

// open(2) of kIonDevicePath with `flags`: a descriptor, or -1 with errno set. When the
// device does not exist (and the fallback is enabled) the descriptor is the layer's own.
int ionOpen(int flags);
// ioctl(2) on a descriptor of ionOpen: 0 or a non-negative result, -1 with errno set.
int ionIoctl(int fd, unsigned long request, void* arg);
// Closes a descriptor of ionOpen; allocations whose handles were not freed go with it.
int ionClose(int fd);

// True when fd is a device descriptor served by the layer itself (no kernel ION).
bool ionIsEmulated(int fd);
// Diagnosis: with the fallback off, ionOpen fails with ENOENT where /dev/ion is absent.
void ionSetFallbackEnabled(bool enabled);
// Allocations alive in the layer's own device (0 where the kernel's device serves).
int ionEmulatedLiveAllocations();
