// The stitching instance: request checks, the worker's feed by key-frame type, the fetch.
#include "api/ovraALPanoramaStitchingCPU.h"

#include "api/ovra_module_setting.h"
#include "api/ovra_scrubber.h"
#include "api/ovra_status_codes.h"
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

namespace {

[[maybe_unused]] const unsigned char g_moduleLogSetting = ovraReadModuleLogSetting();

constexpr char kCtorPrefix[] = "OVRA::PanoramaStitchingImplCpu::PanoramaStitchingImplCpu - ";
constexpr char kRunPrefix[] = "OVRA::PanoramaStitchingImplCpu::Run - ";

// A request with either of these bits set may come without a key frame, so Run_Int skips its frame
// checks for it.
constexpr uint32_t kFlagBits = OVRA::OVRA_PANO_FLAG_RESET | OVRA::OVRA_PANO_FLAG_LAST_FRAME;
constexpr char kFetchPrefix[] = "OVRA::PanoramaStitchingImplCpu::GetPanoramaResult - ";

}  // namespace

PanoramaStitchingImplCpu::PanoramaStitchingImplCpu(OVRA::StitchingConfiguration config,
                                                   OVRA::StitchingCallback cb, void* userData,
                                                   bool* ok)
    : runtime(kCtorPrefix, kRunPrefix) {
  *ok = false;
  // At most one stitching instance: the registration thread's working state and the GPU
  // platform below are one per process.
  if (!runtime.ClaimSoleInstance()) return;
  sDim = config.sDim;
  fCameraFocalLength = config.fCameraFocalLength;
  fCameraPixelSize = config.fCameraPixelSize;
  // Any value other than 1 becomes 0, so a configured 7 selects the same projection as 0.
  projection = config.projection == 1 ? 1 : 0;
  cbFunc = cb;
  pUserData = userData;
  handle = ovraPanoStitchingInit(static_cast<int>(sDim.nWidth), static_cast<int>(sDim.nHeight),
                                 static_cast<int>(projection), fCameraFocalLength,
                                 fCameraPixelSize);
  if (handle == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%screate handle fail", kCtorPrefix);
    return;
  }
  // The worker starts last because its tasks use the handle and the fields set above. If the start
  // fails, *ok stays false and the destructor releases the handle.
  if (!runtime.Start(&runner)) return;
  *ok = true;
}

PanoramaStitchingImplCpu::~PanoramaStitchingImplCpu() {
  if (!runtime.ReleaseSoleInstance()) return;  // never got past the instance check
  // The worker has to be stopped before the handle goes, because RunTask feeds frames through that
  // handle.
  runtime.Stop();
  if (handle != nullptr) ovraPanoStitchingRelease(handle);
  handle = nullptr;
}

int PanoramaStitchingImplCpu::CheckRotationAndDirection(const OVRA::StitchingInput& input,
                                                        const char* prefix) {
  // A request without an image has no rotation to check. Whether the image may be absent at all is
  // decided later in Run_Int, from the flags.
  if (input.pImage != nullptr) {
    if (!PanoValidRotation(input.pImage->rotation)) {
      __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%sInvalid parameter 'rotation'", prefix);
      return OVRA::OVRA_ERROR_UNSUPPORTED;
    }
  }
  // The accepted directions are -1, 0 and 1. The check also covers requests without an image,
  // since the direction is passed to the handle layer with those too.
  if (input.direction < -1 || input.direction > 1) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%sInvalid parameter 'direction'", prefix);
    return OVRA::OVRA_ERROR_UNSUPPORTED;
  }
  return OVRA::OVRA_SUCCESS;
}

// The output parameter has no name because nothing is written to it: the status is the whole
// answer, and the panorama itself is fetched with GetPanoramaResult.
int PanoramaStitchingImplCpu::Run_Sync(OVRA::StitchingInput input, OVRA::StitchingOutput&) {
  int checked = CheckRotationAndDirection(input, "OVRA::PanoramaStitchingImplCpu::Run_Sync - ");
  if (checked != OVRA::OVRA_SUCCESS) return checked;
  return Run_Int(input, nullptr, 1);
}

