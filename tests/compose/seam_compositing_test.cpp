// Seam clamp, differences across the seam and the copy left of it, on small patterned
// frames whose buffers end flush at their allocation, for even and odd frame offsets and
// seams at both ends of the overlap.
#include "compose/seam_compositing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kW = 32, kH = 6;

struct Frame {
  std::vector<unsigned char> px;
  unsigned char y(int r, int c) const { return px[size_t(r) * kW + c]; }
  unsigned char uv(int r, int byte) const { return px[size_t(kW) * kH + size_t(r / 2) * kW + byte]; }
};

// Values of the two frames never meet (high bit clear or set), so a copied byte shows.
Frame patterned(int a, int b, unsigned char high) {
  Frame f{std::vector<unsigned char>(size_t(kW) * kH * 3 / 2)};
  for (size_t k = 0; k < f.px.size(); ++k)
    f.px[k] = static_cast<unsigned char>(high | ((a * k + b * (k / kW)) & 0x7F));
  return f;
}

struct SeamCase {
  const char* name;
  int dx;
  int seamAt;  // -1: 0 on every row, -2: the overlap's last column, else that column
};
const SeamCase kCases[] = {{"dx8_left", 8, -1},  {"dx8_right", 8, -2},  {"dx8_mid", 8, 9},
                           {"dx9_left", 9, -1},  {"dx9_right", 9, -2},  {"dx9_mid_odd", 9, 11},
                           {"dx9_mid_even", 9, 10}, {"dx31", 31, -2}};

class SeamCompositing : public ::testing::TestWithParam<SeamCase> {
 protected:
  std::vector<int32_t> seamOf(const SeamCase& c) const {
    const int overlapW = kW - c.dx;
    std::vector<int32_t> s(kH);
    for (int r = 0; r < kH; ++r)
      s[r] = c.seamAt == -1 ? 0 : c.seamAt == -2 ? overlapW - 1 : c.seamAt + (r % 3) - 1;
    return s;
  }
};

TEST_P(SeamCompositing, DifferencesAreReadAtTheSeamOnWholeChromaPairs) {
  const SeamCase& c = GetParam();
  const Frame P = patterned(7, 3, 0), Q = patterned(5, 11, 0x80);
  const std::vector<int32_t> s = seamOf(c);
  std::vector<int32_t> seam(kH);
  std::vector<int16_t> dY(kH), dV(kH), dU(kH);
  seamDifferences(P.px.data(), Q.px.data(), s.data(), c.dx, 1000, kW, kH, seam.data(), dY.data(),
                  dV.data(), dU.data());
  for (int r = 0; r < kH; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(seam[r], s[r] + 1000);
    EXPECT_EQ(dY[r], P.y(r, s[r] + c.dx) - Q.y(r, s[r]));
    const int e = r & ~1;  // odd rows share the even row's chroma
    const int pPair = (s[e] + c.dx) & ~1, qPair = s[e] & ~1;
    EXPECT_EQ(dV[r], P.uv(e, pPair) - Q.uv(e, qPair));
    EXPECT_EQ(dU[r], P.uv(e, pPair + 1) - Q.uv(e, qPair + 1));
  }
}

TEST_P(SeamCompositing, LeftOfTheSeamTakesThePreviousFrameAndNothingElseChanges) {
  const SeamCase& c = GetParam();
  const Frame P = patterned(7, 3, 0), before = patterned(5, 11, 0x80);
  Frame Q = before;
  const std::vector<int32_t> s = seamOf(c);
  composeLeftOfSeam(P.px.data(), Q.px.data(), s.data(), c.dx, kW, kH);
  for (int r = 0; r < kH; ++r)
    for (int col = 0; col < kW; ++col)
      ASSERT_EQ(Q.y(r, col), col <= s[r] ? P.y(r, col + c.dx) : before.y(r, col))
          << "row " << r << " col " << col;
  const int shift = c.dx & ~1;  // whole pairs of the previous frame: V stays V
  for (int r = 0; r < kH; r += 2) {
    int copied = 0;
    while (copied < kW && Q.uv(r, copied) != before.uv(r, copied)) {
      ASSERT_EQ(Q.uv(r, copied), P.uv(r, copied + shift)) << "row " << r << " byte " << copied;
      ++copied;
    }
    EXPECT_EQ(copied % 2, 0) << "row " << r << ": a pair was split";
    EXPECT_GT(copied, s[r] - 1) << "row " << r << ": the seam column's pair was not copied";
    EXPECT_LE(copied, s[r] + 3) << "row " << r;
    for (int b = copied; b < kW; ++b) ASSERT_EQ(Q.uv(r, b), before.uv(r, b)) << "byte " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SeamCompositing, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SeamClamp, EntriesOutsideTheOverlapAreBroughtToItsEdges) {
  std::vector<int32_t> s{-5, 0, 7, 8, 400};
  clampSeamToOverlap(s.data(), static_cast<int>(s.size()), 8);
  EXPECT_EQ(s, (std::vector<int32_t>{0, 0, 7, 7, 7}));
}

}  // namespace
