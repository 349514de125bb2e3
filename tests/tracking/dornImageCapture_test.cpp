// Capture state machine: tracking sizes, key-frame spacing and direction decisions (driven
// through the tracker's offsets on a still scene), and rendered sweeps at every rotation.
#include "tracking/dornImageCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/host/android_log.h"
#include "platform/jovkit/jovkit.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"

namespace {

using ovratest::SweepScene;
using ovratest::SweepSpec;

struct Outputs {
  int done = -7, key = -7, x = -7, y = -7, speed = -7, dir = -7;
};

Outputs update(std::vector<uint8_t>& frame, bool first, int rotation = 0, int speedIn = -7) {
  Outputs o;
  o.speed = speedIn;
  OVRA_panorama_capture_update(frame.data(), first, nullptr, rotation, &o.done, &o.key, &o.x, &o.y,
                               &o.speed, &o.dir);
  return o;
}

class CaptureTest : public ::testing::Test {
 protected:
  void TearDown() override { OVRA_panorama_capture_release(); }
  void init(int w, int h) { OVRA_panorama_capture_initialization(w, h, w, w, 1, 60.0f); }
  // A still frame of the real scene at the preview size.
  std::vector<uint8_t> stillFrame(int w, int h) {
    SweepSpec spec;
    spec.viewWidth = w;
    spec.viewHeight = h;
    SweepScene scene(ovratest::loadPhoto(ovratest::dataPath("photos/Path.jpg")), spec);
    std::vector<uint8_t> f;
    scene.renderNv21(0, w, h, 0, 0, 1, &f, false);
    return f;
  }
};

struct SizeCase {
  const char* name;
  int w, h, tw, th;
};
const SizeCase kSizes[] = {{"fhd", 1920, 1080, 480, 270}, {"hd", 1280, 720, 320, 180},
                           {"vga", 640, 480, 320, 240},   {"w962", 1924, 1080, 240, 135},
                           {"w960", 960, 540, 480, 270},  {"tiny", 3, 3, 1, 1}};

TEST_F(CaptureTest, TrackingSizeThresholdsAndScale) {
  for (const SizeCase& c : kSizes) {
    init(c.w, c.h);
    OVRA_panorama_capture_start();
    const CaptureState& s = captureState();
    EXPECT_EQ(s.alignedTrackBufSz.x, c.tw) << c.name;
    EXPECT_EQ(s.alignedTrackBufSz.y, c.th) << c.name;
    EXPECT_EQ(s.trackBufSize, c.tw * c.th) << c.name;
    EXPECT_EQ(s.directionThreshold.x, c.tw / 8) << c.name;
    EXPECT_EQ(s.directionThreshold.y, c.th / 8) << c.name;
    EXPECT_EQ(s.keyFrameStep.x, c.tw / 4) << c.name;
    EXPECT_EQ(s.keyFrameStep.y, c.th / 4) << c.name;
    EXPECT_FLOAT_EQ(s.scale.x, static_cast<float>(c.w) / c.tw) << c.name;
    EXPECT_NE(s.trackImg, nullptr);
    EXPECT_NE(s.rotateImg, nullptr);
    EXPECT_NE(s.tracker, nullptr);
    OVRA_panorama_capture_release();
    EXPECT_EQ(s.trackImg, nullptr);
    EXPECT_EQ(s.tracker, nullptr);
    EXPECT_EQ(s.initialized, 0);
  }
}

TEST_F(CaptureTest, LaterInitialisationKeepsTheFirstTrackingSize) {
  ovratest::LogCapture log;
  init(1920, 1080);
  EXPECT_TRUE(log.contains("state.alignedTrackBufSz.x = 480, state.alignedTrackBufSz.y = 270\n"));
  EXPECT_TRUE(log.contains("USE BLURD TRACKER...\n"));
  unsigned char* buf = captureState().trackImg;
  init(640, 480);
  EXPECT_TRUE(log.contains("state.previewImgSz.x = 640, state.previewImgSz.y = 480\n"));
  EXPECT_EQ(captureState().alignedTrackBufSz.x, 480);
  EXPECT_EQ(captureState().trackImg, buf);
}

TEST_F(CaptureTest, UpdateBeforeInitialisationWritesNothing) {
  std::vector<uint8_t> frame(640 * 480 * 3 / 2, 100);
  Outputs o = update(frame, true);
  EXPECT_EQ(o.done, -7);
  EXPECT_EQ(o.key, -7);
  EXPECT_EQ(o.x, -7);
  EXPECT_EQ(o.dir, -7);
}

TEST_F(CaptureTest, FirstFrameIsAKeyFrameAtTheOriginAndLeavesTheSpeed) {
  init(640, 480);
  std::vector<uint8_t> f = stillFrame(640, 480);
  OVRA_panorama_capture_start();
  Outputs a = update(f, true, 0, 555);
  EXPECT_EQ(a.done, 0);
  EXPECT_EQ(a.key, 1);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.dir, -1);
  EXPECT_EQ(a.speed, 555);
  Outputs b = update(f, false, 0, 555);
  EXPECT_EQ(b.key, 0);
  EXPECT_EQ(b.speed, 0);
  EXPECT_EQ(b.x, 0);
}

