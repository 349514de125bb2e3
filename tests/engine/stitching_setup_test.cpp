// Panorama extent from the frame boxes.
#include "engine/stitching_setup.h"

#include <gtest/gtest.h>

#include <cmath>

// Both bounds of the common box count: columns 4 to 90 give 87, and rows -12 to 80 are 93, cut to
// 80, the multiple of 16 below.
TEST(StitchingSetup, ExtentFromFrameZeroAndTheCommonBox) {
  struct Case {
    float box0[4], common[4];
    int originX, originY, panoW, panoH;
  };
  const Case cases[] = {
      {{-12.5f, 80.2f, 3.2f, 90.9f}, {-12.0f, 80.0f, 4.0f, 90.0f}, 4, -12, 87, 80},
      {{0, 0, 0, 0}, {10.5f, 49.5f, -10.5f, 89.5f}, 0, 0, 100, 32},
      {{-0.5f, 10, -7.9f, 10}, {0, 15, 0, 15}, -7, 0, 16, 16},
  };
  for (const Case& c : cases) {
    int ox = 99, oy = 99, w = 99, h = 99;
    dornPanoramaExtent(c.box0, c.common, ox, oy, w, h);
    EXPECT_EQ(ox, c.originX);
    EXPECT_EQ(oy, c.originY);
    EXPECT_EQ(w, c.panoW);
    EXPECT_EQ(h, c.panoH);
  }
}

// The sizes here are held only to a positive width and a height that is a multiple of 16, so no
// exact value is pinned.
TEST(StitchingSetup, ExtentOfUnusableBoxesStaysDefined) {
  const float nanBox[4] = {NAN, NAN, NAN, NAN};
  const float huge[4] = {-1e30f, 1e30f, -1e30f, 1e30f};
  int ox, oy, w, h;
  dornPanoramaExtent(nanBox, huge, ox, oy, w, h);
  EXPECT_EQ(ox, 0);
  EXPECT_EQ(oy, 0);
  EXPECT_GT(w, 0);
  EXPECT_EQ(h & 15, 0);
}
