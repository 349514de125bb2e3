// Handle layer: the tracking functions drive the capture state machine.
#include "api/ovraLLPanorama_api.h"

#include <memory>
#include <new>

#include "api/ovra_module_setting.h"
#include "engine/keyframe_intake.h"
#include "engine/pano_stitch_data.h"
#include "engine/panorama_lifecycle.h"
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"
#include "tracking/dornImageCapture.h"

namespace {

[[maybe_unused]] const unsigned char g_moduleLogSetting = ovraReadModuleLogSetting();

// Largest accepted width, height and luma stride, 10240 itself included.
constexpr uint32_t kMaxSize = 10240;

// Ends the sweep: the capture state stops, and the key-frame flag and position read 0.
void stopSweep(_PanoTrackData* handle, int* isKeyFrame, int* pX, int* pY) {
  // The capture state is one per process while the counters belong to the handle, so both have to
  // be put back together.
  OVRA_panorama_capture_stop();
  // With this at 0 the next non-empty frame takes the start branch of ovraPanoTracking and opens a
  // new sweep.
  handle->captureStarted = 0;
  handle->keyFrameCount = 0;
  *isKeyFrame = 0;
  *pX = 0;
  *pY = 0;
}

// After this the next frame is offered to the engine as number 1. Both counters are cleared
// together because feedFrame compares the engine's goodKeyFrameNo with the number it has just
// offered; a 0 can't match, as offered numbers begin at 1.
void clearCounters(_PanoStitchData* handle) {
  handle->keyFrameNo = 0;
  handle->goodKeyFrameNo = 0;
}

// Code of a feed whose result was r; stored tells whether the engine kept frame n (a raw
// frame the engine could not lay out or encode is dropped with result 0).
int feedCode(int r, bool stored, int n) {
  switch (r) {
    case kFeedAccepted:
      // The engine can accept a call and still not keep the frame, so its result alone does not
      // count as success.
      return stored ? kPanoCodeOk : kPanoCodeBadFrame;
    case kFeedAgainstDirection:
      return kPanoCodeAgainstDirection;
    case kFeedBadFrame:
      return kPanoCodeBadFrame;
    case kFeedNoBuffers:
      return kPanoCodeNoBuffers;
    case kFeedOutOfSequence:
      // Two cases share this engine result. A number above kMaxKeyFrames means the sweep is full
      // and is reported as ended; a number within the limit is a real sequence error.
      return n > kMaxKeyFrames ? kPanoCodeSweepEnded : kPanoCodeOutOfSequence;
    default:
      return kPanoCodeEngineFailed;
  }
}

// The engine's own codes of the final stitch and the fetch pass up as they are.
static_assert(kStitchNoResult == kPanoCodeNoPanorama, "final stitch without a JPEG");
static_assert(kFetchNoResult == kPanoCodeNoResult, "fetch without a panorama");
static_assert(kStitchNothing == kPanoCodeStitchFailed, "final stitch without a frame");

// Code of the final stitch whose result was r: 0, the engine's 2, 3 and 16 as they are,
// and 2 for any other non-zero result, so that no failure passes as success.
int stitchCode(int r) {
  if (r == kPanoCodeOk || r == kPanoCodeStitchFailed || r == kPanoCodeAgainstDirection ||
      r == kPanoCodeNoPanorama)
    return r;
  return kPanoCodeStitchFailed;
}

// Hands the frame to the engine as the number after the last stored one; the number is
// used up only when the engine stored the frame.
template <class Feed>
int feedFrame(_PanoStitchData* handle, Feed&& feed) {
  // With three frames stored keyFrameNo is 3 and this frame is offered as 4. If it is refused,
  // keyFrameNo stays 3 and the next frame is offered as 4 again, so the stored numbers have no
  // gaps.
  const int n = static_cast<int>(handle->keyFrameNo) + 1;
  int r;
  try {
    r = feed(n);
  } catch (const std::bad_alloc&) {
    // A failed allocation is given the same result as the engine's own lack of buffers, so callers
    // see one code for both and no exception leaves this layer from here.
    r = kFeedNoBuffers;
  }
  // This layer only ever sets goodKeyFrameNo to 0; a value equal to n therefore shows that the
  // engine took in this very frame.
  const bool stored = handle->goodKeyFrameNo == n;
  const int code = feedCode(r, stored, n);
  if (code == kPanoCodeOk) {
    handle->keyFrameNo = static_cast<uint32_t>(n);
  } else {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "ovraPanoStitchingFeedKeyframe - key frame %d not used, code %d\n", n,
                        code);
  }
  return code;
}

