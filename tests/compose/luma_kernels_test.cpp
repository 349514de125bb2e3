// Vector luma row kernels against the reference over widths around the block sizes,
// odd start bytes and the extremes of gain and means.
#include "compose/luma_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The vector holds width + offset bytes and the row starts at offset, so the row ends flush with
// its data.
struct WidthCase {
  const char* name;
  int width;
  int offset;
};
// Widths sit below, on and above multiples of 8 and 16, so whole blocks, leftovers and the empty
// row are all run.
const WidthCase kWidths[] = {{"w0", 0, 0},    {"w1", 1, 0},     {"w7", 7, 1},
                             {"w8", 8, 0},    {"w9", 9, 1},     {"w15", 15, 0},
                             {"w16", 16, 0},  {"w17_off1", 17, 1}, {"w24", 24, 0},
                             {"w31", 31, 0},  {"w32", 32, 0},   {"w33_off1", 33, 1},
                             {"w47", 47, 0},  {"w56", 56, 0},   {"w1000_off1", 1000, 1},
                             {"w1280", 1280, 0}};

class LumaKernels : public ::testing::TestWithParam<WidthCase> {};

TEST_P(LumaKernels, RowSumsMatchReference) {
  const WidthCase& c = GetParam();
  std::mt19937 rng(99);
  std::vector<uint8_t> row(c.width + c.offset);
  for (auto& v : row) v = uint8_t(rng());
  uint64_t s1 = 5, q1 = 7, s2 = 5, q2 = 7;  // both add to what they are given
  lumaRowSumsCR(row.data() + c.offset, c.width, &s1, &q1);
  lumaRowSumsV(row.data() + c.offset, c.width, &s2, &q2);
  EXPECT_EQ(s1, s2) << "seed 99";
  EXPECT_EQ(q1, q2) << "seed 99";
}

TEST_P(LumaKernels, RemapMatchesReferenceForExtremeParameters) {
  const WidthCase& c = GetParam();
  // In the first entry 1024 is a gain of 1.0, 12800 is 100 * 128 and 400 is 100 * 4: the integer
  // forms of the floats behind them.
  const LumaRemap params[] = {
      {1024, 12800, 400, 1.0f, 100.0f, 100.0f},    // identity
      {512, 12800, 400, 0.5f, 100.0f, 100.0f},     // halve the contrast
      {32767, 16384, 1020, 40.0f, 128.0f, 255.0f}, // capped gain, sums past 16 bits
      {0, 0, 0, 0.0f, 0.0f, 0.0f},
      {32767, 32640, 0, 32.0f, 255.0f, 0.0f},
      {700, 3001, 913, 0.68f, 23.45f, 228.3f}};
  std::mt19937 rng(5);
  for (const LumaRemap& m : params) {
    std::vector<uint8_t> a(c.width + c.offset), b;
    // The first 256 bytes count from 0 to 255, so the longest rows put the range of pixel values
    // through each remap; later bytes are random.
    for (size_t k = 0; k < a.size(); ++k) a[k] = uint8_t(k < 256 ? k : rng());
    b = a;
    lumaRemapRowCR(a.data() + c.offset, c.width, m);
    lumaRemapRowV(b.data() + c.offset, c.width, m);
    // Comparing from byte 0 rather than from the offset also shows a write in front of the row.
    for (size_t k = 0; k < a.size(); ++k)
      ASSERT_EQ(int(a[k]), int(b[k])) << "byte " << k << " gainQ10 " << m.gainQ10 << " seed 5";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LumaKernels, ::testing::ValuesIn(kWidths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LumaKernelsLong, SquareSumsDoNotWrapOnLongBrightRows) {
  // The true sum is 19,507,500,000, over four times 2^32. Even split over four 32-bit lanes, each
  // would have to hold 4,876,875,000 and would wrap.
  std::vector<uint8_t> row(300000, 255);  // 18,750 blocks of 16 squares of 65,025
  uint64_t s1 = 0, q1 = 0, s2 = 0, q2 = 0;
  lumaRowSumsCR(row.data(), int(row.size()), &s1, &q1);
  lumaRowSumsV(row.data(), int(row.size()), &s2, &q2);
  EXPECT_EQ(q1, 300000ull * 65025ull);
  EXPECT_EQ(q2, q1);
  EXPECT_EQ(s2, s1);
}

}  // namespace
