// 8- and 16-bit flips against a plain mirror, out of place, in place, and through a
// partial overlap, and the refused arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/jovkit/jovkit.h"
#include "support/test_env.h"

namespace {

// Fills a padded image with random bytes, flips it through jovFlipu8 or jovFlipu16 and compares
// every row with a plain per-pixel mirror. The expected image is built before the call, because an
// in-place or overlapping flip destroys its source. One buffer holds both images, and the case
// decides whether the destination is the source itself, starts half-way down it or lies beyond it.
// Every case runs in the fast and the reference mode; the chosen mode outlasts the call, so the
// test sets it back to fast.
enum class Where { kOut, kInPlace, kOverlap };

// Width counts elements while both pads count bytes added to each row. Bit 1 of direction mirrors
// columns and bit 2 mirrors rows, so 3 is a half turn. The in-place and overlapping cases use
// equal pads, which gives both images the same stride.
struct FlipCase {
  const char* name;
  int elemBytes, width, height, srcPad, dstPad, direction;
  Where where;
};
const FlipCase kFlipCases[] = {
    {"u8_1x1_d3", 1, 1, 1, 0, 0, 3, Where::kOut},
    {"u8_17x5_d3_pad", 1, 17, 5, 3, 7, 3, Where::kOut},
    {"u8_16x4_d1", 1, 16, 4, 0, 0, 1, Where::kOut},
    {"u8_15x6_d2", 1, 15, 6, 1, 0, 2, Where::kOut},
    {"u8_17x5_d3_inplace", 1, 17, 5, 3, 3, 3, Where::kInPlace},
    {"u8_16x6_d3_inplace", 1, 16, 6, 0, 0, 3, Where::kInPlace},
    {"u8_7x1_d3_inplace", 1, 7, 1, 0, 0, 3, Where::kInPlace},
    {"u8_9x4_d1_inplace", 1, 9, 4, 2, 2, 1, Where::kInPlace},
    {"u8_9x5_d2_inplace", 1, 9, 5, 0, 0, 2, Where::kInPlace},
    {"u8_480x270_d3_inplace", 1, 480, 270, 0, 0, 3, Where::kInPlace},
    {"u8_12x9_d3_overlap", 1, 12, 9, 4, 4, 3, Where::kOverlap},
    {"u16_1x1_d3", 2, 1, 1, 0, 0, 3, Where::kOut},
    {"u16_9x5_d3_pad", 2, 9, 5, 2, 6, 3, Where::kOut},
    {"u16_8x3_d1", 2, 8, 3, 0, 0, 1, Where::kOut},
    {"u16_9x5_d3_inplace", 2, 9, 5, 0, 0, 3, Where::kInPlace},
    {"u16_10x4_d2_inplace", 2, 10, 4, 0, 0, 2, Where::kInPlace},
    {"u16_7x6_d3_overlap", 2, 7, 6, 2, 2, 3, Where::kOverlap},
};

// Pixel (x, y) of the result is pixel (mx, my) of the source, elements kept whole.
std::vector<uint8_t> mirrored(const uint8_t* src, int stride, const FlipCase& c) {
  std::vector<uint8_t> out(size_t(c.width) * c.height * c.elemBytes);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      // With direction 3 on a 17 x 5 image, result pixel (0, 0) comes from source pixel (16, 4).
      const int mx = (c.direction & 1) ? c.width - 1 - x : x;
      const int my = (c.direction & 2) ? c.height - 1 - y : y;
      std::memcpy(&out[(size_t(y) * c.width + x) * c.elemBytes],
                  src + size_t(my) * stride + size_t(mx) * c.elemBytes, c.elemBytes);
    }
  return out;
}

int flip(const FlipCase& c, const uint8_t* src, int ss, uint8_t* dst, int ds) {
  return c.elemBytes == 1 ? jovFlipu8(src, c.width, c.height, ss, dst, ds, c.direction)
                          : jovFlipu16(src, c.width, c.height, ss, dst, ds, c.direction);
}

// Kept apart from the test body because a failed ASSERT returns only from the function it is in:
// the caller still tries the other mode and restores the fast one.
void checkFlip(const FlipCase& c);

class JovFlip : public ::testing::TestWithParam<FlipCase> {};

TEST_P(JovFlip, MatchesMirrorReferenceInBothModes) {
  for (int mode : {JOV_MODE_FAST, JOV_MODE_REFERENCE}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(jovSetOperationMode(mode), JOV_OK);
    checkFlip(GetParam());
  }
  jovSetOperationMode(JOV_MODE_FAST);
}

