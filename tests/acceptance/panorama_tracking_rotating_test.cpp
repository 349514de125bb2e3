// Viewfinder tracking of hand-held sweeps, end to end through the exported interface: a
// camera turning about its centre inside a papered cylinder (real photos), with exposure
// blur, noise, shake, speed changes, stops, an exposure step and textureless stretches.
// Checked against the true turn (focal length x angle) of every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ovra/ovraPanorama.h"
#include "support/rotating_sweep.h"
#include "support/test_env.h"

namespace {

using ovratest::RotatingSweep;
using ovratest::RotatingSweepSpec;
using ovratest::SweepAxis;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__aarch64__)
constexpr bool kSlowBuild = true;  // sanitizers and qemu: the small and fast sweeps only
#else
constexpr bool kSlowBuild = false;
#endif

constexpr const char* kPath = "photos/Path.jpg";
constexpr const char* kGlow = "photos/EveningGlow.jpg";

struct TurnCase {
  const char* name;
  const char* photo;
  int w, h;
  SweepAxis axis;
  int direction;
  double degPerSec;
  double shakeDeg, rollDeg, shakeHz;
  double speedSwing, stopAt;
  double exposureStepSec;
  double blankFrom, blankTo;  // degrees of turn; equal: none
  bool blankIsSky;
  double endTol;  // allowed end error, fraction of the true turn (f x angle)
};
void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

OVRA::TrackingConfiguration config(int w, int h) {
  OVRA::TrackingConfiguration c{};
  c.sDim.nWidth = static_cast<uint32_t>(w);
  c.sDim.nHeight = static_cast<uint32_t>(h);
  c.clrFormat = OVRA::OVRA_COLORFORMAT_YUV_NV21;
  c.cameraFOV = 60.0f;
  return c;
}

struct Result {
  std::vector<double> truth;  // true camera turn x focal, viewfinder pixels
  std::vector<OVRA::TrackingOutput> out;
  std::vector<int> status;
};

Result track(const RotatingSweep& sweep) {
  const RotatingSweepSpec& s = sweep.spec();
  Result r;
  OVRA::Context* ctx = OVRA::Context::newInstance(static_cast<OVRA::OperationMode>(0));
  OVRA::PanoramaTracking* inst =
      OVRA::PanoramaTracking::newInstance(ctx, config(s.width, s.height), nullptr, nullptr);
  EXPECT_NE(inst, nullptr);
  if (inst != nullptr) {
    std::vector<uint8_t> frame;
    OVRA::_Image img{};
    img.sDim.nWidth = static_cast<uint32_t>(s.width);
    img.sDim.nHeight = static_cast<uint32_t>(s.height);
    img.clrFormat = OVRA::OVRA_COLORFORMAT_YUV_NV21;
    for (int i = 0; i < sweep.frames(); ++i) {
      sweep.renderFrame(i, &frame);
      img.pPtr = frame.data();
      OVRA::TrackingOutput o{};
      r.status.push_back(inst->Run_Sync({&img, 0, 0}, o));
      r.out.push_back(o);
      r.truth.push_back(sweep.trueShift(i));
    }
    OVRA::PanoramaTracking::deleteInstance(inst);
  }
  OVRA::Context::deleteInstance(ctx);
  return r;
}

RotatingSweepSpec specOf(const TurnCase& c) {
  RotatingSweepSpec s;
  s.axis = c.axis;
  s.direction = c.direction;
  s.width = c.w;
  s.height = c.h;
  s.degPerSec = c.degPerSec;
  s.shakeDeg = c.shakeDeg;
  s.rollDeg = c.rollDeg;
  s.shakeHz = c.shakeHz;
  s.speedSwing = c.speedSwing;
  s.stopAt = c.stopAt;
  s.exposureStepSec = c.exposureStepSec;
  s.blankFromDeg = c.blankFrom;
  s.blankToDeg = c.blankTo;
  s.blankIsSky = c.blankIsSky;
  s.seed = static_cast<uint32_t>(c.w + c.degPerSec * 7);
  return s;
}

