// ION allocations mapped into the process: allocate, free and the CPU cache commands.
// Served through platform/host/ion_device.h (the kernel's /dev/ion, or the layer's own device where
// none exists). Every call works on its own descriptors: no lock needed.
#pragma once
#include <cstddef>
#include <cstdint>

// One ION allocation.
struct mmap_info_ion {
  int32_t ionFd = 0;       // open device descriptor, kept for the buffer's lifetime
  void* addr = nullptr;    // CPU address of the mapping; null when the allocation failed
  int64_t offset = 0;      // always 0
  size_t length = 0;       // bytes requested, set by the caller before the allocation
  int32_t handle = 0;      // ION handle
  int32_t sharedFd = 0;    // descriptor of the share command; mapped and given to OpenCL
};

// Fills info (length set by the caller). On failure addr is null, ionFd and sharedFd -1.
void mem_alloc_ion(mmap_info_ion* info, unsigned long ionAlignment);
// Unmaps, closes and frees an allocation of mem_alloc_ion; one with a null addr is ignored.
void mem_free_ion(mmap_info_ion info);
// ION allocation of size + extra bytes at a page-aligned address. alignment above 4096
// fails at once. 1 on success, 0 on failure.
int ionMemAlloc(int size, int alignment, int ionAlignment, int extra, mmap_info_ion* info);
// Runs a cache command (kIonCacheClean / kIonCacheInvalidate of platform/host/ion_device.h) on the
// buffer; 0 or -1. An ionFd below 1 means no device: 0 without a command.
int apr_pmem_cache_ops(mmap_info_ion* info, unsigned int command);
