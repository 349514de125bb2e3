// The vector box scale-down row against its reference: every ratio, widths around the
// vector widths, a one-byte offset and a padded stride, source flush with its buffer.
#include "platform/scale_down_kernels.h"

#include <gtest/gtest.h>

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
  for (int k : {2, 4, 8}) {
    std::vector<uint8_t> src(size_t(k) * k * 32, 255), out(32, 0);
    scaleDownRowV(src.data(), k * 32, out.data(), 32, k);
    for (uint8_t v : out) ASSERT_EQ(v, 255) << "k " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ScaleDownRow, ::testing::ValuesIn(kRowCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
