// Pairwise registration against known answers: rendered turns in front of real photos
// (the pair homography must carry left-frame pixels to right-frame pixels within a pixel),
// the failure chain, the slots of both sweep directions, and real hand-held sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/registration_fixture.h"
#include "tests/support/sweep_renderer.h"
#include "tests/support/test_env.h"

namespace {

using ovratest::makeRegistrationRig;
using ovratest::makeTurnSweep;

// Worst distance of the stored point pairs of a slot from the truth (left -> right).
double worstStoredPair(const ovratest::TurnSweep& s, const _PanoStitchData& pd, int slot,
                       double posLeft, double posRight) {
  double worst = 0;
  const int32_t* pts = pd.matchPoints[slot];
  for (int k = 0; k < pd.matchCount[slot]; ++k) {
    double tx, ty;
    s.truePoint(posLeft, posRight, pts[2 * k], pts[2 * k + 1], &tx, &ty);
    worst = std::max(worst, std::hypot(tx - pts[320 + 2 * k], ty - pts[321 + 2 * k]));
  }
  return worst;
}

struct SweepCase {
  const char* name;
  const char* photo;
  int width, height;
  int direction;
  double step;  // reference pixels between key frames
  bool reference;
};
const SweepCase kSweeps[] = {
    {"path_960_ltr", "Path.jpg", 960, 540, +1, 450, false},
    {"path_960_rtl", "Path.jpg", 960, 540, -1, 450, false},
    {"glow_1280_ltr", "EveningGlow.jpg", 1280, 720, +1, 600, false},
    {"glow_640_ltr_reference", "EveningGlow.jpg", 640, 360, +1, 500, true},
};

class PairwiseSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(PairwiseSweep, PairHomographyCarriesLeftPixelsToRightWithinAPixel) {
  const SweepCase& c = GetParam();
  auto sweep = makeTurnSweep(c.photo, c.width, c.height, c.direction);
  if (!sweep.scene) GTEST_SKIP() << "photo missing";
  auto rig = makeRegistrationRig(c.width, c.height, c.reference);
  const auto d = c.direction > 0 ? CAM_MOVE_LEFT_TO_RIGHT : CAM_MOVE_RIGHT_TO_LEFT;
  const int frames = 3;
  std::vector<double> pos;
  for (int i = 0; i < frames; ++i) pos.push_back(c.direction * c.step * i);
  ASSERT_EQ(rig.reg->zelRegistFirstImageCR(sweep.luma(pos[0], 1).data(), d), 0);
  for (int i = 1; i < frames; ++i) {
    ASSERT_EQ(rig.reg->zelLocalRegistrationCR(i, sweep.luma(pos[i], 1 + i).data(), d), 0) << i;
    EXPECT_EQ(rig.pano->registrationStatus[i], 1);
  }
  for (int i = 1; i < frames; ++i) {
    // left-to-right: the earlier frame is the left one, in slot i-1; right-to-left: the
    // new frame is the left one, in slot 100-i
    const int slot = c.direction > 0 ? i - 1 : 100 - i;
    const double left = c.direction > 0 ? pos[i - 1] : pos[i];
    const double right = c.direction > 0 ? pos[i] : pos[i - 1];
    const float* P = rig.pano->pairHomography[slot];
    EXPECT_EQ(P[8], 1.0f);
    EXPECT_LT(ovratest::maxHomographyError(sweep, P, left, right), 1.0) << "pair " << i;
    EXPECT_GE(rig.pano->matchCount[slot], 80) << "pair " << i;
    EXPECT_LE(rig.pano->matchCount[slot], 160);
    EXPECT_LT(worstStoredPair(sweep, *rig.pano, slot, left, right), 2.5) << "pair " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PairwiseSweep, ::testing::ValuesIn(kSweeps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