int PanoramaStitchingImplCpu::Run_Async(OVRA::StitchingInput input, void* pRequestData) {
  // This comes before the input checks, so a request without a registered callback gets this
  // status even when its rotation is wrong as well.
  if (cbFunc == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "OVRA::PanoramaStitchingImplCpu::Run_Async - Async function cannot be "
                        "called without 'cbFunc' being registered");
    return OVRA::OVRA_ERROR_NO_CALLBACK;
  }
  int checked = CheckRotationAndDirection(input, "OVRA::PanoramaStitchingImplCpu::Run_Async - ");
  if (checked != OVRA::OVRA_SUCCESS) return checked;
  return Run_Int(input, pRequestData, 0);
}

// Common path of both Run calls: checks the frame of an unflagged request, then submits a task to
// the runtime. sync is 1 from Run_Sync and 0 from Run_Async, and pRequestData is handed back later
// by Deliver.
int PanoramaStitchingImplCpu::Run_Int(OVRA::StitchingInput input, void* pRequestData,
                                      uint32_t sync) {
  OVRA::_KeyFrame* frame = input.pImage;
  if ((input.flags & kFlagBits) == 0) {
    const char* problem = nullptr;
    // The null test must stay first because the later ones read through frame. The type then
    // decides which member of the union is looked at, so a JPEG frame is never judged by its raw
    // pointer.
    if (frame == nullptr)
      problem = "Invalid parameter 'pImage'";
    else if (frame->type >= 2)
      problem = "Invalid parameter 'pImage->type'";
    else if (frame->type == OVRA::OVRA_KEYFRAMETYPE_RAW && frame->u.pKeyFrameRaw == nullptr)
      problem = "Invalid parameter 'pImage->u.pKeyFrameRaw'";
    else if (frame->type == OVRA::OVRA_KEYFRAMETYPE_JPEG && frame->u.pKeyFrameJPEG == nullptr)
      problem = "Invalid parameter 'pImage->u.pKeyFrameJPEG'";
    if (problem != nullptr) {
      __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%s%s", kRunPrefix, problem);
      return OVRA::OVRA_ERROR_INVALID_PARAM;
    }
    // The checks above guarantee a non-null raw image at this point.
    if (frame->type == OVRA::OVRA_KEYFRAMETYPE_RAW) OVRA::Scrubber::Scrub(frame->u.pKeyFrameRaw);
  }
  return runtime.Submit(sync, nullptr, [&](_PRC_StitchingTask* task) {
    // Only the pointer goes into the task, not the key frame or its pixels. The caller's frame
    // must therefore stay valid until the worker has run the task, which for Run_Async can be
    // after the call has returned.
    task->pImage = frame;
    task->x = input.x;
    task->y = input.y;
    task->flags = input.flags;
    task->direction = input.direction;
    task->pRequestData = pRequestData;
  });
}

// Runs on the caller's thread and does not pass through the worker's queue. It translates the
// handle layer's code into a public status, and failures are logged with the original code.
int PanoramaStitchingImplCpu::GetPanoramaResult(unsigned char* pDst, unsigned int* pSize) {
  if (pSize == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%sInvalid parameter 'pSize'",
                        kFetchPrefix);
    return OVRA::OVRA_ERROR_INVALID_PARAM;
  }
  int code;
  {
    // The lock is held for the whole fetch, copying included. A worker about to rewrite the result
    // blocks in SetResultBusy(true) until the fetch has finished, so the panorama can't change
    // halfway through.
    std::lock_guard<std::mutex> lock(resultLock);
    // While a reset or final stitch is running the fetch does not wait for it: it sets the size to
    // 0 and reports that there is no result, and the caller can ask again later.
    if (resultBusy) {
      *pSize = 0;
      code = kPanoCodeNoResult;
    } else {
      code = ovraPanoStitchingGetResult(handle, pDst, pSize);
    }
  }
  if (code == kPanoCodeOk) return OVRA::OVRA_SUCCESS;
  __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%sfailed res=%d", kFetchPrefix, code);
  if (code == kPanoCodeNoResult) return OVRA::OVRA_ERROR_PANO_NO_RESULT;
  // In this case *pSize already holds the number of bytes the panorama needs, so the caller can
  // allocate that much and call again.
  if (code == kPanoCodeBufferTooSmall) return OVRA::OVRA_ERROR_INVALID_PARAM;
  return OVRA::OVRA_ERROR_INTERNAL;
}

