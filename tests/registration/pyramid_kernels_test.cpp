// Vector pyramid row kernels against their reference over widths around the lane counts,
// a one-byte offset and the largest sums, inputs flush with their buffers.
#include "registration/pyramid_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct RowCase {
  const char* name;
  int width, offset;
};
const RowCase kRowCases[] = {
    {"w1", 1, 0},   {"w2", 2, 0},   {"w15", 15, 0},          {"w16", 16, 0},    {"w17_off1", 17, 1},
    {"w33", 33, 0}, {"w35", 35, 0}, {"w1920_off1", 1920, 1}, {"w4000", 4000, 0}};

class PyramidRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(PyramidRows, VectorMatchesReference) {
  const RowCase& c = GetParam();
  std::mt19937 rng(23);
  std::vector<uint8_t> rows[3];
  for (auto& r : rows) {
    // The row is exactly offset + width bytes long, so a kernel that loads a whole lane beyond the
    // last pixel leaves the buffer instead of reading harmless slack.
    r.resize(c.offset + c.width);
    for (auto& b : r) b = static_cast<uint8_t>(rng());
    r[c.offset] = 255;  // largest sums: 1020 vertically, 4095 before the shift
    // Output 0 uses column 0 three times and column 1 once, so both must be bright: 4 * 1020 + 15
    // = 4095, and 4095 >> 4 = 255 still fits a byte.
    if (c.width > 1) r[c.offset + 1] = 255;
  }
  // The fills differ, so an element that both kernels leave unwritten shows up as a mismatch.
  std::vector<uint16_t> vref(c.width, 0x1111), vvec(c.width, 0x2222);
  const uint8_t* a = rows[0].data() + c.offset;
  const uint8_t* m = rows[1].data() + c.offset;
  const uint8_t* b = rows[2].data() + c.offset;
  pyramidVSumCR(a, m, b, vref.data(), c.width);
  pyramidVSumV(a, m, b, vvec.data(), c.width);
  ASSERT_EQ(vvec, vref) << "seed 23";
  for (int x = 0; x < c.width; ++x) ASSERT_EQ(vref[x], a[x] + 2 * m[x] + b[x]);
  // An odd last column yields no output: width 35 gives 17 pixels, the last reading sums 31 to 33.
  // Width 1 gives none, leaving only the guard byte to check.
  const int ow = c.width / 2;
  std::vector<uint8_t> oref(ow + 1, 0x11), ovec(ow + 1, 0x22);
  // Both kernels read vref, so a mismatch here comes from the decimation alone.
  pyramidHDecimateCR(vref.data(), oref.data(), ow);
  pyramidHDecimateV(vref.data(), ovec.data(), ow);
  for (int x = 0; x < ow; ++x) {
    ASSERT_EQ(ovec[x], oref[x]) << "x " << x << ", seed 23";
    const int left = x == 0 ? vref[0] : vref[2 * x - 1];
    ASSERT_EQ(oref[x], (left + 2 * vref[2 * x] + vref[2 * x + 1] + 15) >> 4);
  }
  EXPECT_EQ(ovec[ow], 0x22) << "written past the row";
}

INSTANTIATE_TEST_SUITE_P(Table, PyramidRows, ::testing::ValuesIn(kRowCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
