// Wave correction: level and tilted bundles, the vertical kind, refused kinds and
// degenerate input.
#include "geometry/wave_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/test_env.h"

using Mat = ovraMat_<float>;

namespace {

float det3(const float* m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

Mat rotY(float t) {
  Mat r(3, 3);
  const float v[9] = {std::cos(t), 0, std::sin(t), 0, 1, 0, -std::sin(t), 0, std::cos(t)};
  for (int i = 0; i < 9; ++i) r.data[i] = v[i];
  return r;
}

Mat rotX(float t) {
  Mat r(3, 3);
  const float v[9] = {1, 0, 0, 0, std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t)};
  for (int i = 0; i < 9; ++i) r.data[i] = v[i];
  return r;
}

TEST(WaveCorrection, LevelSweepTurnsAboutYOnly) {
  const float angles[4] = {0.1f, 0.5f, 0.9f, 1.3f};
  std::vector<Mat> rs;
  float sx = 0, sz = 0;
  for (float t : angles) {
    rs.push_back(rotY(t));
    sx += std::sin(t);
    sz += std::cos(t);
  }
  waveCorrection(rs, WAVE_CORRECTION_HORIZONTAL);
  const float mean = std::atan2(sx, sz);
  for (int i = 0; i < 4; ++i) {
    Mat want = rotY(angles[i] - mean);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(rs[i].data[k], want.data[k], 2e-6f) << i << "/" << k;
  }
}

TEST(WaveCorrection, TiltedSweepIsLevelled) {
  // A level sweep seen from a frame tilted by 8 degrees about x: W must undo the tilt.
  Mat tilt = rotX(0.14f);
  std::vector<Mat> rs;
  for (int i = 0; i < 6; ++i) rs.push_back(tilt * rotY(-0.6f + 0.25f * i));
  waveCorrection(rs, WAVE_CORRECTION_HORIZONTAL);
  for (const Mat& r : rs) {
    EXPECT_NEAR(r.data[3], 0.0f, 1e-5f);          // x direction has no y component
    EXPECT_NEAR(r.data[4], 1.0f, 1e-5f);          // the y axis stays up
    EXPECT_NEAR(det3(r.data), 1.0f, 1e-5f);
  }
}

TEST(WaveCorrection, RefusedKindAndDegenerateBundlesChangeNothing) {
  std::vector<Mat> rs = {rotY(0.2f), rotY(0.6f)};
  const std::vector<Mat> before = rs;
  ovratest::LogCapture log;
  waveCorrection(rs, static_cast<WaveCorrectionType>(2));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "unsupported kind of wave correction");
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 9; ++k) EXPECT_EQ(rs[i].data[k], before[i].data[k]);

  std::vector<Mat> none;
  waveCorrection(none, WAVE_CORRECTION_HORIZONTAL);
  EXPECT_TRUE(none.empty());

  // Opposite viewing directions cancel: no direction to level towards.
  Mat half(3, 3);  // exactly half a turn about y
  half.data[0] = -1;
  half.data[4] = 1;
  half.data[8] = -1;
  std::vector<Mat> opposite = {rotY(0.0f), half};
  const std::vector<Mat> was = opposite;
  waveCorrection(opposite, WAVE_CORRECTION_HORIZONTAL);
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 9; ++k) EXPECT_EQ(opposite[i].data[k], was[i].data[k]);

  std::vector<Mat> wrongShape = {rotY(0.1f), Mat(2, 2)};
  waveCorrection(wrongShape, WAVE_CORRECTION_HORIZONTAL);
  EXPECT_EQ(wrongShape[0].data[0], std::cos(0.1f));
}

TEST(WaveCorrection, VerticalKindUsesTheLargestMomentDirection) {
  // Cameras turning about x (a vertical sweep): their x directions agree on one axis.
  std::vector<Mat> rs;
  for (int i = 0; i < 5; ++i) rs.push_back(rotX(-0.4f + 0.2f * i));
  waveCorrection(rs, WAVE_CORRECTION_VERTICAL);
  for (const Mat& r : rs) {
    EXPECT_NEAR(std::fabs(r.data[3]), 1.0f, 1e-5f);  // image x direction along the new y axis
    EXPECT_NEAR(det3(r.data), 1.0f, 1e-5f);
  }
}

}  // namespace
