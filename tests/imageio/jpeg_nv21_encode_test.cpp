// NV21 encoder: photographs of several sizes encoded and decoded by libjpeg's ordinary
// path (independent of the system's decoder) stay close to the source, with margins that
// a swapped V/U or a shifted row would break; padding, strides and gaps; overflow of the
// work buffer and refused arguments.
#include "imageio/jpeg_nv21_encode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/nv21_photo.h"
#include "support/test_env.h"

namespace {

struct FreeJpeg {
  void operator()(unsigned char* p) const { std::free(p); }
};
using Jpeg = std::unique_ptr<unsigned char, FreeJpeg>;

const ovratest::YccImage& photo() { return ovratest::eveningGlowYcc(); }

// PSNR of the decoded picture's planes against the NV21 source; chroma compares JPEG
// sample (j, r) (pixel (2j, 2r) of a box-upsampled decode) with NV21 pair (j, r).
struct PlanePsnr {
  double y, v, u;
};
PlanePsnr comparePlanes(const ovratest::YccImage& dec, const unsigned char* nv21, int w, int h,
                        int rowShift, bool swapChroma) {
  const size_t W = w, cw = w / 2, ch = h / 2;
  std::vector<unsigned char> cr(cw * ch), cb(cr.size()), v(cr.size()), u(cr.size());
  const unsigned char* uv = nv21 + W * h;
  for (size_t r = 0; r < ch; ++r)
    for (size_t j = 0; j < cw; ++j) {
      cr[r * cw + j] = dec.cr[2 * r * W + 2 * j];
      cb[r * cw + j] = dec.cb[2 * r * W + 2 * j];
      v[r * cw + j] = uv[r * W + 2 * j];
      u[r * cw + j] = uv[r * W + 2 * j + 1];
    }
  PlanePsnr p{};
  p.y = ovratest::planePsnr(dec.y.data() + rowShift * W, W, nv21, W, w, h - rowShift);
  p.v = ovratest::planePsnr((swapChroma ? cb : cr).data(), cw, v.data(), cw, w / 2, h / 2);
  p.u = ovratest::planePsnr((swapChroma ? cr : cb).data(), cw, u.data(), cw, w / 2, h / 2);
  return p;
}

struct SizeCase {
  const char* name;
  int width, height;
};
const SizeCase kSizes[] = {{"w1920_h1080", 1920, 1080}, {"w1920_h1088", 1920, 1088},
                           {"w1000_h600", 1000, 600},   {"w1000_h1081", 1000, 1081},
                           {"w1002_h602", 1002, 602},   {"w1001_h601", 1001, 601},
                           {"w642_h482", 642, 482}};

class EncodePhoto : public ::testing::TestWithParam<SizeCase> {};

TEST_P(EncodePhoto, LibjpegDecodesItCloseToTheSource) {
  const SizeCase& c = GetParam();
  ASSERT_GT(photo().width, 0) << "photos/EveningGlow.jpg not readable";
  std::vector<unsigned char> src = ovratest::nv21FromYcc(photo(), c.width, c.height);
  std::vector<unsigned char> work(static_cast<size_t>(c.width) * c.height);
  uint64_t length = 12345;
  ovratest::LogCapture log;
  Jpeg jpeg(ovraEncodeJpegYUV420spBuffer(c.width, c.height, c.width, c.width, src.data(),
                                         work.data(), 0, 90, &length));
  ASSERT_NE(jpeg, nullptr);
  ASSERT_GT(length, 4u);
  EXPECT_EQ(std::memcmp(jpeg.get(), work.data(), length), 0);
  EXPECT_EQ(log.contains("PAD THE ENCODER "), c.height % 16 != 0);
  EXPECT_TRUE(log.contains(" THE encoder  height " + std::to_string(c.height) + ", adh " +
                           std::to_string(c.height & ~15) + " "));
  ovratest::YccImage dec = ovratest::decodeYcc(jpeg.get(), length);
  ASSERT_EQ(dec.width, c.width);
  ASSERT_EQ(dec.height, c.height);
  // Measured at quality 90: luma 38 to 40 dB, chroma 41 to 44 dB; one row of shift
  // gives about 20 dB and swapped V/U about 17.5 dB, far below the floors.
  PlanePsnr good = comparePlanes(dec, src.data(), c.width, c.height, 0, false);
  EXPECT_GT(good.y, 35.0);
  EXPECT_GT(good.v, 37.0);
  EXPECT_GT(good.u, 37.0);
  PlanePsnr shifted = comparePlanes(dec, src.data(), c.width, c.height, 1, false);
  PlanePsnr swapped = comparePlanes(dec, src.data(), c.width, c.height, 0, true);
  EXPECT_LT(shifted.y, 35.0) << "the floor would not see a shifted row";
  EXPECT_LT(swapped.v, 37.0) << "the floor would not see swapped chroma";
}

INSTANTIATE_TEST_SUITE_P(Table, EncodePhoto, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

// Strides larger than the width and a gap before the chroma plane are read at the right
// places and the bytes beyond each row are ignored: the JPEG equals the packed one's
// (the width is whole blocks, so the library reads no byte beyond a luma row).
TEST(EncodeNv21, StridesAndGapGiveTheSameJpegAsPackedRows) {
  ASSERT_GT(photo().width, 0);
  const int w = 1000, h = 600, lumaStride = 1016, chromaStride = 1040, gap = 64;
  std::vector<unsigned char> packed = ovratest::nv21FromYcc(photo(), w, h);
  std::vector<unsigned char> strided(
      static_cast<size_t>(lumaStride) * h + gap + static_cast<size_t>(chromaStride) * (h / 2),
      0xFF);
  for (int y = 0; y < h; ++y)
    std::memcpy(&strided[static_cast<size_t>(lumaStride) * y], &packed[static_cast<size_t>(w) * y],
                w);
  for (int r = 0; r < h / 2; ++r)
    std::memcpy(
        &strided[static_cast<size_t>(lumaStride) * h + gap + static_cast<size_t>(chromaStride) * r],
        &packed[static_cast<size_t>(w) * h + static_cast<size_t>(w) * r], w);
  std::vector<unsigned char> work(static_cast<size_t>(w) * h);
  uint64_t lenPacked = 0, lenStrided = 0;
  Jpeg a(ovraEncodeJpegYUV420spBuffer(w, h, w, w, packed.data(), work.data(), 0, 90, &lenPacked));
  Jpeg b(ovraEncodeJpegYUV420spBuffer(w, h, lumaStride, chromaStride, strided.data(), work.data(),
                                      gap, 90, &lenStrided));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(lenPacked, lenStrided);
  EXPECT_EQ(std::memcmp(a.get(), b.get(), lenPacked), 0);
}

// The work buffer is width x height bytes: a tiny image (whose tables alone outgrow it)
// and noise at quality 100 fail cleanly, writing nothing past the buffer.
TEST(EncodeNv21, JpegLargerThanTheWorkBufferFails) {
  struct Case {
    int w, h, quality;
  };
  for (Case c : {Case{16, 16, 90}, Case{256, 64, 100}}) {
    std::mt19937 rng(5);
    std::vector<unsigned char> src(static_cast<size_t>(c.w) * c.h * 3 / 2);
    for (auto& b : src) b = static_cast<unsigned char>(rng());
    std::vector<unsigned char> work(static_cast<size_t>(c.w) *
                                    c.h);  // ends flush: ASan sees an overrun
    uint64_t length = 99;
    ovratest::LogCapture log;
    Jpeg jpeg(ovraEncodeJpegYUV420spBuffer(c.w, c.h, c.w, c.w, src.data(), work.data(), 0,
                                           c.quality, &length));
    EXPECT_EQ(jpeg, nullptr) << c.w << "x" << c.h;
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(log.contains("Buffer passed to JPEG library is too small"));
  }
}

// The same images fit a work buffer of the worst-case size, with the tiny image's tables,
// noise at quality 100 and a flat image (all zero) at odd sizes.
TEST(EncodeNv21, EveryImageFitsTheWorstCaseSize) {
  struct Case {
    int w, h, quality;
    bool noise;
  };
  for (Case c : {Case{16, 16, 90, true}, Case{256, 64, 100, true}, Case{2, 2, 100, true},
                 Case{33, 17, 100, true}, Case{320, 180, 90, true}, Case{34, 18, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " q" << c.quality << " seed 5");
    std::mt19937 rng(5);
    std::vector<unsigned char> src(static_cast<size_t>(c.w + 15) * c.h * 3 / 2, 0);
    if (c.noise)
      for (auto& b : src) b = static_cast<unsigned char>(rng());
    const uint64_t bound = jpegWorstCaseSize(c.w, c.h);
    std::vector<unsigned char> work(bound);  // ends flush: ASan sees an overrun
    uint64_t length = 0;
    Jpeg jpeg(ovraEncodeJpegYUV420spBuffer(c.w, c.h, c.w, c.w, src.data(), work.data(), bound, 0,
                                           c.quality, &length));
    ASSERT_NE(jpeg, nullptr);
    EXPECT_GT(length, 0u);
    EXPECT_LE(length, bound);
  }
  EXPECT_EQ(jpegWorstCaseSize(0, 16), 0u);
}

TEST(EncodeNv21, RefusesBadArguments) {
  std::vector<unsigned char> src(64 * 64 * 3 / 2, 128), work(64 * 64);
  struct Case {
    const char* name;
    int w, h, lumaStride, chromaStride, gap;
    bool nullSrc, nullWork;
  };
  const Case cases[] = {{"null_src", 64, 64, 64, 64, 0, true, false},
                        {"null_work", 64, 64, 64, 64, 0, false, true},
                        {"zero_width", 0, 64, 64, 64, 0, false, false},
                        {"negative_height", 64, -16, 64, 64, 0, false, false},
                        {"luma_stride_short", 64, 64, 63, 64, 0, false, false},
                        {"chroma_stride_short", 64, 64, 64, 62, 0, false, false},
                        {"negative_gap", 64, 64, 64, 64, -1, false, false}};
  for (const Case& c : cases) {
    uint64_t length = 7;
    EXPECT_EQ(ovraEncodeJpegYUV420spBuffer(c.w, c.h, c.lumaStride, c.chromaStride,
                                           c.nullSrc ? nullptr : src.data(),
                                           c.nullWork ? nullptr : work.data(), c.gap, 90, &length),
              nullptr)
        << c.name;
    EXPECT_EQ(length, 0u) << c.name;
  }
  EXPECT_EQ(ovraEncodeJpegYUV420spBuffer(64, 64, 64, 64, src.data(), work.data(), 0, 90, nullptr),
            nullptr);
}

}  // namespace