// The flag handling shared by both feeds. feed(n) hands the frame to the engine as number
// n; hasData tells whether there is a frame.
template <class Feed>
int feedWithFlags(_PanoStitchData* handle, bool hasData, int flags, const char* exitLine,
                  Feed&& feed) {
  // A reset wins over any data: a frame sent along with it is not fed. The counters and the engine
  // state are cleared together so that numbering and stored frames agree.
  if (flags == OVRA::OVRA_PANO_FLAG_RESET) {
    clearCounters(handle);
    OVRA_panorama_stitching_reset(handle);
    return kPanoCodeOk;
  }
  if (flags == OVRA::OVRA_PANO_FLAG_LAST_FRAME) {
    // The last frame is optional. Without data the stitch uses the frames stored so far, and the
    // OK code stands for "nothing was refused".
    const int frameCode = hasData ? feedFrame(handle, feed) : kPanoCodeOk;
    // A last frame refused for want of memory changed nothing: the sweep stays open, so
    // that the same request sent again stitches it with its last frame.
    if (frameCode == kPanoCodeNoBuffers) return frameCode;
    int made;
    try {
      made = OVRA_panorama_stitching_makePanoramaResult(handle);
    } catch (const std::bad_alloc&) {
      // Running out of memory in the stitch counts as a stitch that made no JPEG, which stitchCode
      // passes up as kPanoCodeNoPanorama.
      made = kStitchNoResult;
    }
    const int code = stitchCode(made);
    if (code != kPanoCodeOk) {
      __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                          "ovraPanoStitchingFeedKeyframe - final stitch failed, code %d\n", code);
      // Nothing to stitch because the request's own frame was refused: its code says why.
      if (made == kStitchNothing && frameCode != kPanoCodeOk) return frameCode;
      return code;  // the counters stay until a reset
    }
    // Only a successful stitch restarts the numbering, so the next frame is number 1 again.
    clearCounters(handle);
    __android_log_print(ANDROID_LOG_INFO, kOvraLogTag, "%s", exitLine);
    // The panorama exists at this point, yet a refused last frame is still reported. If frames 1
    // to 4 were stored and the fifth went against the direction, the result is made from four
    // frames and the call returns kPanoCodeAgainstDirection.
    return frameCode;
  }
  // An unflagged call without data is not an error: it is logged, and no frame number is used.
  if (!hasData) {
    __android_log_print(ANDROID_LOG_INFO, kOvraLogTag, "Key frame data is empty\n");
    __android_log_print(ANDROID_LOG_INFO, kOvraLogTag, "%s", exitLine);
    return kPanoCodeOk;
  }
  const int code = feedFrame(handle, feed);
  // feedFrame has already logged the refusal with its number and code, so nothing more is written
  // here.
  if (code != kPanoCodeOk) return code;
  __android_log_print(ANDROID_LOG_INFO, kOvraLogTag, "%s", exitLine);
  return kPanoCodeOk;
}

}  // namespace

_PanoTrackData* ovraPanoTrackingInit(int srcWidth, int srcHeight, int srcStrideY,
                                     int srcStrideUV, OVRA::ColorFormat clrFormat,
                                     float cameraFOV) {
  __android_log_print(ANDROID_LOG_INFO, kOvraLogTag,
                      "ovraPanoTrackingInit ++ srcWidth=%d srcHeight=%d srcStrideY=%d "
                      "srcStrideUV=%d clrFormat=%d cameraFOV=%.2f\n",
                      srcWidth, srcHeight, srcStrideY, srcStrideUV, static_cast<int>(clrFormat),
                      static_cast<double>(cameraFOV));
  const uint32_t width = static_cast<uint32_t>(srcWidth);
  const uint32_t height = static_cast<uint32_t>(srcHeight);
  // Subtracting 1 in unsigned arithmetic checks both ends at once: 0 wraps to 4294967295 and is
  // rejected, 10240 becomes 10239 and passes. Negative arguments turn into huge values in the
  // casts and fail as well. The stride is compared directly because 0 is allowed for it.
  if (static_cast<uint32_t>(srcStrideY) > kMaxSize || width - 1 >= kMaxSize ||
      height - 1 >= kMaxSize)
    return nullptr;
  // The capture state reads every luma row at this stride; 0 leaves it to the state.
  if (srcStrideY != 0 && static_cast<uint32_t>(srcStrideY) < width) return nullptr;
  // Checked before anything is allocated or the shared capture state is touched, so a refusal
  // leaves nothing to undo.
  if (clrFormat != OVRA::OVRA_COLORFORMAT_YUV_NV21) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "only support OVRA_COLORFORMAT_YUV_NV21\n");
    return nullptr;
  }
  // Both fields start at 0: no capture running and no key frames counted.
  std::unique_ptr<_PanoTrackData> handle(new (std::nothrow) _PanoTrackData{0, 0});
  if (!handle) return nullptr;
  OVRA_panorama_capture_initialization(srcWidth, srcHeight, srcStrideY, srcStrideUV,
                                       OVRA::OVRA_COLORFORMAT_YUV_NV21, cameraFOV);
  __android_log_print(ANDROID_LOG_INFO, kOvraLogTag, "ovraPanoTrackingInit --\n");
  // The caller owns the handle from here and gives it back through ovraPanoTrackingRelease.
  return handle.release();
}

