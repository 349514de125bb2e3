// Overlap statistics and the exponent solve: exact values on flat frames, the normal
// equations on random chains, and a real photo whose right frame was darkened by a known
// exponent and is brought back by the correction the exponents drive.
#include "compose/color_matching.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "compose/color_correction.h"
#include "support/nv21_photo.h"
#include "support/test_env.h"

namespace {

// One Stats is about 240 kB, so the tests keep it on the heap. make_unique zeroes it, so an entry
// no call has written reads as 0. Frame j's overlap with its right neighbour sits in left[j][j +
// 1], the neighbour's view of it in right[j + 1][j].
struct Stats {
  float left[100][100][3];
  float right[100][100][3];
  float gains[100][3];
};

// Fills all w * h * 3 / 2 bytes with luma, then overwrites the part behind w * h with interleaved
// pairs, V before U. w * h must be even, or the last pair would write past the end.
std::vector<unsigned char> flatNv21(int w, int h, unsigned char y, unsigned char v,
                                    unsigned char u) {
  std::vector<unsigned char> img(size_t(w) * h * 3 / 2, y);
  for (size_t k = size_t(w) * h; k < img.size(); k += 2) {
    img[k] = v;
    img[k + 1] = u;
  }
  return img;
}

// Builds the whole table on each call; v must lie in 0 .. 255.
int gammaAt(int v) {
  int lut[256];
  dornColorCorrectionInitCR(lut);
  return lut[v];
}

}  // namespace

TEST(ColorMatching, GammaTableKnownValues) {
  int lut[256];
  dornColorCorrectionInitCR(lut);
  EXPECT_EQ(lut[0], 0);
  // The pinned values equal v^2.2 rounded to nearest: 2^2.2 is about 4.59 and gives 5, 128^2.2
  // about 43237.6 and gives 43238. A truncating table would fail.
  EXPECT_EQ(lut[1], 1);
  EXPECT_EQ(lut[2], 5);
  EXPECT_EQ(lut[3], 11);
  EXPECT_EQ(lut[128], 43238);
  EXPECT_EQ(lut[255], 196965);
  for (int v = 1; v < 256; ++v) EXPECT_GT(lut[v], lut[v - 1]) << v;
}

TEST(ColorMatching, FlatOverlapGivesLogOfGammaMean) {
  auto st = std::make_unique<Stats>();
  int lut[256];
  dornColorCorrectionInitCR(lut);
  // Six different levels, so that a mixed-up plane or frame shows. The shift is 30 - 10 = 20,
  // which leaves 44 shared columns.
  auto a = flatNv21(64, 16, 128, 90, 200);
  auto b = flatNv21(64, 16, 100, 60, 30);
  ASSERT_EQ(dornLocalColorMatchingV(3, a.data(), 64, 16, b.data(), 64, 16, 10, 30, st->left,
                                    st->right, lut),
            0);
  // Index i = 3 names the right frame of the pair, so the results land in left[2][3] and
  // right[3][2]. Channels run Y, V, U.
  EXPECT_FLOAT_EQ(st->left[2][3][0], std::log(43238.0f));
  EXPECT_FLOAT_EQ(st->left[2][3][1], std::log(float(lut[90])));
  EXPECT_FLOAT_EQ(st->left[2][3][2], std::log(float(lut[200])));
  EXPECT_FLOAT_EQ(st->right[3][2][0], std::log(float(lut[100])));
  EXPECT_FLOAT_EQ(st->right[3][2][1], std::log(float(lut[60])));
  EXPECT_FLOAT_EQ(st->right[3][2][2], std::log(float(lut[30])));
}