const TurnCase kCases[] = {
    // steady pans
    {"vga_right_30", kPath, 640, 480, SweepAxis::kHorizontal, +1, 30, 0, 0, 2, 0, -1, -1, 0, 0, true, 0.03},
    {"vga_left_60", kGlow, 640, 480, SweepAxis::kHorizontal, -1, 60, 0, 0, 2, 0, -1, -1, 0, 0, true, 0.03},
    {"vga_down_20", kPath, 640, 480, SweepAxis::kVertical, +1, 20, 0, 0, 2, 0, -1, -1, 0, 0, true, 0.03},
    {"vga_up_45", kGlow, 640, 480, SweepAxis::kVertical, -1, 45, 0, 0, 2, 0, -1, -1, 0, 0, true, 0.03},
    {"hd_right_45", kGlow, 1280, 720, SweepAxis::kHorizontal, +1, 45, 0, 0, 2, 0, -1, -1, 0, 0, true, 0.03},
    {"hd_left_20", kPath, 1280, 720, SweepAxis::kHorizontal, -1, 20, 0, 0, 2, 0, -1, -1, 0, 0, true, 0.03},
    {"hd_up_30", kPath, 1280, 720, SweepAxis::kVertical, -1, 30, 0, 0, 2, 0, -1, -1, 0, 0, true, 0.03},
    {"fhd_right_90", kPath, 1920, 1080, SweepAxis::kHorizontal, +1, 90, 0, 0, 2, 0, -1, -1, 0, 0, true, 0.03},
    {"fhd_left_30", kGlow, 1920, 1080, SweepAxis::kHorizontal, -1, 30, 0, 0, 2, 0, -1, -1, 0, 0, true, 0.03},
    {"fhd_down_60", kGlow, 1920, 1080, SweepAxis::kVertical, +1, 60, 0, 0, 2, 0, -1, -1, 0, 0, true, 0.03},
    // slow pans: each frame moves about the 2-pixel step of the tracking image, so a step is
    // taken on the first frame whose measured median passes it (measured noise then adds)
    {"vga_right_10", kGlow, 640, 480, SweepAxis::kHorizontal, +1, 10, 0, 0, 2, 0, -1, -1, 0, 0, true, 0.03},
    {"hd_left_10", kPath, 1280, 720, SweepAxis::kHorizontal, -1, 10, 0, 0, 2, 0, -1, -1, 0, 0, true, 0.03},
    {"fhd_right_10", kPath, 1920, 1080, SweepAxis::kHorizontal, +1, 10, 0, 0, 2, 0, -1, -1, 0, 0, true, 0.03},
    // hand shake, speed swings, a stop
    {"vga_right_30_shake", kPath, 640, 480, SweepAxis::kHorizontal, +1, 30, 1.5, 0, 2, 0, -1, -1, 0, 0, true, 0.03},
    {"hd_left_40_roll", kGlow, 1280, 720, SweepAxis::kHorizontal, -1, 40, 1, 1.5, 1.5, 0, -1, -1, 0, 0, true, 0.03},
    {"fhd_right_30_shake", kGlow, 1920, 1080, SweepAxis::kHorizontal, +1, 30, 2, 1, 3, 0, -1, -1, 0, 0, true, 0.03},
    {"vga_down_30_shake", kGlow, 640, 480, SweepAxis::kVertical, +1, 30, 1, 1, 1, 0, -1, -1, 0, 0, true, 0.03},
    {"vga_right_40_stop", kPath, 640, 480, SweepAxis::kHorizontal, +1, 40, 1, 0.5, 2, 0.4, 0.5, -1, 0, 0, true, 0.03},
    // exposure step, sky and blank wall
    {"hd_right_30_exposure", kPath, 1280, 720, SweepAxis::kHorizontal, +1, 30, 0, 0, 2, 0, -1, 0.8, 0, 0, true, 0.03},
    {"vga_left_30_sky", kGlow, 640, 480, SweepAxis::kHorizontal, -1, 30, 0, 0, 2, 0, -1, -1, 15, 40, true, 0.03},
    {"hd_right_40_wall", kPath, 1280, 720, SweepAxis::kHorizontal, +1, 40, 0, 0, 2, 0, -1, -1, 20, 45, false, 0.03},
};

class TurningSweeps : public ::testing::TestWithParam<TurnCase> {};

