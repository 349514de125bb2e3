// Capture state machine over the process-wide record: tracking size, per-frame scale-down
// and turn, key-frame spacing, direction decision and speed.
#include "tracking/dornImageCapture.h"

#include <sys/time.h>

#include <cmath>
#include <cstdlib>

#include "imageio/image_rotation_kernels.h"
#include "platform/host/android_log.h"
#include "platform/jovkit/jovkit.h"
#include "platform/util/log_tags.h"

namespace {

constexpr int kFrameLimit = 100;
constexpr double kDirectionSlope = 0.5773502588272095;  // tan 30 degrees, as a float

// Defaults before any call, as the record starts at load.
CaptureState g_state = {nullptr, nullptr,      nullptr, {1920, 1080}, 0,  0, {0, 0}, 0,
                        0,       {1.0f, 1.0f}, {0, 0},  {0, 0},       -1, 0, 0,      0,
                        0,       {0, 0},       {0, 0},  {0, 0}};

int32_t clockTenSeconds() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const long long us = static_cast<long long>(tv.tv_sec) * 1000000LL + tv.tv_usec;
  const int32_t t = static_cast<int32_t>(us / 10000000LL);
  return t != 0 ? t : 1;  // only "set or not" is ever tested
}

// Fills trackImg from the frame's luma; false when the image was not renewed.
bool prepareTrackImage(CaptureState& s, unsigned char* frame, int rotation) {
  const int w = s.previewImgSz.x, h = s.previewImgSz.y;
  const int tw = s.alignedTrackBufSz.x, th = s.alignedTrackBufSz.y;
  switch (rotation) {
    case 0:
    case 180:
      jovScaleDownu8_v2(frame, w, h, s.previewStrideY, s.trackImg, tw, th, tw);
      if (rotation == 180) jovFlipu8(s.trackImg, tw, th, tw, s.trackImg, tw, 3);
      return true;
    case 90:
    case 270:
      // The portrait frame is h wide and w high; the configured stride describes landscape
      // rows and would read past its luma plane, so its rows are taken as packed.
      jovScaleDownu8_v2(frame, h, w, h, s.rotateImg, th, tw, th);
      ImageRotationGrayV(s.rotateImg, static_cast<unsigned>(th), static_cast<unsigned>(tw),
                         static_cast<unsigned>(th), s.trackImg, static_cast<unsigned>(tw),
                         static_cast<unsigned>(rotation));
      return true;
    default:
      return false;
  }
}

// Key-frame rule on one axis: the first key frame one step from the start, then one step
// further on in the direction the last two key frames went.
bool keyFrameDue(int pos, int last, int prev, int step) {
  if (last == 0) return std::abs(pos) >= step;
  if (last > prev) return pos - last >= step;
  return last - pos >= step;
}

// Tracking position to preview pixels. A preview of one or two pixels on a side has a
// tracking side of 0 and an infinite scale; its position is always 0 and stays 0.
int toPreview(float scale, int pos) {
  return pos == 0 ? 0 : static_cast<int>(scale * static_cast<float>(pos));
}

}  // namespace

CaptureState& captureState() { return g_state; }

int OVRA_panorama_capture_initialization(int previewWidth, int previewHeight, int strideY,
                                         int strideUV, PanoColorFormat, float) {
  CaptureState& s = g_state;
  s.previewImgSz = {previewWidth, previewHeight};
  s.previewStrideY = strideY;
  s.previewStrideUV = strideUV;
  s.trackedFrameCount = 0;
  s.needInit = 0;
  s.capturing = 0;
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                      "state.previewImgSz.x = %d, state.previewImgSz.y = %d\n", previewWidth,
                      previewHeight);
  if (s.initialized == 0) {
    int tw = previewWidth, th = previewHeight;
    for (int halvings = 0; halvings < 9; ++halvings) {
      const int before = tw;
      tw /= 2;
      th /= 2;
      if (before < 962) break;
    }
    s.alignedTrackBufSz = {tw, th};
    s.trackBufSize = tw * th;
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "state.alignedTrackBufSz.x = %d, state.alignedTrackBufSz.y = %d\n", tw, th);
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "USE BLURD TRACKER...\n");
    s.tracker = BlurDTracker_CreateTrack(0);
    s.initialized = 1;
  }
  // What a failed allocation left missing is made again here, never during a sweep.
  if (s.tracker == nullptr) s.tracker = BlurDTracker_CreateTrack(0);
  const size_t bytes = s.trackBufSize > 0 ? static_cast<size_t>(s.trackBufSize) : 1;
  if (s.trackImg == nullptr) s.trackImg = static_cast<unsigned char*>(jovMemAlloc(bytes, 16));
  if (s.rotateImg == nullptr) s.rotateImg = static_cast<unsigned char*>(jovMemAlloc(bytes, 16));
  return 0;
}

int OVRA_panorama_capture_start() {
  CaptureState& s = g_state;
  const int tw = s.alignedTrackBufSz.x, th = s.alignedTrackBufSz.y;
  s.needInit = 1;
  s.capturing = 1;
  s.trackedFrameCount = 0;
  s.speedRefTime = 0;
  s.lastPos = {0, 0};
  s.lastKeyFramePos = {0, 0};
  s.prevKeyFramePos = {0, 0};
  s.directionThreshold = {tw / 8, th / 8};
  s.keyFrameStep = {tw / 4, th / 4};
  s.moveDirection = -1;
  s.scale.x = static_cast<float>(s.previewImgSz.x) / static_cast<float>(tw);
  s.scale.y = static_cast<float>(s.previewImgSz.y) / static_cast<float>(th);
  return 0;
}

