// GPU warp: argument set-up, cache maintenance around the kernels, and the warp lock.
#include "compose/gpu_warp.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/pano_stitch_data.h"
#include "geometry/camera.h"
#include "gpu/ion_registry.h"
#include "gpu/ion_memory.h"
#include "platform/host/android_log.h"
#include "platform/host/ion_device.h"
#include "platform/util/log_tags.h"

namespace {

struct WarpKernels {
  cl_kernel luma;
  cl_kernel chroma;
};
WarpKernels g_kernels{};  // trivially destructible: releaseWarpOpenCLKernel frees them
// clSetKernelArg on a shared kernel object is not thread-safe: one warp at a time.
std::mutex g_warpMutex;

void releaseLumaKernel() {
  if (g_kernels.luma != nullptr) clReleaseKernel(g_kernels.luma);
  g_kernels.luma = nullptr;
}

bool finiteBox(const float* box) {
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(box[i]) || std::fabs(box[i]) > 1e8f) return false;
  return true;
}

bool argumentsValid(const _PanoStitchData* pd, int index, int warpW, int warpH, int srcW,
                    int srcH, cl_command_queue queue, const IonBufferEntry& src,
                    const IonBufferEntry& dst, const float* box) {
  if (pd == nullptr || queue == nullptr || box == nullptr || !finiteBox(box)) return false;
  if (index < 0 || static_cast<size_t>(index) >= pd->cameras.size()) return false;
  if (!(pd->warpScale > 0.0f) || !std::isfinite(pd->warpScale)) return false;
  // The kernels write four bytes per item and read chroma rows in pairs.
  if (warpW < 4 || warpW % 4 != 0 || warpH < 2 || warpH % 2 != 0 || srcW < 2 || srcH < 2)
    return false;
  if (src.cpuAddr == nullptr || dst.cpuAddr == nullptr || src.cpuAddr == dst.cpuAddr) return false;
  const int64_t srcBytes = int64_t{srcW} * srcH * 3 / 2;
  const int64_t dstBytes = int64_t{warpW} * warpH * 3 / 2;
  return srcBytes <= src.size && dstBytes <= dst.size;
}

void mapForCpu(cl_command_queue queue, const IonBufferEntry& e) {
  cl_int err = CL_SUCCESS;
  void* p = clEnqueueMapBuffer(queue, e.clMem, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, 0,
                               static_cast<size_t>(e.size), 0, nullptr, nullptr, &err);
  if (err == CL_SUCCESS && p != e.cpuAddr)
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornImageWarpingOperationSingleG - buffer mapped at another address\n");
}

// After a failed kernel step: let whatever was enqueued finish and hand both buffers
// back to the CPU, so the caller may go on with them (and free them) safely.
void recoverBuffers(cl_command_queue queue, const IonBufferEntry& src, const IonBufferEntry& dst) {
  clFinish(queue);
  mapForCpu(queue, src);
  mapForCpu(queue, dst);
}

}  // namespace

int initWarpOpenCLKernal(cl_program program) {
  std::lock_guard<std::mutex> lock(g_warpMutex);
  if (g_kernels.chroma != nullptr) clReleaseKernel(g_kernels.chroma);
  g_kernels.chroma = nullptr;
  releaseLumaKernel();
  cl_int err = CL_SUCCESS;
  g_kernels.luma = clCreateKernel(program, "imageWarp", &err);
  if (err != CL_SUCCESS) g_kernels.luma = nullptr;
  if (g_kernels.luma != nullptr) {
    g_kernels.chroma = clCreateKernel(program, "imageWarpUV", &err);
    if (err != CL_SUCCESS) g_kernels.chroma = nullptr;
  }
  if (g_kernels.luma == nullptr || g_kernels.chroma == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "Failed to create OpenCL kernel for image warping.\n");
    return 1;
  }
  return 0;
}

void releaseWarpOpenCLKernel() {
  std::lock_guard<std::mutex> lock(g_warpMutex);
  releaseLumaKernel();
  if (g_kernels.chroma != nullptr) clReleaseKernel(g_kernels.chroma);
  g_kernels.chroma = nullptr;
}

