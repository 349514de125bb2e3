// Template matching: a known shift is found at every textured corner with a score near
// one, a prediction that is already right stays put, a sub-pixel prediction is taken to
// the nearest pixel, flat templates keep their predicted position with score 0, ties keep
// the first position, and the weak-match filter runs from 81 matches on.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/ovra_mat.h"
#include "registration/dornImageRegisterCR.h"
#include "registration/reg_math.h"
#include "tests/support/registration_fixture.h"
#include "tests/support/test_env.h"

namespace {

// Smooth random texture (sum of a few sines plus a little noise) at level 0 of both slots,
// A shifted by (dy, dx) against B: A(r, c) = B(r - dy, c - dx).
void fillShifted(dornImageRegister& r, int dy, int dx, uint32_t seed) {
  std::mt19937 rng(seed);
  auto tex = [&](int y, int x) {
    const double v = 128 + 50 * std::sin(0.31 * x + 0.7 * std::sin(0.05 * y)) +
                     40 * std::cos(0.23 * y + 0.4 * std::sin(0.07 * x)) +
                     20 * std::sin(0.9 * x + 1.3 * y);
    return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v))));
  };
  const int s = r.levelStride[0];
  for (int y = 0; y < r.levelHeight[0]; ++y)
    for (int x = 0; x < r.levelWidth[0]; ++x) {
      r.pyramidB[0][y * s + x] = tex(y, x);
      r.pyramidA[0][y * s + x] = tex(y - dy, x - dx);
    }
  (void)rng;
}

struct Match {
  std::vector<float> nr, nc, mr, mc, ms, cr, cc;
  int32_t count;
};

Match gridCorners(const dornImageRegister& r, int rows, int cols, int margin) {
  Match m;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const float y = static_cast<float>(margin + i * (r.levelHeight[0] - 2 * margin) / rows);
      const float x = static_cast<float>(margin + j * (r.levelWidth[0] - 2 * margin) / cols);
      m.cr.push_back(y);
      m.cc.push_back(x);
      m.nr.push_back(r.levelNormMatrix[0][0] * y + r.levelNormMatrix[0][6]);
      m.nc.push_back(r.levelNormMatrix[0][4] * x + r.levelNormMatrix[0][7]);
    }
  m.count = static_cast<int32_t>(m.cr.size());
  for (auto* v : {&m.nr, &m.nc, &m.mr, &m.mc, &m.ms, &m.cr, &m.cc}) v->resize(kRegMaxCorners, 0.0f);
  return m;
}

void run(dornImageRegister& r, Match* m, const float* G, int radius) {
  r._dornFeatureMatchingHomography(m->nr.data(), m->nc.data(), m->mr.data(), m->mc.data(),
                                   m->ms.data(), m->cr.data(), m->cc.data(), m->count, G, radius, 0,
                                   r.pyramidA[0], r.levelStride[0], r.levelWidth[0],
                                   r.levelHeight[0], r.pyramidB[0]);
}

// Normalised homography (row-vector form) of a level-0 pixel shift (dy, dx).
void shiftHomography(const dornImageRegister& r, float dy, float dx, float* G) {
  float P[9] = {1, 0, 0, 0, 1, 0, dy, dx, 1};
  regmath::mul3x3(r.levelDenormMatrix[0], P, r.levelNormMatrix[0], G);
}

struct ShiftCase {
  const char* name;
  int dy, dx;
  float predDy, predDx;  // shift the prediction already carries
  int radius;
  int rows, cols;  // corner grid (fewer than 81: no filtering)
  bool reference;
};
const ShiftCase kShiftCases[] = {
    {"search_2_m3", 2, -3, 0, 0, 8, 6, 8, false},
    {"search_2_m3_ref", 2, -3, 0, 0, 8, 6, 8, true},
    {"predicted_exactly", 5, 7, 5, 7, 1, 6, 8, false},
    // Sub-pixel predictions: the window centre and every template sample take the nearest
    // pixel. Truncating instead samples the template a pixel off whenever the fraction
    // points the other way, and the match lands a pixel off with it.
    {"predicted_fraction", 5, 7, 4.6f, 7.4f, 4, 6, 8, false},
    {"predicted_fraction_below", -5, -7, -4.6f, -7.4f, 4, 6, 8, false},
    {"predicted_fraction_mixed", 3, -6, 3.3f, -5.7f, 4, 6, 8, true},
    {"filtered_100", -4, 6, 0, 0, 8, 10, 10, false},
};
class TemplateShift : public ::testing::TestWithParam<ShiftCase> {};
TEST_P(TemplateShift, FindsTheShiftAtEveryCorner) {
  const ShiftCase& c = GetParam();
  auto rig = ovratest::makeRegistrationRig(320, 240, c.reference);
  dornImageRegister& r = *rig.reg;
  fillShifted(r, c.dy, c.dx, 4);
  Match m = gridCorners(r, c.rows, c.cols, 30);
  const int n = m.count;
  float G[9];
  shiftHomography(r, c.predDy, c.predDx, G);
  ovratest::LogCapture log;
  run(r, &m, G, c.radius);
  EXPECT_EQ(log.contains("numPnts do not drop weak ones this time."), n < 81);
  if (n < 81) {
    EXPECT_EQ(m.count, n);
  } else {
    EXPECT_GE(m.count, static_cast<int>(0.75f * n));
    EXPECT_LE(m.count, n);
  }
  for (int k = 0; k < m.count; ++k) {
    EXPECT_EQ(m.mr[k], m.cr[k] + c.dy) << k;
    EXPECT_EQ(m.mc[k], m.cc[k] + c.dx) << k;
    EXPECT_GT(m.ms[k], 0.99f) << k;
    // compaction moves all arrays together
    EXPECT_FLOAT_EQ(m.nr[k], r.levelNormMatrix[0][0] * m.cr[k] + r.levelNormMatrix[0][6]);
  }
}
INSTANTIATE_TEST_SUITE_P(Table, TemplateShift, ::testing::ValuesIn(kShiftCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TemplateMatching, FlatTemplateKeepsThePredictionAndTiesKeepTheFirstPosition) {
  auto rig = ovratest::makeRegistrationRig(320, 240);
  dornImageRegister& r = *rig.reg;
  const int s = r.levelStride[0];
  // B: flat left half; A: columns periodic with period 4 on the right half
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      r.pyramidB[0][y * s + x] = x < 160 ? 90 : static_cast<uint8_t>((x % 4) * 60 + (y % 5) * 7);
      r.pyramidA[0][y * s + x] = static_cast<uint8_t>((x % 4) * 60 + (y % 5) * 7);
    }
  Match m = gridCorners(r, 1, 1, 0);
  m.cr[0] = 100;
  m.cc[0] = 50;  // flat template
  m.cr[1] = 100;
  m.cc[1] = 250;  // periodic: matches every 4 columns
  m.count = 2;
  // stale values of an earlier level at the same indices must not survive
  m.mr[0] = m.mc[0] = 7;
  m.ms[0] = 0.8f;
  float G[9];
  shiftHomography(r, 0, 0, G);
  run(r, &m, G, 8);
  EXPECT_EQ(m.mr[0], 100.0f);
  EXPECT_EQ(m.mc[0], 50.0f);
  EXPECT_EQ(m.ms[0], 0.0f);
  // several equal maxima in the window (columns 242, 246, ..., 258; rows 95 .. 105 every 5):
  // the first in row-then-column order wins
  EXPECT_EQ(m.mr[1], 95.0f);
  EXPECT_EQ(m.mc[1], 242.0f);
  EXPECT_GT(m.ms[1], 0.99f);
}

}  // namespace
