// NV21 decoder and probe: every sample as libjpeg's ordinary decode gives it, for a real
// 4:2:0 photograph, the bundled 4:4:4 and 4:2:2 progressive files and streams of odd and
// non-block sizes (cropped to even); every layout through the library's colour path;
// cut-short, corrupt and empty streams; bounded memory for streams declaring huge frames.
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
#include "support/jpeg_layouts.h"
#include "support/nv21_photo.h"
#include "support/test_env.h"

namespace {

std::vector<unsigned char> readFile(const std::string& relative) {
  std::ifstream in(ovratest::dataPath(relative), std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
}

using ovratest::JpegLayout;
using ovratest::JpegScans;
using ovratest::JpegSpace;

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

// Every luma sample equals libjpeg's ordinary decode and every (V, U) pair the rounded
// mean of its 2 x 2 pixels there (for 4:2:0 the four are the stream's one sample); the
// odd last column and row of the stream are left out.
void expectLikeLibjpeg(const Decoded& d, const ovratest::YccImage& ref) {
  const size_t W = ref.width, w = W & ~size_t{1}, h = ref.height & ~1;
  ASSERT_EQ(d.w, w);
  ASSERT_EQ(d.h, h);
  ASSERT_EQ(d.c, 3u);
  ASSERT_EQ(d.nv21.size(), w * h * 3 / 2);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      ASSERT_EQ(d.nv21[y * w + x], ref.y[y * W + x]) << "luma x " << x << " y " << y;
  const unsigned char* uv = d.nv21.data() + w * h;
  auto mean = [&](const std::vector<unsigned char>& p, size_t r, size_t j) {
    const size_t i = 2 * r * W + 2 * j;
    return (p[i] + p[i + 1] + p[i + W] + p[i + W + 1] + 2) >> 2;
  };
  for (size_t r = 0; r < h / 2; ++r) {
    for (size_t j = 0; j < w / 2; ++j) {
      ASSERT_EQ(uv[r * w + 2 * j], mean(ref.cr, r, j)) << "V pair " << j << " row " << r;
      ASSERT_EQ(uv[r * w + 2 * j + 1], mean(ref.cb, r, j)) << "U pair " << j << " row " << r;
    }
  }
}

enum class Source { kFile, kSystem, kLibjpeg };
struct StreamCase {
  const char* name;
  Source source;  // a file of the shared data, or made by the system's or libjpeg's encoder
  int width, height;
  const char* file;
};
const StreamCase kStreams[] = {
    {"photo_file", Source::kFile, 0, 0, "photos/EveningGlow.jpg"},
    {"photo_444_file", Source::kFile, 0, 0, "photos/Path.jpg"},
    {"hill_422_progressive", Source::kFile, 0, 0, "sequences/daeyun_hill/1.jpg"},
    {"pier_422_progressive_odd", Source::kFile, 0, 0, "sequences/daeyun_pier/2.jpg"},
    {"arches_444_odd_height", Source::kFile, 0, 0, "sequences/arches_a/JDW_9518.jpg"},
    {"ledge_422", Source::kFile, 0, 0, "sequences/daeyun_ledge/3.jpg"},
    {"w1000_h600", Source::kSystem, 1000, 600, nullptr},
    {"w1000_h1081", Source::kSystem, 1000, 1081, nullptr},
    {"w1002_h602", Source::kSystem, 1002, 602, nullptr},
    {"w1001_h601", Source::kSystem, 1001, 601, nullptr},
    {"w1920_h1080", Source::kSystem, 1920, 1080, nullptr},
    {"small_w2_h2", Source::kLibjpeg, 2, 2, nullptr},
    {"small_w13_h7", Source::kLibjpeg, 13, 7, nullptr},
    {"small_w17_h33", Source::kLibjpeg, 17, 33, nullptr},
    {"small_w48_h16", Source::kLibjpeg, 48, 16, nullptr}};

class DecodeStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DecodeStream, SamplesAreLibjpegsAndProbeAgrees) {
  const StreamCase& c = GetParam();
  ASSERT_GT(photo().width, 0);
  std::vector<unsigned char> jpeg = c.source == Source::kFile     ? readFile(c.file)
                                    : c.source == Source::kSystem ? photoJpeg(c.width, c.height)
                                    : ovratest::encodeReference(c.width, c.height, 3, 2, 2, 90);
  ASSERT_FALSE(jpeg.empty());
  ovratest::YccImage ref = ovratest::decodeYcc(jpeg.data(), jpeg.size());
  ASSERT_GT(ref.width, 0);
  unsigned int pw = 0, ph = 0, pc = 0;
  ovraGetJpegImageParam(jpeg.data(), jpeg.size(), &pw, &ph, &pc);
  EXPECT_EQ(pw, static_cast<unsigned int>(ref.width & ~1));
  EXPECT_EQ(ph, static_cast<unsigned int>(ref.height & ~1));
  EXPECT_EQ(pc, 3u);
  EXPECT_TRUE(ovraCheckJpegStream(jpeg.data(), jpeg.size()));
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
    {"cmyk", [] { return ovratest::encodeReference(64, 48, 4, 1, 1, 90); }, "4 components"},
    {"one_pixel", [] { return ovratest::encodeReference(1, 1, 3, 2, 2, 90); }, "1x1"},
    {"one_column", [] { return ovratest::encodeReference(1, 40, 1, 1, 1, 90); }, "1x40"},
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
  EXPECT_FALSE(ovraCheckJpegStream(jpeg.empty() ? nullptr : jpeg.data(), jpeg.size()));
  if (c.logged != nullptr) {
    EXPECT_TRUE(log.contains(c.logged)) << c.logged;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// Damage anywhere in a stream ends either in a full decode or in a clean failure, on the
// raw path and the converted one, single- and multi-scan; what the check passes decodes
// in full (the check also refuses data the decoder would fill in).
TEST(DecodeNv21, CorruptStreamsEndCleanly) {
  const ovratest::JpegLayout layouts[] = {
      {ovratest::JpegSpace::kYcc, 2, 2, ovratest::JpegScans::kBaseline},
      {ovratest::JpegSpace::kYcc, 2, 1, ovratest::JpegScans::kProgressive},
      {ovratest::JpegSpace::kYcc, 2, 2, ovratest::JpegScans::kPerComponent},
      {ovratest::JpegSpace::kGray, 1, 1, ovratest::JpegScans::kProgressive},
      {ovratest::JpegSpace::kRgb, 1, 1, ovratest::JpegScans::kBaseline}};
  for (const auto& layout : layouts) {
    std::vector<unsigned char> good = ovratest::encodeLayout(photo(), 300, 200, 320, 240, layout, 90);
    ASSERT_FALSE(good.empty());
    std::mt19937 rng(11);
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<unsigned char> bad = good;
      size_t at = 2 + rng() % (bad.size() - 2);
      for (int k = 0; k < 8 && at + k < bad.size(); ++k)
        bad[at + k] = static_cast<unsigned char>(rng());
      unsigned int pw = 0, ph = 0, pc = 0;
      ovraGetJpegImageParam(bad.data(), bad.size(), &pw, &ph, &pc);
      if (static_cast<uint64_t>(pw) * ph > (uint64_t{1} << 22)) continue;  // a damaged size
      const bool checked = ovraCheckJpegStream(bad.data(), bad.size());
      // A damaged header may declare another size: decode into what the probe reports.
      Decoded d = decode(bad, static_cast<size_t>(pw) * ph * 3 / 2, 0xEE);
      bool full = d.w == pw && d.h == ph && d.c == 3 && pw != 0;
      bool refused = d.w == 0 && d.h == 0 && d.c == 0;
      EXPECT_TRUE(full || refused) << "damage at " << at << " seed 11: " << d.w << "x" << d.h;
      EXPECT_TRUE(!checked || full) << "damage at " << at << " seed 11";
    }
  }
}

// A stream cut inside its scan decodes with the missing part filled in; the check refuses
// it, whatever the layout, while the whole stream passes.
TEST(DecodeNv21, StreamCutInsideItsScanFailsTheCheck) {
  const ovratest::JpegLayout layouts[] = {
      {ovratest::JpegSpace::kYcc, 2, 2, ovratest::JpegScans::kBaseline},
      {ovratest::JpegSpace::kYcc, 1, 1, ovratest::JpegScans::kBaseline},
      {ovratest::JpegSpace::kYcc, 2, 2, ovratest::JpegScans::kPerComponent}};
  for (const auto& layout : layouts) {
    std::vector<unsigned char> good = ovratest::encodeLayout(photo(), 300, 200, 320, 240, layout, 90);
    ASSERT_FALSE(good.empty());
    EXPECT_TRUE(ovraCheckJpegStream(good.data(), good.size()));
    for (double keep : {0.5, 0.8, 0.97}) {
      std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<long>(good.size() * keep));
      ovratest::LogCapture log;
      EXPECT_FALSE(ovraCheckJpegStream(cut.data(), cut.size())) << keep;
      EXPECT_TRUE(log.contains("cut short or damaged")) << keep;
    }
  }
}

using ovratest::jpegMarkerAt;

std::vector<unsigned char> layoutJpeg(JpegScans scans) {
  return ovratest::encodeLayout(photo(), 300, 200, 320, 240, {JpegSpace::kYcc, 2, 2, scans}, 90);
}

struct DamagedCase {
  const char* name;
  std::vector<unsigned char> (*make)();
  const char* warning;  // libjpeg's message, in the log
};
const DamagedCase kDamaged[] = {
    // libjpeg takes an end-of-image between scans as a complete progressive stream.
    {"progressive_cut_at_scan_boundary",
     [] {
       return ovratest::cutBeforeScan(layoutJpeg(JpegScans::kProgressive), 3);
     },
     "Premature end of JPEG file"},
    {"progressive_cut_before_end_of_image",
     [] {
       return ovratest::cutBeforeScan(layoutJpeg(JpegScans::kProgressive), 99);
     },
     "Premature end of JPEG file"},
    {"baseline_cut_before_end_of_image",
     [] {
       return ovratest::cutBeforeScan(layoutJpeg(JpegScans::kBaseline), 99);
     },
     "Premature end of JPEG file"},
    {"progressive_cut_mid_scan",
     [] {
       std::vector<unsigned char> j = layoutJpeg(JpegScans::kProgressive);
       j.resize((jpegMarkerAt(j, 0xDA, 3) + jpegMarkerAt(j, 0xDA, 4)) / 2);
       return j;
     },
     "Premature end of JPEG file"},
    {"per_component_cut_at_scan_boundary",
     [] {
       return ovratest::cutBeforeScan(layoutJpeg(JpegScans::kPerComponent), 2);
     },
     "Premature end of JPEG file"},
    {"baseline_sof_rows_lowered",
     [] { return ovratest::frameRowsLowered(layoutJpeg(JpegScans::kBaseline), 16); },
     "extraneous bytes before marker"},
    {"progressive_sof_rows_lowered",
     [] { return ovratest::frameRowsLowered(layoutJpeg(JpegScans::kProgressive), 16); },
     "extraneous bytes before marker"},
    {"garbage_in_entropy_data",
     [] {
       std::vector<unsigned char> j = layoutJpeg(JpegScans::kBaseline);
       const size_t at = (jpegMarkerAt(j, 0xDA, 1) + j.size()) / 2;
       // Stuffed FF bytes: a run of one bits no Huffman code of the tables has.
       const unsigned char garbage[] = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
       j.insert(j.begin() + static_cast<long>(at), std::begin(garbage), std::end(garbage));
       return j;
     },
     "bad Huffman code"},
    {"garbage_before_end_of_image",
     [] {
       std::vector<unsigned char> j = layoutJpeg(JpegScans::kBaseline);
       j.insert(j.end() - 2, {0x12, 0x34, 0x56, 0x78});
       return j;
     },
     "extraneous bytes before marker"},
};

class DamagedStream : public ::testing::TestWithParam<DamagedCase> {};

// Streams libjpeg reads to the end with only a warning (it supplies the missing end,
// skips what the frame does not account for, fills what it cannot decode): the probe
// takes them, the check refuses them and the log says why.
TEST_P(DamagedStream, ProbeTakesItAndTheCheckRefusesIt) {
  const DamagedCase& c = GetParam();
  std::vector<unsigned char> jpeg = c.make();
  ASSERT_GT(jpeg.size(), 1000u);
  unsigned int w = 0, h = 0, comps = 0;
  ovraGetJpegImageParam(jpeg.data(), jpeg.size(), &w, &h, &comps);
  EXPECT_EQ(w, 320u);
  EXPECT_GE(h, 224u);
  ovratest::LogCapture log;
  EXPECT_FALSE(ovraCheckJpegStream(jpeg.data(), jpeg.size()));
  EXPECT_TRUE(log.contains(c.warning)) << c.warning;
  EXPECT_TRUE(log.contains("cut short or damaged"));
  EXPECT_FALSE(ovratest::decodesStrictly(jpeg.data(), jpeg.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedStream, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

// Whole streams of every scan structure pass, and so do bytes after the end-of-image
// marker (cameras pad their files): they are not part of the image.
TEST(CheckStream, WholeStreamsPassWithOrWithoutBytesAfterTheEnd) {
  for (JpegScans scans : {JpegScans::kBaseline, JpegScans::kProgressive, JpegScans::kPerComponent}) {
    std::vector<unsigned char> jpeg = layoutJpeg(scans);
    ASSERT_FALSE(jpeg.empty());
    ovratest::LogCapture log;
    EXPECT_TRUE(ovraCheckJpegStream(jpeg.data(), jpeg.size())) << static_cast<int>(scans);
    EXPECT_TRUE(ovratest::decodesStrictly(jpeg.data(), jpeg.size()));
    jpeg.insert(jpeg.end(), 4096, 0x00);
    EXPECT_TRUE(ovraCheckJpegStream(jpeg.data(), jpeg.size())) << static_cast<int>(scans);
    jpeg.insert(jpeg.end(), {0xFF, 0xD8, 0x12, 0xFF, 0xDA, 0x77});
    EXPECT_TRUE(ovraCheckJpegStream(jpeg.data(), jpeg.size())) << static_cast<int>(scans);
    EXPECT_FALSE(log.contains("cut short or damaged"));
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

struct LayoutCase {
  const char* name;
  JpegLayout layout;
};
const LayoutCase kLayouts[] = {
    {"gray", {JpegSpace::kGray, 1, 1, JpegScans::kBaseline}},
    {"gray_progressive", {JpegSpace::kGray, 1, 1, JpegScans::kProgressive}},
    {"ycc444", {JpegSpace::kYcc, 1, 1, JpegScans::kBaseline}},
    {"ycc422", {JpegSpace::kYcc, 2, 1, JpegScans::kBaseline}},
    {"ycc440", {JpegSpace::kYcc, 1, 2, JpegScans::kBaseline}},
    {"ycc411", {JpegSpace::kYcc, 4, 1, JpegScans::kBaseline}},
    {"ycc420_progressive", {JpegSpace::kYcc, 2, 2, JpegScans::kProgressive}},
    {"ycc420_per_component_scans", {JpegSpace::kYcc, 2, 2, JpegScans::kPerComponent}},
    {"ycc444_progressive", {JpegSpace::kYcc, 1, 1, JpegScans::kProgressive}},
    {"ycc422_per_component_scans", {JpegSpace::kYcc, 2, 1, JpegScans::kPerComponent}},
    {"rgb", {JpegSpace::kRgb, 1, 1, JpegScans::kBaseline}},
    {"rgb_progressive", {JpegSpace::kRgb, 1, 1, JpegScans::kProgressive}},
    // Sampled as 4:2:0 is, but its planes are R, G and B: not raw NV21 planes.
    {"rgb_sampled_2x2", {JpegSpace::kRgb, 2, 2, JpegScans::kBaseline}},
};

class DecodeLayout : public ::testing::TestWithParam<LayoutCase> {};

// Every layout decodes to the NV21 of the stream as libjpeg's ordinary decode gives it:
// YCbCr exactly; grey with neutral chroma; RGB-coded through the JFIF matrix (within 1,
// the rounding of the fixed-point factors).
TEST_P(DecodeLayout, GivesTheNv21OfLibjpegsPixels) {
  const LayoutCase& c = GetParam();
  ASSERT_GT(photo().width, 0);
  const int W = 203, H = 151;  // odd and not whole blocks: the crop and the edges
  std::vector<unsigned char> jpeg = ovratest::encodeLayout(photo(), 900, 500, W, H, c.layout, 92);
  ASSERT_FALSE(jpeg.empty());
  unsigned int pw = 0, ph = 0, pc = 0;
  ovraGetJpegImageParam(jpeg.data(), jpeg.size(), &pw, &ph, &pc);
  ASSERT_EQ(pw, 202u);
  ASSERT_EQ(ph, 150u);
  ASSERT_EQ(pc, 3u);
  EXPECT_TRUE(ovraCheckJpegStream(jpeg.data(), jpeg.size()));
  Decoded d = decode(jpeg, 202 * 150 * 3 / 2, 0xEE);
  if (c.layout.space == JpegSpace::kYcc) {
    expectLikeLibjpeg(d, ovratest::decodeYcc(jpeg.data(), jpeg.size()));
    return;
  }
  ASSERT_EQ(d.w, 202u);
  ASSERT_EQ(d.h, 150u);
  ASSERT_EQ(d.c, 3u);
  ovratest::RgbImage ref = ovratest::decodeRgb(jpeg.data(), jpeg.size());
  ASSERT_EQ(ref.width, W);
  auto at = [&](int x, int y, int k) { return ref.rgb[(static_cast<size_t>(y) * W + x) * 3 + k]; };
  const unsigned char* uv = d.nv21.data() + 202 * 150;
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 202; ++x) {
      const double luma = 0.299 * at(x, y, 0) + 0.587 * at(x, y, 1) + 0.114 * at(x, y, 2);
      ASSERT_NEAR(d.nv21[static_cast<size_t>(y) * 202 + x], luma, 1.0) << x << "," << y;
    }
  }
  for (int r = 0; r < 75; ++r) {
    for (int j = 0; j < 101; ++j) {
      double sum[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k)
        sum[k] = (at(2 * j, 2 * r, k) + at(2 * j + 1, 2 * r, k) + at(2 * j, 2 * r + 1, k) +
                  at(2 * j + 1, 2 * r + 1, k)) /
                 4.0;
      const double v = 128 + 0.5 * sum[0] - 0.418688 * sum[1] - 0.081312 * sum[2];
      const double u = 128 - 0.168736 * sum[0] - 0.331264 * sum[1] + 0.5 * sum[2];
      ASSERT_NEAR(uv[r * 202 + 2 * j], v, 1.0) << "V pair " << j << " row " << r;
      ASSERT_NEAR(uv[r * 202 + 2 * j + 1], u, 1.0) << "U pair " << j << " row " << r;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// A progressive stream whose third scan header is broken: the header is sound, so the
// probe takes it, but the whole-stream check and the decoder fail on the library's fatal
// error, the decoder leaving zeros and outputs 0.
TEST(DecodeNv21, BrokenLaterScanFailsTheCheckAndTheDecoding) {
  std::vector<unsigned char> jpeg = ovratest::encodeLayout(
      photo(), 0, 0, 160, 96, {JpegSpace::kYcc, 2, 2, JpegScans::kProgressive}, 90);
  ASSERT_FALSE(jpeg.empty());
  int scans = 0;
  for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xDA || ++scans != 3) continue;
    const size_t n = jpeg[i + 4];  // components in the scan; Ss and Se follow their pairs
    jpeg[i + 5 + 2 * n] = 0;       // Ss 0 with Se 63 is no progressive scan
    jpeg[i + 6 + 2 * n] = 63;
    break;
  }
  ASSERT_EQ(scans, 3);
  unsigned int w = 0, h = 0, c = 0;
  ovraGetJpegImageParam(jpeg.data(), jpeg.size(), &w, &h, &c);
  EXPECT_EQ(w, 160u);
  ovratest::LogCapture log;
  EXPECT_FALSE(ovraCheckJpegStream(jpeg.data(), jpeg.size()));
  EXPECT_TRUE(log.contains("Invalid progressive parameters"));
  Decoded d = decode(jpeg, 160 * 96 * 3 / 2, 0xEE);
  EXPECT_EQ(d.w + d.h + d.c, 0u);
  for (unsigned char b : d.nv21) ASSERT_EQ(b, 0) << "a failed decoding leaves zeros";
}

struct DeclaredCase {
  const char* name;
  JpegLayout layout;
  int width, height;
};
const DeclaredCase kDeclared[] = {
    {"progressive_46777x65375", {JpegSpace::kYcc, 2, 1, JpegScans::kProgressive}, 46777, 65375},
    {"progressive_444_24576", {JpegSpace::kYcc, 1, 1, JpegScans::kProgressive}, 24576, 24576},
    {"per_component_scans_24576", {JpegSpace::kYcc, 2, 2, JpegScans::kPerComponent}, 24576,
     24576},
    {"gray_progressive_65500", {JpegSpace::kGray, 1, 1, JpegScans::kProgressive}, 65500, 65500},
};

class DeclaredSize : public ::testing::TestWithParam<DeclaredCase> {};

// A stream of a few hundred bytes declaring a huge multi-scan frame: the probe reports
// the declared size from the header alone, so a caller can refuse it before anything
// is allocated by it (libjpeg would need a whole-image coefficient buffer of gigabytes).
TEST_P(DeclaredSize, ProbeReadsTheSizeWithoutAllocatingByIt) {
  const DeclaredCase& c = GetParam();
  std::vector<unsigned char> jpeg = ovratest::declaredSizeStream(c.layout, c.width, c.height);
  ASSERT_FALSE(jpeg.empty());
  ASSERT_LT(jpeg.size(), 1000u);
  ovratest::resetJpegMemoryPeak();
  unsigned int w = 0, h = 0, comps = 0;
  ovraGetJpegImageParam(jpeg.data(), jpeg.size(), &w, &h, &comps);
  EXPECT_EQ(w, static_cast<unsigned int>(c.width & ~1));
  EXPECT_EQ(h, static_cast<unsigned int>(c.height & ~1));
  EXPECT_LT(ovratest::jpegMemoryPeak(), 1u << 20) << "bytes held by libjpeg";
}

INSTANTIATE_TEST_SUITE_P(Table, DeclaredSize, ::testing::ValuesIn(kDeclared),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