int dornImageWarpingOperationSingleG(_PanoStitchData* pd, int index, int warpW, int warpH,
                                     int srcW, int srcH, int, cl_command_queue queue,
                                     unsigned char* src, unsigned char* dst, float*, float*,
                                     float* box, int) {
  std::lock_guard<std::mutex> lock(g_warpMutex);
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                      "start dornImageWarpingOperationSingleG\n");
  IonBufferEntry srcEntry = ionSearchList(src);
  IonBufferEntry dstEntry = ionSearchList(dst);
  if (!argumentsValid(pd, index, warpW, warpH, srcW, srcH, queue, srcEntry, dstEntry, box)) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornImageWarpingOperationSingleG - invalid arguments\n");
    return -1;
  }
  for (const IonBufferEntry* e : {&srcEntry, &dstEntry})
    if (clEnqueueUnmapMemObject(queue, e->clMem, e->cpuAddr, 0, nullptr, nullptr) != CL_SUCCESS)
      __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, " error in warp unmap data \n");

  const CameraParams_& cam = pd->cameras[static_cast<size_t>(index)];
  std::unique_ptr<ovraProjector> projector(new ovraProjector);
  projector->scale = pd->warpScale;
  projector->setCameraParams(cam.K(), cam.R.clone(), ovraMat_<float>(3, 1));
  const float* m = projector->k_rinv;
  cl_float8 matrix = {{m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]}};
  cl_float2 scales = {{m[8], 1.0f / pd->warpScale}};
  cl_int2 srcSize = {{srcW, srcH}};
  cl_int2 warpSize = {{warpW, warpH}};
  cl_int2 origin = {{static_cast<int>(box[0]), static_cast<int>(box[2])}};

  apr_pmem_cache_ops(&srcEntry.ionInfo, kIonCacheClean);
  apr_pmem_cache_ops(&dstEntry.ionInfo, kIonCacheClean);

  cl_int err = CL_SUCCESS;
  for (cl_kernel k : {g_kernels.luma, g_kernels.chroma}) {
    err |= clSetKernelArg(k, 0, sizeof(cl_mem), &srcEntry.clMem);
    err |= clSetKernelArg(k, 1, sizeof(cl_mem), &dstEntry.clMem);
    err |= clSetKernelArg(k, 2, sizeof(cl_float8), &matrix);
    err |= clSetKernelArg(k, 3, sizeof(cl_float2), &scales);
    err |= clSetKernelArg(k, 4, sizeof(cl_int2), &srcSize);
    err |= clSetKernelArg(k, 5, sizeof(cl_int2), &warpSize);
    err |= clSetKernelArg(k, 6, sizeof(cl_int2), &origin);
  }
  if (err != CL_SUCCESS) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "Failed to set argments to the kernel for image warping.\n");
    releaseLumaKernel();
    recoverBuffers(queue, srcEntry, dstEntry);
    return -1;
  }
  const size_t lumaItems[2] = {static_cast<size_t>(warpW / 4), static_cast<size_t>(warpH)};
  const size_t chromaItems[2] = {static_cast<size_t>(warpW / 4), static_cast<size_t>(warpH / 2)};
  cl_event lumaDone = nullptr;
  cl_event chromaDone = nullptr;
  cl_int lumaErr = clEnqueueNDRangeKernel(queue, g_kernels.luma, 2, nullptr, lumaItems, nullptr, 0,
                                          nullptr, &lumaDone);
  cl_int chromaErr = lumaErr;
  if (lumaErr == CL_SUCCESS)
    chromaErr = clEnqueueNDRangeKernel(queue, g_kernels.chroma, 2, nullptr, chromaItems, nullptr,
                                       0, nullptr, &chromaDone);
  if (lumaErr != CL_SUCCESS || chromaErr != CL_SUCCESS) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "Failed to execute the kernel for image warping.\n");
    if (lumaDone != nullptr) clReleaseEvent(lumaDone);
    if (chromaDone != nullptr) clReleaseEvent(chromaDone);
    releaseLumaKernel();
    recoverBuffers(queue, srcEntry, dstEntry);
    return -1;
  }
  // The queue runs in order: the chroma kernel's end implies the luma kernel's.
  clWaitForEvents(1, &chromaDone);
  clReleaseEvent(lumaDone);
  clReleaseEvent(chromaDone);

  apr_pmem_cache_ops(&srcEntry.ionInfo, kIonCacheInvalidate);
  apr_pmem_cache_ops(&dstEntry.ionInfo, kIonCacheInvalidate);
  mapForCpu(queue, srcEntry);
  mapForCpu(queue, dstEntry);
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "end dornImageWarpingOperationSingleG\n");
  return 0;
}
