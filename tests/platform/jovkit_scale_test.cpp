// Area-averaging scale-down against a brute-force area reference, the box fast path in
// both operation modes, and refused arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/jovkit/jovkit.h"
#include "support/test_env.h"

namespace {

// Overlap of output cell x with source pixel j along one axis, in 1/dstSize pixels.
int64_t overlap(int x, int j, int srcSize, int dstSize) {
  // Both axes are stretched to srcSize * dstSize units, so cell x spans srcSize units, pixel j
  // spans dstSize units and no fraction is needed. For 10 to 3, cell 0 spans 0..10 and pixel 3
  // spans 9..12, so they share 1 unit, a third of a pixel.
  const int64_t lo = std::max<int64_t>(int64_t{x} * srcSize, int64_t{j} * dstSize);
  const int64_t hi = std::min<int64_t>(int64_t{x + 1} * srcSize, int64_t{j + 1} * dstSize);
  // Intervals that do not meet give hi below lo; the clamp turns that into weight 0.
  return std::max<int64_t>(0, hi - lo);
}

// Exact mean over the covered area, rounded half up, summing over every source pixel.
std::vector<uint8_t> referenceScale(const std::vector<uint8_t>& src, int sw, int sh, int stride,
                                    int dw, int dh) {
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh);
  // The column weights of one cell add up to sw and its row weights to sh, so sw * sh is the total
  // weight of each output pixel, whatever the ratio.
  const uint64_t area = uint64_t(sw) * sh;
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      uint64_t num = 0;
      for (int i = 0; i < sh; ++i) {
        const int64_t wy = overlap(y, i, sh, dh);
        if (wy == 0) continue;
        for (int j = 0; j < sw; ++j) num += uint64_t(wy * overlap(x, j, sw, dw)) * src[size_t(i) * stride + j];
      }
      // Integer form of floor(num / area + 1/2). The 2x2 block 0, 1, 0, 1 gives num 2 and area 4,
      // so (4 + 4) / 8 = 1. With all inputs at 255 the result is 255, so the cast never truncates.
      out[size_t(y) * dw + x] = static_cast<uint8_t>((2 * num + area) / (2 * area));
    }
  return out;
}

