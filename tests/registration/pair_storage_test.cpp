// Stored point pairs: how many are kept for given residuals (at least 80, then those within
// 8 squared pixels, at most 160), their order by residual, and their layout.
#include "registration/pair_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct StoreCase {
  const char* name;
  int inliers;
  int small;  // inliers whose residual is within 8 squared pixels (the rest: 20)
  int want;
};
const StoreCase kStoreCases[] = {
    {"few_50", 50, 10, 50},
    {"exactly_80_all_large", 80, 0, 80},
    {"120_of_which_90_small", 120, 90, 90},
    {"120_of_which_30_small", 120, 30, 80},
    {"300_all_small", 300, 300, 160},
    {"none", 0, 0, 0},
};
class PairStorage : public ::testing::TestWithParam<StoreCase> {};

TEST_P(PairStorage, KeepsTheBestAndLaysThemOut) {
  const StoreCase& c = GetParam();
  // identity P; correspondence j sits at (x, y) = (j, 2j) and its match is off by a
  // residual of 0.01 j squared pixels (small ones) or 20 + j (large ones), interleaved
  const int n = c.inliers;
  std::vector<float> cr(n), cc(n), mr(n), mc(n);
  std::vector<float> residual(n);
  for (int j = 0; j < n; ++j) {
    const bool small = (j * c.small) / std::max(n, 1) != ((j + 1) * c.small) / std::max(n, 1);
    residual[j] = small ? 0.01f * j : 20.0f + j;
    cc[j] = static_cast<float>(j);
    cr[j] = static_cast<float>(2 * j);
    mc[j] = cc[j] + std::sqrt(residual[j]);
    mr[j] = cr[j];
  }
  std::vector<uint16_t> inl(n);
  for (int k = 0; k < n; ++k) inl[k] = static_cast<uint16_t>(n - 1 - k);  // any list order
  const float P[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float key[432];
  int32_t idx[432];
  std::vector<int32_t> pts(640, -7);
  const PairPointArrays arrays = {cr.data(), cc.data(), mr.data(), mc.data()};
  const int32_t stored = storeBestPairs(P, inl.data(), n, arrays, key, idx, pts.data());
  ASSERT_EQ(stored, c.want);
  float last = -1.0f;
  for (int k = 0; k < stored; ++k) {
    const int j = pts[2 * k];
    ASSERT_EQ(pts[2 * k + 1], 2 * j) << k;
    EXPECT_EQ(pts[320 + 2 * k], static_cast<int32_t>(mc[j])) << k;
    EXPECT_EQ(pts[321 + 2 * k], 2 * j) << k;
    EXPECT_GE(residual[j], last) << "ascending residuals, point " << k;
    last = residual[j];
  }
  EXPECT_EQ(pts[2 * stored], stored < 160 ? -7 : pts[2 * stored]) << "nothing past the count";
}

INSTANTIATE_TEST_SUITE_P(Table, PairStorage, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