TEST(ColorMatching, OverlapMeansOnlyItsColumns) {
  // Left frame: 7 outside the overlap, 200 inside; right frame the other way round. An odd
  // start column leaves out the pair it splits.
  auto st = std::make_unique<Stats>();
  int lut[256];
  dornColorCorrectionInitCR(lut);
  // A shift of 11 makes the overlap columns 11 .. 31 of the left frame and 0 .. 20 of the right
  // one.
  const int w = 32, h = 8, dx = 11;
  auto a = flatNv21(w, h, 7, 7, 7);
  auto b = flatNv21(w, h, 7, 7, 7);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      if (x >= dx) a[r * w + x] = 200;
      if (x < w - dx) b[r * w + x] = 200;
    }
  for (int q = 0; q < h / 2; ++q) {
    for (int j = 6; j < w / 2; ++j) a[w * h + q * w + 2 * j] = 150;  // pairs 6.. inside
    a[w * h + q * w + 10] = 7;  // pair 5 holds columns 10 and 11: only 11 is inside
  }
  ASSERT_EQ(dornLocalColorMatchingV(1, a.data(), w, h, b.data(), w, h, 0, dx, st->left,
                                    st->right, lut),
            0);
  EXPECT_FLOAT_EQ(st->left[0][1][0], std::log(float(lut[200])));
  // Counting split pair 5 would mix one lut[7] into ten lut[150] per row and pull the mean down.
  EXPECT_FLOAT_EQ(st->left[0][1][1], std::log(float(lut[150])));
  EXPECT_FLOAT_EQ(st->right[1][0][0], std::log(float(lut[200])));
}

TEST(ColorMatching, OneColumnOverlapHasNoChromaPair) {
  auto st = std::make_unique<Stats>();
  int lut[256];
  dornColorCorrectionInitCR(lut);
  auto a = flatNv21(16, 4, 128, 128, 128);
  // Shift 15 in a 16 pixel wide frame leaves column 15 alone, the second half of chroma pair 7.
  ASSERT_EQ(dornLocalColorMatchingV(1, a.data(), 16, 4, a.data(), 16, 4, 0, 15, st->left,
                                    st->right, lut),
            0);
  EXPECT_FLOAT_EQ(st->left[0][1][0], std::log(43238.0f));
  // With no chroma samples the entry is log(0), minus infinity, yet the call succeeds because luma
  // has a mean.
  EXPECT_TRUE(std::isinf(st->left[0][1][1]) && st->left[0][1][1] < 0);
}

TEST(ColorMatching, BadOverlapsAreRefusedAndLeaveEntries) {
  struct Case {
    const char* name;
    int i, xPrev, xCur;
  };
  // The frame is 16 wide, so shift 16 leaves no column. In the last case (INT_MIN + 4) - INT_MAX
  // is 5 - 2^32, which 32-bit arithmetic would turn into 5.
  const Case cases[] = {{"empty", 1, 0, 16}, {"beyondFrame", 1, 0, 40},
                        {"negativeShift", 1, 10, 2}, {"pairZero", 0, 0, 4},
                        {"pairBeyondStore", 100, 0, 4},
                        // Differences beyond the int range, one of which would wrap to a
                        // shift of 5 inside the frame.
                        {"farApart", 1, INT_MIN + 3, INT_MAX - 3},
                        {"wrapsToAShift", 1, INT_MAX, INT_MIN + 4}};
  auto st = std::make_unique<Stats>();
  int lut[256];
  dornColorCorrectionInitCR(lut);
  auto a = flatNv21(16, 4, 128, 128, 128);
  for (const Case& c : cases) {
    // Marker values are set again for each case, so a write by one refused call cannot affect the
    // check of the next.
    st->left[0][1][0] = 42.0f;
    st->right[1][0][0] = 43.0f;
    ovratest::LogCapture log;
    EXPECT_EQ(dornLocalColorMatchingV(c.i, a.data(), 16, 4, a.data(), 16, 4, c.xPrev, c.xCur,
                                      st->left, st->right, lut),
              -1)
        << c.name;
    EXPECT_TRUE(log.contains("Failed to calculate mean color.")) << c.name;
    EXPECT_EQ(st->left[0][1][0], 42.0f) << c.name;
    EXPECT_EQ(st->right[1][0][0], 43.0f) << c.name;
  }
}

TEST(GlobalColorMatching, OneFrameAndEqualStatisticsGiveUnitExponents) {
  auto st = std::make_unique<Stats>();
  dornGlobalColorMatchingCR(1, st->left, st->right, st->gains);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(st->gains[0][c], 1.0f);
  for (int c = 0; c < 3; ++c) st->left[0][1][c] = st->right[1][0][c] = 9.0f + c;
  dornGlobalColorMatchingCR(2, st->left, st->right, st->gains);
  for (int j = 0; j < 2; ++j)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(st->gains[j][c], 1.0f, 1e-5f) << j << "," << c;  // float rounding of a^2 ~ 100
}