// Offsets planted in the tracker on a still scene (every match has displacement 0, so the
// offsets stay) drive the direction and key-frame rules exactly.
struct Step {
  float ox, oy;
  int key, dir, x, y, speed;
};
struct RuleCase {
  const char* name;
  std::vector<Step> steps;
};
const RuleCase kRules[] = {
    {"right_61_10_decides_without_key",
     {{61, 10, 0, 0, 244, 40, 0},
      {119, 0, 0, 0, 476, 0, 58},
      {120, 0, 1, 0, 480, 0, 1},
      {239, 0, 0, 0, 956, 0, 119},
      {240, 0, 1, 0, 960, 0, 1},
      {359, 5, 0, 0, 1436, 20, 119},
      {360, 0, 1, 0, 1440, 0, 1}}},
    {"left_then_every_step",
     {{-60, 0, 0, 0, -240, 0, 0},
      {-120, 0, 1, 0, -480, 0, 60},
      {-239, 0, 0, 0, -956, 0, 119},
      {-240, 0, 1, 0, -960, 0, 1}}},
    {"below_threshold_stays_undecided",
     {{59, 0, 0, -1, 236, 0, 0}, {30, 30, 0, -1, 120, 120, 41}, {0, 32, 0, -1, 0, 128, 30}}},
    {"down_vertical", {{0, 33, 0, 1, 0, 132, 0}, {3, 67, 1, 1, 12, 268, 34}}},
    {"up_vertical", {{2, -34, 0, 1, 8, -136, 0}, {0, -67, 1, 1, 0, -268, 33}}},
    {"diagonal_never_decides", {{100, 60, 0, -1, 400, 240, 0}}},
    {"beyond_frame_width_no_key", {{480, 0, 0, -1, 1920, 0, 0}, {-500, 0, 0, -1, -2000, 0, 980}}},
};
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }
class CaptureRules : public CaptureTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(CaptureRules, DirectionKeyFramesAndSpeed) {
  init(1920, 1080);
  std::vector<uint8_t> f = stillFrame(1920, 1080);
  OVRA_panorama_capture_start();
  ASSERT_EQ(update(f, true).key, 1);
  int i = 0;
  for (const Step& s : GetParam().steps) {
    captureState().tracker->offsetX = s.ox;
    captureState().tracker->offsetY = s.oy;
    Outputs o = update(f, false);
    EXPECT_EQ(o.key, s.key) << "step " << i;
    EXPECT_EQ(o.dir, s.dir) << "step " << i;
    EXPECT_EQ(o.x, s.x) << "step " << i;
    EXPECT_EQ(o.y, s.y) << "step " << i;
    EXPECT_EQ(o.speed, s.speed) << "step " << i;
    ++i;
  }
}
INSTANTIATE_TEST_SUITE_P(Table, CaptureRules, ::testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames are not counted against a limit: a long sweep is tracked to its end.
TEST_F(CaptureTest, LongSweepsHaveNoFrameLimit) {
  init(320, 240);  // tracking 160 x 120: key-frame step 40
  std::vector<uint8_t> f = stillFrame(320, 240);
  OVRA_panorama_capture_start();
  ASSERT_EQ(update(f, true).key, 1);
  ovratest::LogCapture log;
  for (int i = 0; i < 110; ++i) ASSERT_EQ(update(f, false).done, 0) << "frame " << i;
  captureState().tracker->offsetX = -40;
  Outputs o = update(f, false);
  EXPECT_EQ(o.key, 1);
  EXPECT_EQ(o.x, -80);
  EXPECT_EQ(o.done, 0);
  EXPECT_FALSE(log.contains("Current tracked frame"));
}

TEST_F(CaptureTest, StopReportsOriginKeepsDirectionAndSpeed) {
  init(1920, 1080);
  std::vector<uint8_t> f = stillFrame(1920, 1080);
  OVRA_panorama_capture_start();
  update(f, true);
  captureState().tracker->offsetX = -200;
  EXPECT_EQ(update(f, false).dir, 0);
  OVRA_panorama_capture_stop();
  Outputs o = update(f, false, 0, 321);
  EXPECT_EQ(o.key, 0);
  EXPECT_EQ(o.x, 0);
  EXPECT_EQ(o.y, 0);
  EXPECT_EQ(o.dir, 0);
  EXPECT_EQ(o.speed, 321);
  EXPECT_EQ(o.done, 0);
  // A new start forgets the direction.
  OVRA_panorama_capture_start();
  EXPECT_EQ(update(f, true).dir, -1);
}

// Buffers or tracker lost to a failed allocation: the sweep is reported like an idle one,
// never scaled into a missing buffer; the next initialisation makes them again.
TEST_F(CaptureTest, MissingBuffersAreNotWrittenInto) {
  init(640, 480);
  std::vector<uint8_t> f = stillFrame(640, 480);
  CaptureState& s = captureState();
  jovMemFree(s.trackImg);
  s.trackImg = nullptr;
  ovratest::LogCapture log;
  OVRA_panorama_capture_start();
  Outputs o = update(f, true);
  EXPECT_EQ(o.key, 0);
  EXPECT_EQ(o.x, 0);
  EXPECT_TRUE(log.contains("tracking buffers missing"));
  init(640, 480);
  ASSERT_NE(s.trackImg, nullptr);
  OVRA_panorama_capture_start();
  EXPECT_EQ(update(f, true).key, 1);
  // The same for a tracker that could not be made.
  BlurDTracker_ReleaseTrack(&s.tracker);
  s.tracker = nullptr;
  OVRA_panorama_capture_start();
  EXPECT_EQ(update(f, true).key, 0);
  init(640, 480);
  ASSERT_NE(s.tracker, nullptr);
  OVRA_panorama_capture_start();
  EXPECT_EQ(update(f, true).key, 1);
}

// Sweeps rendered at each sensor rotation track the same motion: the capture turns every
// frame upright before tracking.
struct SweepCase {
  const char* name;
  int rotation;
  ovratest::SweepAxis axis;
  int direction;
};
const SweepCase kSweeps[] = {
    {"r0_right", 0, ovratest::SweepAxis::kHorizontal, +1},
    {"r90_right", 90, ovratest::SweepAxis::kHorizontal, +1},
    {"r180_left", 180, ovratest::SweepAxis::kHorizontal, -1},
    {"r270_down", 270, ovratest::SweepAxis::kVertical, +1},
};
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }
class CaptureSweeps : public CaptureTest, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(CaptureSweeps, PositionFollowsTheCamera) {
  const SweepCase& c = GetParam();
  const int w = 640, h = 480;
  SweepSpec spec;
  spec.viewWidth = w;
  spec.viewHeight = h;
  spec.axis = c.axis;
  spec.direction = c.direction;
  spec.photoPerPixel = 1.2;
  spec.sweepLength = 400;
  SweepScene scene(ovratest::loadPhoto(ovratest::dataPath("photos/EveningGlow.jpg")), spec);
  const bool horiz = c.axis == ovratest::SweepAxis::kHorizontal;
  auto pos = ovratest::sweepPositions(spec, 26, 16.0, 0.2, 5);
  init(w, h);
  OVRA_panorama_capture_start();
  std::vector<uint8_t> frame;
  Outputs o;
  std::vector<int> keys;
  for (size_t i = 0; i < pos.size(); ++i) {
    scene.renderNv21(pos[i], w, h, c.rotation, 2.0, static_cast<uint32_t>(i), &frame, false);
    o = update(frame, i == 0, c.rotation);
    if (o.key) keys.push_back(horiz ? o.x : o.y);
  }
  const double truth = -pos.back();  // the scene moves against the camera
  const int reported = horiz ? o.x : o.y;
  EXPECT_NEAR(reported, truth, 0.03 * std::fabs(truth)) << c.name;
  EXPECT_LT(std::abs(horiz ? o.y : o.x), 12) << c.name;
  EXPECT_EQ(o.dir, horiz ? 0 : 1);
  // Key frames a quarter of the tracking size apart (preview pixels), overshooting by at
  // most one frame's motion, and the sweep's end less than one more step past the last.
  const int step = horiz ? 320 / 4 * 2 : 240 / 4 * 2;
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0], 0);
  for (size_t k = 1; k < keys.size(); ++k) {
    EXPECT_GE(std::abs(keys[k] - keys[k - 1]), step) << c.name << " key " << k;
    EXPECT_LE(std::abs(keys[k] - keys[k - 1]), step + 24) << c.name << " key " << k;
  }
  EXPECT_LT(std::abs(reported - keys.back()), step) << c.name;
}
INSTANTIATE_TEST_SUITE_P(Table, CaptureSweeps, ::testing::ValuesIn(kSweeps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Odd preview sizes: the scale-down reads only the luma plane (sized exactly, so a read
// past it shows under ASan), and previews so small that one tracking side is 0 (the
// handle layer accepts sides from 1) report the origin instead of 0 x infinity.
TEST_F(CaptureTest, OddAndDegeneratePreviewsStayInBoundsAndReportSanePositions) {
  const int sizes[][2] = {{1, 1}, {2, 1}, {1, 2}, {3, 3},     {10240, 17},
                          {37, 23}, {963, 541}, {1921, 1081}, {641, 479}};
  for (const auto& sz : sizes) {
    const int w = sz[0], h = sz[1];
    init(w, h);
    const int tw = captureState().alignedTrackBufSz.x, th = captureState().alignedTrackBufSz.y;
    std::vector<uint8_t> f(static_cast<size_t>(w) * h);
    uint32_t seed = 12345;
    for (uint8_t& p : f) p = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    OVRA_panorama_capture_start();
    for (int i = 0; i < 3; ++i) {
      Outputs o = update(f, i == 0);
      // The same still frame: the position stays within a tracking pixel of the origin.
      EXPECT_LE(std::abs(o.x), tw > 0 ? w / tw + 1 : 0) << w << "x" << h << " frame " << i;
      EXPECT_LE(std::abs(o.y), th > 0 ? h / th + 1 : 0) << w << "x" << h << " frame " << i;
      EXPECT_EQ(o.done, 0);
    }
    OVRA_panorama_capture_release();
  }
}

// The capture state's own lines, whole and in order, at debug priority under "Panorama"
// (a still scene with a planted tracker offset, so every value is known).
TEST_F(CaptureTest, LogLinesOfOneSweep) {
  ovratest::LogCapture log;
  init(640, 480);  // tracking 320 x 240: direction threshold 40, key-frame step 80
  std::vector<uint8_t> f = stillFrame(640, 480);
  OVRA_panorama_capture_start();
  update(f, true, 0, 555);
  update(f, false, 0, 555);
  captureState().tracker->offsetX = 45.7f;
  captureState().tracker->offsetY = -3.9f;
  update(f, false, 0, 555);
  captureState().trackedFrameCount = 100;  // the limit's line replaces the outputs line
  update(f, false, 0, 555);
  std::vector<std::string> lines;
  for (const ovratest::LogEntry& e : log.entries()) {
    if (e.tag != "Panorama") continue;
    EXPECT_EQ(e.priority, ANDROID_LOG_DEBUG) << e.message;
    lines.push_back(e.message);
  }
  const std::vector<std::string> want = {
      "state.previewImgSz.x = 640, state.previewImgSz.y = 480\n",
      "state.alignedTrackBufSz.x = 320, state.alignedTrackBufSz.y = 240\n",
      "USE BLURD TRACKER...\n",
      "pIsKeyFrame= 1 pX = 0 pY = 0, pSpeed = 555 pDirection =-1 \n",
      "the frame offset x = 0, the frame offset y = 0\n",
      "pIsKeyFrame= 0 pX = 0 pY = 0, pSpeed = 0 pDirection =-1 \n",
      "the frame offset x = 45, the frame offset y = -3\n",
      "pIsKeyFrame= 0 pX = 90 pY = -6, pSpeed = 45 pDirection =0 \n",
      "Current tracked frame 100, max 100 ",
  };
  EXPECT_EQ(lines, want);
}
