// Vector Gaussian row passes against their reference over widths around 16, a one-byte
// offset and the largest sums, inputs flush with their buffers.
#include "platform/jovkit/gaussian_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Sends three rows of random bytes through the vertical kernel and its 16-bit sums through the
// horizontal one, comparing vector and reference after each pass. Both horizontal runs read the
// reference sums, so a vertical mismatch cannot leak into the second comparison. The sum rows
// carry one extra element at each end, which must hold a copy of the edge before the horizontal
// pass reads it.
struct RowCase {
  const char* name;
  int width, offset;
};
const RowCase kRowCases[] = {{"w1", 1, 0},   {"w15", 15, 0},       {"w16", 16, 0},
                             {"w17_off1", 17, 1}, {"w33", 33, 0}, {"w1920_off1", 1920, 1}};

class GaussianRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(GaussianRows, VectorMatchesReference) {
  const RowCase& c = GetParam();
  std::mt19937 rng(17);
  std::vector<uint8_t> rows[3];
  for (auto& r : rows) {
    r.resize(c.offset + c.width);
    for (auto& b : r) b = static_cast<uint8_t>(rng());
  }
  // All three rows get 255 in the first column, so its sum is 255 + 2 * 255 + 255 = 1020.
  for (auto& r : rows) r[c.offset] = 255;  // the largest vertical sum, 1020
  const uint8_t* a = rows[0].data() + c.offset;
  const uint8_t* m = rows[1].data() + c.offset;
  const uint8_t* b = rows[2].data() + c.offset;
  // The two fills differ, so an element that neither kernel writes shows up as a mismatch.
  std::vector<uint16_t> vref(c.width + 2, 0x1111), vvec(c.width + 2, 0x2222);
  gaussianVSumCR(a, m, b, vref.data() + 1, c.width);
  gaussianVSumV(a, m, b, vvec.data() + 1, c.width);
  for (int x = 1; x <= c.width; ++x) ASSERT_EQ(vvec[x], vref[x]) << "v at " << x - 1 << ", seed 17";
  // Horizontal pass over the same sums, edges replicated as the filter does.
  vref[0] = vref[1];
  vref[c.width + 1] = vref[c.width];
  std::vector<uint8_t> oref(c.offset + c.width, 0x11), ovec(c.offset + c.width, 0x22);
  gaussianHSumCR(vref.data() + 1, oref.data() + c.offset, c.width);
  gaussianHSumV(vref.data() + 1, ovec.data() + c.offset, c.width);
  for (int x = 0; x < c.width; ++x)
    ASSERT_EQ(ovec[c.offset + x], oref[c.offset + x]) << "out at " << x << ", seed 17";
  EXPECT_EQ(vref[1], 1020);
}

// Vertical sums of 1020 weighted 1, 2, 1 give 4080, and 4080 / 16 is exactly 255. Width 40 is two
// blocks of 16 and a tail of 8.
TEST(GaussianRowsSaturation, WhiteRowsStayWhite) {
  std::vector<uint8_t> white(40, 255), out(40, 0);
  std::vector<uint16_t> v(42, 0);
  gaussianVSumV(white.data(), white.data(), white.data(), v.data() + 1, 40);
  v[0] = v[1];
  v[41] = v[40];
  gaussianHSumV(v.data() + 1, out.data(), 40);
  for (uint8_t o : out) ASSERT_EQ(o, 255);
}

INSTANTIATE_TEST_SUITE_P(Table, GaussianRows, ::testing::ValuesIn(kRowCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
