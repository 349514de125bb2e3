// Registration object: parameter clamping, level counts and sizes, the normalising
// matrices, the pyramid builder against a plain decimation, the zero frame around every
// level and the buffer lifecycle.
#include "registration/dornImageRegisterCR.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/pano_stitch_data.h"
#include "platform/jovkit/jovkit.h"
#include "tests/support/registration_fixture.h"
#include "tests/support/test_env.h"

namespace {

// One row of the clamp table: the focal length and pixel size handed to the constructor, and the
// values its getters must return afterwards.
struct ClampCase {
  const char* name;
  float focal, pixel;
  float wantFocal, wantPixel;
};
// NaN compares false with every number, so a pair of plain range comparisons can let it through;
// each parameter therefore has its own NaN row.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Each row pushes one parameter out of range and keeps the other valid. Focal lengths end up in 1
// to 5 and pixel sizes in 1 to 2. A focal of 0.5 rises to the limit 1.0, but 0.05 and NaN give
// 1.708137 instead, so a tiny focal is replaced and not clamped.
const ClampCase kClampCases[] = {
    {"focal_tiny", 0.05f, 1.5f, 1.708137f, 1.5f}, {"focal_half", 0.5f, 1.5f, 1.0f, 1.5f},
    {"focal_big", 7.0f, 1.5f, 5.0f, 1.5f},        {"focal_nan", kNaN, 1.5f, 1.708137f, 1.5f},
    {"pixel_zero", 4.0f, 0.0f, 4.0f, 1.0f},       {"pixel_big", 4.0f, 3.0f, 4.0f, 2.0f},
    {"pixel_nan", 4.0f, kNaN, 4.0f, 1.0f},        {"pixel_low", 4.0f, 0.5f, 4.0f, 1.0f},
};
class RegisterClamp : public ::testing::TestWithParam<ClampCase> {};
TEST_P(RegisterClamp, FocalAndPixelSizeAreClamped) {
  const ClampCase& c = GetParam();
  _PanoStitchData pd;
  // The constructor takes the height before the width, while the rig helper used further down
  // takes the width first.
  dornImageRegisterTarn reg(&pd, 540, 960, 1, c.focal, c.pixel, 1);
  EXPECT_FLOAT_EQ(reg.zelGetFocalLengthCR(), c.wantFocal);
  EXPECT_FLOAT_EQ(reg.zelGetCamSensPixelSz(), c.wantPixel);
}
INSTANTIATE_TEST_SUITE_P(Table, RegisterClamp, ::testing::ValuesIn(kClampCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Expected level count for an image size, with the size of the last, smallest level. Both coarse
// values are 0 when no level exists.
struct LevelCase {
  const char* name;
  int width, height, levels, coarseW, coarseH;
};
// Sizes halve with integer division: 3000 goes 1500, 750, 375, 187, 93, 46, which makes seven
// levels. The rows fit a rule that both sides of a level must exceed 40: 81 keeps one level
// because its half is 40, 41 still has one, and 40x500 has none.
const LevelCase kLevelCases[] = {
    {"w4000x3000", 4000, 3000, 7, 62, 46}, {"w1920x1080", 1920, 1080, 5, 120, 67},
    {"w100x90", 100, 90, 2, 50, 45},       {"w81x81", 81, 81, 1, 81, 81},
    {"w41x41", 41, 41, 1, 41, 41},         {"w40x500", 40, 500, 0, 0, 0},
};
class RegisterLevels : public ::testing::TestWithParam<LevelCase> {};
TEST_P(RegisterLevels, AllocationMakesTheLevelsOfTheSize) {
  const LevelCase& c = GetParam();
  auto rig = ovratest::makeRegistrationRig(c.width, c.height);
  dornImageRegister& r = *rig.reg;
  ASSERT_EQ(r.levelCount, c.levels);
  // Slots past the level count must be null as well, and both pyramids must fill the same slots.
  for (int l = 0; l < kRegLevelSlots; ++l) {
    EXPECT_EQ(r.pyramidA[l] != nullptr, l < c.levels) << l;
    EXPECT_EQ(r.pyramidB[l] != nullptr, l < c.levels) << l;
  }
  // With no levels the last index would be -1, so the size checks have to stop here.
  if (c.levels == 0) return;
  const int last = c.levels - 1;
  EXPECT_EQ(r.levelWidth[last], c.coarseW);
  EXPECT_EQ(r.levelHeight[last], c.coarseH);
  // The stride is the image width plus 16 pixels of frame on either side, for example 62 + 32 =
  // 94.
  EXPECT_EQ(r.levelStride[last], c.coarseW + 32);
  EXPECT_EQ(r.levelRows[last], c.coarseH + 32);
  // Offset from the start of the buffer to image pixel (0, 0): 16 whole rows down and 16 columns
  // in. For a 62-pixel-wide level that is 16 * 94 + 16 = 1520.
  EXPECT_EQ(r.levelBorderOffset[last], 16 * (c.coarseW + 32) + 16);
}
INSTANTIATE_TEST_SUITE_P(Table, RegisterLevels, ::testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegisterObject, LevelMatricesShareOneNormalisedFrame) {
  _PanoStitchData pd;
  dornImageRegisterTarn reg(&pd, 1080, 1920, 1, 4.0f, 1.5f, 1);
  // The scale is pixel size times focal times width, here 11520, and it divides rows and columns
  // alike. Row 100 then maps to -880 / 11520, about -0.076.
  const float s = 1.5f * 4.0f * 1920.0f;
  // level-0 pixel (row, column) -> ((2 row - height)/s, (2 column - width)/s)
  const float* T0 = reg.levelNormMatrix[0];
  EXPECT_FLOAT_EQ(T0[0] * 100 + T0[6], (200.0f - 1080.0f) / s);
  EXPECT_FLOAT_EQ(T0[4] * 300 + T0[7], (600.0f - 1920.0f) / s);
  // Every slot is checked, including those past the five levels that a 1920x1080 image uses.
  for (int l = 1; l < kRegLevelSlots; ++l) {
    const float* T = reg.levelNormMatrix[l];
    const float* D = reg.levelDenormMatrix[l];
    // Pixel r of level l stands for level-0 pixel r * 2^l with no half-pixel shift, so row 7 of
    // level 3 must normalise like row 56 of level 0.
    const float k = static_cast<float>(1 << l);
    EXPECT_NEAR(T[0] * 7 + T[6], T0[0] * 7 * k + T0[6], 1e-5f) << l;
    EXPECT_NEAR(T[4] * 9 + T[7], T0[4] * 9 * k + T0[7], 1e-5f) << l;
    // the inverse brings the normalised point back to the level pixel
    const float n = T[0] * 7 + T[6];
    EXPECT_NEAR(D[0] * n + D[6], 7.0f, 1e-3f) << l;
  }
  // Indices 0, 4 and 8 are the diagonal, so each pair slot must start as the identity.
  for (int i = 0; i < kRegPairSlots; ++i)
    for (int k = 0; k < 9; ++k) ASSERT_EQ(reg.frameNormHomography[i][k], k % 4 == 0 ? 1.0f : 0.0f);
}

// Plain decimation: (1 2 1) x (1 2 1) around (2y, 2x), edges at -1 repeated, + 15 >> 4.
std::vector<uint8_t> decimate(const std::vector<uint8_t>& src, int w, int h) {
  // Integer halving drops the last row or column of an odd size: 333 becomes 166.
  const int ow = w / 2, oh = h / 2;
  std::vector<uint8_t> out(static_cast<size_t>(ow) * oh);
  // Only the low side needs clamping. The largest index read is 2 * (ow - 1) + 1, which is at most
  // w - 1.
  auto at = [&](int y, int x) {
    return src[static_cast<size_t>(std::max(y, 0)) * w + std::max(x, 0)];
  };
  const int k[3] = {1, 2, 1};
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      int s = 0;
      for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) s += k[i + 1] * k[j + 1] * at(2 * y + i, 2 * x + j);
      // The nine weights add up to 16, and adding 15 rounds up, so a sum of 1 gives 1. A flat 255
      // gives (4080 + 15) >> 4 = 255, which still fits a byte.
      out[static_cast<size_t>(y) * ow + x] = static_cast<uint8_t>((s + 15) >> 4);
    }
  return out;
}

// Copies a level into a tightly packed image so it can be compared as a whole vector. The slot
// pointer already addresses image pixel (0, 0), so only the stride has to be honoured.
std::vector<uint8_t> levelImage(const dornImageRegister& r, uint8_t* const* slot, int l) {
  std::vector<uint8_t> img(static_cast<size_t>(r.levelWidth[l]) * r.levelHeight[l]);
  for (int y = 0; y < r.levelHeight[l]; ++y)
    for (int x = 0; x < r.levelWidth[l]; ++x)
      img[static_cast<size_t>(y) * r.levelWidth[l] + x] = slot[l][y * r.levelStride[l] + x];
  return img;
}

struct PyramidCase {
  const char* name;
  int width, height;
  bool reference;
};
const PyramidCase kPyramidCases[] = {
    {"w333x201", 333, 201, false}, {"w640x360_ref", 640, 360, true}, {"w97x83", 97, 83, false}};
class RegisterPyramid : public ::testing::TestWithParam<PyramidCase> {};
TEST_P(RegisterPyramid, LevelsMatchAPlainDecimationAndTheFrameStaysZero) {
  const PyramidCase& c = GetParam();
  auto rig = ovratest::makeRegistrationRig(c.width, c.height, c.reference);
  dornImageRegister& r = *rig.reg;
  // The fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 rng(99);
  std::vector<uint8_t> luma(static_cast<size_t>(c.width) * c.height);
  for (auto& v : luma) v = static_cast<uint8_t>(rng());
  ASSERT_EQ(r._dornBuildPyramidOfIntensity(c.height, c.width, 1, luma.data(), r.levelCount,
                                           r.pyramidA, r.levelStride, r.levelRows, r.levelChannels,
                                           r.levelWidth, r.levelHeight),
            0);
  // Level 0 must equal the Gaussian-filtered luma, not the raw input. The expectation calls the
  // same library filter, so only the levels above it are checked by independent code.
  std::vector<uint8_t> want(luma.size());
  ASSERT_EQ(
      jovFilterGaussian3x3u8_v2(luma.data(), c.width, c.height, c.width, want.data(), c.width, 1),
      0);
  for (int l = 0; l < r.levelCount; ++l) {
    // The expected image is carried from level to level, so this loop has to run upwards from
    // level 0.
    if (l > 0) want = decimate(want, r.levelWidth[l - 1], r.levelHeight[l - 1]);
    ASSERT_EQ(levelImage(r, r.pyramidA, l), want) << "level " << l << ", seed 99";
    // the 16-pixel frame around the level image stays zero
    const uint8_t* buf = r.pyramidA[l] - r.levelBorderOffset[l];
    for (int y = 0; y < r.levelRows[l]; ++y)
      for (int x = 0; x < r.levelStride[l]; ++x) {
        const bool inside =
            y >= 16 && y < 16 + r.levelHeight[l] && x >= 16 && x < 16 + r.levelWidth[l];
        if (!inside) {
          ASSERT_EQ(buf[y * r.levelStride[l] + x], 0) << l << " " << x << "," << y;
        }
      }
  }
}
INSTANTIATE_TEST_SUITE_P(Table, RegisterPyramid, ::testing::ValuesIn(kPyramidCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegisterPyramid, EdgeRepeatsAndConstantImagesKeepTheirValue) {
  auto rig = ovratest::makeRegistrationRig(200, 120);
  dornImageRegister& r = *rig.reg;
  std::vector<uint8_t> flat(200 * 120, 1);
  // 255 exposes a missing edge repeat: a corner with only the weights inside the image would give
  // (9 * 255 + 15) >> 4 = 144. The value 1 exposes a sum that is rounded down to 0 anywhere.
  for (uint8_t value : {uint8_t{1}, uint8_t{255}}) {
    std::fill(flat.begin(), flat.end(), value);
    ASSERT_EQ(r._dornBuildPyramidOfIntensity(120, 200, 1, flat.data(), r.levelCount, r.pyramidB,
                                             r.levelStride, r.levelRows, r.levelChannels,
                                             r.levelWidth, r.levelHeight),
              0);
    for (int l = 0; l < r.levelCount; ++l)
      for (int y = 0; y < r.levelHeight[l]; ++y)
        for (int x = 0; x < r.levelWidth[l]; ++x)
          ASSERT_EQ(r.pyramidB[l][y * r.levelStride[l] + x], value) << l;
  }
  std::vector<uint8_t> dot(200 * 120, 0);
  dot[0] = 255;
  std::vector<uint8_t> level0(dot.size());
  jovFilterGaussian3x3u8_v2(dot.data(), 200, 120, 200, level0.data(), 200, 1);
  ASSERT_EQ(
      r._dornBuildPyramidOfIntensity(120, 200, 1, dot.data(), 2, r.pyramidB, r.levelStride,
                                     r.levelRows, r.levelChannels, r.levelWidth, r.levelHeight),
      0);
  // the bright corner weighs 3 x 3 / 16 in level 1 through the repeated edge row and column
  const int p = level0[0];  // the Gaussian's own edge handling decides level 0
  // Row -1 repeats row 0, so row 0 weighs 1 + 2 = 3 and row 1 weighs 1, and the columns do the
  // same. The products 9, 3, 3 and 1 add up to 16. Index 200 is the pixel below the corner, since
  // level0 is packed 200 wide.
  EXPECT_EQ(r.pyramidB[1][0], (9 * p + 3 * level0[1] + 3 * level0[200] + level0[201] + 15) >> 4);
}

TEST(RegisterObject, ResetClearsBuffersAndReleaseIsIdempotent) {
  auto rig = ovratest::makeRegistrationRig(160, 120);
  dornImageRegister& r = *rig.reg;
  std::vector<uint8_t> img(160 * 120, 77);
  r._dornBuildPyramidOfIntensity(120, 160, 1, img.data(), r.levelCount, r.pyramidA, r.levelStride,
                                 r.levelRows, r.levelChannels, r.levelWidth, r.levelHeight);
  // An off-diagonal entry is 0 in the identity, so a leftover 3 shows that the reset skipped this
  // matrix.
  r.frameNormHomography[5][2] = 3.0f;
  r.dornRegistrationResetCR();
  EXPECT_EQ(r.pyramidA[0][10 * r.levelStride[0] + 10], 0);
  EXPECT_EQ(r.frameNormHomography[5][2], 0.0f);
  // Taken before the first release: the two releases together must leave this counter unchanged.
  const int64_t before = jovMemLiveBlocks();
  EXPECT_EQ(r.dornRegistPyramidReleaseCR(), 0);
  EXPECT_EQ(r.dornRegistPyramidReleaseCR(), 0);
  EXPECT_EQ(r.pyramidA[0], nullptr);
  EXPECT_EQ(jovMemLiveBlocks(), before);
  // without levels the builder refuses, and a first frame is not registered
  ovratest::LogCapture log;
  // 40x500 is the size without levels from the table above, which makes the pyramid build fail.
  auto tiny = ovratest::makeRegistrationRig(40, 500);
  std::vector<uint8_t> luma(40 * 500, 9);
  EXPECT_EQ(tiny.reg->zelRegistFirstImageCR(luma.data(), CAM_MOVE_LEFT_TO_RIGHT), -1);
  EXPECT_EQ(tiny.pano->registrationStatus[0], 0);
  EXPECT_TRUE(log.contains("Failed to build pyramids in registration for first image."));
}

TEST(RegisterObject, ReinitTurnsTheSizeAndAllocationFollowsIt) {
  auto rig = ovratest::makeRegistrationRig(320, 180);
  dornImageRegister& r = *rig.reg;
  // The arguments are height, then width, so passing 320, 180 to a rig made 320 wide turns the
  // image to portrait.
  r.dornRegistrationReinitCR(320, 180, 1);
  // Reinit changes the size, so the old buffers go first, new ones are allocated for the new level
  // sizes, and the reset comes last, when there are buffers to clear.
  r.dornRegistPyramidReleaseCR();
  r.dornRegistPyramidAllocationCR();
  r.dornRegistrationResetCR();
  EXPECT_EQ(r.imageWidth, 180);
  EXPECT_EQ(r.imageHeight, 320);
  EXPECT_EQ(r.levelWidth[0], 180);
  EXPECT_EQ(r.levelHeight[1], 160);
  // a second allocation without a release keeps no stale buffer behind (ASan: no leak)
  r.dornRegistPyramidAllocationCR();
  EXPECT_NE(r.pyramidA[0], nullptr);
}

}  // namespace
