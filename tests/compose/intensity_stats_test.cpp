// Rectangle statistics of an 8-bit plane: exact mean and sample variance of known
// rectangles, a single pixel and an empty rectangle.
#include "compose/intensity_stats.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(IntensityStats, KnownRectangles) {
  const unsigned char two[] = {0, 2};
  float m = -1, v = -1;
  jovImageIntensityStatsV(two, 2, 0, 0, 2, 1, &m, &v);
  EXPECT_EQ(m, 1.0f);
  EXPECT_EQ(v, 2.0f);
  // 3 x 2 window at (1, 1) of a 5-wide plane, values 10 .. 15 inside, 200 around.
  std::vector<unsigned char> plane(5 * 4, 200);
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 3; ++x) plane[(1 + r) * 5 + 1 + x] = static_cast<unsigned char>(10 + 3 * r + x);
  jovImageIntensityStatsV(plane.data(), 5, 1, 1, 3, 2, &m, &v);
  EXPECT_FLOAT_EQ(m, 12.5f);
  EXPECT_FLOAT_EQ(v, 3.5f);
  jovImageIntensityStatsV(plane.data(), 5, 1, 1, 1, 1, &m, &v);
  EXPECT_EQ(m, 10.0f);
  EXPECT_EQ(v, 0.0f);
  jovImageIntensityStatsV(plane.data(), 5, 1, 1, 0, 2, &m, &v);
  EXPECT_EQ(m, 0.0f);
  EXPECT_EQ(v, 0.0f);
}

}  // namespace
