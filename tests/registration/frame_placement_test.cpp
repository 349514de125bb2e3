// Frame placement after the sweep: cameras of exactly known turns (pair homographies and
// point pairs made from them) give the true focal, turns and boxes; the overlap checks
// cut the sequence; the leading registered run decides the count; a rendered sweep of
// either direction is placed left to right.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/pano_stitch_data.h"
#include "tests/support/registration_fixture.h"
#include "tests/support/test_env.h"

namespace {

constexpr int kW = 960, kH = 540;
constexpr float kFocal = 800.0f;

// Pair data of cameras turning by the given yaw (about the vertical axis) and pitch (about
// the image x axis) angles: slot j carries frame j into frame j + 1
// (p' ~ K R_{j+1}^T R_j K^-1 p), with point pairs on a grid.
void fillPairs(_PanoStitchData* pd, const std::vector<double>& yaw,
               const std::vector<double>& pitch = {}) {
  const double cx = kW * 0.5, cy = kH * 0.5, f = kFocal;
  auto rotation = [&](size_t j, double* R) {
    const double a = yaw[j], b = j < pitch.size() ? pitch[j] : 0.0;
    const double Ry[9] = {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
    const double Rx[9] = {1, 0, 0, 0, std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b)};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        R[3 * r + c] = 0;
        for (int k = 0; k < 3; ++k) R[3 * r + c] += Ry[3 * r + k] * Rx[3 * k + c];
      }
  };
  auto mul = [](const double* A, const double* B, double* C) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        C[3 * r + c] = 0;
        for (int k = 0; k < 3; ++k) C[3 * r + c] += A[3 * r + k] * B[3 * k + c];
      }
  };
  const double K[9] = {f, 0, cx, 0, f, cy, 0, 0, 1};
  const double Ki[9] = {1 / f, 0, -cx / f, 0, 1 / f, -cy / f, 0, 0, 1};
  for (size_t j = 0; j + 1 < yaw.size(); ++j) {
    double Ra[9], Rb[9], RbT[9], M[9], t[9], H[9];
    rotation(j, Ra);
    rotation(j + 1, Rb);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) RbT[3 * r + c] = Rb[3 * c + r];
    mul(RbT, Ra, M);
    mul(M, Ki, t);
    mul(K, t, H);
    for (int k = 0; k < 9; ++k) pd->pairHomography[j][k] = static_cast<float>(H[k] / H[8]);
    int n = 0;
    for (int gy = 0; gy < 12 && n < kMaxMatches; ++gy)
      for (int gx = 0; gx < 40 && n < kMaxMatches; ++gx) {
        const double x = 10 + gx * (kW - 20) / 39.0, y = 10 + gy * (kH - 20) / 11.0;
        const double w = H[6] * x + H[7] * y + H[8];
        const double X = (H[0] * x + H[1] * y + H[2]) / w, Y = (H[3] * x + H[4] * y + H[5]) / w;
        if (X < 0 || X > kW - 1 || Y < 0 || Y > kH - 1) continue;
        pd->matchPoints[j][2 * n] = static_cast<int32_t>(std::lround(x));
        pd->matchPoints[j][2 * n + 1] = static_cast<int32_t>(std::lround(y));
        pd->matchPoints[j][320 + 2 * n] = static_cast<int32_t>(std::lround(X));
        pd->matchPoints[j][321 + 2 * n] = static_cast<int32_t>(std::lround(Y));
        ++n;
      }
    pd->matchCount[j] = n;
  }
  for (size_t i = 0; i < yaw.size(); ++i) pd->registrationStatus[i] = 1;
  pd->srcW = kW;
  pd->srcH = kH;
}

// Angular width of a frame on the cylinder, as a fraction of which consecutive frames turn.
double frameAngle() { return 2 * std::atan(kW / (2.0 * kFocal)); }

struct Placed {
  int result, count;
  std::vector<std::array<float, 4>> boxes;
};
Placed place(const std::vector<double>& yaw, int boxMode, const std::vector<double>& pitch = {}) {
  auto rig = ovratest::makeRegistrationRig(kW, kH, false, boxMode);
  fillPairs(rig.pano.get(), yaw, pitch);
  Placed p;
  p.count = static_cast<int>(yaw.size());
  p.result = rig.reg->zelRegistrationBundleAdjustment(p.count, rig.pano->frameHomography,
                                                      rig.pano->boundingBoxes, 0);
  for (int j = 0; j <= p.count; ++j)
    p.boxes.push_back({rig.pano->boundingBoxes[j][0], rig.pano->boundingBoxes[j][1],
                       rig.pano->boundingBoxes[j][2], rig.pano->boundingBoxes[j][3]});
  EXPECT_NEAR(rig.pano->warpScale, kFocal, kFocal * 0.01f);
  EXPECT_EQ(rig.reg->medianFocal, rig.pano->warpScale);
  EXPECT_EQ(static_cast<int>(rig.pano->cameras.size()), static_cast<int>(yaw.size()));
  return p;
}

