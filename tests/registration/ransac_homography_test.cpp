// RANSAC over synthetic correspondences: a projective map with outliers is recovered with
// exactly its inliers; no, too few and all-outlier sets end cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/pano_stitch_data.h"
#include "platform/jovkit/jovkit.h"
#include "registration/dornImageRegisterCR.h"

namespace {

// Row-major, acting on the column (x, y, 1). For coordinates within 0.6 of zero the divisor stays
// between 0.958 and 1.042, so no generated point comes near the line at infinity.
const float kTrue[9] = {1.02f, 0.01f, -0.12f, -0.015f, 0.99f, 0.03f, 0.05f, -0.02f, 1.0f};

void apply(const float* H, float x, float y, float* ox, float* oy) {
  const float w = H[6] * x + H[7] * y + H[8];
  *ox = (H[0] * x + H[1] * y + H[2]) / w;
  *oy = (H[3] * x + H[4] * y + H[5]) / w;
}

struct SetCase {
  const char* name;
  int inliers, outliers;
  bool outliersScoreHigher;  // the score ranking starts with outliers
};
const SetCase kSetCases[] = {{"clean_60", 60, 0, false},
                             {"mixed_80_40", 80, 40, false},
                             {"outliers_first_50_50", 50, 50, true},
                             {"cap_300_132", 300, 132, true}};

class Ransac : public ::testing::TestWithParam<SetCase> {};

TEST_P(Ransac, RecoversTheMapWithExactlyItsInliers) {
  const SetCase& c = GetParam();
  const int n = c.inliers + c.outliers;
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> pos(-0.6f, 0.6f), noise(-4e-4f, 4e-4f);
  std::vector<float> src(2 * n), dst(2 * n), scores(n);
  std::vector<bool> good(n);
  std::vector<uint16_t> idx(n);
  for (int k = 0; k < n; ++k) {
    // exactly c.outliers outliers, spread evenly over the indices
    const bool in = (k * c.outliers) / n == ((k + 1) * c.outliers) / n;
    // With 80 inliers and 40 outliers, (k * 40) / 120 steps up after k = 2, 5, 8 and so on, so
    // every third point is an outlier and the total is exactly 40.
    good[k] = in;
    idx[k] = static_cast<uint16_t>(k);
    src[2 * k] = pos(rng);
    src[2 * k + 1] = pos(rng);
    apply(kTrue, src[2 * k], src[2 * k + 1], &dst[2 * k], &dst[2 * k + 1]);
    if (in) {
      dst[2 * k] += noise(rng);
      dst[2 * k + 1] += noise(rng);
    } else {
      dst[2 * k] += (rng() % 2 ? 1 : -1) * (0.05f + pos(rng) * pos(rng));
      // The x offset can nearly cancel, because the product of the two draws may be negative. This
      // fixed 0.05 in y keeps each outlier at least 125 times the noise bound away from its true
      // position.
      dst[2 * k + 1] += (rng() % 2 ? 1 : -1) * 0.05f;
    }
    scores[k] = (in != c.outliersScoreHigher ? 0.6f : 0.9f) + 0.001f * static_cast<float>(k % 7);
  }
  int wantIn = 0;
  for (bool g : good) wantIn += g;
  // Declared before reg, which receives its address, so it is destroyed after reg.
  _PanoStitchData pd;
  dornImageRegisterTarn reg(&pd, 540, 960, 1, 0.0f, 0.0f, 1);
  const jovCorrespondences set = {
      src.data(), dst.data(), 2, 2, static_cast<uint32_t>(n), idx.data(), static_cast<uint32_t>(n)};
  float H[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  uint16_t inl[kRegMaxCorners], la[kRegMaxCorners], lb[kRegMaxCorners];
  // Starts at an impossible count, so a call that never writes it cannot pass.
  int32_t m = -1;
  reg._dornRansacHomography(H, inl, &m, &set, scores.data(), n, la, lb);
  ASSERT_EQ(m, wantIn) << "seed 77";
  for (int k = 0; k < m; ++k) ASSERT_TRUE(good[inl[k]]) << inl[k];
  // Strictly ascending indices rule out duplicates. Together with the exact count and the check
  // that each entry is good, this proves the list is the whole inlier set and not just the right
  // size.
  for (int k = 1; k < m; ++k) ASSERT_LT(inl[k - 1], inl[k]);
  // The maps are compared by where they send points, not by coefficients, since a homography is
  // defined only up to scale. The tolerance of 1e-3 is 2.5 times the largest noise per coordinate.
  for (float x : {-0.5f, 0.0f, 0.5f})
    for (float y : {-0.5f, 0.5f}) {
      float tx, ty, hx, hy;
      apply(kTrue, x, y, &tx, &ty);
      apply(H, x, y, &hx, &hy);
      EXPECT_NEAR(hx, tx, 1e-3f);
      EXPECT_NEAR(hy, ty, 1e-3f);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Ransac, ::testing::ValuesIn(kSetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ransac, EmptyTinyAndHopelessSetsEndCleanly) {
  _PanoStitchData pd;
  dornImageRegisterTarn reg(&pd, 540, 960, 1, 0.0f, 0.0f, 1);
  uint16_t inl[kRegMaxCorners], la[kRegMaxCorners], lb[kRegMaxCorners];
  float src[8] = {0, 0, 0.1f, 0, 0, 0.1f, 0.1f, 0.1f},
        dst[8] = {0, 0, 0.1f, 0, 0, 0.1f, 0.1f, 0.1f};
  uint16_t idx[4] = {0, 1, 2, 3};
  float scores[4] = {1, 1, 1, 1};
  // Each count is below the four point pairs that determine a homography, so no sample of distinct
  // points can fix one. The points themselves match perfectly, which leaves the count as the only
  // difficulty.
  for (int n : {0, 1, 3}) {
    const jovCorrespondences set = {
        src, dst, 2, 2, static_cast<uint32_t>(n), idx, static_cast<uint32_t>(n)};
    float H[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int32_t m = -1;
    reg._dornRansacHomography(H, inl, &m, &set, scores, n, la, lb);
    EXPECT_GE(m, 0) << n;
    EXPECT_LE(m, n) << n;
    // H goes in as the identity and must come out finite, whether or not it was replaced, so no
    // division by a vanishing determinant may leak into it.
    for (float v : H) EXPECT_TRUE(std::isfinite(v)) << n;
  }
  // a set larger than the lists is refused instead of overrunning them
  std::vector<float> big(2 * 500, 0.0f);
  std::vector<float> bigScores(500, 1.0f);
  const jovCorrespondences huge = {big.data(), big.data(), 2, 2, 500, nullptr, 0};
  float H[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int32_t m = -1;
  reg._dornRansacHomography(H, inl, &m, &huge, bigScores.data(), 500, la, lb);
  // The count must change from -1 to 0: a refusal still reports an empty list, so a loop up to m
  // reads nothing from inl.
  EXPECT_EQ(m, 0);
}

}  // namespace
