// The vector scale-down rows against their references: box ratios with their own code
// (2, 4, 8) and the shared code for the others, widths around the vector widths and the
// stack chunks, a one-byte offset and a padded stride; weighted columns with runs of
// equal weights below, at and past the u16 limit. Sources end flush with their buffers.
#include "platform/jovkit/scale_down_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

struct RowCase {
  const char* name;
  int k, width, offset, pad;
};
const RowCase kRowCases[] = {
    {"k2_w1", 2, 1, 0, 0},         {"k2_w15", 2, 15, 0, 0},    {"k2_w16", 2, 16, 0, 0},
    {"k2_w17_off1", 2, 17, 1, 0},  {"k2_w960_pad", 2, 960, 0, 64}, {"k4_w1", 4, 1, 0, 0},
    {"k4_w15", 4, 15, 0, 0},       {"k4_w16", 4, 16, 0, 0},    {"k4_w33_off1", 4, 33, 1, 3},
    {"k4_w480_pad", 4, 480, 0, 64}, {"k8_w1", 8, 1, 0, 0},     {"k8_w7", 8, 7, 0, 0},
    {"k8_w8", 8, 8, 0, 0},         {"k8_w9_off1", 8, 9, 1, 0}, {"k8_w240_pad", 8, 240, 0, 64},
    {"k8_w17", 8, 17, 0, 0},       {"k1_w33", 1, 33, 0, 0},    {"k3_w5", 3, 5, 0, 0},
    {"k3_w6_off1", 3, 6, 1, 2},    {"k3_w640", 3, 640, 0, 0},  {"k3_w700_chunks", 3, 700, 1, 5},
    {"k5_w13_pad", 5, 13, 0, 7},   {"k16_w130_chunks", 16, 130, 1, 0},
    {"k17_w9", 17, 9, 0, 0},
};

class ScaleDownRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(ScaleDownRow, VectorMatchesReference) {
  const RowCase& c = GetParam();
  const int stride = c.k * c.width + c.pad;
  // k source rows, the last one ending exactly at the buffer's end.
  std::vector<uint8_t> src(c.offset + size_t(c.k - 1) * stride + size_t(c.k) * c.width);
  std::mt19937 rng(99);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  src[c.offset] = 255;  // the largest sums the lanes must hold
  std::vector<uint8_t> ref(c.width, 0x11), vec(c.width, 0x22);
  scaleDownRowCR(src.data() + c.offset, stride, ref.data(), c.width, c.k);
  scaleDownRowV(src.data() + c.offset, stride, vec.data(), c.width, c.k);
  for (int x = 0; x < c.width; ++x) ASSERT_EQ(vec[x], ref[x]) << "x " << x << ", seed 99";
}