TEST(FramePlacement, KnownTurnsGiveBoxesOneTurnApart) {
  const double step = 0.35 * frameAngle();
  const std::vector<double> yaw = {0, step, 2 * step, 3 * step};
  const Placed p = place(yaw, 1);
  ASSERT_EQ(p.result, 0);
  ASSERT_EQ(p.count, 4);
  const float width = p.boxes[0][3] - p.boxes[0][2];
  for (int j = 0; j < 4; ++j) {
    // every frame shares the common height and width
    EXPECT_EQ(p.boxes[j][0], p.boxes[4][0]);
    EXPECT_EQ(p.boxes[j][1], p.boxes[4][1]);
    EXPECT_EQ(p.boxes[j][3] - p.boxes[j][2], width);
    for (float v : p.boxes[j]) EXPECT_EQ(v, std::trunc(v));
    if (j > 0) {
      EXPECT_NEAR(p.boxes[j][2] - p.boxes[j - 1][2], kFocal * step, 3.0) << j;
    }
  }
  // the frame's inner width on the cylinder is about its angular width at the focal
  EXPECT_NEAR(width, kFocal * frameAngle(), 6.0);
  EXPECT_LT(p.boxes[4][0], p.boxes[4][1]);
  EXPECT_EQ(p.boxes[4][2], p.boxes[0][2]);
  // the common right edge is the last frame's own (truncated) right edge
  EXPECT_NEAR(p.boxes[4][3], p.boxes[3][2] + width, 3.0);
}

TEST(FramePlacement, CylindricalAndSphericalShareLeftAndRight) {
  const double step = 0.3 * frameAngle();
  const Placed cyl = place({0, step, 2 * step}, 1);
  const Placed sph = place({0, step, 2 * step}, 0);
  ASSERT_EQ(cyl.count, 3);
  ASSERT_EQ(sph.count, 3);
  for (int j = 0; j <= 3; ++j) {
    EXPECT_NEAR(cyl.boxes[j][2], sph.boxes[j][2], 1.0f) << j;
    EXPECT_NEAR(cyl.boxes[j][3], sph.boxes[j][3], 1.0f) << j;
  }
  EXPECT_NE(cyl.boxes[3][0], sph.boxes[3][0]);
  EXPECT_NE(cyl.boxes[3][1], sph.boxes[3][1]);
}

