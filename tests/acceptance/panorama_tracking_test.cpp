// Viewfinder tracking end to end, through the exported interface only: rendered sweeps of
// real photos at the viewfinder sizes camera software uses, sent frame by frame with
// Run_Sync (and Run_Async), checked against the true camera position.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ovra/ovraPanorama.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"

namespace {

using ovratest::SweepAxis;
using ovratest::SweepMotion;
using ovratest::SweepScene;
using ovratest::SweepSpec;

// Sanitizer and emulator builds run the sweeps many times slower: they keep a few big
// sweeps and run the small ones at 16 px/frame at least (the slow speeds run on the host).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__aarch64__)
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = false;
#endif
#if defined(__aarch64__)
constexpr bool kEmulated = true;  // tests of the arm64 build run under qemu here
#else
constexpr bool kEmulated = false;
#endif
constexpr double kSlowBuildMinSpeed = 16.0;

constexpr const char* kPath = "photos/Path.jpg";
constexpr const char* kGlow = "photos/EveningGlow.jpg";
constexpr const char* kGlowSky = "glow_sky";  // the upper half of EveningGlow, a third scene

std::shared_ptr<const ovratest::Photo> photo(const std::string& name) {
  if (name == kGlowSky) {
    static std::shared_ptr<const ovratest::Photo> sky =
        ovratest::cropPhoto(*ovratest::loadPhoto(ovratest::dataPath(kGlow)), 0, 0, 2560, 900);
    return sky;
  }
  return ovratest::loadPhoto(ovratest::dataPath(name));
}

OVRA::TrackingConfiguration config(int w, int h) {
  OVRA::TrackingConfiguration c{};
  c.sDim.nWidth = static_cast<uint32_t>(w);
  c.sDim.nHeight = static_cast<uint32_t>(h);
  c.clrFormat = OVRA::OVRA_COLORFORMAT_YUV_NV21;
  c.cameraFOV = 65.0f;
  return c;
}

// One context and one tracking instance for a viewfinder size.
class Tracking {
 public:
  Tracking(int w, int h, OVRA::TrackingCallback cb = nullptr, void* user = nullptr) : w_(w), h_(h) {
    ctx_ = OVRA::Context::newInstance(static_cast<OVRA::OperationMode>(0));
    inst_ = OVRA::PanoramaTracking::newInstance(ctx_, config(w, h), cb, user);
  }
  ~Tracking() {
    OVRA::PanoramaTracking::deleteInstance(inst_);
    OVRA::Context::deleteInstance(ctx_);
  }
  OVRA::PanoramaTracking* get() { return inst_; }
  // Tracks one NV21 frame of the given size (default: the configured one at rotation 0).
  int run(std::vector<uint8_t>* frame, OVRA::TrackingOutput* out, int rotation = 0,
          uint32_t flags = 0, int fw = 0, int fh = 0) {
    OVRA::_Image img{};
    img.pPtr = frame ? frame->data() : nullptr;
    img.sDim.nWidth = static_cast<uint32_t>(fw ? fw : (rotation % 180 ? h_ : w_));
    img.sDim.nHeight = static_cast<uint32_t>(fh ? fh : (rotation % 180 ? w_ : h_));
    img.clrFormat = OVRA::OVRA_COLORFORMAT_YUV_NV21;
    OVRA::TrackingInput in{frame ? &img : nullptr, rotation, flags};
    return inst_->Run_Sync(in, *out);
  }

