// Tracking handle functions over the real capture state: size and format limits of the
// handle, sweep start and stop by the request flags, frameless requests, and the log lines.
#include "api/ovraLLPanorama_api.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/host/android_log.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"

namespace {

constexpr int kW = 640, kH = 480;

struct Out {
  int key = -7, x = -7, y = -7, speed = -7, dir = -7;
};

int track(_PanoTrackData* h, unsigned char* src, int flags, Out* o, int rotation = 0) {
  return ovraPanoTracking(h, src, rotation, flags, &o->key, &o->x, &o->y, &o->speed, &o->dir);
}

// Frames of a real scene panned by `shift` viewfinder pixels.
std::vector<uint8_t> frameAt(double shift) {
  ovratest::SweepSpec spec;
  spec.viewWidth = kW;
  spec.viewHeight = kH;
  ovratest::SweepScene scene(ovratest::loadPhoto(ovratest::dataPath("photos/Path.jpg")), spec);
  std::vector<uint8_t> frame;
  scene.renderNv21(shift, kW, kH, 0, 1.0, 3, &frame, false);
  return frame;
}

struct InitCase {
  const char* name;
  int w, h, strideY;
  uint32_t format;
  bool ok;
};

const InitCase kInitCases[] = {
    {"max_width", 10240, 16, 0, 1, true},       {"max_height", 16, 10240, 16, 1, true},
    {"stride_zero", 640, 480, 0, 1, true},      {"stride_max", 640, 480, 10240, 1, true},
    {"width_over", 10241, 16, 0, 1, false},     {"height_over", 16, 10241, 16, 1, false},
    {"width_zero", 0, 480, 640, 1, false},      {"height_zero", 640, 0, 640, 1, false},
    {"width_negative", -640, 480, 640, 1, false}, {"stride_over", 640, 480, 10241, 1, false},
    {"stride_negative", 640, 480, -1, 1, false}, {"format_gray", 640, 480, 640, 0, false},
    {"format_two_plane", 640, 480, 640, 2, false},
    {"stride_below_width", 640, 480, 639, 1, false},
};

class HandleInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(HandleInit, LimitsAndFormat) {
  const InitCase& c = GetParam();
  ovratest::LogCapture log;
  _PanoTrackData* h =
      ovraPanoTrackingInit(c.w, c.h, c.strideY, c.w, static_cast<OVRA::ColorFormat>(c.format), 66.5f);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines()[0].rfind("ovraPanoTrackingInit ++ srcWidth=", 0), 0u);
  EXPECT_NE(log.lines()[0].find("cameraFOV=66.50"), std::string::npos);
  EXPECT_EQ(h != nullptr, c.ok);
  // The format is refused with its own line, after the size tests (which log nothing).
  const bool sizesPass = !c.ok && c.format != 1;
  EXPECT_EQ(log.contains("only support OVRA_COLORFORMAT_YUV_NV21\n"), sizesPass);
  // Entry and exit at info priority, the format refusal at error priority.
  // (The capture state's own lines come between; they are not this layer's.)
  for (const ovratest::LogEntry& e : log.entries()) {
    const bool refusal = e.message == "only support OVRA_COLORFORMAT_YUV_NV21\n";
    if (!refusal && e.message.rfind("ovraPanoTrackingInit ", 0) != 0) continue;
    EXPECT_EQ(e.tag, "OVRA") << e.message;
    EXPECT_EQ(e.priority, refusal ? ANDROID_LOG_ERROR : ANDROID_LOG_INFO) << e.message;
  }
  if (h != nullptr) {
    EXPECT_EQ(h->captureStarted, 0u);
    EXPECT_EQ(h->keyFrameCount, 0u);
    EXPECT_TRUE(log.contains("ovraPanoTrackingInit --\n"));
    ovraPanoTrackingRelease(h);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HandleInit, ::testing::ValuesIn(kInitCases),
                         [](const ::testing::TestParamInfo<InitCase>& i) { return i.param.name; });

class HandleTracking : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = ovraPanoTrackingInit(kW, kH, kW, kW, OVRA::OVRA_COLORFORMAT_YUV_NV21, 60.0f);
    ASSERT_NE(handle, nullptr);
  }
  void TearDown() override { ovraPanoTrackingRelease(handle); }
  _PanoTrackData* handle = nullptr;
};

TEST_F(HandleTracking, NullHandleIsRefusedAndReleaseOfNullIsIgnored) {
  Out o;
  ovratest::LogCapture log;
  EXPECT_EQ(track(nullptr, nullptr, 0, &o), kPanoCodeNullHandle);
  EXPECT_EQ(o.key, -7);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines()[0].rfind("ovraPanoTracking ++ handle=", 0), 0u);  // entry line first
  log.clear();
  ovraPanoTrackingRelease(nullptr);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ovraPanoTrackingRelease ++\n"});
}