// Tracks one frame and then acts on the flags, in that order, so a flagged request may still bring
// a frame. The output pointers are dereferenced without a test and must all be valid.
int ovraPanoTracking(_PanoTrackData* handle, unsigned char* src, int rotation, int flags,
                     int* isKeyFrame, int* pX, int* pY, int* pSpeed, int* pDirection) {
  __android_log_print(ANDROID_LOG_INFO, kOvraLogTag,
                      "ovraPanoTracking ++ handle=%p, src=%p, rotation=%d flags=%d "
                      "isKeyFrame=%p pX=%p pY=%p pSpeed=%p pDirection=%p\n",
                      static_cast<void*>(handle), static_cast<void*>(src), rotation, flags,
                      static_cast<void*>(isKeyFrame), static_cast<void*>(pX),
                      static_cast<void*>(pY), static_cast<void*>(pSpeed),
                      static_cast<void*>(pDirection));
  if (handle == nullptr) return kPanoCodeNullHandle;
  int done = 0;
  int result = 0;
  // An empty frame leaves the outputs as the caller filled them, which is why RunTask presets
  // them. The flags below still take effect.
  if (src == nullptr) {
    __android_log_print(ANDROID_LOG_INFO, kOvraLogTag, "Viewfinder frame is empty (NULL)\n");
  } else if (handle->captureStarted == 0) {
    // The first frame of a sweep starts the capture and is passed with true as the second
    // argument; later frames pass false. captureStarted is set whatever the update returned, so an
    // error on the first frame does not start the capture again on the next one.
    OVRA_panorama_capture_start();
    result = OVRA_panorama_capture_update(src, true, nullptr, rotation, &done, isKeyFrame, pX,
                                          pY, pSpeed, pDirection);
    handle->captureStarted = 1;
  } else {
    __android_log_print(ANDROID_LOG_INFO, kOvraLogTag, "OVRA_panorama_capture_update ++ src=%p\n",
                        static_cast<void*>(src));
    result = OVRA_panorama_capture_update(src, false, nullptr, rotation, &done, isKeyFrame, pX,
                                          pY, pSpeed, pDirection);
    __android_log_print(ANDROID_LOG_INFO, kOvraLogTag,
                        "OVRA_panorama_capture_update -- errCode=%d, isKeyFrame =%d, pX = %d, "
                        "pY = %d, pSpeed = %d, pDirection =%d\n",
                        result, *isKeyFrame, *pX, *pY, *pSpeed, *pDirection);
  }

  // The reset comes after the update, so a frame sent with it is processed first, and its result
  // is then dropped in favour of OK. Flag, x and y read 0 afterwards, while speed and direction
  // keep what the update wrote.
  if (flags == OVRA::OVRA_PANO_FLAG_RESET) {
    stopSweep(handle, isKeyFrame, pX, pY);
    return kPanoCodeOk;
  }
  int k = 0;
  int f = 0;
  // A sweep ends because the caller asks for it or because the capture state sets done. Either way
  // the key-frame flag is cleared, so the closing frame is not counted or reported as a key frame.
  if (flags == OVRA::OVRA_PANO_FLAG_LAST_FRAME || done != 0) {
    stopSweep(handle, isKeyFrame, pX, pY);
    f = done;
  } else if (*isKeyFrame != 0) {
    handle->keyFrameCount += 1;
    k = *isKeyFrame;
  }
  // Ordinary frames are left out of this line; it is written only for a key frame, a flagged call
  // or the end of a sweep.
  if (k != 0 || flags != 0 || f != 0)
    __android_log_print(ANDROID_LOG_INFO, kOvraLogTag,
                        "ovraPanoramaStitchingM: k/i=%d src=%p f=%d f=%d k=%d x=%d y=%d\n",
                        static_cast<int>(handle->keyFrameCount), static_cast<void*>(src), flags,
                        f, k, *pX, *pY);
  // done takes priority over the update's own result. A sweep closed only by the last-frame flag
  // has done at 0 and returns the update's result, or 0 if there was no frame.
  return done != 0 ? kPanoCodeSweepEnded : result;
}

