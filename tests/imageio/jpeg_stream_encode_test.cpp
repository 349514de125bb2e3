// Streaming encoder: a stream fed line by line gives the same JPEG as the whole-buffer
// encoder; odd lines' chroma is not read; widths at and above the line capacity; short
// streams, heights that are not whole groups and outgrown buffers end as failures with
// every object released (LeakSanitizer checks the release).
#include "imageio/jpeg_stream_encode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imageio/jpeg_nv21_encode.h"
#include "platform/host/android_log.h"
#include "support/nv21_photo.h"
#include "support/test_env.h"

namespace {

struct FreeBuffer {
  void operator()(unsigned char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char, FreeBuffer>;

const ovratest::YccImage& photo() { return ovratest::eveningGlowYcc(); }

struct StreamResult {
  Buffer jpeg;
  int length = -1;
};

// Streams `lines` lines of the packed NV21 image (w wide) into a stream of height h.
StreamResult streamImage(const std::vector<unsigned char>& nv21, int w, int h, int lines,
                         int quality) {
  StreamResult r;
  jpeg_compress_struct* compressor = nullptr;
  jpeg_error_mgr* err = nullptr;
  JpegLineContext* ctx = nullptr;
  r.jpeg.reset(ovraStreamJpegYUV420spStart(w, h, 3, quality, &compressor, &err, &ctx));
  if (!r.jpeg) return r;
  const unsigned char* uv = nv21.data() + static_cast<size_t>(w) * lines;
  for (int l = 0; l < lines; ++l) {
    ovraStreamJpegYUV420spOneLine(w, 0, 0, const_cast<unsigned char*>(&nv21[size_t(w) * l]),
                                  const_cast<unsigned char*>(uv + size_t(w) * (l / 2)), compressor,
                                  ctx);
  }
  r.length = ovraStreamJpegYUV420spEnd(compressor, err, ctx);
  return r;
}

struct SizeCase {
  const char* name;
  int width, height;
};
const SizeCase kSizes[] = {
    {"w1000_h32", 1000, 32}, {"w1080_h480", 1080, 480}, {"w642_h64", 642, 64}};

class StreamPhoto : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StreamPhoto, SameJpegAsTheWholeBufferEncoder) {
  const SizeCase& c = GetParam();
  ASSERT_GT(photo().width, 0);
  std::vector<unsigned char> nv21 = ovratest::nv21FromYcc(photo(), c.width, c.height);
  ovratest::LogCapture log;
  StreamResult s = streamImage(nv21, c.width, c.height, c.height, 80);
  ASSERT_NE(s.jpeg, nullptr);
  ASSERT_GT(s.length, 4);
  EXPECT_EQ(s.jpeg.get()[0], 0xFF);
  EXPECT_EQ(s.jpeg.get()[1], 0xD8);
  EXPECT_FALSE(log.contains("ERRor in jpeg lines"));
  EXPECT_TRUE(log.contains(" the stream file length " + std::to_string(s.length) + " "));
  std::vector<unsigned char> work(static_cast<size_t>(c.width) * c.height);
  uint64_t length = 0;
  Buffer whole(ovraEncodeJpegYUV420spBuffer(c.width, c.height, c.width, c.width, nv21.data(),
                                            work.data(), 0, 80, &length));
  ASSERT_NE(whole, nullptr);
  if (c.width % 8 == 0) {  // otherwise the edge blocks' padding differs by design
    ASSERT_EQ(static_cast<uint64_t>(s.length), length);
    EXPECT_EQ(std::memcmp(s.jpeg.get(), whole.get(), length), 0);
  }
  ovratest::YccImage dec = ovratest::decodeYcc(s.jpeg.get(), s.length);
  ASSERT_EQ(dec.width, c.width);
  ASSERT_EQ(dec.height, c.height);
  EXPECT_GT(ovratest::planePsnr(dec.y.data(), c.width, nv21.data(), c.width, c.width, c.height),
            30.0);  // measured 32 to 36 dB at quality 80; a shifted row gives about 20
}

INSTANTIATE_TEST_SUITE_P(Table, StreamPhoto, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamJpeg, ChromaOfOddLinesIsNotRead) {
  const int w = 256, h = 32;
  std::vector<unsigned char> a = ovratest::nv21FromYcc(photo(), w, h);
  std::vector<unsigned char> b = a;
  // The stream reads the chroma line l / 2 with every line; change what odd lines point at
  // by giving them a separate chroma buffer full of noise.
  jpeg_compress_struct* compressor[2] = {};
  jpeg_error_mgr* err[2] = {};
  JpegLineContext* ctx[2] = {};
  Buffer out[2];
  std::vector<unsigned char> noise(w, 0);
  std::mt19937 rng(3);
  for (auto& v : noise) v = static_cast<unsigned char>(rng());
  for (int s = 0; s < 2; ++s) {
    out[s].reset(ovraStreamJpegYUV420spStart(w, h, 3, 80, &compressor[s], &err[s], &ctx[s]));
    ASSERT_NE(out[s], nullptr);
    for (int l = 0; l < h; ++l) {
      unsigned char* chroma = a.data() + w * h + w * (l / 2);
      if (s == 1 && l % 2 == 1) chroma = noise.data();
      ovraStreamJpegYUV420spOneLine(w, 0, 0, a.data() + w * l, chroma, compressor[s], ctx[s]);
    }
  }
  int len0 = ovraStreamJpegYUV420spEnd(compressor[0], err[0], ctx[0]);
  int len1 = ovraStreamJpegYUV420spEnd(compressor[1], err[1], ctx[1]);
  ASSERT_GT(len0, 0);
  ASSERT_EQ(len0, len1);
  EXPECT_EQ(std::memcmp(out[0].get(), out[1].get(), len0), 0);
}

TEST(StreamJpeg, WidthLimitIsTheLineCapacity) {
  std::vector<unsigned char> nv21(8192 * 16 * 3 / 2, 0);
  for (size_t i = 0; i < nv21.size(); ++i) nv21[i] = static_cast<unsigned char>((i * 7) >> 5);
  StreamResult widest = streamImage(nv21, 8192, 16, 16, 80);
  ASSERT_NE(widest.jpeg, nullptr);
  EXPECT_GT(widest.length, 0);
  ovratest::YccImage dec = ovratest::decodeYcc(widest.jpeg.get(), widest.length);
  EXPECT_EQ(dec.width, 8192);
  jpeg_compress_struct* compressor = reinterpret_cast<jpeg_compress_struct*>(1);
  jpeg_error_mgr* err = reinterpret_cast<jpeg_error_mgr*>(1);
  JpegLineContext* ctx = reinterpret_cast<JpegLineContext*>(1);
  EXPECT_EQ(ovraStreamJpegYUV420spStart(8193, 16, 3, 80, &compressor, &err, &ctx), nullptr);
  EXPECT_EQ(compressor, nullptr);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(ovraStreamJpegYUV420spStart(0, 16, 3, 80, &compressor, &err, &ctx), nullptr);
  EXPECT_EQ(ovraStreamJpegYUV420spStart(64, 0, 3, 80, &compressor, &err, &ctx), nullptr);
}

struct ShortCase {
  const char* name;
  int height, lines;
  int leftOver;  // lines of an incomplete group, 0 when none
  int quality;
  bool noise;
};
const ShortCase kShort[] = {
    {"too_few_lines", 48, 40, 8, 80, false},
    {"height_not_whole_groups", 40, 40, 8, 80, false},
    {"whole_groups_too_few", 48, 32, 0, 80, false},
    {"outgrown_buffer", 64, 64, 0, 100, true},
};

class StreamShort : public ::testing::TestWithParam<ShortCase> {};

TEST_P(StreamShort, EndReportsZeroAndReleases) {
  const ShortCase& c = GetParam();
  const int w = 320;
  std::vector<unsigned char> nv21 = ovratest::nv21FromYcc(photo(), w, c.height);
  if (c.noise) {
    std::mt19937 rng(9);
    for (auto& v : nv21) v = static_cast<unsigned char>(rng());
  }
  ovratest::LogCapture log;
  StreamResult s = streamImage(nv21, w, c.height, c.lines, c.quality);
  ASSERT_NE(s.jpeg, nullptr);
  EXPECT_EQ(s.length, 0);
  if (c.leftOver) {
    EXPECT_TRUE(
        log.contains("ERRor in jpeg lines, not the multip of 16 , " + std::to_string(c.leftOver)));
  }
  // The stream's lines and the library's own messages go out as debug lines of "Panorama".
  for (const ovratest::LogEntry& e : log.entries()) {
    EXPECT_EQ(e.priority, ANDROID_LOG_DEBUG) << e.message;
    EXPECT_EQ(e.tag, "Panorama") << e.message;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StreamShort, ::testing::ValuesIn(kShort),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
