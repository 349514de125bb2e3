// Ray residual kernels: the NEON form against the reference over counts around the
// vector width (the tail must be the reference exactly, the groups of four within the
// refined estimate's error).
#include "geometry/residual_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct ResidualCase {
  const char* name;
  int count;
};
const ResidualCase kCases[] = {{"c0", 0}, {"c1", 1}, {"c3", 3},   {"c4", 4},   {"c5", 5},
                               {"c7", 7}, {"c8", 8}, {"c17", 17}, {"c160", 160}};

class RayResiduals : public ::testing::TestWithParam<ResidualCase> {};

TEST_P(RayResiduals, VectorMatchesReference) {
  const int count = GetParam().count;
  std::mt19937 rng(4321);
  std::uniform_int_distribution<int> px(0, 1919), py(0, 1079), d(-3, 3);
  std::vector<int32_t> left(2 * count + 1), right(2 * count + 1);  // +1: nothing read past
  for (int k = 0; k < count; ++k) {
    left[2 * k] = px(rng);
    left[2 * k + 1] = py(rng);
    right[2 * k] = left[2 * k] - 700 + d(rng);
    right[2 * k + 1] = left[2 * k + 1] + d(rng);
  }
  const float f = 1500, cx = 960, cy = 540, c = std::cos(0.45f), s = std::sin(0.45f);
  // A = K^-1 (camera 0 at the identity), B = R_y(0.45) K^-1.
  const float A[9] = {1 / f, 0, -cx / f, 0, 1 / f, -cy / f, 0, 0, 1};
  const float B[9] = {c / f, 0, -c * cx / f + s, 0, 1 / f, -cy / f, -s / f, 0, s * cx / f + c};
  std::vector<float> ref(2 * count + 2, -7.0f), vec(2 * count + 2, 9.0f);
  rayResidualsCR(left.data(), right.data(), A, B, count, f, ref.data());
  rayResidualsV(left.data(), right.data(), A, B, count, f, vec.data());
  const int n4 = count & ~3;
  for (int e = 0; e < 2 * count; ++e) {
    if (e < 2 * n4) {
      // Each normalised ray is low by up to ~2e-5 relative; the residual is f times a
      // difference of unit components, so the bound is f * 2 * 2e-5.
      EXPECT_NEAR(vec[e], ref[e], 2 * 2e-5f * f) << "seed 4321 entry " << e;
    } else {
      EXPECT_EQ(vec[e], ref[e]) << "tail entry " << e;
    }
  }
  EXPECT_EQ(vec[2 * count], 9.0f);  // nothing written past the pairs
  EXPECT_EQ(ref[2 * count], -7.0f);
}

INSTANTIATE_TEST_SUITE_P(Table, RayResiduals, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