int OVRA_panorama_capture_update(unsigned char* frame, bool firstFrame, double*, int rotation,
                                 int* done, int* pIsKeyFrame, int* pX, int* pY, int* pSpeed,
                                 int* pDirection) {
  CaptureState& s = g_state;
  if (s.initialized == 0) return 0;
  int x = 0, y = 0;
  bool keyFrame = false;
  // Without a tracker or its buffers (a failed allocation) a sweep cannot be tracked: it
  // reports like an idle state instead of scaling into a missing buffer.
  const bool ready =
      s.tracker != nullptr && s.trackImg != nullptr && s.rotateImg != nullptr && frame != nullptr;
  if (s.capturing != 0 && !ready && firstFrame)
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "OVRA_panorama_capture_update - tracking buffers missing, frame not "
                        "tracked\n");
  if (s.capturing != 0 && ready) {
    if (s.trackedFrameCount >= kFrameLimit) {
      __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "Current tracked frame %d, max %d ",
                          s.trackedFrameCount, kFrameLimit);
      return 0;
    }
    const int tw = s.alignedTrackBufSz.x, th = s.alignedTrackBufSz.y;
    prepareTrackImage(s, frame, rotation);
    BlurDTracker_data* t = s.tracker;
    if (s.needInit != 0) {
      BlurDTracker_InitTrack(s.trackImg, tw, th, tw, t);
      t->offsetX = 0.0f;
      t->offsetY = 0.0f;
      s.needInit = 0;
      s.lastKeyFramePos = {0, 0};
      s.prevKeyFramePos = {0, 0};
      keyFrame = true;
    } else {
      BlurDTracker_TrackOneFrame(s.trackImg, tw, th, tw, t);
      x = static_cast<int>(t->offsetX);
      y = static_cast<int>(t->offsetY);
      __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                          "the frame offset x = %d, the frame offset y = %d\n", x, y);
      if (firstFrame) {
        keyFrame = true;
      } else {
        if (s.moveDirection == -1) {
          const double rx = std::fabs(static_cast<double>(x)) / tw;
          const double ry = std::fabs(static_cast<double>(y)) / th;
          if (rx < 1.0 && ry < 1.0) {
            const bool flat = ry / rx < kDirectionSlope, steep = rx / ry < kDirectionSlope;
            if (flat && x >= s.directionThreshold.x)
              s.moveDirection = 1;
            else if (flat && x <= -s.directionThreshold.x)
              s.moveDirection = 0;
            else if (steep && y >= s.directionThreshold.y)
              s.moveDirection = 3;
            else if (steep && y <= -s.directionThreshold.y)
              s.moveDirection = 2;
          }
        }
        if (s.moveDirection == 0 || s.moveDirection == 1)
          keyFrame = keyFrameDue(x, s.lastKeyFramePos.x, s.prevKeyFramePos.x, s.keyFrameStep.x);
        else if (s.moveDirection == 2 || s.moveDirection == 3)
          keyFrame = keyFrameDue(y, s.lastKeyFramePos.y, s.prevKeyFramePos.y, s.keyFrameStep.y);
      }
      int speed = 0;
      if (s.speedRefTime == 0) {
        s.speedRefTime = clockTenSeconds();
      } else {
        const int dx = x - s.lastPos.x, dy = y - s.lastPos.y;
        if (s.moveDirection == 0 || s.moveDirection == 1)
          speed = dx;
        else if (s.moveDirection == 2 || s.moveDirection == 3)
          speed = dy;
        else
          speed = static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
      }
      *pSpeed = std::abs(speed);
      s.lastPos = {x, y};
      if (keyFrame) {
        s.prevKeyFramePos = s.lastKeyFramePos;
        s.lastKeyFramePos = {x, y};
      }
    }
  }
  *done = s.trackedFrameCount > 99 ? 1 : 0;
  *pIsKeyFrame = keyFrame ? 1 : 0;
  *pX = toPreview(s.scale.x, x);
  *pY = toPreview(s.scale.y, y);
  *pDirection = s.moveDirection == -1 ? -1 : (s.moveDirection <= 1 ? 0 : 1);
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                      "pIsKeyFrame= %d pX = %d pY = %d, pSpeed = %d pDirection =%d \n",
                      *pIsKeyFrame, *pX, *pY, *pSpeed, *pDirection);
  return 0;
}

int OVRA_panorama_capture_stop() {
  g_state.needInit = 0;
  g_state.capturing = 0;
  return 0;
}

int OVRA_panorama_capture_release() {
  CaptureState& s = g_state;
  jovMemFree(s.trackImg);
  jovMemFree(s.rotateImg);
  s.trackImg = nullptr;
  s.rotateImg = nullptr;
  BlurDTracker_ReleaseTrack(&s.tracker);
  s.tracker = nullptr;
  s.capturing = 0;
  s.initialized = 0;
  return 0;
}