void ovraPanoTrackingRelease(_PanoTrackData* handle) {
  __android_log_print(ANDROID_LOG_INFO, kOvraLogTag, "ovraPanoTrackingRelease ++\n");
  // Without a handle the capture state is left alone, since it belongs to the process and not to
  // the null argument.
  if (handle == nullptr) return;
  OVRA_panorama_capture_release();
  delete handle;
  __android_log_print(ANDROID_LOG_INFO, kOvraLogTag, "ovraPanoTrackingRelease --\n");
}

_PanoStitchData* ovraPanoStitchingInit(int viewFinderWidth, int viewFinderHeight, int projection,
                                       float fCameraFocalLength, float fCameraPixelSize) {
  __android_log_print(ANDROID_LOG_INFO, kOvraLogTag,
                      "ovraPanoStitchingInit ++ viewFinderWidth=%d viewFinderHeight=%d "
                      "fCameraFocalLength=%f fCameraPixelSize=%f\n",
                      viewFinderWidth, viewFinderHeight, static_cast<double>(fCameraFocalLength),
                      static_cast<double>(fCameraPixelSize));
  // The same unsigned check as for tracking: 0 and negative sizes wrap to large values and fail
  // together with anything above 10240.
  if (static_cast<uint32_t>(viewFinderWidth) - 1 >= kMaxSize ||
      static_cast<uint32_t>(viewFinderHeight) - 1 >= kMaxSize)
    return nullptr;
  // Written as a negated comparison so that NaN is refused too: NaN >= 0 is false, whereas a plain
  // "less than 0" test would let it through. Zero is accepted for both values.
  if (!(fCameraFocalLength >= 0.0f) || !(fCameraPixelSize >= 0.0f)) return nullptr;
  // The state's constructor and the engine's set-up report a failed allocation by
  // std::bad_alloc; this layer's callers expect null.
  std::unique_ptr<_PanoStitchData> state;
  try {
    state.reset(new _PanoStitchData());
  } catch (const std::bad_alloc&) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "ovraPanoStitchingInit - out of memory for the panorama state\n");
    return nullptr;
  }
  _PanoStitchData* handle = state.get();
  // Has to precede the first feed, which derives its frame number from these counters.
  clearCounters(handle);
  try {
    OVRA_panorama_stitching_init(handle, viewFinderWidth, viewFinderHeight, fCameraFocalLength,
                                 fCameraPixelSize, projection);
  } catch (const std::bad_alloc&) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "ovraPanoStitchingInit - out of memory for the panorama state\n");
    // The set-up may have stopped halfway, so the engine first releases what it put into the
    // state; the state object itself is then freed by the unique_ptr on return.
    OVRA_panorama_stitching_release(handle);
    return nullptr;
  }
  // Gives up ownership only after the set-up has succeeded; from here the caller frees the state
  // with ovraPanoStitchingRelease.
  state.release();
  __android_log_print(ANDROID_LOG_INFO, kOvraLogTag, "ovraPanoStitchingInit -- handle=%p\n",
                      static_cast<void*>(handle));
  return handle;
}

int ovraPanoStitchingFeedKeyframeJPEG(_PanoStitchData* handle, unsigned char* pData,
                                      uint32_t size, int rotation, int flags, int X, int Y,
                                      int direction) {
  __android_log_print(ANDROID_LOG_INFO, kOvraLogTag,
                      "ovraPanoStitchingFeedKeyframeJPEG ++ handle=%p pData=%p size=%d flags=%d "
                      "X=%d Y=%d rotation=%d direction=%d\n",
                      static_cast<void*>(handle), static_cast<void*>(pData),
                      static_cast<int>(size), flags, X, Y, rotation, direction);
  if (handle == nullptr) return kPanoCodeNullHandle;
  // A null pData is what marks a request as having no frame; size is not consulted for that. The
  // lambda captures by reference, which works because feedWithFlags calls it before returning.
  return feedWithFlags(handle, pData != nullptr, flags, "ovraPanoStitchingFeedKeyframe --\n",
                       [&](int n) {
                         return OVRA_panorama_stitching_feedKeyframe(handle, pData, n, size, X, Y,
                                                                     rotation, direction);
                       });
}

