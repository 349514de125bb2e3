// GPU warp: argument set-up, cache maintenance around the kernels, and the warp lock.
#include "compose/gpu_warp.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/pano_stitch_data.h"
#include "geometry/camera.h"
#include "gpu/cl_handles.h"
#include "gpu/ion_registry.h"
#include "gpu/ion_memory.h"
#include "platform/host/android_log.h"
#include "platform/host/ion_device.h"
#include "platform/util/log_tags.h"

namespace {

// Warps one NV21 frame on the GPU with two kernels, one for luma and one for chroma, that take the
// same arguments. initWarpOpenCLKernal has to succeed before the first warp.
// dornImageWarpingOperationSingleG looks up both buffers, checks everything and computes the
// matrix while the CPU still owns the memory; then it unmaps the buffers, cleans the caches, runs
// the kernels, waits, invalidates the caches and maps the buffers back. Failures after the unmap
// go through recoverBuffers. The kernel handles are shared state, and creation, release and
// warping each hold g_warpMutex from start to end.
struct WarpKernels {
  cl_kernel luma;
  cl_kernel chroma;
};
WarpKernels g_kernels{};  // trivially destructible: releaseWarpOpenCLKernel frees them
// clSetKernelArg on a shared kernel object is not thread-safe: one warp at a time.
std::mutex g_warpMutex;

// Callers already hold g_warpMutex, which is not recursive, so this must not lock it. Clearing the
// handle keeps a later call from releasing it twice.
void releaseLumaKernel() {
  if (g_kernels.luma != nullptr) clReleaseKernel(g_kernels.luma);
  g_kernels.luma = nullptr;
}

// The sampling matrix M = K * R^T of the camera at the panorama's scale: the first eight
// entries and the ninth; false when memory for the projector runs out.
bool warpMatrix(const CameraParams_& cam, float scale, cl_float8* matrix, cl_float2* scales) {
  // Only std::bad_alloc becomes false; other exceptions pass through to the caller.
  try {
    std::unique_ptr<ovraProjector> projector(new ovraProjector);
    projector->scale = scale;
    projector->setCameraParams(cam.K(), cam.R.clone(), ovraMat_<float>(3, 1));
    // The entries are copied out here because the projector is freed on return.
    const float* m = projector->k_rinv;
    *matrix = {{m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]}};
    *scales = {{m[8], 1.0f / scale}};
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The limit of 1e8 keeps the later casts of box entries to int within range and leaves room for
// adding pixel offsets.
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
  // Written as a negated comparison so that NaN is refused too; zero has to go because warpMatrix
  // divides by the scale.
  if (!(pd->warpScale > 0.0f) || !std::isfinite(pd->warpScale)) return false;
  // The kernels write four bytes per item and read chroma rows in pairs.
  if (warpW < 4 || warpW % 4 != 0 || warpH < 2 || warpH % 2 != 0 || srcW < 2 || srcH < 2)
    return false;
  // Source and destination must differ, or the kernels would read pixels they had already
  // overwritten.
  if (src.cpuAddr == nullptr || dst.cpuAddr == nullptr || src.cpuAddr == dst.cpuAddr) return false;
  // The product is taken in 64 bits, and halving comes last: 4000 x 3000 needs 18,000,000 bytes, 3
  // x 3 needs 13.
  const int64_t srcBytes = int64_t{srcW} * srcH * 3 / 2;
  const int64_t dstBytes = int64_t{warpW} * warpH * 3 / 2;
  return srcBytes <= src.size && dstBytes <= dst.size;
}

// False when the buffer could not be handed back to the CPU.
bool mapForCpu(cl_command_queue queue, const IonBufferEntry& e) {
  cl_int err = CL_SUCCESS;
  // The blocking map returns only once the CPU may use the memory. It covers the whole buffer, not
  // just the frame's bytes.
  void* p = clEnqueueMapBuffer(queue, e.clMem, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, 0,
                               static_cast<size_t>(e.size), 0, nullptr, nullptr, &err);
  if (err != CL_SUCCESS) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornImageWarpingOperationSingleG - clEnqueueMapBuffer returned %d\n", err);
    return false;
  }
  if (p != e.cpuAddr)
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornImageWarpingOperationSingleG - buffer mapped at another address\n");
  return true;
}