TEST_F(HandleTracking, FramelessRequestsWriteNothingButFlagsStillStop) {
  Out o;
  ovratest::LogCapture log;
  EXPECT_EQ(track(handle, nullptr, 0, &o), 0);
  EXPECT_TRUE(log.contains("Viewfinder frame is empty (NULL)\n"));
  EXPECT_EQ(o.key, -7);
  EXPECT_EQ(o.x, -7);
  EXPECT_EQ(o.speed, -7);
  for (int flags : {1, 2}) {
    Out f;
    EXPECT_EQ(track(handle, nullptr, flags, &f), 0) << flags;
    EXPECT_EQ(f.key, 0);
    EXPECT_EQ(f.x, 0);
    EXPECT_EQ(f.y, 0);
    EXPECT_EQ(f.speed, -7);  // speed and direction are the capture update's to write
    EXPECT_EQ(f.dir, -7);
    EXPECT_EQ(handle->captureStarted, 0u);
  }
}

TEST_F(HandleTracking, SweepStartsAtTheFirstFrameAndCountsKeyFrames) {
  std::vector<uint8_t> frame = frameAt(0);
  Out o;
  ovratest::LogCapture log;
  EXPECT_EQ(track(handle, frame.data(), 0, &o), 0);
  EXPECT_EQ(handle->captureStarted, 1u);
  EXPECT_EQ(o.key, 1);  // the first frame of a sweep is a key frame at (0, 0)
  EXPECT_EQ(o.x, 0);
  EXPECT_EQ(o.dir, -1);
  EXPECT_EQ(handle->keyFrameCount, 1u);
  EXPECT_TRUE(log.contains("ovraPanoramaStitchingM: k/i=1 "));
  EXPECT_FALSE(log.contains("OVRA_panorama_capture_update ++"));  // logged for later frames
  Out next;
  EXPECT_EQ(track(handle, frame.data(), 0, &next), 0);
  EXPECT_TRUE(log.contains("OVRA_panorama_capture_update ++ src="));
  EXPECT_TRUE(log.contains("OVRA_panorama_capture_update -- errCode=0, isKeyFrame =0"));
  EXPECT_EQ(next.key, 0);
  EXPECT_EQ(next.speed, 0);  // first speed reference
  EXPECT_EQ(handle->keyFrameCount, 1u);
}

TEST_F(HandleTracking, ResetOnTheFirstFrameTracksItThenStopsAndTheNextFrameStartsAgain) {
  std::vector<uint8_t> frame = frameAt(0);
  Out o;
  ovratest::LogCapture log;
  EXPECT_EQ(track(handle, frame.data(), 1, &o), 0);
  EXPECT_EQ(o.key, 0);
  EXPECT_EQ(o.x, 0);
  EXPECT_EQ(o.y, 0);
  EXPECT_EQ(o.dir, -1);  // written by the tracked first frame
  EXPECT_EQ(handle->captureStarted, 0u);
  EXPECT_FALSE(log.contains("ovraPanoramaStitchingM"));  // a reset returns before that line
  Out again;
  EXPECT_EQ(track(handle, frame.data(), 0, &again), 0);
  EXPECT_EQ(again.key, 1);  // a new sweep: its first frame is a key frame
  EXPECT_EQ(handle->captureStarted, 1u);
}

TEST_F(HandleTracking, LastFrameStopsTheSweepAndLogsTheFlag) {
  std::vector<uint8_t> frame = frameAt(0);
  Out o;
  EXPECT_EQ(track(handle, frame.data(), 0, &o), 0);
  ovratest::LogCapture log;
  std::vector<uint8_t> moved = frameAt(30);
  EXPECT_EQ(track(handle, moved.data(), 2, &o), 0);
  EXPECT_EQ(o.key, 0);
  EXPECT_EQ(o.x, 0);
  EXPECT_EQ(o.y, 0);
  EXPECT_EQ(handle->captureStarted, 0u);
  EXPECT_EQ(handle->keyFrameCount, 0u);
  EXPECT_TRUE(log.contains("ovraPanoramaStitchingM: k/i=0 "));
  EXPECT_TRUE(log.contains(" f=2 f=0 k=0 x=0 y=0\n"));
}

TEST_F(HandleTracking, OtherFlagValuesCountAsOrdinaryFrames) {
  std::vector<uint8_t> frame = frameAt(0);
  Out o;
  EXPECT_EQ(track(handle, frame.data(), 3, &o), 0);
  EXPECT_EQ(o.key, 1);
  EXPECT_EQ(handle->captureStarted, 1u);  // neither a reset nor a last frame
}

}  // namespace
