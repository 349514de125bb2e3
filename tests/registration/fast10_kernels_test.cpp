// FAST-10: the segment test on hand-made circles (strict thresholds, arcs across the wrap,
// nine is not ten), the vector detector, the scored detector and the score against the
// reference on textured images of widths around the lane count, and the corner cap.
#include "registration/fast10_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Equal to the patch width, so patch rows follow one another without padding.
constexpr int kStride = 7;
// A 7 x 7 patch whose centre is 100 and whose circle entries [first, first + len) (mod 16)
// hold `value`; the rest 100.
std::vector<uint8_t> circlePatch(int first, int len, uint8_t value) {
  std::vector<uint8_t> patch(49, 100);
  int32_t off[16];
  make_offsets(off, kStride);
  // Index 24 is the centre, 3 * 7 + 3. The modulo wraps the arc: first 12 with length 10 fills
  // entries 12 to 15 and then 0 to 5.
  for (int k = 0; k < len; ++k) patch[24 + off[(first + k) % 16]] = value;
  return patch;
}

struct CircleCase {
  const char* name;
  int first, len;
  uint8_t value;
  bool passes;
  uint32_t score;  // expected when it passes at threshold 3
};
// A circle pixel must differ from the centre by more than the threshold: 103 against 100 fails at
// 3, and 104 passes. The score is the largest threshold that still passes, so it is the difference
// minus one: 110 gives 9, and 20 gives 79. Nine entries fail even at a difference of 100.
const CircleCase kCircleCases[] = {
    {"bright10", 0, 10, 110, true, 9},           {"bright10_at_threshold", 0, 10, 103, false, 0},
    {"bright10_just_over", 0, 10, 104, true, 3}, {"bright9", 0, 9, 200, false, 0},
    {"bright_wrapping", 12, 10, 150, true, 49},  {"dark12", 5, 12, 20, true, 79},
    {"dark_at_threshold", 3, 16, 97, false, 0},  {"dark16", 0, 16, 0, true, 99},
};
class Fast10Circle : public ::testing::TestWithParam<CircleCase> {};
TEST_P(Fast10Circle, SegmentTestAndScore) {
  const CircleCase& c = GetParam();
  const auto patch = circlePatch(c.first, c.len, c.value);
  int32_t off[16];
  make_offsets(off, kStride);
  const uint8_t* p = patch.data() + 24;
  EXPECT_EQ(fast10Passes(p, off, 3), c.passes);
  // the same circle in a row of 16 pixels goes through the vector block of the scored
  // detector (circle pixels that differ from their flat surround are corners too)
  constexpr int kWide = 22;
  std::vector<uint8_t> wide(7 * kWide, 100);
  // The patch is pasted from column 8, which puts its centre at column 11, row 3.
  for (int r = 0; r < 7; ++r)
    for (int q = 0; q < 7; ++q) wide[r * kWide + 8 + q] = patch[r * kStride + q];
  // Corners are stored as x, y pairs, hence twice the room. Sixteen entries cover every candidate,
  // so the cap cannot hide a difference.
  uint32_t rxy[2 * 16], rscores[16], rn = 0, vxy[2 * 16], vscores[16], vn = 0;
  fast10DetectScoredCR(wide.data(), kWide, 7, kWide, 3, 3, rxy, rscores, 16, &rn);
  fast10DetectScoredV(wide.data(), kWide, 7, kWide, 3, 3, vxy, vscores, 16, &vn);
  ASSERT_EQ(vn, rn);
  bool centre = false;
  for (uint32_t k = 0; k < rn; ++k) {
    EXPECT_EQ(vxy[2 * k], rxy[2 * k]);
    EXPECT_EQ(vxy[2 * k + 1], rxy[2 * k + 1]);
    EXPECT_EQ(vscores[k], rscores[k]);
    if (vxy[2 * k] == 11 && vxy[2 * k + 1] == 3) {
      centre = true;
      EXPECT_EQ(vscores[k], c.score);
    }
  }
  // The centre must be reported exactly when the segment test passes; a missing corner and a false
  // one both fail here.
  EXPECT_EQ(centre, c.passes);
  // The checks below expect a score and a detected corner, which a failing circle does not have.
  if (!c.passes) return;
  EXPECT_EQ(fast10ScoreCR(p, off, 3), c.score);
  EXPECT_EQ(fast10ScoreV(p, off, 3), c.score);
  // A bare 7x7 patch has a single candidate pixel, (3, 3), so room for one corner is enough.
  uint32_t xy[2], n = 0;
  fast10DetectV(patch.data(), 7, 7, kStride, 3, 3, xy, 1, &n);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(xy[0], 3u);
  EXPECT_EQ(xy[1], 3u);
  uint32_t score = 0;
  fast10DetectScoredV(patch.data(), 7, 7, kStride, 3, 3, xy, &score, 1, &n);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(score, c.score);
}
INSTANTIATE_TEST_SUITE_P(Table, Fast10Circle, ::testing::ValuesIn(kCircleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Blocky random texture: many corners of all strengths, plus flat runs.
std::vector<uint8_t> texture(int w, int h, int stride, uint32_t seed) {
  std::mt19937 rng(seed);
  // Padding bytes past the image width stay 0, unlike most of the texture, so a detector that
  // confuses width with stride reads other values.
  std::vector<uint8_t> img(static_cast<size_t>(stride) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Pixels in a block 4 wide and 3 high share one cell value from 0 to 96, which gives flat
      // areas with steps at the block borders.
      const uint32_t cell = ((y / 3) * 131 + (x / 4) * 71 + seed) % 97;
      // Only cells divisible by 3 get noise of 0 to 11. The brightest possible pixel is 96 * 2 +
      // 11 = 203, so the cast never wraps.
      img[static_cast<size_t>(y) * stride + x] =
          static_cast<uint8_t>(cell * 2 + (cell % 3 == 0 ? rng() % 12 : 0));
    }
  return img;
}

struct DetectCase {
  const char* name;
  int width, height, pad;
  int barrier;
};
// A row has width minus 6 candidates, so widths 21, 22 and 23 give 15, 16 and 17: just under,
// exactly at and just over sixteen. The barriers -5 and 300 lie outside the byte range, where both
// detectors still have to agree.
const DetectCase kDetectCases[] = {{"w7", 7, 9, 0, 3},           {"w21", 21, 17, 0, 3},
                                   {"w22_pad5", 22, 30, 5, 3},   {"w23", 23, 12, 0, 0},
                                   {"w56", 56, 40, 3, 3},        {"w200_t20", 200, 120, 0, 20},
                                   {"w641", 641, 64, 7, 3},      {"w48_t_negative", 48, 20, 0, -5},
                                   {"w48_t_300", 48, 20, 0, 300}};
class Fast10Detect : public ::testing::TestWithParam<DetectCase> {};
TEST_P(Fast10Detect, VectorMatchesReference) {
  const DetectCase& c = GetParam();
  const int stride = c.width + c.pad;
  const auto img = texture(c.width, c.height, stride, 31);
  // Larger than the pixel count of the biggest image, 641 * 64 = 41024, so no run here ends at the
  // cap.
  const uint32_t cap = 100000;
  // Each output buffer starts with its own fill pattern, so an entry that a detector counts but
  // never writes does not match by chance.
  std::vector<uint32_t> ref(2 * cap, 0x11111111u), vec(2 * cap, 0x22222222u);
  uint32_t nr = 0, nv = 0;
  fast10DetectCR(img.data(), c.width, c.height, stride, c.barrier, 3, ref.data(), cap, &nr);
  ASSERT_EQ(
      fast10DetectV(img.data(), c.width, c.height, stride, c.barrier, 3, vec.data(), cap, &nv), 0);
  ASSERT_EQ(nv, nr) << "seed 31";
  // Circle offsets depend on the stride and have to be made again for each image layout.
  int32_t off[16];
  make_offsets(off, stride);
  for (uint32_t k = 0; k < nr; ++k) {
    ASSERT_EQ(vec[2 * k], ref[2 * k]) << k;
    ASSERT_EQ(vec[2 * k + 1], ref[2 * k + 1]) << k;
    const uint8_t* p = img.data() + ref[2 * k + 1] * stride + ref[2 * k];
    const uint32_t s = fast10ScoreCR(p, off, c.barrier);
    ASSERT_EQ(fast10ScoreV(p, off, c.barrier), s) << k;
    // the score is the largest passing threshold
    ASSERT_TRUE(fast10Passes(p, off, static_cast<int>(s)));
    ASSERT_FALSE(fast10Passes(p, off, static_cast<int>(s) + 1));
  }
  // the scored detection: the same corners in the same order, each with its score
  std::vector<uint32_t> xyr(2 * cap, 0x33333333u), xyv(2 * cap, 0x44444444u);
  std::vector<uint32_t> sr(cap, 0x55555555u), sv(cap, 0x66666666u);
  uint32_t mr = 0, mv = 0;
  fast10DetectScoredCR(img.data(), c.width, c.height, stride, c.barrier, 3, xyr.data(), sr.data(),
                       cap, &mr);
  ASSERT_EQ(fast10DetectScoredV(img.data(), c.width, c.height, stride, c.barrier, 3, xyv.data(),
                                sv.data(), cap, &mv),
            0);
  ASSERT_EQ(mr, nr);
  ASSERT_EQ(mv, nr);
  for (uint32_t k = 0; k < nr; ++k) {
    ASSERT_EQ(xyr[2 * k], ref[2 * k]) << k;
    ASSERT_EQ(xyr[2 * k + 1], ref[2 * k + 1]) << k;
    ASSERT_EQ(xyv[2 * k], ref[2 * k]) << k;
    ASSERT_EQ(xyv[2 * k + 1], ref[2 * k + 1]) << k;
    const uint8_t* p = img.data() + ref[2 * k + 1] * stride + ref[2 * k];
    ASSERT_EQ(sr[k], fast10ScoreCR(p, off, c.barrier)) << k;
    ASSERT_EQ(sv[k], sr[k]) << k;
  }
  // Two detectors that both find nothing would agree on everything above. Narrow images and a
  // barrier above 255, which no byte difference can exceed, are excused from the minimum.
  EXPECT_TRUE(c.width <= 40 || c.barrier > 255 || nr > 10u) << "texture too weak to test anything";
}
INSTANTIATE_TEST_SUITE_P(Table, Fast10Detect, ::testing::ValuesIn(kDetectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Fast10Detect, StopsAtTheCapInTheMiddleOfARowAndSkipsFlatImages) {
  const int w = 120, h = 60;
  const auto img = texture(w, h, w, 8);
  std::vector<uint32_t> all(2 * 10000), ref(2 * 7), vec(2 * 7);
  uint32_t n = 0, nr = 0, nv = 0;
  fast10DetectCR(img.data(), w, h, w, 3, 3, all.data(), 10000, &n);
  // There must be more corners than the cap of 7, or the capped runs would end by themselves.
  ASSERT_GT(n, 7u);
  fast10DetectCR(img.data(), w, h, w, 3, 3, ref.data(), 7, &nr);
  fast10DetectV(img.data(), w, h, w, 3, 3, vec.data(), 7, &nv);
  EXPECT_EQ(nr, 7u);
  EXPECT_EQ(nv, 7u);
  // Fourteen numbers are seven x, y pairs. A capped run must return the first corners of the full
  // list, in the same order.
  for (int k = 0; k < 14; ++k) {
    EXPECT_EQ(ref[k], all[k]);
    EXPECT_EQ(vec[k], all[k]);
  }
  // The score buffer has one element more than the cap, and its marker value shows any write
  // beyond the seventh score.
  std::vector<uint32_t> scoredXy(2 * 7), scores(8, 0x77777777u);
  fast10DetectScoredV(img.data(), w, h, w, 3, 3, scoredXy.data(), scores.data(), 7, &nv);
  EXPECT_EQ(nv, 7u);
  EXPECT_EQ(scoredXy, ref);
  EXPECT_EQ(scores[7], 0x77777777u);  // nothing written past the cap
  std::vector<uint8_t> flat(w * h, 128);
  fast10DetectV(flat.data(), w, h, w, 3, 3, all.data(), 10000, &nv);
  // The count still held 7 from the run before, so this also shows that the detector sets it to 0
  // when it finds nothing.
  EXPECT_EQ(nv, 0u);
  fast10DetectV(flat.data(), 6, 6, w, 3, 3, all.data(), 10000, &nv);  // no pixel has a circle
  EXPECT_EQ(nv, 0u);
}

}  // namespace
