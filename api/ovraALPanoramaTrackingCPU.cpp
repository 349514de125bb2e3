// The tracking instance: request checks, the worker's call into the handle layer, and
// the hand-back of outputs.
#include "api/ovraALPanoramaTrackingCPU.h"

#include "api/ovra_module_setting.h"
#include "api/ovra_scrubber.h"
#include "api/ovra_status_codes.h"
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

namespace {

[[maybe_unused]] const unsigned char g_moduleLogSetting = ovraReadModuleLogSetting();

constexpr char kCtorPrefix[] = "OVRA::PanoramaTrackingImplCpu::PanoramaTrackingImplCpu - ";
constexpr char kRunPrefix[] = "OVRA::PanoramaTrackingImplCpu::Run - ";

constexpr uint32_t kFlagBits = OVRA::OVRA_PANO_FLAG_RESET | OVRA::OVRA_PANO_FLAG_LAST_FRAME;

}  // namespace

PanoramaTrackingImplCpu::PanoramaTrackingImplCpu(OVRA::TrackingConfiguration config,
                                                 OVRA::TrackingCallback cb, void* userData,
                                                 bool* ok)
    : runtime(kCtorPrefix, kRunPrefix) {
  OVRA::Scrubber::Scrub(config.sDim, config.clrFormat);
  *ok = false;
  // At most one tracking instance, because the capture state below is one record per
  // process.
  if (!runtime.ClaimSoleInstance()) return;
  sDim = config.sDim;
  clrFormat = config.clrFormat;
  cameraFOV = config.cameraFOV;
  cbFunc = cb;
  pUserData = userData;
  handle = ovraPanoTrackingInit(static_cast<int>(sDim.nWidth), static_cast<int>(sDim.nHeight),
                                static_cast<int>(sDim.nStrides[0]),
                                static_cast<int>(sDim.nStrides[1]), clrFormat, cameraFOV);
  if (handle == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%screate handle fail", kCtorPrefix);
    return;
  }
  if (!runtime.Start(&runner)) return;
  *ok = true;
}

PanoramaTrackingImplCpu::~PanoramaTrackingImplCpu() {
  if (!runtime.ReleaseSoleInstance()) return;  // never got past the instance check
  runtime.Stop();
  if (handle != nullptr) ovraPanoTrackingRelease(handle);
  handle = nullptr;
}

int PanoramaTrackingImplCpu::Run_Sync(OVRA::TrackingInput input, OVRA::TrackingOutput& out) {
  return Run_Int(input, &out, nullptr, 1);
}

int PanoramaTrackingImplCpu::Run_Async(OVRA::TrackingInput input, void* pRequestData) {
  if (cbFunc == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "OVRA::PanoramaTrackingImplCpu::Run_Async - Async function cannot be "
                        "called without 'cbFunc' being registered");
    return OVRA::OVRA_ERROR_NO_CALLBACK;
  }
  return Run_Int(input, nullptr, pRequestData, 0);
}

// Whether the frame has the configured size for its rotation (the capture state reads
// it with the configured size).
bool PanoramaTrackingImplCpu::FrameFits(const OVRA::_Image& image, int32_t rotation) const {
  const bool quarter = rotation == 90 || rotation == 270;
  return image.sDim.nWidth == (quarter ? sDim.nHeight : sDim.nWidth) &&
         image.sDim.nHeight == (quarter ? sDim.nWidth : sDim.nHeight);
}

// Status of the first failing check, logged; OVRA_SUCCESS when all pass.
int PanoramaTrackingImplCpu::CheckInput(const OVRA::TrackingInput& input) const {
  const char* problem = nullptr;
  int result = OVRA::OVRA_ERROR_UNSUPPORTED;
  const OVRA::_Image* image = input.pImage;
  if (image == nullptr) {
    problem = "Invalid parameter 'pImage'";
    result = OVRA::OVRA_ERROR_INVALID_PARAM;
  } else if (image->pPtr == nullptr) {
    problem = "Invalid parameter 'pImage->pPtr'";
    result = OVRA::OVRA_ERROR_INVALID_PARAM;
  } else if (image->clrFormat != clrFormat) {
    problem = "Unsupported Color Format";
  } else if (!PanoValidRotation(input.rotation)) {
    problem = "Invalid parameter 'rotation'";
  } else if (!FrameFits(*image, input.rotation)) {
    problem = "Invalid parameter 'pImage->sDim' and rotation";
  }
  if (problem == nullptr) return OVRA::OVRA_SUCCESS;
  __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%s%s", kRunPrefix, problem);
  return result;
}

int PanoramaTrackingImplCpu::Run_Int(OVRA::TrackingInput input, OVRA::TrackingOutput* out,
                                     void* pRequestData, uint32_t sync) {
  OVRA::_Image* frame = input.pImage;
  if ((input.flags & kFlagBits) == 0) {
    int checked = CheckInput(input);
    if (checked != OVRA::OVRA_SUCCESS) return checked;
  } else if (frame != nullptr && frame->pPtr != nullptr && PanoValidRotation(input.rotation) &&
             !FrameFits(*frame, input.rotation)) {
    // A flagged request skips the checks, but a frame of another size would be read past
    // its end: the flag acts, the frame is not tracked.
    __android_log_print(ANDROID_LOG_WARN, kOvraLogTag,
                        "%sFrame of a flagged request does not match the configured size; "
                        "not tracked",
                        kRunPrefix);
    frame = nullptr;
  }
  return runtime.Submit(sync, out, [&](_PRC_TrackingTask* task) {
    task->pImage = frame;
    task->rotation = input.rotation;
    task->flags = input.flags;
    task->pRequestData = pRequestData;
  });
}

int PanoramaTrackingImplCpu::RunTask(_PRC_TrackingTask* task) {
  // Defined outputs for what the handle layer leaves unwritten (no frame, capture idle):
  // no key frame, no movement, the last reported position and direction.
  task->isKeyFrame = 0;
  task->x = output.x;
  task->y = output.y;
  task->speed = 0;
  task->direction = output.direction;
  if (handle == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%sLL handle not ready", kRunPrefix);
    return OVRA::OVRA_ERROR_PANO_HANDLE_NOT_READY;
  }
  unsigned char* src =
      task->pImage != nullptr ? static_cast<unsigned char*>(task->pImage->pPtr) : nullptr;
  int code = ovraPanoTracking(handle, src, task->rotation, static_cast<int>(task->flags),
                              &task->isKeyFrame, &task->x, &task->y, &task->speed,
                              &task->direction);
  return ovraTrackingStatusFromCode(code);
}

void PanoramaTrackingImplCpu::StoreResult(const _PRC_TrackingTask* task, int result) {
  status = result;
  output = {task->isKeyFrame, task->x, task->y, task->speed, task->direction};
}

int PanoramaTrackingImplCpu::TakeResult(void* out) {
  if (out != nullptr) *static_cast<OVRA::TrackingOutput*>(out) = output;
  return status;
}

void PanoramaTrackingImplCpu::Deliver(const _PRC_TrackingTask* task, int result) {
  if (cbFunc == nullptr) return;
  cbFunc(result, OVRA::TrackingOutput{task->isKeyFrame, task->x, task->y, task->speed,
                                      task->direction},
         pUserData, task->pRequestData);
}