int ovraPanoStitchingFeedKeyframeRaw(_PanoStitchData* handle, unsigned char* pData, int srcWidth,
                                     int srcHeight, int srcStrideY, int srcStrideUV,
                                     int srcPlanePadding, int clrFormat, int rotation, int flags,
                                     int X, int Y, int direction) {
  __android_log_print(ANDROID_LOG_INFO, kOvraLogTag,
                      "ovraPanoStitchingFeedKeyframeRaw ++ handle=%p pData=%p srcWidth=%d "
                      "srcHeight=%d srcStrideY=%d srcStrideUV=%d clrFormat=%d rotation=%d "
                      "flags=%d X=%d Y=%d direction=%d\n",
                      static_cast<void*>(handle), static_cast<void*>(pData), srcWidth, srcHeight,
                      srcStrideY, srcStrideUV, clrFormat, rotation, flags, X, Y, direction);
  if (handle == nullptr) return kPanoCodeNullHandle;
  return feedWithFlags(handle, pData != nullptr, flags, "ovraPanoStitchingFeedKeyframeRaw --\n",
                       [&](int n) {
                         // clrFormat is not passed on: the engine function takes the frame as
                         // YUV420sp, and the format appears only in the log line above.
                         return OVRA_panorama_stitching_feedKeyframe_YUV420sp(
                             handle, pData, n, srcWidth, srcHeight, srcStrideY, srcStrideUV,
                             srcPlanePadding, X, Y, rotation, direction);
                       });
}

// With a null pDst this only asks for the size; with a buffer, *pSize is the capacity on entry and
// is updated on return.
int ovraPanoStitchingGetResult(_PanoStitchData* handle, unsigned char* pDst, unsigned int* pSize) {
  __android_log_print(ANDROID_LOG_INFO, kOvraLogTag,
                      "ovraPanoStitchingGetResult ++ handle=%p pDst=%p pSize=%p\n",
                      static_cast<void*>(handle), static_cast<void*>(pDst),
                      static_cast<void*>(pSize));
  if (handle == nullptr) return kPanoCodeNullHandle;
  if (pSize == nullptr) return kPanoCodeNullSize;
  __android_log_print(ANDROID_LOG_INFO, kOvraLogTag, "ovraPanoStitchingGetResult --\n");
  if (pDst != nullptr) {
    // *pSize is the capacity of pDst: nothing is written into a buffer that is too small.
    unsigned int needed = 0;
    // Passing null asks the engine for the size without copying. This first call is what allows
    // the capacity to be compared before any byte is written.
    const int query = OVRA_panorama_stitching_getPanoramaResult(handle, nullptr, &needed);
    if (query != kPanoCodeOk) {
      *pSize = needed;
      // No panorama to copy: the caller gets the engine's code, and a size of 0 unless the query
      // wrote another value.
      return query;
    }
    // For a buffer of 1000 bytes and a panorama of 5000, *pSize becomes 5000 and the code is
    // kPanoCodeBufferTooSmall; a second call with 5000 bytes gets past this test.
    if (*pSize < needed) {
      __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                          "ovraPanoStitchingGetResult - buffer of %u bytes, the panorama needs %u\n",
                          *pSize, needed);
      *pSize = needed;
      return kPanoCodeBufferTooSmall;
    }
  }
  return OVRA_panorama_stitching_getPanoramaResult(handle, pDst, pSize);
}

void ovraPanoStitchingRelease(_PanoStitchData* handle) {
  __android_log_print(ANDROID_LOG_INFO, kOvraLogTag, "ovraPanoStitchingRelease ++ h=%p\n",
                      static_cast<void*>(handle));
  if (handle == nullptr) return;
  // The engine releases through the handle, so this has to come before the delete.
  OVRA_panorama_stitching_release(handle);
  delete handle;
  __android_log_print(ANDROID_LOG_INFO, kOvraLogTag, "ovraPanoStitchingRelease --\n");
}