// After a failed kernel step: let whatever was enqueued finish and hand both buffers
// back to the CPU, so the caller may go on with them (and free them) safely.
void recoverBuffers(cl_command_queue queue, const IonBufferEntry& src, const IonBufferEntry& dst) {
  clFinish(queue);
  // The results are ignored since the caller returns -1 in any case; the second buffer is tried
  // even if the first fails.
  mapForCpu(queue, src);
  mapForCpu(queue, dst);
}

// Ties the two arrays and the loop in setWarpArgs together. Positions are kernel argument indices,
// so a change of order or number must match both kernels.
constexpr cl_uint kWarpArgs = 7;

// Sets the warp kernel's arguments; on a failure the log line names the call.
bool setWarpArgs(cl_kernel k, const char* name, const void* const (&args)[kWarpArgs],
                 const size_t (&sizes)[kWarpArgs]) {
  // Stopping halfway leaves some arguments set, which does no harm because the next warp sets all
  // seven again.
  for (cl_uint a = 0; a < kWarpArgs; ++a) {
    const cl_int err = clSetKernelArg(k, a, sizes[a], args[a]);
    if (err != CL_SUCCESS) {
      __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                          "dornImageWarpingOperationSingleG - clSetKernelArg(%s, %u) returned %d\n",
                          name, a, err);
      return false;
    }
  }
  return true;
}

// Enqueues k over items with its end event in *done; on a failure the log line names the
// call.
bool enqueueWarp(cl_command_queue queue, cl_kernel k, const char* name, const size_t (&items)[2],
                 ClEvent* done) {
  // Starts as null so that done holds no stray handle when the enqueue fails.
  cl_event event = nullptr;
  const cl_int err =
      clEnqueueNDRangeKernel(queue, k, 2, nullptr, items, nullptr, 0, nullptr, &event);
  done->reset(event);
  if (err == CL_SUCCESS) return true;
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                      "dornImageWarpingOperationSingleG - clEnqueueNDRangeKernel(%s) returned %d\n",
                      name, err);
  return false;
}

}  // namespace