void checkFlip(const FlipCase& c) {
  const int row = c.width * c.elemBytes;
  // For u8_17x5_d3_pad the strides are 20 and 24 and the buffer has 1 + 12 * 24 + 17 = 306 bytes.
  // The destination starts at 1 + 6 * 20 = 121 and ends before 121 + 4 * 24 + 17 = 234, so it fits
  // and clears the source.
  const int ss = row + c.srcPad, ds = row + c.dstPad;
  // One byte of offset: 16-bit elements at odd addresses must work too.
  std::vector<uint8_t> buf(1 + size_t(2 * c.height + 2) * std::max(ss, ds) + row, 0xEE);
  std::mt19937 rng(5);
  uint8_t* src = buf.data() + 1;
  // Only pixel bytes become random; the padding keeps 0xEE.
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < row; ++x) src[size_t(y) * ss + x] = static_cast<uint8_t>(rng());
  const std::vector<uint8_t> want = mirrored(src, ss, c);
  uint8_t* dst = c.where == Where::kInPlace ? src
                 : c.where == Where::kOverlap ? src + ss * (c.height / 2)  // shares rows
                                              : src + size_t(c.height + 1) * ss;
  std::vector<uint8_t> before(buf);
  ASSERT_EQ(flip(c, src, ss, dst, ds), JOV_OK);
  for (int y = 0; y < c.height; ++y)
    ASSERT_EQ(std::memcmp(dst + size_t(y) * ds, &want[size_t(y) * row], row), 0) << "row " << y;
  if (c.where == Where::kOut) {  // source and the destination's padding unchanged
    for (size_t i = 0; i < buf.size(); ++i) {
      const uint8_t* p = &buf[i];
      // The test p >= dst comes first so that the remainder is never taken of a negative offset.
      // With a stride of 24 and rows of 17 bytes, offset 20 is padding and must be unchanged,
      // while offset 24 begins the second row.
      const bool inDst = p >= dst && p < dst + size_t(c.height - 1) * ds + row &&
                         (p - dst) % ds < row;
      if (!inDst) {
        ASSERT_EQ(buf[i], before[i]) << "byte " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, JovFlip, ::testing::ValuesIn(kFlipCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JovFlipValues, ChromaPairsStayInOrder) {
  // V,U pairs: a half turn reverses the pairs, not the bytes.
  const uint8_t vu[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t out[8] = {};
  ASSERT_EQ(jovFlipu16(vu, 2, 2, 4, out, 4, 3), JOV_OK);
  // Flipping the same memory as 4 x 2 single bytes would start 8, 7, 6, 5 and so swap V with U.
  const uint8_t want[8] = {7, 8, 5, 6, 3, 4, 1, 2};
  EXPECT_EQ(std::memcmp(out, want, 8), 0);
}

TEST(JovFlipBad, RefusesBadArgumentsWithoutWriting) {
  std::vector<uint8_t> src(64, 1), dst(64, 0xEE);
  struct Bad {
    const char* name;
    const uint8_t* src;
    int w, h, ss;
    uint8_t* dst;
    int ds, dir;
  } cases[] = {
      {"null_src", nullptr, 8, 8, 8, dst.data(), 8, 3}, {"null_dst", src.data(), 8, 8, 8, nullptr, 8, 3},
      {"zero_w", src.data(), 0, 8, 8, dst.data(), 8, 3}, {"neg_h", src.data(), 8, -2, 8, dst.data(), 8, 3},
      {"short_ss", src.data(), 8, 8, 7, dst.data(), 8, 3}, {"short_ds", src.data(), 8, 8, 8, dst.data(), 7, 3},
      {"dir0", src.data(), 8, 8, 8, dst.data(), 8, 0},   {"dir4", src.data(), 8, 8, 8, dst.data(), 8, 4},
  };
  for (const Bad& b : cases) {
    // A fresh capture for each case, so a line logged for an earlier case cannot satisfy this one.
    ovratest::LogCapture log;
    EXPECT_EQ(jovFlipu8(b.src, b.w, b.h, b.ss, b.dst, b.ds, b.dir), JOV_ERR_BAD_ARG) << b.name;
    EXPECT_TRUE(log.contains("jovFlipu8 - invalid arguments")) << b.name;
  }
  // 16-bit: the stride is in bytes, so 4 elements need 8 of them.
  EXPECT_EQ(jovFlipu16(src.data(), 4, 4, 7, dst.data(), 8, 3), JOV_ERR_BAD_ARG);
  // One check after the loop covers every refusal above, the 16-bit one included.
  for (uint8_t v : dst) ASSERT_EQ(v, 0xEE);
}

}  // namespace