 private:
  int w_, h_;
  OVRA::Context* ctx_ = nullptr;
  OVRA::PanoramaTracking* inst_ = nullptr;
};

// What a sweep reported, frame by frame, beside the truth.
struct Trace {
  std::vector<double> truth;  // true scene shift along the sweep axis (-camera position)
  std::vector<OVRA::TrackingOutput> out;
  std::vector<int> status;
};

struct SweepCase {
  const char* name;
  const char* photo;
  SweepMotion motion;
  SweepAxis axis;
  int direction;  // +1 camera right/down, -1 left/up
  int w, h;
  double speed;  // viewfinder pixels per frame
  double ppp;    // photo pixels per viewfinder pixel
  bool heavy;    // one of the big sweeps that slow builds skip
};
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

// Renders and tracks a sweep of a little more than one frame length along its axis.
Trace runSweep(const SweepCase& c, int rotation = 0) {
  const bool horiz = c.axis == SweepAxis::kHorizontal;
  const double length = horiz ? c.w : c.h;
  SweepSpec spec;
  spec.motion = c.motion;
  spec.axis = c.axis;
  spec.direction = c.direction;
  spec.viewWidth = c.w;
  spec.viewHeight = c.h;
  spec.photoPerPixel = c.ppp;
  spec.focal = 0.9 * c.w;
  spec.sweepLength = 1.08 * length;
  SweepScene scene(photo(c.photo), spec);
  const int frames = static_cast<int>(std::ceil(1.05 * length / c.speed)) + 1;
  auto pos = ovratest::sweepPositions(spec, frames, c.speed, 0.15, 17);
  Tracking t(c.w, c.h);
  EXPECT_NE(t.get(), nullptr);
  Trace tr;
  if (t.get() == nullptr) return tr;
  std::vector<uint8_t> frame;
  for (int i = 0; i < frames; ++i) {
    scene.renderNv21(pos[i], c.w, c.h, rotation, 2.0, static_cast<uint32_t>(i + 1), &frame, false);
    OVRA::TrackingOutput o{};
    tr.status.push_back(t.run(&frame, &o, rotation));
    tr.out.push_back(o);
    tr.truth.push_back(-pos[i]);
  }
  return tr;
}

int along(const SweepCase& c, const OVRA::TrackingOutput& o) {
  return c.axis == SweepAxis::kHorizontal ? o.x : o.y;
}
int across(const SweepCase& c, const OVRA::TrackingOutput& o) {
  return c.axis == SweepAxis::kHorizontal ? o.y : o.x;
}

// Direction: undecided until an eighth of the frame length of motion, then the sweep's
// axis; key frames: the first frame, then one each quarter frame length, never two at one
// position.
void checkDirectionAndKeyFrames(const SweepCase& c, const Trace& tr) {
  const bool horiz = c.axis == SweepAxis::kHorizontal;
  const double length = horiz ? c.w : c.h;
  const int wantDir =
      horiz ? OVRA::OVRA_PANO_DIRECTION_HORIZONTAL : OVRA::OVRA_PANO_DIRECTION_VERTICAL;
  for (size_t i = 0; i < tr.out.size(); ++i) {
    const double moved = std::fabs(tr.truth[i]);
    const int dir = tr.out[i].direction;
    if (moved < 0.9 * length / 8) {
      EXPECT_EQ(dir, OVRA::OVRA_PANO_DIRECTION_UNKNOWN) << "frame " << i << " moved " << moved;
    } else if (moved >= 1.1 * length / 8) {
      EXPECT_EQ(dir, wantDir) << "frame " << i << " moved " << moved;
    } else {
      EXPECT_TRUE(dir == wantDir || dir == OVRA::OVRA_PANO_DIRECTION_UNKNOWN) << "frame " << i;
    }
  }
  std::vector<int> keys;
  for (size_t i = 0; i < tr.out.size(); ++i)
    if (tr.out[i].isKeyFrame) keys.push_back(along(c, tr.out[i]));
  ASSERT_GE(keys.size(), 4u) << "one frame length gives key frames at 0, 1/4, 2/4, 3/4, 4/4";
  EXPECT_EQ(keys.front(), 0);
  EXPECT_TRUE(tr.out[0].isKeyFrame);
  const double step = length / 4;
  for (size_t k = 1; k < keys.size(); ++k) {
    const int gap = std::abs(keys[k] - keys[k - 1]);
    EXPECT_GE(gap, step - 4) << "key " << k;  // -4: the tracking step is truncated
    EXPECT_LE(gap, step + 1.3 * c.speed + 8) << "key " << k;
    EXPECT_NE(keys[k], keys[k - 1]) << "two key frames at one position";
  }
  EXPECT_LT(std::abs(along(c, tr.out.back()) - keys.back()), step + 1.3 * c.speed + 8);
}

const SweepCase kPans[] = {
    {"fhd_path_right_32", kPath, SweepMotion::kPan, SweepAxis::kHorizontal, +1, 1920, 1080, 32, 0.6,
     true},
    {"fhd_glow_left_40", kGlow, SweepMotion::kPan, SweepAxis::kHorizontal, -1, 1920, 1080, 40, 0.6,
     true},
    {"hd_sky_right_24", kGlowSky, SweepMotion::kPan, SweepAxis::kHorizontal, +1, 1280, 720, 24, 0.9,
     true},
    {"hd_path_down_16", kPath, SweepMotion::kPan, SweepAxis::kVertical, +1, 1280, 720, 16, 0.7,
     true},
    {"vga_path_left_8", kPath, SweepMotion::kPan, SweepAxis::kHorizontal, -1, 640, 480, 8, 1.6,
     false},
    {"vga_sky_right_12", kGlowSky, SweepMotion::kPan, SweepAxis::kHorizontal, +1, 640, 480, 12, 1.6,
     true},
    {"vga_glow_up_10", kGlow, SweepMotion::kPan, SweepAxis::kVertical, -1, 640, 480, 10, 1.5,
     false},
    {"vga_path_down_20", kPath, SweepMotion::kPan, SweepAxis::kVertical, +1, 640, 480, 20, 1.5,
     false},
};
class PanSweeps : public ::testing::TestWithParam<SweepCase> {};

TEST_P(PanSweeps, PositionDirectionAndKeyFrames) {
  SweepCase c = GetParam();
  if (kSlowBuild) {
    const std::string name = c.name;
    const bool keep = name == "hd_sky_right_24" || (!kEmulated && name == "fhd_glow_left_40");
    if (c.heavy && !keep) GTEST_SKIP() << "big sweep: host builds only";
    c.speed = std::max(c.speed, kSlowBuildMinSpeed);
  }
  Trace tr = runSweep(c);
  ASSERT_FALSE(tr.out.empty());
  for (size_t i = 0; i < tr.status.size(); ++i) ASSERT_EQ(tr.status[i], OVRA::OVRA_SUCCESS) << i;
  const double truth = tr.truth.back();
  const int got = along(c, tr.out.back());
  EXPECT_NEAR(got, truth, 0.03 * std::fabs(truth)) << "end of sweep";
  EXPECT_EQ(got > 0, truth > 0) << "the scene moves against the camera";
  EXPECT_LT(std::abs(across(c, tr.out.back())), 0.02 * (c.w + c.h)) << "across the sweep";
  checkDirectionAndKeyFrames(c, tr);
}
INSTANTIATE_TEST_SUITE_P(Table, PanSweeps, ::testing::ValuesIn(kPans),
                         [](const auto& info) { return std::string(info.param.name); });

// A camera turning on its axis: perspective makes the frame's scene motion uneven, so the
// position is not the arc length; it must follow the turn smoothly, without jumps or
// drifting back, with the same direction and key-frame rules.
const SweepCase kTurns[] = {
    {"fhd_path_turn_right_30", kPath, SweepMotion::kTurn, SweepAxis::kHorizontal, +1, 1920, 1080,
     30, 0.6, true},
    {"vga_glow_turn_left_10", kGlow, SweepMotion::kTurn, SweepAxis::kHorizontal, -1, 640, 480, 10,
     1.5, true},
    {"vga_path_tilt_down_12", kPath, SweepMotion::kTurn, SweepAxis::kVertical, +1, 640, 480, 12,
     1.5, false},
};
class TurnSweeps : public ::testing::TestWithParam<SweepCase> {};

TEST_P(TurnSweeps, PositionFollowsTheTurnSmoothly) {
  SweepCase c = GetParam();
  if (kSlowBuild) {
    if (c.heavy) GTEST_SKIP() << "big sweep: host builds only";
    c.speed = std::max(c.speed, kSlowBuildMinSpeed);
  }
  Trace tr = runSweep(c);
  ASSERT_FALSE(tr.out.empty());
  const int sign = tr.truth.back() > 0 ? 1 : -1;
  for (size_t i = 1; i < tr.out.size(); ++i) {
    const int step = (along(c, tr.out[i]) - along(c, tr.out[i - 1])) * sign;
    const double trueStep = std::fabs(tr.truth[i] - tr.truth[i - 1]);
    EXPECT_GE(step, -2) << "frame " << i << ": drifts back";
    EXPECT_LE(step, 2.0 * trueStep + 12) << "frame " << i << ": jumps";
  }
  const double truth = tr.truth.back();
  EXPECT_NEAR(along(c, tr.out.back()), truth, 0.15 * std::fabs(truth));
  checkDirectionAndKeyFrames(c, tr);
}
INSTANTIATE_TEST_SUITE_P(Table, TurnSweeps, ::testing::ValuesIn(kTurns),
                         [](const auto& info) { return std::string(info.param.name); });

// A portrait sensor: frames of h x w at rotation 90 or 270 track the upright sweep.
TEST(PanoramaTracking, PortraitFramesAtQuarterTurns) {
  for (int rotation : {90, 270}) {
    SweepCase c{"portrait",
                kPath,
                SweepMotion::kPan,
                SweepAxis::kHorizontal,
                +1,
                640,
                480,
                kSlowBuild ? 24.0 : 12.0,
                1.6,
                false};
    Trace tr = runSweep(c, rotation);
    ASSERT_FALSE(tr.out.empty());
    for (size_t i = 0; i < tr.status.size(); ++i)
      ASSERT_EQ(tr.status[i], OVRA::OVRA_SUCCESS) << "rotation " << rotation << " frame " << i;
    const double truth = tr.truth.back();
    EXPECT_NEAR(tr.out.back().x, truth, 0.03 * std::fabs(truth)) << "rotation " << rotation;
    EXPECT_EQ(tr.out.back().direction, OVRA::OVRA_PANO_DIRECTION_HORIZONTAL);
  }
}

// Frames of one still view of a real scene, for the request tests.
struct Frames {
  std::unique_ptr<SweepScene> scene;
  int w, h;
  Frames(int width, int height) : w(width), h(height) {
    SweepSpec spec;
    spec.viewWidth = w;
    spec.viewHeight = h;
    spec.photoPerPixel = 1.6;
    spec.startX = 1280;  // the photo's centre: room for about 470 pixels either way
    scene = std::make_unique<SweepScene>(photo(kPath), spec);
  }
  std::vector<uint8_t> at(double pos, int rotation = 0) const {
    std::vector<uint8_t> f;
    scene->renderNv21(pos, w, h, rotation, 2.0, static_cast<uint32_t>(pos * 7 + 3), &f, false);
    return f;
  }
};

// Flags 1 and 2 end the sweep at once (the frame is tracked as a first frame, then the
// outputs show no key frame at the origin) and the next frame starts a new one; flag 3 is
// neither and tracks like no flag.
TEST(PanoramaTracking, ResetLastFrameAndCombinedFlags) {
  Frames fr(640, 480);
  Tracking t(640, 480);
  ASSERT_NE(t.get(), nullptr);
  for (uint32_t flag : {1u, 2u}) {
    OVRA::TrackingOutput o{};
    ASSERT_EQ(t.run(nullptr, &o, 0, 1), OVRA::OVRA_SUCCESS);  // every round starts a sweep
    std::vector<uint8_t> f;
    for (int i = 0; i < 10; ++i) {
      f = fr.at(12.0 * i);
      ASSERT_EQ(t.run(&f, &o), OVRA::OVRA_SUCCESS);
    }
    ASSERT_LT(o.x, -90);
    f = fr.at(130);
    ASSERT_EQ(t.run(&f, &o, 0, flag), OVRA::OVRA_SUCCESS) << flag;
    EXPECT_EQ(o.isKeyFrame, 0) << flag;
    EXPECT_EQ(o.x, 0) << flag;
    EXPECT_EQ(o.y, 0) << flag;
    f = fr.at(140);
    ASSERT_EQ(t.run(&f, &o), OVRA::OVRA_SUCCESS);
    EXPECT_EQ(o.isKeyFrame, 1) << "a new sweep starts with a key frame";
    EXPECT_EQ(o.x, 0);
    EXPECT_EQ(o.direction, OVRA::OVRA_PANO_DIRECTION_UNKNOWN);
    f = fr.at(152);
    ASSERT_EQ(t.run(&f, &o), OVRA::OVRA_SUCCESS);
    EXPECT_NEAR(o.x, -12, 2) << "measured from the new sweep's start";
  }
  // Flag 3: tracked, the sweep goes on.
  OVRA::TrackingOutput o{};
  std::vector<uint8_t> f = fr.at(170);
  ASSERT_EQ(t.run(&f, &o, 0, 3), OVRA::OVRA_SUCCESS);
  EXPECT_NEAR(o.x, -30, 3);
  f = fr.at(182);
  ASSERT_EQ(t.run(&f, &o), OVRA::OVRA_SUCCESS);
  EXPECT_NEAR(o.x, -42, 3);
}

// A request without a frame: refused without a flag; with a flag it is run, tracks nothing
// and reports no key frame at the origin, no movement, and the direction reported last.
TEST(PanoramaTracking, RequestWithoutAFrame) {
  Frames fr(640, 480);
  Tracking t(640, 480);
  ASSERT_NE(t.get(), nullptr);
  ovratest::LogCapture log;
  OVRA::TrackingOutput o{};
  EXPECT_EQ(t.run(nullptr, &o), OVRA::OVRA_ERROR_INVALID_PARAM);
  EXPECT_TRUE(log.contains("OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'pImage'"));
  OVRA::TrackingOutput fresh{};
  fresh.speed = fresh.direction = 77;
  ASSERT_EQ(t.run(nullptr, &fresh, 0, 2), OVRA::OVRA_SUCCESS);
  EXPECT_EQ(fresh.isKeyFrame, 0);
  EXPECT_EQ(fresh.x, 0);
  EXPECT_EQ(fresh.y, 0);
  EXPECT_EQ(fresh.speed, 0);
  EXPECT_EQ(fresh.direction, OVRA::OVRA_PANO_DIRECTION_UNKNOWN);
  EXPECT_TRUE(log.contains("Viewfinder frame is empty (NULL)\n"));
  // Track a sweep until it reports a speed and a direction, then ask again without a frame.
  std::vector<uint8_t> f;
  for (int i = 0; i < 12; ++i) {
    f = fr.at(-14.0 * i);
    ASSERT_EQ(t.run(&f, &o), OVRA::OVRA_SUCCESS);
  }
  ASSERT_EQ(o.direction, OVRA::OVRA_PANO_DIRECTION_HORIZONTAL);
  ASSERT_GT(o.speed, 0);
  OVRA::TrackingOutput after{};
  after.speed = after.direction = 77;
  ASSERT_EQ(t.run(nullptr, &after, 0, 1), OVRA::OVRA_SUCCESS);
  EXPECT_EQ(after.isKeyFrame, 0);
  EXPECT_EQ(after.x, 0);
  EXPECT_EQ(after.speed, 0);
  EXPECT_EQ(after.direction, o.direction);
}

// Bad input: the status and message of the first failed test, nothing tracked.
struct BadInput {
  const char* name;
  int fw, fh, rotation;
  bool nullPixels;
  uint32_t format;
  int status;
  const char* message;
};
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }
const BadInput kBadInputs[] = {
    {"null_pixels", 640, 480, 0, true, 1, OVRA::OVRA_ERROR_INVALID_PARAM,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'pImage->pPtr'"},
    {"colour_format", 640, 480, 0, false, 2, OVRA::OVRA_ERROR_UNSUPPORTED,
     "OVRA::PanoramaTrackingImplCpu::Run - Unsupported Color Format"},
    {"rotation_45", 640, 480, 45, false, 1, OVRA::OVRA_ERROR_UNSUPPORTED,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'rotation'"},
    {"rotation_45_portrait", 480, 640, 45, false, 1, OVRA::OVRA_ERROR_UNSUPPORTED,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'rotation'"},
    {"portrait_at_0", 480, 640, 0, false, 1, OVRA::OVRA_ERROR_UNSUPPORTED,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'pImage->sDim' and rotation"},
    {"portrait_at_180", 480, 640, 180, false, 1, OVRA::OVRA_ERROR_UNSUPPORTED,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'pImage->sDim' and rotation"},
    {"landscape_at_90", 640, 480, 90, false, 1, OVRA::OVRA_ERROR_UNSUPPORTED,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'pImage->sDim' and rotation"},
    {"wrong_size_at_270", 480, 600, 270, false, 1, OVRA::OVRA_ERROR_UNSUPPORTED,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'pImage->sDim' and rotation"},
    {"smaller_frame", 320, 240, 0, false, 1, OVRA::OVRA_ERROR_UNSUPPORTED,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'pImage->sDim' and rotation"},
};
class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, StatusAndMessage) {
  const BadInput& c = GetParam();
  auto* ctx = OVRA::Context::newInstance(static_cast<OVRA::OperationMode>(0));
  auto* inst = OVRA::PanoramaTracking::newInstance(ctx, config(640, 480), nullptr, nullptr);
  ASSERT_NE(inst, nullptr);
  std::vector<uint8_t> pixels(640 * 480 * 3 / 2, 100);
  OVRA::_Image img{};
  img.pPtr = c.nullPixels ? nullptr : pixels.data();
  img.sDim.nWidth = static_cast<uint32_t>(c.fw);
  img.sDim.nHeight = static_cast<uint32_t>(c.fh);
  img.clrFormat = static_cast<OVRA::ColorFormat>(c.format);
  ovratest::LogCapture log;
  OVRA::TrackingOutput o{};
  EXPECT_EQ(inst->Run_Sync({&img, c.rotation, 0}, o), c.status);
  EXPECT_TRUE(log.contains(c.message));
  EXPECT_FALSE(log.contains("ovraPanoTracking ++")) << "nothing reaches the tracker";
  OVRA::PanoramaTracking::deleteInstance(inst);
  OVRA::Context::deleteInstance(ctx);
}
INSTANTIATE_TEST_SUITE_P(Table, BadInputs, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// Flat and black frames in a sweep hold the position; when texture returns, tracking goes
// on from the last textured frame and ends where the camera is.
TEST(PanoramaTracking, FlatFramesHoldThePositionUntilTextureReturns) {
  Frames fr(640, 480);
  Tracking t(640, 480);
  ASSERT_NE(t.get(), nullptr);
  OVRA::TrackingOutput o{};
  std::vector<uint8_t> f;
  double pos = 0;
  for (int i = 0; i < 10; ++i, pos += 10) {
    f = fr.at(pos);
    ASSERT_EQ(t.run(&f, &o), OVRA::OVRA_SUCCESS);
  }
  const int before = o.x;
  std::vector<uint8_t> black(640 * 480 * 3 / 2, 0), grey(640 * 480 * 3 / 2, 128);
  std::fill(black.begin() + 640 * 480, black.end(), 128);
  for (int i = 0; i < 6; ++i, pos += 10) {
    ASSERT_EQ(t.run(i % 2 ? &black : &grey, &o), OVRA::OVRA_SUCCESS);
    EXPECT_EQ(o.x, before) << "flat frame " << i;
    EXPECT_EQ(o.isKeyFrame, 0);
  }
  for (int i = 0; i < 8; ++i, pos += 10) {
    f = fr.at(pos);
    ASSERT_EQ(t.run(&f, &o), OVRA::OVRA_SUCCESS);
  }
  EXPECT_NEAR(o.x, -(pos - 10), 0.03 * pos + 2);
}

// A jump of the view beyond half a frame matches nothing: the position holds (no jump);
// back at the view it left, tracking picks up where it was.
TEST(PanoramaTracking, SuddenJumpHoldsThePosition) {
  Frames fr(640, 480);
  Tracking t(640, 480);
  ASSERT_NE(t.get(), nullptr);
  OVRA::TrackingOutput o{};
  std::vector<uint8_t> f;
  for (int i = 0; i < 8; ++i) {
    f = fr.at(10.0 * i);
    ASSERT_EQ(t.run(&f, &o), OVRA::OVRA_SUCCESS);
  }
  const int before = o.x;
  for (int i = 0; i < 4; ++i) {
    f = fr.at(70 + 340 + 6.0 * i);  // 340 px on: beyond the half-frame gate
    ASSERT_EQ(t.run(&f, &o), OVRA::OVRA_SUCCESS);
    EXPECT_LE(std::abs(o.x - before), 40) << "jump frame " << i;
  }
  for (int i = 0; i < 5; ++i) {
    f = fr.at(80.0 + 10 * i);
    ASSERT_EQ(t.run(&f, &o), OVRA::OVRA_SUCCESS);
  }
  EXPECT_NEAR(o.x, -120, 8);
}

// Run_Async delivers each frame's outputs to the callback, in order, with its request
// data; they equal what Run_Sync reports for the same sweep.
struct AsyncLog {
  std::mutex m;
  std::vector<std::pair<intptr_t, OVRA::TrackingOutput>> got;
  std::vector<int> status;
  void* user = nullptr;
};
int asyncCallback(int status, OVRA::TrackingOutput out, void* user, void* request) {
  auto* log = static_cast<AsyncLog*>(user);
  std::lock_guard<std::mutex> lock(log->m);
  log->got.emplace_back(reinterpret_cast<intptr_t>(request), out);
  log->status.push_back(status);
  return 0;
}

TEST(PanoramaTracking, AsyncSweepMatchesSync) {
  Frames fr(640, 480);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 20; ++i) frames.push_back(fr.at(-11.0 * i));
  std::vector<OVRA::TrackingOutput> sync;
  {
    Tracking t(640, 480);
    ASSERT_NE(t.get(), nullptr);
    for (auto& f : frames) {
      OVRA::TrackingOutput o{};
      ASSERT_EQ(t.run(&f, &o), OVRA::OVRA_SUCCESS);
      sync.push_back(o);
    }
  }
  AsyncLog log;
  OVRA::_Image img{};
  img.sDim.nWidth = 640;
  img.sDim.nHeight = 480;
  img.clrFormat = OVRA::OVRA_COLORFORMAT_YUV_NV21;
  std::vector<OVRA::_Image> imgs(frames.size(), img);  // outlive the queued requests
  {
    Tracking t(640, 480, asyncCallback, &log);
    ASSERT_NE(t.get(), nullptr);
    for (size_t i = 0; i < frames.size(); ++i) {
      imgs[i].pPtr = frames[i].data();
      int st;
      // Five in flight at most: a refused request is sent again once the worker caught up.
      while ((st = t.get()->Run_Async({&imgs[i], 0, 0}, reinterpret_cast<void*>(i + 100))) ==
             OVRA::OVRA_ERROR_PANO_QUEUE_FULL) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ASSERT_EQ(st, OVRA::OVRA_SUCCESS);
    }
  }  // deleteInstance runs every queued request first
  ASSERT_EQ(log.got.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(log.got[i].first, static_cast<intptr_t>(i + 100));
    EXPECT_EQ(log.status[i], OVRA::OVRA_SUCCESS);
    EXPECT_EQ(log.got[i].second.x, sync[i].x) << i;
    EXPECT_EQ(log.got[i].second.isKeyFrame, sync[i].isKeyFrame) << i;
    EXPECT_EQ(log.got[i].second.direction, sync[i].direction) << i;
  }
}

}  // namespace