int PanoramaStitchingImplCpu::RunTask(_PRC_StitchingTask* task) {
  if (handle == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%sLL handle not ready", kRunPrefix);
    return OVRA::OVRA_ERROR_PANO_HANDLE_NOT_READY;
  }
  const OVRA::_KeyFrame* frame = task->pImage;
  const int flags = static_cast<int>(task->flags);
  // A reset or a final stitch rewrites the result that the fetch reads.
  const bool rewritesResult =
      flags == OVRA::OVRA_PANO_FLAG_RESET || flags == OVRA::OVRA_PANO_FLAG_LAST_FRAME;
  // Taking the lock inside SetResultBusy waits for a fetch in progress. The lock is not kept
  // during Feed, so a fetch made during a long stitch returns at once instead of blocking.
  if (rewritesResult) SetResultBusy(true);
  const int code = Feed(frame, flags, task);
  // Cleared before the status is returned to the runtime, so a caller who already has the status
  // of this request is not turned away on its account.
  if (rewritesResult) SetResultBusy(false);
  return ovraStitchingStatusFromCode(code);
}

void PanoramaStitchingImplCpu::SetResultBusy(bool busy) {
  std::lock_guard<std::mutex> lock(resultLock);
  resultBusy = busy;
}

// Chooses the JPEG or the raw call by the frame's type and remembers the choice in lastWasRaw,
// which decides where a later request without a usable frame goes.
int PanoramaStitchingImplCpu::Feed(const OVRA::_KeyFrame* frame, int flags,
                                   const _PRC_StitchingTask* task) {
  int code;
  if (frame != nullptr && frame->type == OVRA::OVRA_KEYFRAMETYPE_JPEG &&
      frame->u.pKeyFrameJPEG != nullptr) {
    lastWasRaw = 0;
    const OVRA::_KeyFrameJPEG* jpeg = frame->u.pKeyFrameJPEG;
    code = ovraPanoStitchingFeedKeyframeJPEG(handle, jpeg->pData, jpeg->size, frame->rotation,
                                             flags, task->x, task->y, task->direction);
  } else if (frame != nullptr && frame->type == OVRA::OVRA_KEYFRAMETYPE_RAW &&
             frame->u.pKeyFrameRaw != nullptr) {
    lastWasRaw = 1;
    const OVRA::_Image* image = frame->u.pKeyFrameRaw;
    code = ovraPanoStitchingFeedKeyframeRaw(
        handle, static_cast<unsigned char*>(image->pPtr), static_cast<int>(image->sDim.nWidth),
        static_cast<int>(image->sDim.nHeight), static_cast<int>(image->sDim.nStrides[0]),
        static_cast<int>(image->sDim.nStrides[1]), static_cast<int>(image->sDim.nPlanePadding),
        static_cast<int>(image->clrFormat), frame->rotation, flags, task->x, task->y,
        task->direction);
  } else if (lastWasRaw == 1) {
    // Without a frame, the flags still have to reach the handle layer. They go through the entry
    // point of the last frame's kind, with null data and zero sizes; the 1 stands in the colour
    // format position, which that function only logs.
    code = ovraPanoStitchingFeedKeyframeRaw(handle, nullptr, 0, 0, 0, 0, 0, 1, 0, flags, task->x,
                                            task->y, task->direction);
  } else {
    // This is also the path for an instance that has had no frame yet, because lastWasRaw starts
    // at 0. A null pData tells the handle layer that there is no frame, and only the flags take
    // effect.
    code = ovraPanoStitchingFeedKeyframeJPEG(handle, nullptr, 0, 0, flags, task->x, task->y,
                                             task->direction);
  }
  return code;
}

void PanoramaStitchingImplCpu::StoreResult(const _PRC_StitchingTask*, int result) {
  status = result;
}

// The argument is ignored because stitching has no output besides the status; Run_Int submits a
// null output pointer to match.
int PanoramaStitchingImplCpu::TakeResult(void*) { return status; }

// The code comes from the argument and not from the status slot, so the callback gets the result
// belonging to its own task. Without a callback, as on an instance used only through Run_Sync,
// nothing is delivered.
void PanoramaStitchingImplCpu::Deliver(const _PRC_StitchingTask* task, int result) {
  if (cbFunc == nullptr) return;
  cbFunc(result, OVRA::StitchingOutput{}, pUserData, task->pRequestData);
}
