// Warping set-up: the normalising matrix, the warped frame size and the panorama offsets
// across the 360-degree seam.
#include "compose/warp_setup.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pano_stitch_data.h"

namespace {

TEST(DornInitializeWarpingCR, LeavesTheInverseOfTheNormalisingMatrix) {
  auto pd = std::make_unique<_PanoStitchData>();
  float M[9];
  const int a = 4000, b = 3000;
  const float focal = 3.5f, pixelScale = 0.25f;
  EXPECT_EQ(dornInitializeWarpingCR(pd.get(), a, b, focal, M, pixelScale), 0);
  const float s = pixelScale * focal * 4000.0f;
  // With these inputs s = 0.25 * 3.5 * 4000 = 3500, so the diagonal holds 1750, and the centre
  // (2000, 1500) sits in elements 6 and 7.
  const float expected[9] = {s / 2, 0, 0, 0, s / 2, 0, a / 2.0f, b / 2.0f, 1};
  // The tolerance grows with the entry: 0.001 where 0 is expected, about 1.75 at 1750.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(M[i], expected[i], 1e-3f * (1 + std::fabs(expected[i]))) << i;
}

// The expected sizes fit last - first + 1 cut to a multiple of 16: 15 - 0 + 1 = 16 stays, 14.9 + 1
// = 15.9 gives 0, 1074.2 + 5.5 + 1 = 1080.7 gives 1072.
struct SizeCase {
  const char* name;
  float box0[4];  // top, bottom, left, right
  int warpW, warpH;
};

TEST(DornGetWarpedImageSizeCR, TakesFrameZerosBoxRoundedDownTo16) {
  const SizeCase cases[] = {
      {"right_1189_7", {-5.5f, 1074.2f, -10.5f, 1189.7f}, 1200, 1072},
      {"right_1190_9", {0.0f, 1087.0f, -10.5f, 1190.9f}, 1200, 1088},
      {"exact_16", {0.0f, 15.0f, 0.0f, 15.0f}, 16, 16},
      {"below_16", {0.0f, 14.9f, 0.0f, 14.9f}, 0, 0},
  };
  auto pd = std::make_unique<_PanoStitchData>();
  for (const SizeCase& c : cases) {
    float boxes[1][4] = {{c.box0[0], c.box0[1], c.box0[2], c.box0[3]}};
    // Starting at -1 shows that the 0 expected for below_16 is written by the call.
    int w = -1, h = -1, unused = 0;
    // The frame count is 0 and there is no offsets array, yet the size must still come from box 0.
    EXPECT_EQ(dornGetWarpedImageSizeCR(pd.get(), 0, 0, w, h, 0, nullptr, 0, 0, boxes, unused), 0);
    EXPECT_EQ(w, c.warpW) << c.name;
    EXPECT_EQ(h, c.warpH) << c.name;
  }
}

struct OffsetCase {
  const char* name;
  float scale;
  int originX;
  std::vector<float> lefts;
  std::vector<int> offsets;
};

class WarpOffsets : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(WarpOffsets, PlacesFramesAcrossTheSeam) {
  const OffsetCase& c = GetParam();
  auto pd = std::make_unique<_PanoStitchData>();
  pd->warpScale = c.scale;
  std::vector<std::array<float, 4>> boxes;
  for (float left : c.lefts) boxes.push_back({0.0f, 99.0f, left, left + 999.0f});
  // One element more than there are frames; it is dropped before the comparison.
  std::vector<int> offsets(c.lefts.size() + 1, -7);
  int w = 0, h = 0, unused = 0;
  dornGetWarpedImageSizeCR(pd.get(), 0, 0, w, h, static_cast<int>(c.lefts.size()), offsets.data(),
                           c.originX, 0, reinterpret_cast<float(*)[4]>(boxes[0].data()), unused);
  offsets.pop_back();
  EXPECT_EQ(offsets, c.offsets);
}

// At scale 1000 a full turn is 2 * pi * 1000, cut to 6283. In below_predecessor the third frame
// lies at 200 + 500 = 700, left of the second at 800, so it moves on to 6983. In first_wrapped the
// left edge is cut before the origin is subtracted: 3 - 4 = -1, and 499 - (-1) = 500.
INSTANTIATE_TEST_SUITE_P(
    Table, WarpOffsets,
    ::testing::Values(
        OffsetCase{"in_order", 1000.0f, -500, {-500.0f, 300.0f, 900.5f}, {0, 800, 1400}},
        // -5500 is negative: one full turn (6283) is added and not tested again.
        OffsetCase{"negative_third", 1000.0f, -500, {-500.0f, 300.0f, -6000.0f}, {0, 800, 783}},
        OffsetCase{"below_predecessor", 1000.0f, -500, {-500.0f, 300.0f, 200.0f}, {0, 800, 6983}},
        // Frame 0 itself wraps (-1 -> 6282); the others keep their distance to it.
        OffsetCase{"first_wrapped", 1000.0f, 4, {3.5f, 503.2f}, {0, 500}},
        OffsetCase{"truncates_toward_zero", 1000.0f, 0, {-0.9f, 10.9f}, {0, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DornGetWarpedImageSizeCR, StaysDefinedOnNonFiniteBoxes) {
  auto pd = std::make_unique<_PanoStitchData>();
  pd->warpScale = 1000.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Converting NaN, an infinity or 1e30 straight to int is undefined in C++; here both left edges
  // and the size of box 0 are such values.
  float boxes[2][4] = {{nan, inf, -inf, 1e30f}, {0.0f, 1.0f, nan, 2.0f}};
  int offsets[2] = {0, 0};
  int w = 0, h = 0, unused = 0;
  EXPECT_EQ(dornGetWarpedImageSizeCR(pd.get(), 0, 0, w, h, 2, offsets, 0, 0, boxes, unused), 0);
  EXPECT_EQ(offsets[0], 0);
}

}  // namespace