TEST(ScaleDownRowSaturation, AllWhiteBlocksStayWhite) {
  for (int k : {2, 3, 4, 8, 16}) {
    std::vector<uint8_t> src(size_t(k) * k * 32, 255), out(32, 0);
    scaleDownRowV(src.data(), k * 32, out.data(), 32, k);
    for (uint8_t v : out) ASSERT_EQ(v, 255) << "k " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ScaleDownRow, ::testing::ValuesIn(kRowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Weights: first, then `run` rows of `mid`, then last (0: no such row).
struct ColumnCase {
  const char* name;
  uint32_t first, mid;
  int run;
  uint32_t last;
  int width, offset, pad;
};
const ColumnCase kColumnCases[] = {
    {"one_row_w1", 7, 0, 0, 0, 1, 0, 0},
    {"one_row_heavy_w17", 1u << 23, 0, 0, 0, 17, 1, 0},  // 255 * 2^23, near 2^31
    {"one_row_2p32_w17", 1u << 24, 0, 0, 0, 17, 1, 0},   // 255 * 2^24 needs all 32 bits
    {"two_rows_w16", 100, 0, 0, 181, 16, 0, 3},
    {"span_w15", 113, 281, 2, 168, 15, 0, 0},
    {"span_w1920", 113, 281, 3, 168, 1920, 1, 0},
    {"span_w2049_chunks", 20, 500, 3, 440, 2049, 0, 9},
    {"equal_all_w33", 281, 281, 3, 281, 33, 1, 0},
    {"run257_w24", 2, 3, 257, 5, 24, 0, 0},
    {"run300_w40", 1, 28000, 300, 1, 40, 1, 0},  // past one u16 run, near 2^31 in all
    {"run300_2p32_w40", 1, 56000, 300, 1, 40, 1, 0},
};

class ScaleDownColumns : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ScaleDownColumns, VectorMatchesReference) {
  const ColumnCase& c = GetParam();
  std::vector<uint32_t> weights{c.first};
  for (int i = 0; i < c.run; ++i) weights.push_back(c.mid);
  if (c.last != 0) weights.push_back(c.last);
  const int rows = static_cast<int>(weights.size()), stride = c.width + c.pad;
  std::vector<uint8_t> src(c.offset + size_t(rows - 1) * stride + c.width);
  std::mt19937 rng(5);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  for (int r = 0; r < rows; ++r) src[c.offset + size_t(r) * stride] = 255;  // the largest sums
  std::vector<uint32_t> ref(c.width, 0x11111111), vec(c.width, 0x22222222);
  scaleDownColumnsCR(src.data() + c.offset, stride, weights.data(), rows, ref.data(), c.width);
  scaleDownColumnsV(src.data() + c.offset, stride, weights.data(), rows, vec.data(), c.width);
  for (int j = 0; j < c.width; ++j) ASSERT_EQ(vec[j], ref[j]) << "column " << j << ", seed 5";
  uint64_t top = 0;  // column 0 holds 255 in every row
  for (uint32_t w : weights) top += uint64_t{255} * w;
  EXPECT_EQ(ref[0], top);
}

INSTANTIATE_TEST_SUITE_P(Table, ScaleDownColumns, ::testing::ValuesIn(kColumnCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Column taps: each output's weights add up to `span` and every column holds at most
// 255 * `depth` (the vertical weights' sum), so area = span * depth as the scale-down has it.
struct TapCase {
  const char* name;
  int width, taps;
  uint32_t span, depth;
};
const TapCase kTapCases[] = {
    {"w1_t1", 1, 1, 1, 7},         {"w7_t2", 7, 2, 31, 17},        {"w8_t5", 8, 5, 1920, 1080},
    {"w9_t3", 9, 3, 10, 10},       {"w17_t4", 17, 4, 37, 23},      {"w500_t5", 500, 5, 1920, 1080},
    {"w33_t6_area_max", 33, 6, 4000, 2048},  // 257 * area just below 2^31
};

class ScaleDownTaps : public ::testing::TestWithParam<TapCase> {};

TEST_P(ScaleDownTaps, VectorMatchesReference) {
  const TapCase& c = GetParam();
  std::mt19937 rng(23);
  const int cols = c.width * 4 + c.taps;
  std::vector<uint32_t> col(cols), weights(size_t(c.taps) * c.width);
  for (auto& v : col) v = rng() % (255 * c.depth + 1);
  std::vector<int> first(c.width);
  for (int x = 0; x < c.width; ++x) {
    first[x] = std::min(cols - c.taps, x * 4 + static_cast<int>(rng() % 3));
    uint32_t left = c.span;  // a random split of the span over the taps
    for (int t = 0; t + 1 < c.taps; ++t) {
      const uint32_t w = rng() % (left + 1);
      weights[size_t(t) * c.width + x] = w;
      left -= w;
    }
    weights[size_t(c.taps - 1) * c.width + x] = left;
  }
  for (int t = 0; t < c.taps; ++t) col[first[0] + t] = 255 * c.depth;  // output 0 is white
  const uint32_t area = c.span * c.depth;
  std::vector<uint8_t> ref(c.width, 0x11), vec(c.width, 0x22);
  scaleDownTapsCR(col.data(), first.data(), weights.data(), c.taps, area, ref.data(), c.width);
  scaleDownTapsV(col.data(), first.data(), weights.data(), c.taps, area, vec.data(), c.width);
  for (int x = 0; x < c.width; ++x) ASSERT_EQ(vec[x], ref[x]) << "output " << x << ", seed 23";
  EXPECT_EQ(ref[0], 255);
}

TEST(ScaleDownTapsRounding, SumsOnEitherSideOfEveryQuotientStep) {
  // One tap of weight 1: the sum is col + area/2, set to q*area - 1 and q*area for every
  // q, where a float estimate of the quotient is off by one.
  for (uint32_t area : {8355967u, 4000037u, 2073600u}) {  // the first: 257 * area < 2^31
    const int width = 2 * 255;
    std::vector<uint32_t> col(width), weights(width, 1);
    std::vector<int> first(width);
    for (int x = 0; x < width; ++x) {
      const uint32_t q = 1 + x / 2;
      col[x] = q * area - area / 2 - (x % 2 == 0 ? 1 : 0);
      first[x] = x;
    }
    std::vector<uint8_t> ref(width), vec(width);
    scaleDownTapsCR(col.data(), first.data(), weights.data(), 1, area, ref.data(), width);
    scaleDownTapsV(col.data(), first.data(), weights.data(), 1, area, vec.data(), width);
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(ref[x], x / 2 + (x % 2)) << "area " << area << ", output " << x;
      ASSERT_EQ(vec[x], ref[x]) << "area " << area << ", output " << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ScaleDownTaps, ::testing::ValuesIn(kTapCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
