// Registered ION-backed OpenCL buffers. Where the memory came from a kernel ION device
// the buffer is made with the ION host-pointer extension; over the layer's own shared
// memory it is a plain host-pointer buffer. Either way mapping gives back the ION
// mapping itself, which is checked: callers keep that address across unmap and map.
#include "gpu/ion_buffers.h"

#include "gpu/cl_handles.h"
#include "gpu/dornOpenCLPlatform.h"
#include "gpu/ion_registry.h"
#include "platform/host/android_log.h"
#include "platform/host/ion_device.h"
#include "platform/util/log_tags.h"

namespace {

// Host pointer of clCreateBuffer for ION memory (the OpenCL ION extension's layout).
struct IonHostPtr {
  uint32_t allocationType;   // ION memory
  uint32_t hostCachePolicy;  // cached, write-back
  int32_t ionFd;             // shared descriptor
  uint32_t pad;
  uint64_t hostAddr;
};
static_assert(sizeof(IonHostPtr) == 24, "extension record is 24 bytes");
constexpr uint32_t kIonAllocationType = 0x40A8;
constexpr uint32_t kIonHostCachePolicy = 0x40A4;
constexpr cl_mem_flags kExtHostPtrFlag = 0x20000000;  // bit 29 of the extension

// Unmaps a buffer and drains the queue, so that the memory under it can go once the
// buffer is released.
void unmapBuffer(cl_mem buffer, void* mapped) {
  cl_command_queue queue = getCmdQueue();
  if (mapped == nullptr || queue == nullptr) return;
  clEnqueueUnmapMemObject(queue, buffer, mapped, 0, nullptr, nullptr);
  clFinish(queue);
}

// Makes an OpenCL buffer over the ION memory, maps it and enters it in the registry,
// which owns it from then on; returns the mapped address. Null when a step fails: the
// buffer is then unmapped and released, and the ION memory is left to the caller.
void* registerBuffer(const mmap_info_ion& info, int size) {
  IonHostPtr ext{kIonAllocationType, kIonHostCachePolicy, info.sharedFd, 0,
                 reinterpret_cast<uintptr_t>(info.addr)};
  const bool kernelIon = !ionIsEmulated(info.ionFd);
  cl_mem_flags flags = CL_MEM_USE_HOST_PTR | (kernelIon ? kExtHostPtrFlag : 0);
  void* hostPtr = kernelIon ? static_cast<void*>(&ext) : info.addr;
  cl_int err = CL_SUCCESS;
  ClMem buffer(clCreateBuffer(getContext(), flags, static_cast<size_t>(size), hostPtr, &err));
  if (err != CL_SUCCESS) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "error happened , alloc buffer %d \n",
                        err);
    return nullptr;
  }
  void* mapped = clEnqueueMapBuffer(getCmdQueue(), buffer.get(), CL_TRUE,
                                    CL_MAP_READ | CL_MAP_WRITE, 0, static_cast<size_t>(size), 0,
                                    nullptr, nullptr, &err);
  if (err != CL_SUCCESS) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "error map buffer %d \n", err);
    return nullptr;
  }
  // A runtime that maps a copy would hand out an address the warp's remapping loses.
  const bool inPlace = mapped == info.addr;
  if (!inPlace)
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "clIonMemAlloc - mapping is not the ION memory itself\n");
  if (!inPlace || ionAddList(mapped, buffer.get(), size, info) < 0) {
    unmapBuffer(buffer.get(), mapped);
    return nullptr;
  }
  buffer.release();  // the registry's now
  return mapped;
}

}  // namespace

void* clIonMemAlloc(int size, int alignment) {
  mmap_info_ion info;
  if (!ionMemAlloc(size, alignment, 0, 0, &info)) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "failed to alloc ion memory\n");
    return nullptr;
  }
  void* mapped = registerBuffer(info, size);
  if (mapped == nullptr) mem_free_ion(info);  // its buffer, if any, is released by now
  return mapped;
}

void clIonMemFree(void* address) {
  IonBufferEntry entry = ionRemoveList(address);
  if (entry.cpuAddr == nullptr) return;
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "Ion mem release %zu , cl mem %zu \n",
                      reinterpret_cast<size_t>(entry.cpuAddr), reinterpret_cast<size_t>(entry.clMem));
  unmapBuffer(entry.clMem, entry.cpuAddr);
  clReleaseMemObject(entry.clMem);
  mem_free_ion(entry.ionInfo);
}
