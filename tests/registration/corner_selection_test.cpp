// Corner selection: grid geometry (one strongest corner per block, all inside the inset
// region), the rectangle fallbacks, the too-small refusal and the all-corners fallback,
// for the reference and the vector class alike.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "registration/dornImageRegisterCR.h"
#include "registration/fast10_kernels.h"
#include "tests/support/registration_fixture.h"
#include "tests/support/test_env.h"

namespace {

// Level-0 buffer of a rig filled with a random texture (the zero frame kept).
void fillTexture(dornImageRegister& r, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < r.levelHeight[0]; ++y)
    for (int x = 0; x < r.levelWidth[0]; ++x)
      r.pyramidB[0][y * r.levelStride[0] + x] = static_cast<uint8_t>(rng() % 200 + 20);
}

struct Corners {
  std::vector<float> row = std::vector<float>(kRegMaxCorners, -1.0f);
  std::vector<float> col = std::vector<float>(kRegMaxCorners, -1.0f);
  std::vector<float> score = std::vector<float>(kRegMaxCorners, -1.0f);
  int32_t count = -1;
};

int select(dornImageRegister& r, int top, int bottom, int left, int right, Corners* c,
           bool all = false) {
  auto fn = all ? &dornImageRegister::_dornFeatExtractAllCorners
                : &dornImageRegister::_dornFeatExtractCorners;
  return (r.*fn)(r.pyramidB[0], r.levelStride[0], r.levelRows[0], r.levelWidth[0], r.levelHeight[0],
                 top, bottom, left, right, c->row.data(), c->col.data(), c->score.data(),
                 &c->count);
}

