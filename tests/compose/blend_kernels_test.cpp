// Blending kernels: the level-0 filter exactly against the reference, the estimated
// weights within the bound their 8-bit estimate allows.
#include "compose/blend_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Owns the arrays a kernel writes or reads through view(), whose pointers hold only while this
// object lives and its vectors keep their size. Each array has its own fill value, so an element
// left unwritten, or written to the wrong array, stands out.
struct Level {
  std::vector<int16_t> y, v, u, x, row;
  explicit Level(int n) : y(n, 111), v(n, 112), u(n, 113), x(n, 114), row(n, 115) {}
  SeamLevel view() { return {y.data(), v.data(), u.data(), x.data(), row.data()}; }
};

class SeamLevel0 : public ::testing::TestWithParam<int> {};

TEST_P(SeamLevel0, VectorMatchesReference) {
  const int n = GetParam();
  std::mt19937 rng(400 + n);
  std::vector<int32_t> seam(n);
  std::vector<int16_t> dY(n), dV(n), dU(n);
  for (int i = 0; i < n; ++i) {
    // Differences reach 40 for y and 30 for v and u, past the limits of 30 and 20, so rows mix
    // kept and zeroed elements.
    seam[i] = 300 + int(rng() % 700);
    dY[i] = int16_t(int(rng() % 81) - 40);
    dV[i] = int16_t(int(rng() % 61) - 30);
    dU[i] = int16_t(int(rng() % 61) - 30);
  }
  // Both outputs start from the same fill, so an element that only one kernel writes shows as a
  // difference.
  Level a(n), b(n);
  blendSeamLevel0CR(seam.data(), dY.data(), dV.data(), dU.data(), n, a.view());
  blendSeamLevel0V(seam.data(), dY.data(), dV.data(), dU.data(), n, b.view());
  EXPECT_EQ(a.y, b.y) << "seed " << 400 + n;
  EXPECT_EQ(a.v, b.v);
  EXPECT_EQ(a.u, b.u);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.row, b.row);
}

// Lengths just below, at and just above 8 and 16 exercise whole blocks as well as leftover
// elements.
INSTANTIATE_TEST_SUITE_P(Rows, SeamLevel0, ::testing::Values(1, 7, 8, 9, 16, 17, 63, 1080));

// The limits are inclusive: 30 either way for y, 20 for v and u. One channel outside zeroes all
// three, as in uUnder, where y = 5 is lost too, but x still takes the seam position.
TEST(SeamLevel0Values, FilterLimits) {
  struct Case { const char* name; int16_t y, v, u; bool keep; };
  const Case cases[] = {{"yBelow", -31, 0, 0, false}, {"atLimits", 30, 20, -20, true},
                        {"vOver", 0, 21, 0, false},   {"uUnder", 5, 0, -21, false},
                        {"yAtNegLimit", -30, -20, 20, true}};
  for (const Case& c : cases) {
    const int32_t seam[1] = {77};
    Level out(1);
    blendSeamLevel0CR(seam, &c.y, &c.v, &c.u, 1, out.view());
    EXPECT_EQ(out.y[0], c.keep ? c.y : 0) << c.name;
    EXPECT_EQ(out.v[0], c.keep ? c.v : 0) << c.name;
    EXPECT_EQ(out.u[0], c.keep ? c.u : 0) << c.name;
    EXPECT_EQ(out.x[0], 77) << c.name;
  }
}

// The window is half open, i0 to i1 - 1, so 100 to 301 covers 201 elements. In onSeam the point
// (0, 20) falls exactly on element 10, whose row is 2 * 10, so the distance there is zero.
struct WindowCase { const char* name; int n, i0, i1, x, row; };
const WindowCase kWindows[] = {{"empty", 50, 10, 10, 400, 10},  {"one", 50, 3, 4, 400, 3},
                               {"seven", 50, 0, 7, 380, 2},     {"eight", 50, 0, 8, 500, 4},
                               {"nine", 50, 1, 10, 900, 5},     {"onSeam", 50, 0, 41, 0, 20},
                               {"full201", 540, 100, 301, 1300, 400}};

class WindowSums : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowSums, EstimatedWeightsStayWithinTheirBound) {
  const WindowCase& c = GetParam();
  std::mt19937 rng(9);
  Level lv(c.n);
  for (int i = 0; i < c.n; ++i) {
    lv.y[i] = int16_t(int(rng() % 61) - 30);
    lv.v[i] = int16_t(int(rng() % 41) - 20);
    lv.u[i] = int16_t(int(rng() % 41) - 20);
    // The names beginning with "on", one and onSeam, get x = 0 for every element, so a case's name
    // also selects its data.
    lv.x[i] = int16_t(c.name[0] == 'o' && c.name[1] == 'n' ? 0 : 300 + int(rng() % 50));
    lv.row[i] = int16_t(2 * i);
  }
  for (bool chroma : {true, false}) {
    float r[4], v[4];
    blendWindowSumsCR(lv.view(), c.i0, c.i1, c.x, c.row, chroma, r);
    blendWindowSumsV(lv.view(), c.i0, c.i1, c.x, c.row, chroma, v);
    // An empty window has no weight, and the ratios below would divide by zero.
    if (c.i0 == c.i1) {
      for (int k = 0; k < 4; ++k) EXPECT_EQ(v[k], 0.0f);
      continue;
    }
    // The estimate is within 2^-8 of 1/sqrt: a weighted mean of values up to 30 moves by
    // at most 2 * 2^-8 * 30 / (1 - 2^-8) < 0.25.
    EXPECT_NEAR(v[0], r[0], r[0] * 0.005f) << c.name;
    EXPECT_NEAR(v[1] / v[0], r[1] / r[0], 0.25f) << c.name;
    // Slot 0 is the sum of weights and the others are weighted sums, so means are compared. Chroma
    // values reach 20, which bounds the shift by 2 * 2^-8 * 20 / (1 - 2^-8), about 0.157.
    if (chroma) {
      EXPECT_NEAR(v[2] / v[0], r[2] / r[0], 0.17f) << c.name;
      EXPECT_NEAR(v[3] / v[0], r[3] / r[0], 0.17f) << c.name;
    } else {
      EXPECT_EQ(v[2], 0.0f);
      EXPECT_EQ(r[3], 0.0f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WindowSums, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
