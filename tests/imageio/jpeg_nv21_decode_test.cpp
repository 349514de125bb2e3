// NV21 decoder and probe: every sample as libjpeg's ordinary decode gives it, for a real
// 4:2:0 photograph and for streams of odd and non-block sizes; cut-short, corrupt and
// empty streams; streams that are not three-component 4:2:0 are refused untouched.
#include "imageio/jpeg_nv21_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "imageio/jpeg_nv21_encode.h"
#include "support/nv21_photo.h"
#include "support/test_env.h"

namespace {

std::vector<unsigned char> readFile(const std::string& relative) {
  std::ifstream in(ovratest::dataPath(relative), std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
}

const ovratest::YccImage& photo() { return ovratest::eveningGlowYcc(); }

// A JPEG of the photograph at w x h made by the system's encoder.
std::vector<unsigned char> photoJpeg(int w, int h) {
  std::vector<unsigned char> nv21 = ovratest::nv21FromYcc(photo(), w, h);
  std::vector<unsigned char> work(static_cast<size_t>(w) * h);
  uint64_t length = 0;
  unsigned char* jpeg =
      ovraEncodeJpegYUV420spBuffer(w, h, w, w, nv21.data(), work.data(), 0, 90, &length);
  std::vector<unsigned char> out;
  if (jpeg != nullptr) out.assign(jpeg, jpeg + length);
  std::free(jpeg);
  return out;
}

struct Decoded {
  unsigned int w = 99, h = 99, c = 99;
  std::vector<unsigned char> nv21;
};

// Decodes into a buffer of exactly w * h * 3 / 2 bytes pre-filled with `fill`.
Decoded decode(std::vector<unsigned char>& jpeg, size_t bufferSize, unsigned char fill) {
  Decoded d;
  d.nv21.assign(bufferSize, fill);
  unsigned char* out = d.nv21.data();
  ovraDecodeJpegYUV420spBuffer(jpeg.empty() ? nullptr : jpeg.data(), jpeg.size(), &d.w, &d.h, &d.c,
                               &out);
  return d;
}

// Every luma sample and every (V, U) pair equals libjpeg's ordinary decode; the bytes no
// image sample covers are zero.
void expectLikeLibjpeg(const Decoded& d, const ovratest::YccImage& ref) {
  const size_t w = ref.width, h = ref.height;
  ASSERT_EQ(d.w, w);
  ASSERT_EQ(d.h, h);
  ASSERT_EQ(d.c, 3u);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      ASSERT_EQ(d.nv21[y * w + x], ref.y[y * w + x]) << "luma x " << x << " y " << y;
  const unsigned char* uv = d.nv21.data() + w * h;
  for (size_t r = 0; r < h / 2; ++r) {
    for (size_t j = 0; j < w / 2; ++j) {
      ASSERT_EQ(uv[r * w + 2 * j], ref.cr[2 * r * w + 2 * j]) << "V pair " << j << " row " << r;
      ASSERT_EQ(uv[r * w + 2 * j + 1], ref.cb[2 * r * w + 2 * j]) << "U pair " << j << " row " << r;
    }
    if (w % 2) {
      ASSERT_EQ(uv[r * w + w - 1], 0) << "odd width's last byte, row " << r;
    }
  }
  for (size_t i = w * h + (h / 2) * w; i < d.nv21.size(); ++i) ASSERT_EQ(d.nv21[i], 0) << i;
}

enum class Source { kFile, kSystem, kLibjpeg };
struct StreamCase {
  const char* name;
  Source source;  // the photograph's file, or made by the system's or libjpeg's encoder
  int width, height;
};
const StreamCase kStreams[] = {
    {"photo_file", Source::kFile, 0, 0},          {"w1000_h600", Source::kSystem, 1000, 600},
    {"w1000_h1081", Source::kSystem, 1000, 1081}, {"w1002_h602", Source::kSystem, 1002, 602},
    {"w1001_h601", Source::kSystem, 1001, 601},   {"w1920_h1080", Source::kSystem, 1920, 1080},
    {"small_w1_h1", Source::kLibjpeg, 1, 1},      {"small_w13_h7", Source::kLibjpeg, 13, 7},
    {"small_w17_h33", Source::kLibjpeg, 17, 33},  {"small_w48_h16", Source::kLibjpeg, 48, 16}};

class DecodeStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DecodeStream, SamplesAreLibjpegsAndProbeAgrees) {
  const StreamCase& c = GetParam();
  ASSERT_GT(photo().width, 0);
  std::vector<unsigned char> jpeg = c.source == Source::kFile ? readFile("photos/EveningGlow.jpg")
                                    : c.source == Source::kSystem
                                        ? photoJpeg(c.width, c.height)
                                        : ovratest::encodeReference(c.width, c.height, 3, 2, 2, 90);
  ASSERT_FALSE(jpeg.empty());
  ovratest::YccImage ref = ovratest::decodeYcc(jpeg.data(), jpeg.size());
  ASSERT_GT(ref.width, 0);
  unsigned int pw = 0, ph = 0, pc = 0;
  ovraGetJpegImageParam(jpeg.data(), jpeg.size(), &pw, &ph, &pc);
  EXPECT_EQ(pw, static_cast<unsigned int>(ref.width));
  EXPECT_EQ(ph, static_cast<unsigned int>(ref.height));
  EXPECT_EQ(pc, 3u);
  Decoded d = decode(jpeg, static_cast<size_t>(pw) * ph * 3 / 2, 0xEE);
  expectLikeLibjpeg(d, ref);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeStream, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream cut in its entropy-coded data decodes to full size without a library error;
// the rows before the cut are exactly those of the whole stream.
TEST(DecodeNv21, CutShortStreamDecodesToFullSize) {
  std::vector<unsigned char> whole = photoJpeg(1000, 600);
  ASSERT_FALSE(whole.empty());
  Decoded full = decode(whole, 1000 * 600 * 3 / 2, 0);
  ASSERT_EQ(full.w, 1000u);
  std::vector<unsigned char> cut(whole.begin(), whole.begin() + whole.size() / 2);
  Decoded part = decode(cut, 1000 * 600 * 3 / 2, 0xEE);
  ASSERT_EQ(part.w, 1000u);
  ASSERT_EQ(part.h, 600u);
  ASSERT_EQ(part.c, 3u);
  const size_t topRows = 600 / 8;  // well inside the first half of the data
  EXPECT_EQ(std::memcmp(part.nv21.data(), full.nv21.data(), topRows * 1000), 0);
  EXPECT_EQ(std::memcmp(part.nv21.data() + 600000, full.nv21.data() + 600000, topRows / 2 * 1000),
            0);
}

struct RefusedCase {
  const char* name;
  std::vector<unsigned char> (*make)();
  const char* logged;  // a line the log must hold, or null
};
const RefusedCase kRefused[] = {
    {"empty", [] { return std::vector<unsigned char>(); }, "no input"},
    {"not_jpeg", [] { return std::vector<unsigned char>(500, 0x42); }, "Not a JPEG file"},
    {"soi_only",
     [] {
       return std::vector<unsigned char>{0xFF, 0xD8};
     },
     nullptr},
    {"header_cut",
     [] {
       std::vector<unsigned char> j = photoJpeg(320, 240);
       j.resize(300);  // inside the tables: no frame header follows
       return j;
     },
     nullptr},
    {"gray", [] { return ovratest::encodeReference(64, 48, 1, 1, 1, 90); }, "1 components"},
    {"ycc444", [] { return ovratest::encodeReference(64, 48, 3, 1, 1, 90); }, "not YCbCr 4:2:0"},
    {"ycc422", [] { return ovratest::encodeReference(64, 48, 3, 2, 1, 90); }, "not YCbCr 4:2:0"},
    {"cmyk", [] { return ovratest::encodeReference(64, 48, 4, 1, 1, 90); }, "4 components"},
    {"photo_444_file", [] { return readFile("photos/Path.jpg"); }, "not YCbCr 4:2:0"},
};

class DecodeRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DecodeRefused, OutputsStayZeroAndBufferUntouched) {
  const RefusedCase& c = GetParam();
  std::vector<unsigned char> jpeg = c.make();
  ovratest::LogCapture log;
  Decoded d = decode(jpeg, 64 * 48 * 3 / 2, 0xEE);
  EXPECT_EQ(d.w, 0u);
  EXPECT_EQ(d.h, 0u);
  EXPECT_EQ(d.c, 0u);
  for (unsigned char b : d.nv21) ASSERT_EQ(b, 0xEE);
  unsigned int w = 9, h = 9, comps = 9;
  ovraGetJpegImageParam(jpeg.empty() ? nullptr : jpeg.data(), jpeg.size(), &w, &h, &comps);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(comps, 0u);
  if (c.logged != nullptr) {
    EXPECT_TRUE(log.contains(c.logged)) << c.logged;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// Damage anywhere in a stream ends either in a full decode or in a clean failure.
TEST(DecodeNv21, CorruptStreamsEndCleanly) {
  std::vector<unsigned char> good = photoJpeg(320, 240);
  ASSERT_FALSE(good.empty());
  std::mt19937 rng(11);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<unsigned char> bad = good;
    size_t at = 2 + rng() % (bad.size() - 2);
    for (int k = 0; k < 8 && at + k < bad.size(); ++k)
      bad[at + k] = static_cast<unsigned char>(rng());
    Decoded d = decode(bad, 320 * 240 * 3 / 2, 0xEE);
    bool full = d.w == 320 && d.h == 240 && d.c == 3;
    bool refused = d.w == 0 && d.h == 0 && d.c == 0;
    EXPECT_TRUE(full || refused) << "damage at " << at << " seed 11: " << d.w << "x" << d.h;
  }
}

TEST(DecodeNv21, NullOutputBufferIsRefused) {
  std::vector<unsigned char> jpeg = photoJpeg(320, 240);
  unsigned int w = 9, h = 9, c = 9;
  unsigned char* none = nullptr;
  ovraDecodeJpegYUV420spBuffer(jpeg.data(), jpeg.size(), &w, &h, &c, &none);
  EXPECT_EQ(w + h + c, 0u);
  ovraDecodeJpegYUV420spBuffer(jpeg.data(), jpeg.size(), &w, &h, &c, nullptr);
  EXPECT_EQ(w + h + c, 0u);
}

// The codec keeps no state between calls: threads encoding and decoding at once get what
// one thread alone gets (TSan watches the shared end-of-image filler and the library).
TEST(DecodeNv21, ConcurrentCallsMatchSingleThreadResults) {
  const int w = 320, h = 240;
  std::vector<unsigned char> jpeg = photoJpeg(w, h);
  ASSERT_FALSE(jpeg.empty());
  std::vector<unsigned char> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 3);
  Decoded whole = decode(jpeg, w * h * 3 / 2, 0);
  Decoded part = decode(cut, w * h * 3 / 2, 0);
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 5; ++k) {
        std::vector<unsigned char> again = photoJpeg(w, h);
        Decoded a = decode(again, w * h * 3 / 2, 0);
        Decoded b = decode(cut, w * h * 3 / 2, 0);
        if (again != jpeg || a.nv21 != whole.nv21 || b.nv21 != part.nv21) return;
      }
      ok[t] = 1;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(ok[t], 1) << "thread " << t;
}

}  // namespace