struct CutCase {
  const char* name;
  double overlap;  // of the second frame with the first, as a fraction of the width
  int wantCount;
};
const CutCase kCutCases[] = {{"overlap60", 0.6, 3}, {"overlap40", 0.4, 1}};
class FramePlacementCut : public ::testing::TestWithParam<CutCase> {};
TEST_P(FramePlacementCut, HorizontalCheckCutsAtTooLittleOverlap) {
  const CutCase& c = GetParam();
  const double step = (1.0 - c.overlap) * frameAngle();
  ovratest::LogCapture log;
  const Placed p = place({0, step, step + 0.3 * frameAngle()}, 1);
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.count, c.wantCount);
  EXPECT_EQ(log.contains("keyframe 1 overlap with previous horizontal check fail, cut here"),
            c.wantCount == 1);
  // the common box of what is kept sits right after the kept frames
  EXPECT_EQ(p.boxes[p.count][2], p.boxes[0][2]);
}
INSTANTIATE_TEST_SUITE_P(Table, FramePlacementCut, ::testing::ValuesIn(kCutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FramePlacement, VerticalCheckCutsAFrameTiltedTooFar) {
  // the middle frame of three is tilted by 60 % of the vertical field of view: less than
  // half of the first frame's height is shared
  const double vfov = 2 * std::atan(kH / (2.0 * kFocal)), step = 0.3 * frameAngle();
  for (double tilt : {0.2, 0.6}) {
    ovratest::LogCapture log;
    const Placed p = place({0, step, 2 * step}, 1, {0, tilt * vfov, 0});
    ASSERT_EQ(p.result, 0) << tilt;
    const bool cut = tilt > 0.5;
    EXPECT_EQ(p.count, cut ? 1 : 3) << tilt;
    EXPECT_EQ(
        log.contains("keyframe 1 overlap with previous vertical check fail (not enough), cut here"),
        cut)
        << tilt;
  }
}

TEST(FramePlacement, LeadingRegisteredRunDecidesTheCount) {
  struct Case {
    std::vector<int> flags;
    int want;
  };
  const Case cases[] = {{{1, 1, 0, 1}, 2}, {{1, 0, 1, 1}, 1}, {{0, 1, 1}, 1}};
  for (const Case& c : cases) {
    auto rig = ovratest::makeRegistrationRig(kW, kH);
    const double step = 0.3 * frameAngle();
    fillPairs(rig.pano.get(), {0, step, 2 * step, 3 * step});
    for (size_t i = 0; i < c.flags.size(); ++i) rig.pano->registrationStatus[i] = c.flags[i];
    ovratest::LogCapture log;
    int count = static_cast<int>(c.flags.size());
    EXPECT_EQ(rig.reg->zelRegistrationBundleAdjustment(count, rig.pano->frameHomography,
                                                       rig.pano->boundingBoxes, 0),
              0);
    EXPECT_EQ(count, c.want);
    const std::string line =
        "zelRegistrationBundleAdjustment:402 image number is recalculated from " +
        std::to_string(c.flags.size()) + " to " + std::to_string(c.want);
    EXPECT_TRUE(log.contains(line)) << line;
    EXPECT_EQ(rig.pano->cameras.empty(), c.want == 1);
  }
}

TEST(FramePlacement, FailedAdjustmentIsReportedAndReleasesThePyramids) {
  auto rig = ovratest::makeRegistrationRig(kW, kH);
  fillPairs(rig.pano.get(), {0, 0.3, 0.6});
  // homographies without any focal candidate: the adjuster refuses a focal of 0
  for (auto& h : rig.pano->pairHomography)
    for (float& v : h) v = 0.0f;
  ovratest::LogCapture log;
  int count = 3;
  EXPECT_EQ(rig.reg->zelRegistrationBundleAdjustment(count, rig.pano->frameHomography,
                                                     rig.pano->boundingBoxes, 0),
            -1);
  EXPECT_TRUE(log.contains("bundle adjustment failed"));
  EXPECT_TRUE(log.contains("Failed in bundle adjustment in registration."));
  EXPECT_EQ(rig.reg->pyramidA[0], nullptr);
  EXPECT_EQ(rig.reg->pyramidB[0], nullptr);
}

// A rendered sweep registered and placed end to end, in both directions: frames are
// placed left to right in scene order and the turn between frames matches the truth.
struct SweepCase {
  const char* name;
  int direction;
};
const SweepCase kSweepCases[] = {{"ltr", +1}, {"rtl", -1}};
class FramePlacementSweep : public ::testing::TestWithParam<SweepCase> {};
TEST_P(FramePlacementSweep, RenderedSweepIsPlacedInSceneOrder) {
  const SweepCase& c = GetParam();
  auto sweep = ovratest::makeTurnSweep("Path.jpg", 640, 360, c.direction);
  if (!sweep.scene) GTEST_SKIP() << "photo missing";
  auto rig = ovratest::makeRegistrationRig(640, 360);
  rig.pano->srcW = 640;
  rig.pano->srcH = 360;
  const auto d = c.direction > 0 ? CAM_MOVE_LEFT_TO_RIGHT : CAM_MOVE_RIGHT_TO_LEFT;
  const int frames = 4;
  const double step = 420;  // reference pixels (1920 wide, focal 1500)
  ASSERT_EQ(rig.reg->zelRegistFirstImageCR(sweep.luma(0).data(), d), 0);
  for (int i = 1; i < frames; ++i)
    ASSERT_EQ(rig.reg->zelLocalRegistrationCR(i, sweep.luma(c.direction * step * i, i).data(), d),
              0);
  int count = frames;
  ASSERT_EQ(rig.reg->zelRegistrationBundleAdjustment(count, rig.pano->frameHomography,
                                                     rig.pano->boundingBoxes, 0),
            0);
  ASSERT_EQ(count, frames);
  // focal of a 640-wide frame: 1500 / 3
  EXPECT_NEAR(rig.pano->warpScale, 500.0f, 10.0f);
  const double turn = step / 1500.0;
  for (int j = 1; j < frames; ++j)
    EXPECT_NEAR(rig.pano->boundingBoxes[j][2] - rig.pano->boundingBoxes[j - 1][2],
                rig.pano->warpScale * turn, 3.0)
        << j;
}
INSTANTIATE_TEST_SUITE_P(Table, FramePlacementSweep, ::testing::ValuesIn(kSweepCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