TEST(GlobalColorMatching, TwoFramesMatchClosedForm) {
  auto st = std::make_unique<Stats>();
  const float a = std::log(float(gammaAt(128))), b = std::log(float(gammaAt(100)));
  for (int c = 0; c < 3; ++c) {
    st->left[0][1][c] = a;
    st->right[1][0][c] = b;
  }
  dornGlobalColorMatchingCR(2, st->left, st->right, st->gains);
  // The exponents minimise (a g0 - b g1)^2 + (g0 - 1)^2 + (g1 - 1)^2. That gives the rows (a^2 +
  // 1) g0 - a b g1 = 1 and (b^2 + 1) g1 - a b g0 = 1, whose determinant reduces to a^2 + b^2 + 1.
  const double det = double(a) * a + double(b) * b + 1.0;
  EXPECT_NEAR(st->gains[0][0], (double(b) * b + 1.0 + double(a) * b) / det, 1e-5);
  EXPECT_NEAR(st->gains[1][0], (double(a) * a + 1.0 + double(a) * b) / det, 1e-5);
  // The corrected overlaps nearly agree: 128^g0 against 100^g1.
  const double before = std::fabs(128.0 - 100.0);
  // The exponents come out near 0.973 and 1.025, taking 128 and 100 to about 112.5 and 112.4.
  // Exponents solved on gamma values also fit plain levels, since log(v^2.2) is just 2.2 log(v).
  const double after = std::fabs(std::pow(128.0, st->gains[0][0]) -
                                 std::pow(100.0, st->gains[1][0]));
  EXPECT_LT(after, before * 0.1);
}

TEST(GlobalColorMatching, ChainsSatisfyTheNormalEquations) {
  const int counts[] = {2, 3, 7, 40, 100};
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> dist(8.0f, 12.0f);
  auto st = std::make_unique<Stats>();
  for (int n : counts) {
    std::vector<double> a(n), b(n);
    for (int j = 0; j + 1 < n; ++j) {
      // All three channels get the same statistics, so their exponents must agree exactly.
      a[j] = st->left[j][j + 1][0] = st->left[j][j + 1][1] = st->left[j][j + 1][2] = dist(rng);
      b[j + 1] = st->right[j + 1][j][0] = st->right[j + 1][j][1] = st->right[j + 1][j][2] =
          dist(rng);
    }
    dornGlobalColorMatchingCR(n, st->left, st->right, st->gains);
    for (int j = 0; j < n; ++j) {
      // Each pair a frame belongs to adds one pull towards exponent 1: one for the two end frames,
      // two for those between.
      const double k = (j == 0 || j == n - 1) ? 1.0 : 2.0;
      double diag = k, row = 0.0;
      if (j + 1 < n) {
        diag += a[j] * a[j];
        row -= a[j] * b[j + 1] * st->gains[j + 1][0];
      }
      if (j > 0) {
        diag += b[j] * b[j];
        row -= a[j - 1] * b[j] * st->gains[j - 1][0];
      }
      row += diag * st->gains[j][0];
      // The tolerance grows with the diagonal, which reaches 2 + 2 * 144 = 290 for statistics near
      // 12, because rounding errors in the float exponents are multiplied by it.
      EXPECT_NEAR(row, k, 2e-3 * diag) << "seed 77 n " << n << " row " << j;
      EXPECT_EQ(st->gains[j][1], st->gains[j][0]);
    }
  }
}

TEST(GlobalColorMatching, NonFiniteStatisticsKeepExponentsFinite) {
  auto st = std::make_unique<Stats>();
  const float ninf = -std::numeric_limits<float>::infinity();
  for (int j = 0; j < 3; ++j)
    for (int c = 0; c < 3; ++c) st->left[j][j + 1][c] = st->right[j + 1][j][c] = 10.0f;
  // Squared into the equations, either value would spread through its channel's whole chain.
  // Channel 0 stays finite throughout.
  st->left[1][2][1] = ninf;                                      // black chroma overlap
  st->right[3][2][2] = std::numeric_limits<float>::quiet_NaN();  // unwritten garbage
  dornGlobalColorMatchingCR(4, st->left, st->right, st->gains);
  for (int j = 0; j < 4; ++j)
    for (int c = 0; c < 3; ++c) {
      EXPECT_TRUE(std::isfinite(st->gains[j][c])) << j << "," << c;
      // The remaining pairs hold equal statistics, so 1 is the exact answer once the bad pair has
      // no say.
      EXPECT_NEAR(st->gains[j][c], 1.0f, 1e-5f) << j << "," << c;
    }
}

