// Vector correlation kernels against their reference: centring and normalised correlation
// within float rounding, rectangle dot products and template-window sums exactly, flat
// patches refused.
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
  // the dot product over 3 rows of n pixels, 5 bytes of padding apart
  const int stride = c.n + 5, rows = 3;
  std::vector<uint8_t> ua(static_cast<size_t>(rows - 1) * stride + c.n + c.offset), ub(ua.size());
  for (auto* v : {&ua, &ub})
    for (auto& x : *v) x = static_cast<uint8_t>(rng());
  const uint64_t dr = nccDotCR(ua.data() + c.offset, ub.data() + c.offset, stride, c.n, rows);
  const uint64_t dv = nccDotV(ua.data() + c.offset, ub.data() + c.offset, stride, c.n, rows);
  EXPECT_EQ(dv, dr) << "seed 5";
  uint64_t hand = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < c.n; ++x) {
      const size_t k = static_cast<size_t>(y) * stride + c.offset + x;
      hand += static_cast<uint64_t>(ua[k]) * ub[k];
    }
  EXPECT_EQ(dr, hand);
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
  // past the vector lanes' flush point, within one row and over many rows: sums of
  // 255 * 255 stay exact
  std::vector<uint8_t> bright(16 * 9000 + 9, 255);
  const int wide = static_cast<int>(bright.size());
  EXPECT_EQ(nccDotV(bright.data(), bright.data(), wide, wide, 1), 255ull * 255ull * wide);
  EXPECT_EQ(nccDotV(bright.data(), bright.data(), 57, 57, wide / 57),
            255ull * 255ull * 57 * (wide / 57));
  EXPECT_EQ(nccDotV(bright.data(), bright.data(), 57, 0, 3), 0u);
  EXPECT_EQ(nccDotV(bright.data(), bright.data(), 57, 57, 0), 0u);
}

// Window sums of template matching: windows of one candidate, around the 8-lane groups
// and the 40 x 34 tiles of the vector kernel, the 33 x 33 window of radius 16, and one
// spanning several tiles; the patches end flush with the buffer's end, so a read past the
// (rows + 6) x (cols + 6) pixels they cover is caught under ASan.
struct WindowCase {
  const char* name;
  int rows, cols, pad;  // pad: stride - (cols + 6)
};
const WindowCase kWindowCases[] = {
    {"r1_c1", 1, 1, 0},     {"r1_c7", 1, 7, 0},     {"r2_c8", 2, 8, 3},
    {"r9_c9", 9, 9, 0},     {"r3_c17", 3, 17, 1},   {"r33_c33", 33, 33, 0},
    {"r34_c40", 34, 40, 5}, {"r35_c41", 35, 41, 0}, {"r70_c83", 70, 83, 2},
};
class NccWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(NccWindow, VectorSumsEqualTheReference) {
  const WindowCase& c = GetParam();
  const int stride = c.cols + 6 + c.pad;
  for (const uint32_t seed : {11u, 12u}) {
    std::mt19937 rng(seed);
    // seed 12: bright pixels only, so that the sums reach their largest values
    auto pixel = [&] { return static_cast<uint8_t>(seed == 12 ? 250 + rng() % 6 : rng()); };
    std::vector<uint8_t> img(static_cast<size_t>(c.rows + 5) * stride + c.cols + 6);
    for (auto& v : img) v = pixel();
    uint8_t tmpl[49];
    for (auto& v : tmpl) v = pixel();
    const size_t n = static_cast<size_t>(c.rows) * c.cols;
    std::vector<int32_t> ref(3 * n, -1), vec(3 * n, -2);
    nccWindowSums7x7CR(tmpl, img.data(), stride, c.rows, c.cols, ref.data(), ref.data() + n,
                       ref.data() + 2 * n);
    nccWindowSums7x7V(tmpl, img.data(), stride, c.rows, c.cols, vec.data(), vec.data() + n,
                      vec.data() + 2 * n);
    for (size_t k = 0; k < 3 * n; ++k)
      ASSERT_EQ(vec[k], ref[k]) << "seed " << seed << ", sum " << k / n << " of candidate ("
                                << (k % n) / c.cols << ", " << (k % n) % c.cols << ")";
    // the reference is the definition: check one candidate by hand
    const size_t last = n - 1;
    const uint8_t* p = img.data() + static_cast<size_t>(c.rows - 1) * stride + (c.cols - 1);
    int32_t sp = 0, spp = 0, stp = 0;
    for (int r = 0; r < 7; ++r)
      for (int q = 0; q < 7; ++q) {
        const int32_t v = p[static_cast<size_t>(r) * stride + q];
        sp += v;
        spp += v * v;
        stp += v * tmpl[7 * r + q];
      }
    EXPECT_EQ(ref[last], sp);
    EXPECT_EQ(ref[n + last], spp);
    EXPECT_EQ(ref[2 * n + last], stp);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, NccWindow, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