std::vector<uint8_t> randomPlane(int stride, int height, int width, uint32_t seed) {
  // Sized flush with the last row so that an overread past it trips ASan.
  std::vector<uint8_t> v(size_t(height - 1) * stride + width);
  // The standard fixes the mt19937 sequence, so a seed printed by a failing test reproduces the
  // same plane on any platform. Padding bytes between rows are random as well.
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Strides are not stored: the test derives them as width plus padding, so a padding of 0 means
// tightly packed rows.
struct ScaleCase {
  const char* name;
  int sw, sh, srcPad, dw, dh, dstPad;
};
// Exact names mean whole ratios on both axes. Others mix them: r4_bottom_rest is 4 across but 22/5
// = 4.4 down, and r2x_r4y has two different whole ratios. A fast path chosen from the horizontal
// ratio alone would fail on both.
const ScaleCase kScaleCases[] = {
    {"same_5x3", 5, 3, 0, 5, 3, 0},         {"to_1x1", 37, 23, 3, 1, 1, 0},
    {"r2_exact", 34, 18, 0, 17, 9, 0},      {"r4_exact_pad", 68, 20, 5, 17, 5, 3},
    {"r8_exact", 136, 16, 0, 17, 2, 1},     {"r3_exact", 33, 12, 0, 11, 4, 0},
    {"r5_exact_pad", 50, 25, 2, 10, 5, 1},
    {"r4_bottom_rest", 64, 22, 0, 16, 5, 0}, {"r2x_r4y", 40, 40, 0, 20, 10, 0},
    {"frac_10to3", 10, 10, 0, 3, 3, 0},     {"frac_37x23_to_10x7", 37, 23, 1, 10, 7, 2},
    {"frac_near1", 31, 17, 0, 30, 16, 0},   {"col_only", 1, 40, 0, 1, 7, 0},
    {"row_only", 53, 1, 0, 9, 1, 0},        {"r3_wide_pad", 702, 9, 4, 234, 3, 2},
    {"frac_200x90_to_61x29", 200, 90, 3, 61, 29, 1},
};

class JovScaleDown : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(JovScaleDown, MatchesAreaReferenceInBothModes) {
  const ScaleCase& c = GetParam();
  const int ss = c.sw + c.srcPad, ds = c.dw + c.dstPad;
  const std::vector<uint8_t> src = randomPlane(ss, c.sh, c.sw, 77);
  const std::vector<uint8_t> want = referenceScale(src, c.sw, c.sh, ss, c.dw, c.dh);
  for (int mode : {JOV_MODE_FAST, JOV_MODE_REFERENCE}) {
    ASSERT_EQ(jovSetOperationMode(mode), JOV_OK);
    // The last row carries no padding, so the buffer ends at the last pixel and a write past it is
    // out of bounds. The 0xEE fill marks bytes the scaler must leave alone.
    std::vector<uint8_t> dst(size_t(c.dh - 1) * ds + c.dw, 0xEE);
    ASSERT_EQ(jovScaleDownu8_v2(src.data(), c.sw, c.sh, ss, dst.data(), c.dw, c.dh, ds), JOV_OK);
    for (int y = 0; y < c.dh; ++y)
      for (int x = 0; x < c.dw; ++x)
        ASSERT_EQ(dst[size_t(y) * ds + x], want[size_t(y) * c.dw + x])
            << "mode " << mode << " at (" << x << ", " << y << "), seed 77";
    // Stops one row early because the last row has no padding in the buffer.
    for (int y = 0; y + 1 < c.dh; ++y)  // row padding untouched
      for (int x = c.dw; x < ds; ++x) ASSERT_EQ(dst[size_t(y) * ds + x], 0xEE);
  }
  // The mode outlives the test, and other tests count on starting in the fast mode.
  jovSetOperationMode(JOV_MODE_FAST);
}

INSTANTIATE_TEST_SUITE_P(Table, JovScaleDown, ::testing::ValuesIn(kScaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JovScaleDownValues, PartialEdgePixelsCountByCoveredFraction) {
  // Ten columns 0, 10, ..., 90 into three: the last output covers 1/3 of column 6 and
  // all of 7, 8, 9: (60/3 + 70 + 80 + 90) / (10/3) = 78.
  uint8_t row[10];
  for (int j = 0; j < 10; ++j) row[j] = static_cast<uint8_t>(10 * j);
  uint8_t out[3] = {};
  // In thirds of a column each output spans 10 units and each input 3. The middle one takes 2, 3,
  // 3 and 2 units of columns 3 to 6: (60 + 120 + 150 + 120) / 10 = 45.
  ASSERT_EQ(jovScaleDownu8_v2(row, 10, 1, 10, out, 3, 1, 3), JOV_OK);
  EXPECT_EQ(out[0], 12);  // (0 + 10 + 20 + 30/3) / (10/3) = 12
  EXPECT_EQ(out[1], 45);  // (2/3 * 30 + 40 + 50 + 2/3 * 60) / (10/3) = 45
  EXPECT_EQ(out[2], 78);
}

TEST(JovScaleDownValues, RoundsHalfUpAndKeepsConstants) {
  const uint8_t two[4] = {0, 1, 0, 1};  // 2x2 mean 0.5 rounds to 1
  uint8_t out = 0;
  ASSERT_EQ(jovScaleDownu8_v2(two, 2, 2, 2, &out, 1, 1, 1), JOV_OK);
  EXPECT_EQ(out, 1);
  // Each 4x4 block sums to 16 * 255 = 4080, and (4080 + 8) / 16 still gives 255. A sum held in 8
  // bits or a biased rounding would show up here.
  std::vector<uint8_t> flat(1920 * 1080, 255), small(480 * 270);
  ASSERT_EQ(jovScaleDownu8_v2(flat.data(), 1920, 1080, 1920, small.data(), 480, 270, 480), JOV_OK);
  for (uint8_t v : small) ASSERT_EQ(v, 255);
}

TEST(JovScaleDownFrame, ViewfinderSizesMatchReferenceMode) {
  // The sizes tracking uses: 1920x1080 (padded stride) by 2, 4 and 8; then ratio 3 and
  // one size with no integer ratio.
  const int sw = 1920, sh = 1080, ss = 1984;
  const std::vector<uint8_t> src = randomPlane(ss, sh, sw, 4242);
  // 1920/640 and 1080/360 are both 3, while 1920/500 = 3.84 has no whole ratio.
  for (auto [dw, dh] : {std::pair{640, 360}, std::pair{500, 281}}) {
    // The two buffers start with different contents, 0 and 1, so a call that returned JOV_OK
    // without writing could not make them equal.
    std::vector<uint8_t> fast(size_t(dw) * dh), ref(size_t(dw) * dh, 1);
    ASSERT_EQ(jovSetOperationMode(JOV_MODE_REFERENCE), JOV_OK);
    ASSERT_EQ(jovScaleDownu8_v2(src.data(), sw, sh, ss, ref.data(), dw, dh, dw), JOV_OK);
    // The fast run comes second, so each pass ends in the fast mode and the test needs no reset at
    // its end.
    ASSERT_EQ(jovSetOperationMode(JOV_MODE_FAST), JOV_OK);
    ASSERT_EQ(jovScaleDownu8_v2(src.data(), sw, sh, ss, fast.data(), dw, dh, dw), JOV_OK);
    ASSERT_EQ(fast, ref) << dw << "x" << dh << ", seed 4242";
  }
  for (int k : {2, 4, 8}) {
    const int dw = sw / k, dh = sh / k;
    std::vector<uint8_t> fast(size_t(dw) * dh), ref(size_t(dw) * dh, 1);
    ASSERT_EQ(jovSetOperationMode(JOV_MODE_REFERENCE), JOV_OK);
    ASSERT_EQ(jovScaleDownu8_v2(src.data(), sw, sh, ss, ref.data(), dw, dh, dw), JOV_OK);
    ASSERT_EQ(jovSetOperationMode(JOV_MODE_FAST), JOV_OK);
    ASSERT_EQ(jovScaleDownu8_v2(src.data(), sw, sh, ss, fast.data(), dw, dh, dw), JOV_OK);
    ASSERT_EQ(fast, ref) << "ratio " << k << ", seed 4242";
    // Spot check against the block mean itself.
    for (int y : {0, dh / 2, dh - 1})
      for (int x : {0, dw / 3, dw - 1}) {
        int sum = 0;
        for (int i = 0; i < k; ++i)
          for (int j = 0; j < k; ++j) sum += src[size_t(y * k + i) * ss + x * k + j];
        // Adding half the block size before dividing rounds half up: for k = 2 a sum of 2 gives (2
        // + 2) / 4 = 1. This check is independent of both modes, which could otherwise agree on
        // the same wrong value.
        ASSERT_EQ(fast[size_t(y) * dw + x], (sum + k * k / 2) / (k * k)) << k << " " << x << "," << y;
      }
  }
}

TEST(JovScaleDownBad, RefusesBadArgumentsWithoutWriting) {
  std::vector<uint8_t> src(64 * 64, 9), dst(32 * 32, 0xEE);
  uint8_t* s = src.data();
  uint8_t* d = dst.data();
  // The rows sit on the edge of what is accepted: the short strides are one byte below the width,
  // and the upscale row grows in width alone while its height shrinks. The overlap row points the
  // output 512 bytes into the 64x32 source.
  struct Bad {
    const char* name;
    const uint8_t* src;
    int sw, sh, ss;
    uint8_t* dst;
    int dw, dh, ds;
  } cases[] = {
      {"null_src", nullptr, 64, 64, 64, d, 32, 32, 32}, {"null_dst", s, 64, 64, 64, nullptr, 32, 32, 32},
      {"zero_dw", s, 64, 64, 64, d, 0, 32, 32},          {"neg_dh", s, 64, 64, 64, d, 32, -1, 32},
      {"upscale", s, 16, 16, 64, d, 32, 8, 32},          {"short_src_stride", s, 64, 64, 63, d, 32, 32, 32},
      {"short_dst_stride", s, 64, 64, 64, d, 32, 32, 31}, {"zero_src", s, 0, 0, 64, d, 1, 1, 1},
      {"overlap", s, 64, 32, 64, s + 64 * 8, 32, 16, 32},
  };
  for (const Bad& b : cases) {
    ovratest::LogCapture log;
    EXPECT_EQ(jovScaleDownu8_v2(b.src, b.sw, b.sh, b.ss, b.dst, b.dw, b.dh, b.ds), JOV_ERR_BAD_ARG)
        << b.name;
    EXPECT_TRUE(log.contains("jovScaleDownu8_v2 - ")) << b.name;
  }
  for (uint8_t v : dst) ASSERT_EQ(v, 0xEE);
  // The overlap row writes into src if it is not refused, so the source has to be checked too.
  for (uint8_t v : src) ASSERT_EQ(v, 9);
}

}  // namespace
