// Vector row mirrors against their reference: widths around the lane counts, a
// one-byte offset, input flush with the end of its buffer.
#include "platform/jovkit/flip_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct MirrorCase {
  const char* name;
  int elemBytes, width, offset;
};
const MirrorCase kMirrorCases[] = {
    {"u8_w1", 1, 1, 0},          {"u8_w15", 1, 15, 0},      {"u8_w16", 1, 16, 0},
    {"u8_w17_off1", 1, 17, 1},   {"u8_w33", 1, 33, 0},      {"u8_w1920_off1", 1, 1920, 1},
    {"u16_w1", 2, 1, 0},         {"u16_w7", 2, 7, 0},       {"u16_w8", 2, 8, 0},
    {"u16_w9_off1", 2, 9, 1},    {"u16_w17", 2, 17, 0},     {"u16_w960_off1", 2, 960, 1},
};

class FlipRow : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(FlipRow, VectorMatchesReference) {
  const MirrorCase& c = GetParam();
  const size_t bytes = size_t(c.width) * c.elemBytes;
  std::vector<uint8_t> in(c.offset + bytes);
  std::mt19937 rng(3);
  for (auto& b : in) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> ref(c.offset + bytes, 0x11), vec(c.offset + bytes, 0x22);
  const uint8_t* src = in.data() + c.offset;
  if (c.elemBytes == 1) {
    flipRowU8CR(src, ref.data() + c.offset, c.width);
    flipRowU8V(src, vec.data() + c.offset, c.width);
  } else {
    flipRowU16CR(src, ref.data() + c.offset, c.width);
    flipRowU16V(src, vec.data() + c.offset, c.width);
  }
  for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(vec[c.offset + i], ref[c.offset + i]) << "byte " << i;
  // The reference itself: first element out is the last element in.
  for (int e = 0; e < c.elemBytes; ++e) EXPECT_EQ(ref[c.offset + e], src[bytes - c.elemBytes + e]);
}

INSTANTIATE_TEST_SUITE_P(Table, FlipRow, ::testing::ValuesIn(kMirrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
