// Focal candidates and their median over pixel homographies (about the frame centre),
// degenerate homographies, and rotation chaining.
#include "geometry/initial_cameras.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Pixel homography (origin top-left, element 8 = 1) of a camera turning by yaw radians
// about y between two frames, focal f, principal point at the centre of a w x h frame.
void yawHomography(double f, double yaw, int w, int h, float* out) {
  const double cx = w * 0.5, cy = h * 0.5, c = std::cos(yaw), s = std::sin(yaw);
  // H = K R^T K^-1 for the later camera turned by yaw: x_later ~ K R^T K^-1 x_earlier.
  const double rt[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
  const double k[9] = {f, 0, cx, 0, f, cy, 0, 0, 1};
  const double ki[9] = {1 / f, 0, -cx / f, 0, 1 / f, -cy / f, 0, 0, 1};
  double a[9] = {}, b[9] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int t = 0; t < 3; ++t) a[3 * i + j] += rt[3 * i + t] * ki[3 * t + j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int t = 0; t < 3; ++t) b[3 * i + j] += k[3 * i + t] * a[3 * t + j];
  for (int i = 0; i < 9; ++i) out[i] = static_cast<float>(b[i] / b[8]);
  out[8] = 1.0f;
}

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct MedianCase {
  const char* name;
  std::vector<double> focals;  // per pair; a negative value stands for an identity homography
  double want;
};
const MedianCase kMedianCases[] = {
    {"two_frames", {1500}, 1500},
    {"three_frames_mean", {1000, 1400}, 1200},
    {"four_frames_middle", {1000, 1600, 1200}, 1200},
    {"five_frames_even_mean", {900, 1500, 1100, 1300}, 1200},
    {"degenerate_pair_dropped", {-1, 1000}, 1000},
    {"degenerate_pairs_dropped_from_middle", {1000, -1, -1, 1400, 1200}, 1200},
    {"all_degenerate", {-1, -1}, 0},
};

class FocalMedian : public ::testing::TestWithParam<MedianCase> {};

TEST_P(FocalMedian, MedianOfFiniteCandidates) {
  const MedianCase& c = GetParam();
  const int n = static_cast<int>(c.focals.size()) + 1;
  const int w = 1920, h = 1080;
  std::vector<float> buf(9 * (n - 1));
  auto* H = reinterpret_cast<float(*)[9]>(buf.data());
  for (int q = 0; q < n - 1; ++q) {
    if (c.focals[q] < 0) {
      for (int i = 0; i < 9; ++i) H[q][i] = kIdentity[i];
    } else {
      yawHomography(c.focals[q], 0.45, w, h, H[q]);
    }
  }
  std::vector<float> focals = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  estimateFocal(n, w, h, H, focals);
  ASSERT_EQ(static_cast<int>(focals.size()), n);
  for (float f : focals) EXPECT_NEAR(f, c.want, 1e-3 * c.want + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Table, FocalMedian, ::testing::ValuesIn(kMedianCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EstimateFocal, FewerThanTwoFramesGiveNoFocal) {
  std::vector<float> focals = {3, 3};
  float H[1][9];
  estimateFocal(1, 1920, 1080, H, focals);
  ASSERT_EQ(focals.size(), 1u);
  EXPECT_EQ(focals[0], 0.0f);
  estimateFocal(0, 1920, 1080, H, focals);
  EXPECT_TRUE(focals.empty());
}

TEST(FocalsFromHomography, NegativeCandidatesStillGiveAPositiveValue) {
  // f0's two values: c1 = -50 / 0.22 and c2 = -75 / 0.44, both negative; the larger
  // denominator picks |c2|.
  const float H[9] = {1.2f, 0.1f, 10, 0.1f, 1, 5, 0, 0, 1};
  float f0 = 0, f1 = 0;
  bool ok0 = false, ok1 = false;
  focalsFromHomography(H, f0, f1, ok0, ok1);
  EXPECT_TRUE(ok0);
  EXPECT_TRUE(ok1);
  EXPECT_NEAR(f0, std::sqrt(75.0f / 0.44f), 1e-3f);
  EXPECT_GT(f0, 0.0f);
}

TEST(CalcRotation, IdentityHomographyKeepsTheRotation) {
  CameraParams_ from, to;
  from.focal = to.focal = 1200;
  const float r[9] = {0.8f, 0, 0.6f, 0, 1, 0, -0.6f, 0, 0.8f};
  for (int i = 0; i < 9; ++i) from.R.data[i] = r[i];
  float H[9];
  for (int i = 0; i < 9; ++i) H[i] = kIdentity[i];
  to.ppx = 5;  // K_to differs from K_from only by what H carries: keep it equal here
  from.ppx = 5;
  CalcRotation(from, H, to);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(to.R.data[i], r[i], 1e-6f);
  EXPECT_EQ(to.focal, 1200.0f);
  EXPECT_EQ(to.ppx, 5.0f);
  EXPECT_EQ(H[0], 1.0f);  // the homography is read, not changed
}

TEST(CalcRotation, ChainsTheTrueRotationWhenTheIntrinsicsAreRight) {
  const double f = 1500, yaw = 0.4;
  CameraParams_ from, to;
  for (CameraParams_* c : {&from, &to}) {
    c->focal = static_cast<float>(f);
    c->ppx = 960;
    c->ppy = 540;
  }
  float H[9];
  yawHomography(f, yaw, 1920, 1080, H);
  CalcRotation(from, H, to);
  const float c = static_cast<float>(std::cos(yaw)), s = static_cast<float>(std::sin(yaw));
  const float want[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
  // H carries the arbitrary scale of element 8 = 1; so does the chained matrix.
  const float scale = to.R.data[4];
  EXPECT_GT(scale, 0.0f);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(to.R.data[i] / scale, want[i], 1e-4f) << i;
}

}  // namespace