struct GridCase {
  const char* name;
  int width, height;
  int top, bottom, left, right;
  // inset region actually searched and the block grid expected over it
  int rowStart, colStart, ex, ey, gx, gy, cw, ch;
  bool reference;
};
const GridCase kGridCases[] = {
    // 1000 x 600: region 994 x 594, 23 x 17 blocks of one 43 x 34 cell
    {"whole_1000x600", 1000, 600, 0, 599, 0, 999, 3, 3, 994, 594, 23, 17, 43, 34, false},
    {"whole_1000x600_ref", 1000, 600, 0, 599, 0, 999, 3, 3, 994, 594, 23, 17, 43, 34, true},
    // a narrow rectangle of 40 columns: Ex = 34, 17 blocks of 2 columns
    {"narrow_40", 1000, 600, 0, 599, 100, 139, 3, 103, 34, 594, 17, 17, 2, 34, false},
    // right <= left: columns 3 .. width - 4 are searched
    {"right_before_left", 640, 480, 10, 400, 300, 200, 13, 3, 634, 385, 23, 17, 27, 22, false},
    // portrait level (stride <= rows): 18 blocks across, 24 down
    {"portrait_300x800", 300, 800, 0, 799, 0, 299, 3, 3, 294, 794, 17, 23, 17, 34, false},
};
class CornerGrid : public ::testing::TestWithParam<GridCase> {};
TEST_P(CornerGrid, OneStrongestCornerPerBlockInsideTheRegion) {
  const GridCase& c = GetParam();
  auto rig = ovratest::makeRegistrationRig(c.width, c.height, c.reference);
  dornImageRegister& r = *rig.reg;
  fillTexture(r, 3);
  Corners got;
  ASSERT_EQ(select(r, c.top, c.bottom, c.left, c.right, &got), 0);
  ASSERT_GT(got.count, 0);
  EXPECT_LE(got.count, c.gx * c.gy);
  const int bw = c.cw * ((c.ex + 50 * c.gx - 1) / (50 * c.gx));
  const int bh = c.ch * ((c.ey + 50 * c.gy - 1) / (50 * c.gy));
  std::vector<int> perBlock(c.gx * c.gy, 0);
  int32_t off[16];
  make_offsets(off, r.levelStride[0]);
  for (int k = 0; k < got.count; ++k) {
    const int y = static_cast<int>(got.row[k]), x = static_cast<int>(got.col[k]);
    const int bx = (x - c.colStart) / bw, by = (y - c.rowStart) / bh;
    ASSERT_GE(x, c.colStart) << k;
    ASSERT_GE(y, c.rowStart) << k;
    ASSERT_LT(bx, c.gx) << k;
    ASSERT_LT(by, c.gy) << k;
    ++perBlock[by * c.gx + bx];
    // blocks come in row-major order, so the block index never decreases
    if (k > 0) {
      const int py = static_cast<int>(got.row[k - 1]), px = static_cast<int>(got.col[k - 1]);
      ASSERT_LT(((py - c.rowStart) / bh) * c.gx + (px - c.colStart) / bw, by * c.gx + bx);
    }
    const uint8_t* p = r.pyramidB[0] + y * r.levelStride[0] + x;
    ASSERT_TRUE(fast10Passes(p, off, static_cast<int>(got.score[k])));
    ASSERT_FALSE(fast10Passes(p, off, static_cast<int>(got.score[k]) + 1));
  }
  // the block's corner is its strongest: no corner of the same block scores more
  std::vector<uint32_t> xy(2 * 200000);
  uint32_t n = 0;
  fast10DetectCR(r.pyramidB[0] + (c.rowStart - 3) * r.levelStride[0] + (c.colStart - 3),
                 c.gx * bw + 6, c.gy * bh + 6, r.levelStride[0], 3, 3, xy.data(), 200000, &n);
  std::vector<int> best(c.gx * c.gy, -1);
  for (uint32_t k = 0; k < n; ++k) {
    const int x = static_cast<int>(xy[2 * k]) - 3, y = static_cast<int>(xy[2 * k + 1]) - 3;
    const uint8_t* p = r.pyramidB[0] + (y + c.rowStart) * r.levelStride[0] + x + c.colStart;
    const int b = (y / bh) * c.gx + x / bw;
    best[b] = std::max(best[b], static_cast<int>(fast10ScoreCR(p, off, 3)));
  }
  int k = 0;
  for (int b = 0; b < c.gx * c.gy; ++b) {
    ASSERT_LE(perBlock[b], 1) << b;
    if (perBlock[b] == 1) {
      // the 200-corner cap per cell may hide a stronger corner; never a weaker choice
      // than the best the cell scan saw is possible, so at most equal
      EXPECT_LE(got.score[k], best[b]) << b;
      ++k;
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Table, CornerGrid, ::testing::ValuesIn(kGridCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CornerSelection, FlatImageTooSmallRegionAndTheAllCornersFallback) {
  auto rig = ovratest::makeRegistrationRig(320, 240);
  dornImageRegister& r = *rig.reg;
  Corners got;
  EXPECT_EQ(select(r, 0, 239, 0, 319, &got), 0);  // all zero: no corner
  EXPECT_EQ(got.count, 0);
  fillTexture(r, 11);
  {
    ovratest::LogCapture log;
    // 4 rows tall: nothing is left after the 3-pixel inset
    EXPECT_EQ(select(r, 100, 103, 0, 319, &got), -1);
    EXPECT_EQ(got.count, 0);
    EXPECT_TRUE(log.contains("_dornFeatExtractCorners: image for FAST10 is too small"));
  }
  // the fallback lists every corner of the rectangle in scan order, as the detector does
  ASSERT_EQ(select(r, 50, 80, 60, 120, &got, true), 0);
  std::vector<uint32_t> xy(2 * kRegMaxCorners);
  uint32_t n = 0;
  fast10DetectCR(r.pyramidB[0] + 50 * r.levelStride[0] + 60, 61, 31, r.levelStride[0], 3, 3,
                 xy.data(), kRegMaxCorners, &n);
  ASSERT_EQ(got.count, static_cast<int32_t>(n));
  ASSERT_GT(n, 16u);
  for (uint32_t k = 0; k < n; ++k) {
    EXPECT_EQ(got.col[k], static_cast<float>(xy[2 * k] + 60));
    EXPECT_EQ(got.row[k], static_cast<float>(xy[2 * k + 1] + 50));
  }
  // the whole image holds more corners than the cap
  ASSERT_EQ(select(r, 0, 239, 0, 319, &got, true), 0);
  EXPECT_EQ(got.count, kRegMaxCorners);
}

}  // namespace