int initWarpOpenCLKernal(cl_program program) {
  std::lock_guard<std::mutex> lock(g_warpMutex);
  // Old kernels can go here because a warp keeps the lock until its work on the queue has ended.
  if (g_kernels.chroma != nullptr) clReleaseKernel(g_kernels.chroma);
  g_kernels.chroma = nullptr;
  releaseLumaKernel();
  cl_int err = CL_SUCCESS;
  g_kernels.luma = clCreateKernel(program, "imageWarp", &err);
  if (err != CL_SUCCESS) g_kernels.luma = nullptr;
  // Chroma is tried only after luma succeeded. If chroma fails, the luma kernel stays held until
  // the next call here or to releaseWarpOpenCLKernel.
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
  // This check and the matrix come before the unmap, so their early returns leave both buffers
  // mapped as they were on entry.
  if (!argumentsValid(pd, index, warpW, warpH, srcW, srcH, queue, srcEntry, dstEntry, box)) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornImageWarpingOperationSingleG - invalid arguments\n");
    return -1;
  }
  cl_float8 matrix;
  cl_float2 scales;
  if (!warpMatrix(pd->cameras[static_cast<size_t>(index)], pd->warpScale, &matrix, &scales)) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornImageWarpingOperationSingleG - no memory for the projector\n");
    return -1;
  }
  // OpenCL leaves the result undefined if a kernel writes to a buffer that is still mapped, so
  // both are given up before anything is enqueued.
  for (const IonBufferEntry* e : {&srcEntry, &dstEntry})
    if (clEnqueueUnmapMemObject(queue, e->clMem, e->cpuAddr, 0, nullptr, nullptr) != CL_SUCCESS)
      __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, " error in warp unmap data \n");

  cl_int2 srcSize = {{srcW, srcH}};
  cl_int2 warpSize = {{warpW, warpH}};
  // The casts cut towards zero: 12.7 gives 12 and -12.7 gives -12.
  cl_int2 origin = {{static_cast<int>(box[0]), static_cast<int>(box[2])}};

  // Cleaning writes pending CPU data to memory, where the GPU reads the source. The destination
  // needs it too, or a leftover dirty line could be written back over the warped pixels.
  apr_pmem_cache_ops(&srcEntry.ionInfo, kIonCacheClean);
  apr_pmem_cache_ops(&dstEntry.ionInfo, kIonCacheClean);

  // clSetKernelArg copies each value during the call, so pointers to locals are enough. Both
  // kernels get the full luma sizes.
  const void* args[kWarpArgs] = {&srcEntry.clMem, &dstEntry.clMem, &matrix, &scales,
                                 &srcSize,        &warpSize,       &origin};
  const size_t sizes[kWarpArgs] = {sizeof(cl_mem),  sizeof(cl_mem),  sizeof(cl_float8),
                                   sizeof(cl_float2), sizeof(cl_int2), sizeof(cl_int2),
                                   sizeof(cl_int2)};
  if (!setWarpArgs(g_kernels.luma, "imageWarp", args, sizes) ||
      !setWarpArgs(g_kernels.chroma, "imageWarpUV", args, sizes)) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "Failed to set argments to the kernel for image warping.\n");
    recoverBuffers(queue, srcEntry, dstEntry);
    return -1;
  }
  // One item covers four bytes, which is four luma pixels or two chroma pairs. A 1280 x 720 warp
  // runs 320 x 720 luma items and 320 x 360 chroma items.
  const size_t lumaItems[2] = {static_cast<size_t>(warpW / 4), static_cast<size_t>(warpH)};
  const size_t chromaItems[2] = {static_cast<size_t>(warpW / 4), static_cast<size_t>(warpH / 2)};
  ClEvent lumaDone, chromaDone;
  // If only the chroma enqueue fails, the luma kernel may still be writing to the destination,
  // hence the recovery with its clFinish.
  if (!enqueueWarp(queue, g_kernels.luma, "imageWarp", lumaItems, &lumaDone) ||
      !enqueueWarp(queue, g_kernels.chroma, "imageWarpUV", chromaItems, &chromaDone)) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "Failed to execute the kernel for image warping.\n");
    recoverBuffers(queue, srcEntry, dstEntry);
    return -1;
  }
  // The queue runs in order: the chroma kernel's end implies the luma kernel's.
  cl_event chromaEvent = chromaDone.get();
  const cl_int waited = clWaitForEvents(1, &chromaEvent);
  if (waited != CL_SUCCESS) {
    // The frame may be incomplete.
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornImageWarpingOperationSingleG - clWaitForEvents returned %d\n", waited);
    recoverBuffers(queue, srcEntry, dstEntry);
    return -1;
  }

  // Has to follow the wait: lines dropped earlier could be loaded again with old data while the
  // kernels still write.
  apr_pmem_cache_ops(&srcEntry.ionInfo, kIonCacheInvalidate);
  apr_pmem_cache_ops(&dstEntry.ionInfo, kIonCacheInvalidate);
  // Two separate statements, so that a failed source map does not skip mapping the destination.
  const bool srcBack = mapForCpu(queue, srcEntry);
  const bool dstBack = mapForCpu(queue, dstEntry);
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "end dornImageWarpingOperationSingleG\n");
  return srcBack && dstBack ? 0 : -1;
}
