// Colour correction of a decoded frame: the tables of known exponents (a non-finite one
// gives the identity), each channel remapped through its table, refused input.
#include "compose/color_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/test_env.h"

namespace {

// Fills the whole buffer with y, then overwrites the part after w * h with v, u pairs. Width and
// height must be even so that the last pair fits.
std::vector<unsigned char> flatNv21(int w, int h, unsigned char y, unsigned char v,
                                    unsigned char u) {
  std::vector<unsigned char> img(size_t(w) * h * 3 / 2, y);
  for (size_t k = size_t(w) * h; k < img.size(); k += 2) {
    img[k] = v;
    img[k + 1] = u;
  }
  return img;
}

TEST(ColorCorrection, TablesForKnownExponents) {
  float gains[100][3] = {};
  // The index picks the row of gains, and its columns are the exponents for y, v and u in that
  // order.
  gains[4][0] = 1.0f;
  gains[4][1] = 2.0f;
  gains[4][2] = std::numeric_limits<float>::quiet_NaN();
  unsigned char ty[256], tv[256], tu[256];
  dornCreateGammaTableCR(4, ty, tv, tu, gains);
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(ty[v], v);
    EXPECT_EQ(tu[v], v);
  }
  // The exponent applies to the raw 0 to 255 value: 15 squared is 225, while 16 squared is 256 and
  // is clamped to 255.
  EXPECT_EQ(tv[15], 225);
  EXPECT_EQ(tv[16], 255);
  EXPECT_EQ(tv[255], 255);
}

TEST(ColorCorrection, RemapsEachChannelThroughItsTableAndRefusesBadInput) {
  float gains[100][3] = {};
  gains[1][0] = 1.0f;
  gains[1][1] = 1.1f;
  gains[1][2] = 0.9f;
  const int w = 6, h = 4;
  auto img = flatNv21(w, h, 50, 60, 70);
  auto before = img;
  ASSERT_EQ(dornImageColorCorrectionV(1, img.data(), w, h, gains), 0);
  for (int k = 0; k < w * h; ++k) EXPECT_EQ(img[k], 50);
  for (int k = w * h; k < w * h * 3 / 2; k += 2) {
    // Widening 1.1f keeps the float's own rounding, so the exponent matches the stored gain.
    // Rounded to nearest, 60 becomes 90 and 70 becomes 46.
    EXPECT_EQ(img[k], int(std::pow(60.0, double(1.1f)) + 0.5));
    EXPECT_EQ(img[k + 1], int(std::pow(70.0, double(0.9f)) + 0.5));
  }
  ovratest::LogCapture log;
  // Each call has just one bad argument, so each refusal is tested by itself.
  EXPECT_EQ(dornImageColorCorrectionV(1, nullptr, w, h, gains), -1);
  EXPECT_EQ(dornImageColorCorrectionV(-1, before.data(), w, h, gains), -1);
  EXPECT_EQ(dornImageColorCorrectionV(1, before.data(), 0, h, gains), -1);
  EXPECT_TRUE(log.contains("dornImageColorCorrectionV - invalid arguments"));
}

}  // namespace
