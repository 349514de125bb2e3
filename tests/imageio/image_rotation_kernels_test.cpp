// Quarter turns: the NEON kernels against the element-by-element reference over sizes
// around the block sizes, padded strides and odd gaps; the reference itself against
// hand-worked pictures; refusals leave the destination alone.
#include "imageio/image_rotation_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs each picture through the vector and the reference turn and compares the two outputs byte by
// byte, padding included. Because agreement alone would not show a mistake common to both, small
// pictures with known results pin down the direction of the turn and the order of the chroma
// bytes. A w x h source becomes w rows of h bytes, so the destination stride d is measured against
// h throughout. The remaining tests cover refused arguments, empty images and the block kernel on
// its own.
constexpr uint32_t kSeed = 20270101;
// The fills differ so that an image byte skipped by both turns still compares unequal, and so that
// a changed pad byte can be traced to the turn that wrote it.
constexpr unsigned char kFillV = 0xA5, kFillRef = 0x5A;

// Restarts the generator on each call, so equal sizes give equal bytes and a failure can be
// repeated from the seed it prints.
std::vector<unsigned char> randomBytes(size_t n) {
  std::mt19937 rng(kSeed);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

// Compares the turned image (rows of `rowBytes` in `rows` rows, stride d) of both outputs,
// which were filled with different bytes beforehand, and checks that every byte between a row's end
// and the stride kept its fill.
void expectSameImage(const std::vector<unsigned char>& v, const std::vector<unsigned char>& ref,
                     size_t base, size_t rows, size_t rowBytes, size_t d, const char* plane) {
  for (size_t r = 0; r < rows; ++r) {
    // The size check ends the last row early, since the buffers stop at its last image byte. For
    // w31_h47_pad, d is 50 and the buffer 50 * 30 + 47 = 1547 bytes, so row 30 starts at 1500 and
    // has no pad to inspect.
    for (size_t c = 0; c < d && base + r * d + c < v.size(); ++c) {
      size_t i = base + r * d + c;
      if (c < rowBytes) {
        ASSERT_EQ(v[i], ref[i]) << plane << " row " << r << " byte " << c << " seed " << kSeed;
      } else {
        ASSERT_EQ(v[i], kFillV) << plane << " pad written at row " << r << " byte " << c;
        ASSERT_EQ(ref[i], kFillRef) << plane << " reference pad written at row " << r;
      }
    }
  }
}

// The pads are added to the row lengths to form the strides: s = w + srcPad for the source, d = h
// + dstPad for the turned image.
struct GrayCase {
  const char* name;
  unsigned int w, h, srcPad, dstPad;
};
const GrayCase kGrayCases[] = {
    {"w1_h1", 1, 1, 0, 0},           {"w15_h15", 15, 15, 0, 0},
    {"w16_h16", 16, 16, 0, 0},       {"w17_h33", 17, 33, 0, 0},
    {"w33_h17", 33, 17, 0, 0},       {"w16_h3", 16, 3, 0, 0},
    {"w3_h16", 3, 16, 0, 0},         {"w31_h47_pad", 31, 47, 5, 3},
    {"w64_h48_odd_s", 64, 48, 1, 0}, {"w130_h66_pad", 130, 66, 14, 2},
    {"w640_h480", 640, 480, 0, 0},   {"w1000_h600", 1000, 600, 24, 8},
};

class GrayRotation : public ::testing::TestWithParam<std::tuple<GrayCase, unsigned int /*angle*/>> {
};

TEST_P(GrayRotation, VectorMatchesReference) {
  const GrayCase& c = std::get<0>(GetParam());
  unsigned int angle = std::get<1>(GetParam());
  unsigned int s = c.w + c.srcPad, d = c.h + c.dstPad;
  // Buffers end flush with the last byte the turn may touch.
  std::vector<unsigned char> src = randomBytes(size_t{s} * (c.h - 1) + c.w);
  size_t dstSize = size_t{d} * (c.w - 1) + c.h;
  std::vector<unsigned char> outV(dstSize, kFillV), outRef(dstSize, kFillRef);
  ASSERT_EQ(ImageRotationGrayV(src.data(), c.w, c.h, s, outV.data(), d, angle), 0);
  ASSERT_EQ(ImageRotationGrayCR(src.data(), c.w, c.h, s, outRef.data(), d, angle), 0);
  expectSameImage(outV, outRef, 0, c.w, c.h, d, "luma");
}

INSTANTIATE_TEST_SUITE_P(Table, GrayRotation,
                         ::testing::Combine(::testing::ValuesIn(kGrayCases),
                                            ::testing::Values(90u, 270u)),
                         [](const auto& info) {
                           // The angle is part of the name because each case runs at both angles
                           // and gtest needs unique names, such as w1_h1_a90 and w1_h1_a270.
                           return std::string(std::get<0>(info.param).name) + "_a" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Widths, heights and pads in the table stay even because the NV21 turn refuses odd sizes and
// strides; only gap, the bytes between the source's luma and chroma planes, may be odd.
struct Nv21Case {
  const char* name;
  unsigned int w, h, srcPad, dstPad, gap;
};
const Nv21Case kNv21Cases[] = {
    {"w2_h2", 2, 2, 0, 0, 0},
    {"w6_h4", 6, 4, 0, 0, 0},
    {"w14_h14", 14, 14, 0, 0, 0},
    {"w16_h16", 16, 16, 0, 0, 0},
    {"w18_h34_gap1", 18, 34, 0, 0, 1},
    {"w34_h18_gap3", 34, 18, 0, 0, 3},
    {"w32_h32_gap64", 32, 32, 0, 0, 64},
    {"w48_h40_pad", 48, 40, 2, 4, 7},
    {"w130_h66_pad", 130, 66, 14, 2, 0},
    {"w1920_h1080", 1920, 1080, 0, 0, 0},
};

class Nv21Rotation : public ::testing::TestWithParam<std::tuple<Nv21Case, unsigned int /*angle*/>> {
};

TEST_P(Nv21Rotation, VectorMatchesReference) {
  const Nv21Case& c = std::get<0>(GetParam());
  unsigned int angle = std::get<1>(GetParam());
  unsigned int s = c.w + c.srcPad, d = c.h + c.dstPad;
  // Full luma rows, the gap, then h / 2 chroma rows of which the last has no pad. For w48_h40_pad,
  // s is 50, giving 2000 + 7 + 950 + 48 = 3005 bytes.
  std::vector<unsigned char> src =
      randomBytes(size_t{s} * c.h + c.gap + size_t{s} * (c.h / 2 - 1) + c.w);
  // The destination has no gap: its chroma starts right after w luma rows of d bytes. With d = 44,
  // w48_h40_pad needs 2112 + 1012 + 40 = 3164 bytes.
  size_t dstSize = size_t{d} * c.w + size_t{d} * (c.w / 2 - 1) + c.h;
  std::vector<unsigned char> outV(dstSize, kFillV), outRef(dstSize, kFillRef);
  ASSERT_EQ(ImageRotationYUV420SV(src.data(), c.w, c.h, s, c.gap, outV.data(), d, angle), 0);
  ASSERT_EQ(ImageRotationYUV420SCR(src.data(), c.w, c.h, s, c.gap, outRef.data(), d, angle), 0);
  expectSameImage(outV, outRef, 0, c.w, c.h, d, "luma");
  // The turned chroma has w / 2 rows of h / 2 pairs, which is again h bytes per row.
  expectSameImage(outV, outRef, size_t{d} * c.w, c.w / 2, c.h, d, "chroma");
}

INSTANTIATE_TEST_SUITE_P(Table, Nv21Rotation,
                         ::testing::Combine(::testing::ValuesIn(kNv21Cases),
                                            ::testing::Values(90u, 270u)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_a" +
                                  std::to_string(std::get<1>(info.param));
                         });

using GrayFn = int (*)(unsigned char*, unsigned int, unsigned int, unsigned int, unsigned char*,
                       unsigned int, unsigned int);
// Offers the reference under the GrayFn signature so that one loop can run the same picture
// through both turns.
int grayCR(unsigned char* src, unsigned int w, unsigned int h, unsigned int s, unsigned char* dst,
           unsigned int d, unsigned int angle) {
  return ImageRotationGrayCR(src, w, h, s, dst, d, angle);
}

// A 3 x 2 picture worked by hand: rows "abc" / "def".
TEST(ImageRotation, GrayPictureTurnsClockwiseAt90AndBackAt270) {
  for (GrayFn fn : {GrayFn{ImageRotationGrayV}, GrayFn{grayCR}}) {
    unsigned char src[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    unsigned char dst[6] = {};
    ASSERT_EQ(fn(src, 3, 2, 3, dst, 2, 90), 0);
    // At 90 each destination row is a source column read from the bottom up, starting with the
    // left one: "da", "eb", "fc".
    EXPECT_EQ(std::string(dst, dst + 6), "daebfc");
    ASSERT_EQ(fn(src, 3, 2, 3, dst, 2, 270), 0);
    // At 270 the columns are read from the top down, starting with the right one: "cf", "be",
    // "ad".
    EXPECT_EQ(std::string(dst, dst + 6), "cfbead");
  }
}

// NV21 6 x 4: destination chroma row 0 is (row 1, pair 0) then (row 0, pair 0), V before U.
TEST(ImageRotation, Nv21ChromaPairsStayTogetherInOrder) {
  std::vector<unsigned char> src(6 * 4 + 6 * 2);
  // Each byte holds its own index, so a swapped or misplaced chroma byte shows up: the chroma
  // plane is 24 to 35, and at 90 its first turned row must begin 30, 31, 24, 25.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i);
  std::vector<unsigned char> dst(4 * 6 * 3 / 2, 0xEE);
  ASSERT_EQ(ImageRotationYUV420SV(src.data(), 6, 4, 6, 0, dst.data(), 4, 90), 0);
  const unsigned char* uv = src.data() + 24;
  const unsigned char* outUV = dst.data() + 24;
  EXPECT_EQ(outUV[0], uv[6 + 0]);  // row 1 pair 0: V
  EXPECT_EQ(outUV[1], uv[6 + 1]);  // row 1 pair 0: U
  EXPECT_EQ(outUV[2], uv[0]);
  EXPECT_EQ(outUV[3], uv[1]);
  ASSERT_EQ(ImageRotationYUV420SV(src.data(), 6, 4, 6, 0, dst.data(), 4, 270), 0);
  // Last destination chroma row holds source pair 0 of rows 0 and 1.
  EXPECT_EQ(outUV[2 * 4 + 0], uv[0]);
  EXPECT_EQ(outUV[2 * 4 + 1], uv[1]);
  EXPECT_EQ(outUV[2 * 4 + 2], uv[6]);
  EXPECT_EQ(outUV[2 * 4 + 3], uv[7]);
}

struct RefusalCase {
  const char* name;
  unsigned int w, h, s, d, angle;
  bool grayRefuses;
};
// Each row spoils one argument of a 32 x 32 image that would otherwise be accepted.
const RefusalCase kRefusals[] = {
    {"angle0", 32, 32, 32, 32, 0, true},           {"angle180", 32, 32, 32, 32, 180, true},
    {"angle45", 32, 32, 32, 32, 45, true},         {"odd_width", 31, 32, 32, 32, 90, false},
    {"odd_height", 32, 31, 32, 32, 90, false},     {"odd_stride", 32, 32, 33, 32, 90, false},
    {"odd_dst_stride", 32, 32, 32, 33, 90, false},
};

class RotationRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RotationRefusal, ReturnsMinusOneAndLeavesDestination) {
  const RefusalCase& c = GetParam();
  std::vector<unsigned char> src = randomBytes(64 * 64 * 2);
  std::vector<unsigned char> dst(64 * 64 * 2, 0x11);
  EXPECT_EQ(ImageRotationYUV420SV(src.data(), c.w, c.h, c.s, 0, dst.data(), c.d, c.angle), -1);
  EXPECT_EQ(ImageRotationYUV420SCR(src.data(), c.w, c.h, c.s, 0, dst.data(), c.d, c.angle), -1);
  int grayExpected = c.grayRefuses ? -1 : 0;
  // The gray turn accepts odd sizes and strides, so on those rows it would write to dst and upset
  // the untouched check below. It is called only for the refused angles.
  if (c.grayRefuses) {
    EXPECT_EQ(ImageRotationGrayV(src.data(), c.w, c.h, c.s, dst.data(), c.d, c.angle),
              grayExpected);
    EXPECT_EQ(ImageRotationGrayCR(src.data(), c.w, c.h, c.s, dst.data(), c.d, c.angle),
              grayExpected);
  }
  for (unsigned char b : dst) ASSERT_EQ(b, 0x11);
}

INSTANTIATE_TEST_SUITE_P(Table, RotationRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageRotation, EmptyImagesWriteNothing) {
  unsigned char src[4] = {1, 2, 3, 4};
  unsigned char dst[4] = {9, 9, 9, 9};
  // A zero width or height is a success with nothing to do, so the result is 0 and not the -1 of a
  // refusal.
  EXPECT_EQ(ImageRotationGrayV(src, 0, 4, 4, dst, 4, 90), 0);
  EXPECT_EQ(ImageRotationGrayV(src, 4, 0, 4, dst, 0, 270), 0);
  EXPECT_EQ(ImageRotationYUV420SV(src, 0, 0, 0, 0, dst, 0, 90), 0);
  for (unsigned char b : dst) EXPECT_EQ(b, 9);
}

// The block kernel writes only the whole blocks, at the places of the full mapping.
TEST(ImageRotation, BlockPassTouchesOnlyWholeBlocks) {
  // In 16 x 16 blocks, 37 x 20 holds two across and one down, which leaves 5 columns and 4 rows
  // outside the block pass.
  const unsigned int w = 37, h = 20, s = 40, d = 20;
  std::vector<unsigned char> src = randomBytes(size_t{s} * (h - 1) + w);
  std::vector<unsigned char> blocks(size_t{d} * (w - 1) + h, kFillV);
  std::vector<unsigned char> full(blocks.size(), kFillRef);
  GrayImageRotation90(w, h, s, src.data(), d, blocks.data());
  ASSERT_EQ(ImageRotationGrayCR(src.data(), w, h, s, full.data(), d, 90), 0);
  for (unsigned int y = 0; y < h; ++y) {
    for (unsigned int x = 0; x < w; ++x) {
      // Source pixel (x, y) lands in row x, column h - 1 - y: (5, 3) goes to 5 * 20 + 16 = 116.
      // The uncovered source rows 16 to 19 are therefore destination columns 3 to 0.
      size_t i = size_t{x} * d + (h - 1 - y);
      if (x < 32 && y < 16)
        ASSERT_EQ(blocks[i], full[i]) << "x " << x << " y " << y;
      else
        ASSERT_EQ(blocks[i], kFillV) << "x " << x << " y " << y;
    }
  }
  // A 15 x 15 image has no whole block, so the kernel must leave the destination as it was.
  std::vector<unsigned char> small(15 * 15, kFillV);
  GrayImageRotation90(15, 15, 15, src.data(), 15, small.data());
  for (unsigned char b : small) ASSERT_EQ(b, kFillV);
}

}  // namespace
