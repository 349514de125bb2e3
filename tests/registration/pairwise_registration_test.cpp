// Pairwise registration against known answers: rendered turns in front of real photos
// (the pair homography must carry left-frame pixels to right-frame pixels within a pixel),
// the failure chain, the slots of both sweep directions, and real hand-held sequences.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "registration/reg_math.h"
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

TEST(PairwiseRegistration, FailureChainsThroughTheSweep) {
  auto sweep = makeTurnSweep("Path.jpg", 640, 360);
  if (!sweep.scene) GTEST_SKIP() << "photo missing";
  auto rig = makeRegistrationRig(640, 360);
  const auto d = CAM_MOVE_LEFT_TO_RIGHT;
  // a blank left frame has no corner at any level
  std::vector<uint8_t> flat(640 * 360, 120);
  ASSERT_EQ(rig.reg->zelRegistFirstImageCR(flat.data(), d), 0);
  EXPECT_EQ(rig.pano->registrationStatus[0], 1);
  ovratest::LogCapture log;
  EXPECT_EQ(rig.reg->zelLocalRegistrationCR(1, sweep.luma(0).data(), d), -1);
  EXPECT_TRUE(log.contains("No minimum features found!"));
  EXPECT_TRUE(log.contains("Failed to estimate trasform in registration."));
  EXPECT_EQ(rig.pano->registrationStatus[1], 0);
  EXPECT_EQ(rig.pano->matchCount[0], 0) << "a failed pair writes no result";
  EXPECT_EQ(rig.pano->pairHomography[0][8], 0.0f);
  log.clear();
  EXPECT_EQ(rig.reg->zelLocalRegistrationCR(2, sweep.luma(400).data(), d), -1);
  EXPECT_TRUE(log.contains("Image registration fail for previous image, skip the coming one [2]!"));
  EXPECT_EQ(rig.pano->registrationStatus[2], 0);
  // out-of-range indices are refused
  EXPECT_EQ(rig.reg->zelLocalRegistrationCR(0, flat.data(), d), -1);
  EXPECT_EQ(rig.reg->zelLocalRegistrationCR(100, flat.data(), d), -1);
  // a new first frame starts the chain again
  ASSERT_EQ(rig.reg->zelRegistFirstImageCR(sweep.luma(0).data(), d), 0);
  EXPECT_EQ(rig.reg->zelLocalRegistrationCR(1, sweep.luma(400).data(), d), 0);
  EXPECT_EQ(rig.pano->registrationStatus[1], 1);
  EXPECT_EQ(rig.pano->registrationStatus[2], 0);
}

TEST(PairwiseRegistration, ABlankRightFrameIsNotRegistered) {
  // Corners of the left frame find no positive correlation in a blank frame; they are not
  // matches, so nothing supports a fit: the pair is not registered and nothing is stored.
  auto sweep = makeTurnSweep("Path.jpg", 640, 360);
  if (!sweep.scene) GTEST_SKIP() << "photo missing";
  auto rig = makeRegistrationRig(640, 360);
  std::vector<uint8_t> flat(640 * 360, 120);
  ASSERT_EQ(rig.reg->zelRegistFirstImageCR(sweep.luma(0).data(), CAM_MOVE_LEFT_TO_RIGHT), 0);
  ovratest::LogCapture log;
  EXPECT_EQ(rig.reg->zelLocalRegistrationCR(1, flat.data(), CAM_MOVE_LEFT_TO_RIGHT), -1);
  EXPECT_TRUE(log.contains("No level found a homography backed by its matches!"));
  EXPECT_TRUE(log.contains("Failed to estimate trasform in registration."));
  EXPECT_EQ(rig.pano->registrationStatus[1], 0);
  EXPECT_EQ(rig.pano->matchCount[0], 0);
  EXPECT_EQ(rig.pano->pairHomography[0][8], 0.0f) << "a failed pair writes no result";
}

