// Registered ION-backed OpenCL buffers. Where the memory came from a kernel ION device
// the buffer is made with the ION host-pointer extension; over the layer's own shared
// memory it is a plain host-pointer buffer. Either way mapping gives back the ION
// mapping itself, which is checked: callers keep that address across unmap and map.
#include "gpu/ion_buffers.h"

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

// Undoes an allocation whose buffer may be mapped: the queue is drained before the
// memory the buffer uses goes away.
void releaseBuffer(cl_mem buffer, void* mapped, const mmap_info_ion& info) {
  cl_command_queue queue = getCmdQueue();
  if (mapped != nullptr && queue != nullptr) {
    clEnqueueUnmapMemObject(queue, buffer, mapped, 0, nullptr, nullptr);
    clFinish(queue);
  }
  clReleaseMemObject(buffer);
  mem_free_ion(info);
}

}  // namespace

void* clIonMemAlloc(int size, int alignment) {
  mmap_info_ion info;
  if (!ionMemAlloc(size, alignment, 0, 0, &info)) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "failed to alloc ion memory\n");
    return nullptr;
  }
  IonHostPtr ext{kIonAllocationType, kIonHostCachePolicy, info.sharedFd, 0,
                 reinterpret_cast<uintptr_t>(info.addr)};
  const bool kernelIon = !ionIsEmulated(info.ionFd);
  cl_mem_flags flags = CL_MEM_USE_HOST_PTR | (kernelIon ? kExtHostPtrFlag : 0);
  void* hostPtr = kernelIon ? static_cast<void*>(&ext) : info.addr;
  cl_int err = CL_SUCCESS;
  cl_mem buffer = clCreateBuffer(getContext(), flags, static_cast<size_t>(size), hostPtr, &err);
  if (err != CL_SUCCESS) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "error happened , alloc buffer %d \n",
                        err);
    if (buffer != nullptr) clReleaseMemObject(buffer);
    mem_free_ion(info);
    return nullptr;
  }
  void* mapped = clEnqueueMapBuffer(getCmdQueue(), buffer, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, 0,
                                    static_cast<size_t>(size), 0, nullptr, nullptr, &err);
  if (err != CL_SUCCESS) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "error map buffer %d \n", err);
    releaseBuffer(buffer, nullptr, info);
    return nullptr;
  }
  if (mapped != info.addr) {
    // A runtime that maps a copy would hand out an address the warp's remapping loses.
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "clIonMemAlloc - mapping is not the ION memory itself\n");
    releaseBuffer(buffer, mapped, info);
    return nullptr;
  }
  if (ionAddList(mapped, buffer, size, info) < 0) {
    releaseBuffer(buffer, mapped, info);
    return nullptr;
  }
  return mapped;
}

void clIonMemFree(void* address) {
  IonBufferEntry entry = ionRemoveList(address);
  if (entry.cpuAddr == nullptr) return;
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "Ion mem release %zu , cl mem %zu \n",
                      reinterpret_cast<size_t>(entry.cpuAddr), reinterpret_cast<size_t>(entry.clMem));
  releaseBuffer(entry.clMem, entry.cpuAddr, entry.ionInfo);
}
