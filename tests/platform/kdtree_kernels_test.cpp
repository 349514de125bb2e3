// NEON descriptor dot product against the reference: exact, extremes included.
#include "platform/blob/kdtree_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Runs kdDot128CR and kdDot128V on the same pair of 128-byte rows and requires identical integer
// sums. The table varies the start offset and the fill pattern; the two fixed patterns also have
// sums known in advance, so the reference itself is checked there.
struct DotCase {
  const char* name;
  int offset;   // bytes from an aligned start
  int pattern;  // 0 random, 1 all 255, 2 one side zero
};
const DotCase kDots[] = {{"random", 0, 0}, {"random_off1", 1, 0}, {"random_off7", 7, 0},
                         {"all_255", 0, 1}, {"one_zero_off3", 3, 2}};

class KdDot : public ::testing::TestWithParam<DotCase> {};

TEST_P(KdDot, VectorMatchesReference) {
  const DotCase& c = GetParam();
  std::mt19937 rng(99);
  for (int rep = 0; rep < 50; ++rep) {
    // The offset is added to the length, so the buffer ends exactly where the 128 bytes do.
    std::vector<uint8_t> a(128 + c.offset), b(128 + c.offset);
    for (int i = 0; i < 128 + c.offset; ++i) {
      a[i] = c.pattern == 1 ? 255 : static_cast<uint8_t>(rng());
      b[i] = c.pattern == 1 ? 255 : c.pattern == 2 ? 0 : static_cast<uint8_t>(rng());
    }
    const uint32_t ref = kdDot128CR(a.data() + c.offset, b.data() + c.offset);
    EXPECT_EQ(ref, kdDot128V(a.data() + c.offset, b.data() + c.offset)) << "rep " << rep << " seed 99";
    if (c.pattern == 1) {
      // The largest possible sum, 8323200, does not fit in 16 bits, so narrow accumulators would
      // overflow here.
      EXPECT_EQ(128u * 255u * 255u, ref);
    }
    if (c.pattern == 2) {
      EXPECT_EQ(0u, ref);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, KdDot, ::testing::ValuesIn(kDots),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