// Neighbours 38 % of the width apart lie beyond what the coarse search reaches from the
// identity (30 pixels of a 120-pixel coarsest level). Without a prediction the pair must
// not pass as registered; centred on the predicted motion it registers within a pixel.
struct FarCase {
  const char* name;
  int direction;
};
class PairwiseFar : public ::testing::TestWithParam<FarCase> {};
TEST_P(PairwiseFar, RegistersOnlyFromThePredictedMotion) {
  const int dir = GetParam().direction;
  auto sweep = makeTurnSweep("Path.jpg", 960, 540, dir);
  if (!sweep.scene) GTEST_SKIP() << "photo missing";
  const auto d = dir > 0 ? CAM_MOVE_LEFT_TO_RIGHT : CAM_MOVE_RIGHT_TO_LEFT;
  const double step = 0.38 * 1920;  // reference pixels; key frames are half as wide
  const auto first = sweep.luma(0, 1), second = sweep.luma(dir * step, 2);
  const int slot = dir > 0 ? 0 : 99;
  // the left frame's content lies further left in the right frame, either way round
  const float predicted = -static_cast<float>(step / 2);
  for (float shift : {0.0f, predicted}) {
    auto rig = makeRegistrationRig(960, 540);
    ASSERT_EQ(rig.reg->levelCount, 4);
    ASSERT_EQ(rig.reg->zelRegistFirstImageCR(first.data(), d), 0);
    const int32_t r = rig.reg->zelLocalRegistrationCR(1, second.data(), d, shift, 0.0f);
    if (shift == 0.0f) {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(rig.pano->registrationStatus[1], 0);
      continue;
    }
    ASSERT_EQ(r, 0);
    EXPECT_EQ(rig.pano->registrationStatus[1], 1);
    const double left = dir > 0 ? 0 : dir * step, right = dir > 0 ? step : 0;
    EXPECT_LT(ovratest::maxHomographyError(sweep, rig.pano->pairHomography[slot], left, right),
              1.0);
    EXPECT_GE(rig.pano->matchCount[slot], 80);
  }
}
INSTANTIATE_TEST_SUITE_P(Table, PairwiseFar,
                         ::testing::Values(FarCase{"ltr", +1}, FarCase{"rtl", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PairwiseRegistration, IdenticalFramesGiveTheIdentity) {
  auto sweep = makeTurnSweep("EveningGlow.jpg", 640, 360);
  if (!sweep.scene) GTEST_SKIP() << "photo missing";
  auto rig = makeRegistrationRig(640, 360);
  const auto frame = sweep.luma(300);
  ASSERT_EQ(rig.reg->zelRegistFirstImageCR(frame.data(), CAM_MOVE_LEFT_TO_RIGHT), 0);
  ASSERT_EQ(rig.reg->zelLocalRegistrationCR(1, frame.data(), CAM_MOVE_LEFT_TO_RIGHT), 0);
  const float* P = rig.pano->pairHomography[0];
  EXPECT_EQ(P[8], 1.0f);
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(P[k], k % 4 == 0 ? 1.0f : 0.0f, 1e-4f) << k;
  ASSERT_GE(rig.pano->matchCount[0], 80);
  const int32_t* pts = rig.pano->matchPoints[0];
  for (int k = 0; k < rig.pano->matchCount[0]; ++k) {
    EXPECT_EQ(pts[2 * k], pts[320 + 2 * k]) << k;
    EXPECT_EQ(pts[2 * k + 1], pts[321 + 2 * k]) << k;
  }
}

TEST(PairwiseRegistration, OneLevelPyramidRegistersByTheCoarseSearchAlone) {
  // 80 x 60: one level, so only the translation search runs and no pairs are stored
  auto rig = makeRegistrationRig(80, 60);
  ASSERT_EQ(rig.reg->levelCount, 1);
  std::vector<uint8_t> a(80 * 60), b(80 * 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      auto tex = [](int yy, int xx) {
        return static_cast<uint8_t>(128 + 60 * std::sin(0.4 * xx + 0.2 * yy) +
                                    40 * std::cos(0.3 * yy - 0.1 * xx));
      };
      a[y * 80 + x] = tex(y, x);
      b[y * 80 + x] = tex(y, x + 9);  // the right frame sees the scene 9 columns further on
    }
  rig.pano->matchCount[0] = 5;
  ASSERT_EQ(rig.reg->zelRegistFirstImageCR(a.data(), CAM_MOVE_LEFT_TO_RIGHT), 0);
  ASSERT_EQ(rig.reg->zelLocalRegistrationCR(1, b.data(), CAM_MOVE_LEFT_TO_RIGHT), 0);
  const float* P = rig.pano->pairHomography[0];
  EXPECT_NEAR(P[2], -9.0f, 1e-3f);
  EXPECT_NEAR(P[5], 0.0f, 1e-3f);
  EXPECT_EQ(rig.pano->matchCount[0], 0);
}

TEST(PairwiseRegistration, OverlapRectangleOfShiftedAndDegenerateEstimates) {
  auto rig = makeRegistrationRig(640, 360);
  dornImageRegister& r = *rig.reg;
  struct Case {
    const char* name;
    float dy, dx;  // level-0 shift carrying B onto A
    int level;
    int top, bottom, left, right;
  };
  const Case cases[] = {
      {"identity", 0, 0, 0, 0, 359, 0, 639},
      {"scene_moves_left_100", 0, -100, 0, 0, 359, 100, 639},
      {"scene_moves_right_40_down_10", 10, 40, 0, 0, 350, 0,
       600},  // corners (h, w), not (h-1, w-1)
      {"level2_shift", 0, -100, 2, 0, 89, 25, 159},
  };
  for (const Case& c : cases) {
    float P[9] = {1, 0, 0, 0, 1, 0, c.dy, c.dx, 1}, G[9];
    regmath::mul3x3(r.levelDenormMatrix[0], P, r.levelNormMatrix[0], G);
    int32_t t, b, lft, rgt;
    r._dornImageOverlap(&t, &b, &lft, &rgt, r.levelHeight[c.level], r.levelWidth[c.level], c.level,
                        G);
    EXPECT_EQ(t, c.top) << c.name;
    EXPECT_EQ(b, c.bottom) << c.name;
    EXPECT_EQ(lft, c.left) << c.name;
    EXPECT_EQ(rgt, c.right) << c.name;
  }
  // a degenerate estimate maps the corners to NaN: the rectangle falls back to the image
  const float zero[9] = {};
  int32_t t, b, lft, rgt;
  r._dornImageOverlap(&t, &b, &lft, &rgt, 360, 640, 0, zero);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(b, 359);
  EXPECT_EQ(lft, 0);
  EXPECT_EQ(rgt, 639);
}

TEST(PairwiseRegistration, CoarseSearchFindsTheShiftOrKeepsThePrediction) {
  // coarsest level of a 640 x 360 rig: 160 x 90 after two halvings
  auto rig = makeRegistrationRig(640, 360);
  dornImageRegister& r = *rig.reg;
  const int L = r.levelCount - 1, w = r.levelWidth[L], h = r.levelHeight[L], s = r.levelStride[L];
  auto tex = [](int y, int x) {
    return static_cast<uint8_t>(128 + 60 * std::sin(0.37 * x + 0.5 * std::sin(0.11 * y)) +
                                50 * std::cos(0.29 * y - 0.2 * std::sin(0.13 * x)));
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      r.pyramidB[L][y * s + x] = tex(y, x);
      r.pyramidA[L][y * s + x] = tex(y - 7, x + 12);  // B (r, c) appears in A at (r + 7, c - 12)
    }
  auto shiftOf = [&](const float* H, float* dy, float* dx) {
    float P[9];
    regmath::mul3x3(r.levelNormMatrix[L], H, r.levelDenormMatrix[L], P);
    *dy = P[6];
    *dx = P[7];
  };
  float H[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, dy, dx;
  r._dornImageMatching(H, 30, L, r.pyramidA[L], s, w, h, r.pyramidB[L], w, h);
  shiftOf(H, &dy, &dx);
  EXPECT_NEAR(dy, 7.0f, 1e-3f);
  EXPECT_NEAR(dx, -12.0f, 1e-3f);
  // beyond the search range the best in range is taken, never a shift outside it
  float far[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  r._dornImageMatching(far, 5, L, r.pyramidA[L], s, w, h, r.pyramidB[L], w, h);
  shiftOf(far, &dy, &dx);
  EXPECT_LE(std::fabs(dy), 5.0f + 1e-3f);
  EXPECT_LE(std::fabs(dx), 5.0f + 1e-3f);
  // a flat image correlates with nothing: the prediction (with its fraction) stays
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r.pyramidA[L][y * s + x] = 90;
  float P[9] = {1, 0, 0, 0, 1, 0, 2.25f, -3.5f, 1}, G[9];
  regmath::mul3x3(r.levelDenormMatrix[L], P, r.levelNormMatrix[L], G);
  r._dornImageMatching(G, 30, L, r.pyramidA[L], s, w, h, r.pyramidB[L], w, h);
  shiftOf(G, &dy, &dx);
  EXPECT_NEAR(dy, 2.25f, 1e-4f);
  EXPECT_NEAR(dx, -3.5f, 1e-4f);
}

// Real hand-held sequences: no truth, but the stored pairs must agree with the pair
// homography, most of them closely. Their frames move further than key frames of a sweep
// (up to 360 px), beyond the coarse search's reach (30 coarsest-level pixels), so each pair
// is registered on crops: the left frame loses `cut` columns on its left, the right frame
// on its right.
struct RealCase {
  const char* name;
  const char* folder;
  int cut;
};
const RealCase kRealCases[] = {{"hill", "daeyun_hill", 80},
                               {"ledge", "daeyun_ledge", 0},
                               {"pier", "daeyun_pier", 100},
                               {"arches", "arches_a", 200}};
class PairwiseReal : public ::testing::TestWithParam<RealCase> {};
TEST_P(PairwiseReal, StoredPairsAgreeWithThePairHomography) {
  const RealCase& c = GetParam();
  const std::string dir = ovratest::dataPath(std::string("sequences/") + c.folder);
  // three JPEG frames, left to right in file-name order
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".jpg") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::shared_ptr<const ovratest::Photo>> photos;
  for (const auto& n : names) photos.push_back(ovratest::loadPhoto(dir + "/" + n));
  if (photos.size() < 2 || !photos[0]) GTEST_SKIP() << "sequence missing";
  const int w = (photos[0]->width - c.cut) & ~1, h = photos[0]->height & ~1;
  auto crop = [&](const ovratest::Photo& p, int x0) {
    std::vector<uint8_t> y(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r)
      std::copy_n(p.y.data() + static_cast<size_t>(r) * p.width + x0, w,
                  y.data() + static_cast<size_t>(r) * w);
    return y;
  };
  for (size_t i = 1; i < photos.size(); ++i) {
    auto rig = makeRegistrationRig(w, h);
    ASSERT_EQ(
        rig.reg->zelRegistFirstImageCR(crop(*photos[i - 1], c.cut).data(), CAM_MOVE_LEFT_TO_RIGHT),
        0);
    ASSERT_EQ(
        rig.reg->zelLocalRegistrationCR(1, crop(*photos[i], 0).data(), CAM_MOVE_LEFT_TO_RIGHT), 0)
        << i;
    const float* P = rig.pano->pairHomography[0];
    const int n = rig.pano->matchCount[0];
    EXPECT_GE(n, 80) << "pair " << i;
    const int32_t* pts = rig.pano->matchPoints[0];
    int close = 0;
    for (int k = 0; k < n; ++k) {
      const double x = pts[2 * k], y = pts[2 * k + 1];
      const double d = P[6] * x + P[7] * y + P[8];
      const double e = std::hypot((P[0] * x + P[1] * y + P[2]) / d - pts[320 + 2 * k],
                                  (P[3] * x + P[4] * y + P[5]) / d - pts[321 + 2 * k]);
      // stored pairs beyond the 80 best have residuals of at most sqrt(8)
      if (k >= 80) {
        EXPECT_LE(e, std::sqrt(8.0) + 1e-3) << "pair " << i << " point " << k;
      }
      close += e < 1.5;
    }
    EXPECT_GE(close, n * 8 / 10) << "pair " << i;
    // the scene moves left in the right frame
    const double cx = w / 2.0, cy = h / 2.0, d = P[6] * cx + P[7] * cy + P[8];
    EXPECT_LT((P[0] * cx + P[1] * cy + P[2]) / d, cx) << "pair " << i;
  }
}
INSTANTIATE_TEST_SUITE_P(Table, PairwiseReal, ::testing::ValuesIn(kRealCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
