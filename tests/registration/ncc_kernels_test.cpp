// Vector correlation kernels against their reference: centring and normalised correlation
// within float rounding, row sums and patch loads exactly, flat patches refused.
#include "registration/ncc_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct LenCase {
  const char* name;
  int n, offset;
};
const LenCase kLenCases[] = {{"n1", 1, 0},      {"n3", 3, 0},   {"n4", 4, 0},
                             {"n5_off1", 5, 1}, {"n49", 49, 0}, {"n49_off1", 49, 1},
                             {"n1000", 1000, 0}};

class NccKernels : public ::testing::TestWithParam<LenCase> {};

TEST_P(NccKernels, VectorMatchesReference) {
  const LenCase& c = GetParam();
  std::mt19937 rng(5);
  std::vector<float> a(c.n + c.offset), b(c.n + c.offset);
  for (auto* v : {&a, &b})
    for (auto& x : *v) x = static_cast<float>(rng() % 256);
  std::vector<float> ar = a, av = a, br = b, bv = b;
  const float varAr = zeroMeanCR(ar.data() + c.offset, c.n);
  const float varAv = zeroMeanV(av.data() + c.offset, c.n);
  const float varBr = zeroMeanCR(br.data() + c.offset, c.n);
  const float varBv = zeroMeanV(bv.data() + c.offset, c.n);
  // four-lane sums change the order of float additions only: a few ulps of the sums
  EXPECT_NEAR(varAv, varAr, 1e-4f * std::fabs(varAr) + 1e-3f);
  for (int k = 0; k < c.n; ++k) ASSERT_NEAR(av[c.offset + k], ar[c.offset + k], 1e-3f);
  double mean = 0;
  for (int k = 0; k < c.n; ++k) mean += ar[c.offset + k];
  EXPECT_NEAR(mean / c.n, 0.0, 1e-3);
  if (c.n > 1) {
    const float sr = matchingScoreCR(varAr, ar.data() + c.offset, varBr, br.data() + c.offset, c.n);
    const float sv = matchingScoreV(varAv, av.data() + c.offset, varBv, bv.data() + c.offset, c.n);
    EXPECT_NEAR(sv, sr, 1e-5f);
    EXPECT_LE(std::fabs(sr), 1.0f + 1e-5f);
    const float self =
        matchingScoreV(varAv, av.data() + c.offset, varAv, av.data() + c.offset, c.n);
    EXPECT_NEAR(self, 1.0f, 1e-5f);
  }
  NccSums sr{}, sv{};
  std::vector<uint8_t> ua(c.n + c.offset), ub(c.n + c.offset);
  for (auto* v : {&ua, &ub})
    for (auto& x : *v) x = static_cast<uint8_t>(rng());
  nccRowSumsCR(ua.data() + c.offset, ub.data() + c.offset, c.n, &sr);
  nccRowSumsV(ua.data() + c.offset, ub.data() + c.offset, c.n, &sv);
  EXPECT_EQ(sv, sr) << "seed 5";
}

INSTANTIATE_TEST_SUITE_P(Table, NccKernels, ::testing::ValuesIn(kLenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NccKernels, FlatPatchesAndEmptyInputAreRefused) {
  std::vector<float> flat(49, 42.0f);
  for (auto fn : {zeroMeanCR, zeroMeanV}) {
    std::vector<float> v = flat;
    EXPECT_EQ(fn(v.data(), 49), -1.0f);
    EXPECT_EQ(fn(v.data(), 0), -1.0f);
  }
  // rows long enough to pass the vector lanes' flush point: sums of 255 * 255 stay exact
  std::vector<uint8_t> bright(16 * 9000, 255);
  NccSums sr{}, sv{};
  nccRowSumsCR(bright.data(), bright.data(), static_cast<int>(bright.size()), &sr);
  nccRowSumsV(bright.data(), bright.data(), static_cast<int>(bright.size()), &sv);
  EXPECT_EQ(sv, sr);
  EXPECT_EQ(sr[4], 255ull * 255ull * bright.size());
}

TEST(NccKernels, PatchLoadsEqualTheReferenceAtEveryStride) {
  std::mt19937 rng(9);
  for (int stride : {8, 9, 16, 33}) {
    // the vector load reads one byte past the seventh column: the buffer ends right there
    std::vector<uint8_t> img(static_cast<size_t>(6) * stride + 8);
    for (auto& v : img) v = static_cast<uint8_t>(rng());
    float ref[49], vec[50];
    patch7x7CR(img.data(), stride, ref);
    patch7x7V(img.data(), stride, vec);
    for (int k = 0; k < 49; ++k) ASSERT_EQ(vec[k], ref[k]) << "stride " << stride << " at " << k;
    EXPECT_EQ(ref[48], img[static_cast<size_t>(6) * stride + 6]);
  }
}

}  // namespace