TEST(ColorMatching, PhotoStripsWithAKnownExponentAreBroughtTogether) {
  if (!ovratest::haveData("photos/Path.jpg")) GTEST_SKIP() << "no test data";
  const auto photo = ovratest::loadPhotoYcc("photos/Path.jpg");
  ASSERT_GT(photo.width, 0);
  const int W = 640, H = 240, w = 400, dx = W - w;
  const auto pano = ovratest::nv21FromYcc(photo, W, H);
  // Frame A: columns 0 .. 399; frame B: columns 240 .. 639 darkened by v -> v^0.95.
  std::vector<unsigned char> a(size_t(w) * H * 3 / 2), b(a.size());
  // A chroma row is as many bytes wide as a luma row, so one loop over H * 3 / 2 rows crops both
  // planes. dx = 240 is even, which keeps V and U in their places.
  for (int r = 0; r < H * 3 / 2; ++r) {
    std::memcpy(&a[size_t(r) * w], &pano[size_t(r) * W], w);
    std::memcpy(&b[size_t(r) * w], &pano[size_t(r) * W + dx], w);
  }
  float dark[100][3] = {{0.95f, 0.95f, 0.95f}};
  ASSERT_EQ(dornImageColorCorrectionV(0, b.data(), w, H, dark), 0);
  auto st = std::make_unique<Stats>();
  int lut[256];
  dornColorCorrectionInitCR(lut);
  ASSERT_EQ(dornLocalColorMatchingV(1, a.data(), w, H, b.data(), w, H, 0, dx, st->left,
                                    st->right, lut),
            0);
  dornGlobalColorMatchingCR(2, st->left, st->right, st->gains);
  // The darkened frame needs the larger exponent; their ratio recovers about 1 / 0.95.
  const float ratio = st->gains[1][0] / st->gains[0][0];
  // Matching needs a g0 = b g1, and darkening makes b about 0.95 a. The pull towards 1 shifts the
  // ratio only slightly: a = 10, b = 9.5 gives 1.0523 instead of 1.0526.
  EXPECT_NEAR(ratio, 1.0f / 0.95f, 0.01f);
  auto overlapDiff = [&](const std::vector<unsigned char>& fa,
                         const std::vector<unsigned char>& fb) {
    double s = 0;
    // Differences are summed with their sign, so this measures the brightness offset between the
    // frames, not the error per pixel.
    for (int r = 0; r < H; ++r)
      for (int x = 0; x < w - dx; ++x) s += double(fa[r * w + dx + x]) - fb[r * w + x];
    return std::fabs(s) / (double(H) * (w - dx));
  };
  // Must be taken before the corrections below, which change both frames in place.
  const double before = overlapDiff(a, b);
  ASSERT_EQ(dornImageColorCorrectionV(0, a.data(), w, H, st->gains), 0);
  ASSERT_EQ(dornImageColorCorrectionV(1, b.data(), w, H, st->gains), 0);
  const double after = overlapDiff(a, b);
  // Makes sure the darkening was visible at all; otherwise the relative bound below would prove
  // little.
  EXPECT_GT(before, 5.0);
  EXPECT_LT(after, before * 0.2) << "before " << before << " after " << after;
}

namespace {

// Statistics recorded right to left: pair k of the recording is pair n-2-k of the stitch.
TEST(ReverseColorStatistics, PairsTradePlacesEndForEnd) {
  // Covers odd and even pair counts: with n = 4, pairs 0 and 2 swap and pair 1 stays; with n = 2
  // nothing moves.
  for (int n : {2, 3, 4, 5, 100}) {
    SCOPED_TRACE(n);
    auto s = std::make_unique<Stats>();
    for (int k = 0; k + 1 < n; ++k)
      for (int c = 0; c < 3; ++c) {
        // Each value encodes its pair and channel, and the sign its side. All are whole numbers
        // below 2^24, so floats hold them exactly and equality can be tested.
        s->left[k][k + 1][c] = 1000.0f * k + c;
        s->right[k + 1][k][c] = -1000.0f * k - c;
      }
    reverseColorStatistics(n, s->left, s->right);
    for (int k = 0; k + 1 < n; ++k)
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(s->left[k][k + 1][c], 1000.0f * (n - 2 - k) + c) << k;
        EXPECT_EQ(s->right[k + 1][k][c], -1000.0f * (n - 2 - k) - c) << k;
      }
  }
}

}  // namespace
