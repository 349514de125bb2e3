// Matrix norms: absolute and relative sums, refused types and empty matrices.
#include "geometry/norm.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_env.h"

using Mat = ovraMat_<float>;

namespace {

// The difference a - b is (0, -2, 0), so the two-matrix forms give 2 for L1 and 4 for the squared
// L2. With a null second matrix the norm is that of a itself: 1 + 2 + 2 and 1 + 4 + 4.
TEST(Norm, AbsoluteSquaredAndRelative) {
  Mat a(1, 3), b(1, 3);
  const float av[3] = {1, -2, 2}, bv[3] = {1, 0, 2};
  for (int i = 0; i < 3; ++i) {
    a.data[i] = av[i];
    b.data[i] = bv[i];
  }
  EXPECT_EQ(ovraNorm(&a, nullptr, OVRA_NORM_L1), 5.0f);
  EXPECT_EQ(ovraNorm(&a, nullptr, OVRA_NORM_L2SQR), 9.0f);
  EXPECT_EQ(ovraNorm(&a, &b, OVRA_NORM_L1), 2.0f);
  EXPECT_EQ(ovraNorm(&a, &b, OVRA_NORM_L2SQR), 4.0f);
  // Relative forms divide by the norm of the second matrix: 4 / (1 + 0 + 4) and 2 / (1 + 0 + 2).
  EXPECT_FLOAT_EQ(ovraNorm(&a, &b, OVRA_NORM_RELATIVE_L2SQR), 0.8f);
  EXPECT_FLOAT_EQ(ovraNorm(&a, &b, OVRA_NORM_RELATIVE_L1), 2.0f / 3.0f);
  // A zero reference is divided by as it is: 9 / 0 gives infinity, 0 / 0 gives NaN.
  Mat z(1, 3);
  EXPECT_TRUE(std::isinf(ovraNorm(&a, &z, OVRA_NORM_RELATIVE_L2SQR)));
  EXPECT_TRUE(std::isnan(ovraNorm(&z, &z, OVRA_NORM_RELATIVE_L2SQR)));
}

TEST(Norm, RefusedTypesLogAndEmptyIsSilent) {
  Mat a(1, 3), empty;
  ovratest::LogCapture log;
  // A relative norm has no denominator without a second matrix, so it is refused like an unknown
  // type: one log line and 0.
  EXPECT_EQ(ovraNorm(&a, nullptr, OVRA_NORM_RELATIVE_L1), 0.0f);
  EXPECT_EQ(ovraNorm(&a, nullptr, OVRA_NORM_RELATIVE_L2SQR), 0.0f);
  EXPECT_EQ(ovraNorm(&a, &a, static_cast<ovraNormType>(4)), 0.0f);
  EXPECT_EQ(ovraNorm(&a, &a, static_cast<ovraNormType>(-1)), 0.0f);
  ASSERT_EQ(log.lines().size(), 4u);
  EXPECT_EQ(log.lines()[0], "ovraNorm wrong ovraNormType 2\n");
  EXPECT_EQ(log.lines()[3], "ovraNorm wrong ovraNormType -1\n");
  log.clear();
  // The empty check comes before the type check, so even type 7 returns 0 without logging.
  EXPECT_EQ(ovraNorm(&empty, nullptr, OVRA_NORM_RELATIVE_L1), 0.0f);
  EXPECT_EQ(ovraNorm(&empty, &empty, static_cast<ovraNormType>(7)), 0.0f);
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