TEST_P(TurningSweeps, DirectionKeyFramesAndPosition) {
  const TurnCase& c = GetParam();
  if (kSlowBuild && (c.w > 640 || c.degPerSec < 30)) GTEST_SKIP() << "host builds only";
  RotatingSweep sweep(ovratest::loadPhoto(ovratest::dataPath(c.photo)), specOf(c));
  Result r = track(sweep);
  ASSERT_EQ(r.out.size(), static_cast<size_t>(sweep.frames()));
  const bool horiz = c.axis == SweepAxis::kHorizontal;
  const double length = horiz ? c.w : c.h;
  auto along = [&](const OVRA::TrackingOutput& o) { return horiz ? o.x : o.y; };
  const int wantDir = horiz ? OVRA::OVRA_PANO_DIRECTION_HORIZONTAL : OVRA::OVRA_PANO_DIRECTION_VERTICAL;
  int decidedAt = -1;
  double worst = 0;
  for (size_t i = 0; i < r.out.size(); ++i) {
    ASSERT_EQ(r.status[i], OVRA::OVRA_SUCCESS) << i;
    const int dir = r.out[i].direction;
    if (dir != OVRA::OVRA_PANO_DIRECTION_UNKNOWN && decidedAt < 0) decidedAt = static_cast<int>(i);
    if (decidedAt >= 0) {
      EXPECT_EQ(dir, wantDir) << "frame " << i;
    }
    // The scene moves against the camera: reported position = -truth. Lost track shows as
    // a position that falls behind (or runs ahead of) the turn by more than the end error.
    const double err = along(r.out[i]) + r.truth[i];
    worst = std::max(worst, std::fabs(err) / std::max(std::fabs(r.truth[i]), 0.25 * length));
  }
  ASSERT_GE(decidedAt, 0) << "direction never decided";
  EXPECT_LT(std::fabs(r.truth[decidedAt]), 0.25 * length) << "direction decided late";
  std::vector<double> keys;
  for (size_t i = 0; i < r.out.size(); ++i)
    if (r.out[i].isKeyFrame) keys.push_back(r.truth[i]);
  ASSERT_GE(keys.size(), 3u);
  double minGap = 1e9, maxGap = 0;
  for (size_t k = 1; k < keys.size(); ++k) {
    const double gap = std::fabs(keys[k] - keys[k - 1]) / length;
    minGap = std::min(minGap, gap);
    maxGap = std::max(maxGap, gap);
    EXPECT_GE(gap, 0.20) << "key " << k;
    EXPECT_LE(gap, 0.33) << "key " << k;
  }
  const double truth = r.truth.back(), got = -along(r.out.back());
  const double endErr = got / truth - 1.0;  // > 0: overshoot
  std::printf("%-22s frames %3d  end %+.2f %%  worst %.2f %%  direction at %.1f %%  gaps %.1f-%.1f %%\n",
              c.name, sweep.frames(), 100 * endErr, 100 * worst,
              100 * std::fabs(r.truth[decidedAt]) / length, 100 * minGap, 100 * maxGap);
  EXPECT_LE(std::fabs(endErr), c.endTol) << "end " << got << " truth " << truth;
  EXPECT_LE(worst, c.endTol + 0.03) << "lost track on the way";
}
INSTANTIATE_TEST_SUITE_P(Table, TurningSweeps, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// An out-of-focus background: smooth blobs of light with little edge contrast. Real but
// weak structure must still give features and track.
TEST(TurningSweeps, DefocusedBackgroundTracks) {
  struct Case {
    const char* name;
    int w, h;
  };
  for (const Case& c : {Case{"vga", 640, 480}}) {
    RotatingSweepSpec s;
    s.width = c.w;
    s.height = c.h;
    s.degPerSec = 30;
    s.defocusDeg = 1.2;
    s.contrast = 0.15;
    RotatingSweep sweep(ovratest::loadPhoto(ovratest::dataPath(kGlow)), s);
    Result r = track(sweep);
    ASSERT_FALSE(r.out.empty());
    const double truth = r.truth.back(), got = -r.out.back().x;
    int keys = 0;
    for (const auto& o : r.out) keys += o.isKeyFrame;
    std::printf("defocused %s: end %+.2f %% keys %d dir %d\n", c.name, 100 * (got / truth - 1), keys,
                r.out.back().direction);
    EXPECT_NEAR(got, truth, 0.03 * std::fabs(truth)) << c.name;
    EXPECT_EQ(r.out.back().direction, OVRA::OVRA_PANO_DIRECTION_HORIZONTAL) << c.name;
    EXPECT_GE(keys, 4) << c.name;
  }
}

// The renderer's truth: turning the camera by a small angle moves the scene at the view
// centre by focal x angle against the turn, on either axis (so the table above checks the
// tracker against the right figure).
TEST(TurningSweeps, RenderedSceneMovesByFocalTimesTurn) {
  for (SweepAxis axis : {SweepAxis::kHorizontal, SweepAxis::kVertical}) {
    RotatingSweepSpec s;
    s.axis = axis;
    RotatingSweep sweep(ovratest::loadPhoto(ovratest::dataPath(kPath)), s);
    const bool horiz = axis == SweepAxis::kHorizontal;
    const double turn = 0.05;
    ovratest::CameraPose a, b;
    (horiz ? b.yaw : b.pitch) = turn;
    std::vector<uint8_t> va, vb;
    sweep.renderView(a, s.width, s.height, &va, false);
    sweep.renderView(b, s.width, s.height, &vb, false);
    // Best match of b's central 64 x 64 patch in a, along the axis, to a tenth of a pixel
    // by a parabola through the best three shifts.
    const int cx = s.width / 2 - 32, cy = s.height / 2 - 32;
    auto cost = [&](int d) {
      double e = 0;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          const int ax = cx + x + (horiz ? d : 0), ay = cy + y + (horiz ? 0 : d);
          const double diff = double(vb[(cy + y) * s.width + cx + x]) - va[ay * s.width + ax];
          e += diff * diff;
        }
      return e;
    };
    int best = 0;
    for (int d = 0; d <= 60; ++d)
      if (cost(d) < cost(best)) best = d;
    ASSERT_GT(best, 0);
    const double c0 = cost(best - 1), c1 = cost(best), c2 = cost(best + 1);
    const double shift = best + 0.5 * (c0 - c2) / (c0 - 2 * c1 + c2);
    // b's centre shows what a showed turn x focal further along: the scene moved back.
    EXPECT_NEAR(shift, sweep.focal() * std::tan(turn), 0.3) << (horiz ? "yaw" : "pitch");
  }
}
