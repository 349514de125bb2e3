// Chroma pair split and merge: NEON against the reference over counts around the vector
// width, with a one-byte offset, buffers ending flush at their allocation.
#include "imageio/chroma_pairs_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Splits a row of interleaved chroma pairs into two planes with both implementations, then merges
// the planes back and expects the original bytes. The vector split's output feeds both merges, so
// it is first checked against the input itself. Each case gives a pair count and a start offset
// that applies to every buffer alike.
struct PairCase {
  const char* name;
  int pairs;
  int offset;
};
const PairCase kPairCases[] = {{"p0", 0, 0},        {"p1", 1, 0},        {"p15", 15, 0},
                               {"p16", 16, 0},      {"p17_off1", 17, 1}, {"p31", 31, 0},
                               {"p33_off1", 33, 1}, {"p500", 500, 0},    {"p2000_off1", 2000, 1}};

class ChromaPairs : public ::testing::TestWithParam<PairCase> {};

TEST_P(ChromaPairs, SplitAndMergeMatchReference) {
  const PairCase& c = GetParam();
  std::mt19937 rng(77);
  const size_t n = static_cast<size_t>(c.pairs);
  std::vector<unsigned char> vu(2 * n + c.offset);
  for (auto& b : vu) b = static_cast<unsigned char>(rng());
  // The two implementations get different fills, so a byte that neither of them writes compares as
  // 1 against 2 and fails.
  std::vector<unsigned char> crV(n + c.offset, 1), cbV(n + c.offset, 1);
  std::vector<unsigned char> crR(n + c.offset, 2), cbR(n + c.offset, 2);
  chromaSplitV(vu.data() + c.offset, c.pairs, crV.data() + c.offset, cbV.data() + c.offset);
  chromaSplitCR(vu.data() + c.offset, c.pairs, crR.data() + c.offset, cbR.data() + c.offset);
  for (size_t j = 0; j < n; ++j) {
    // Cr is the first byte of a pair and Cb the second: with offset 1, pair 3 is read from vu[7]
    // and vu[8].
    ASSERT_EQ(crV[c.offset + j], vu[c.offset + 2 * j]) << "pair " << j << " seed 77";
    ASSERT_EQ(cbV[c.offset + j], vu[c.offset + 2 * j + 1]) << "pair " << j;
    ASSERT_EQ(crV[c.offset + j], crR[c.offset + j]) << "pair " << j;
    ASSERT_EQ(cbV[c.offset + j], cbR[c.offset + j]) << "pair " << j;
  }
  std::vector<unsigned char> outV(2 * n + c.offset, 3), outR(2 * n + c.offset, 4);
  chromaMergeV(crV.data() + c.offset, cbV.data() + c.offset, c.pairs, outV.data() + c.offset);
  chromaMergeCR(crV.data() + c.offset, cbV.data() + c.offset, c.pairs, outR.data() + c.offset);
  for (size_t i = 0; i < 2 * n; ++i) {
    ASSERT_EQ(outV[c.offset + i], vu[c.offset + i]) << "byte " << i;
    ASSERT_EQ(outR[c.offset + i], vu[c.offset + i]) << "byte " << i;
  }
  // Without an offset there is no byte before the row, and for p0 the vectors are empty, so index
  // 0 would be out of range.
  if (c.offset) {
    EXPECT_EQ(outV[0], 3);  // nothing written before the row
    EXPECT_EQ(crV[0], 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ChromaPairs, ::testing::ValuesIn(kPairCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
