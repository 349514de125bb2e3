// Shared settings, seen in the streams both encoders write: baseline frame, JFIF header,
// YCbCr 4:2:0 (components 1, 2, 3 sampled 2x2, 1x1, 1x1), 8-bit quantisers even at
// quality 0, quantisers that shrink as the quality rises, no restart markers, one
// interleaved scan, and a header the decoder takes on its raw 4:2:0 path. The 4:2:0 test
// takes exactly three components sampled 2x2, 1x1, 1x1.
#include "imageio/jpeg_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/jpeg_guard.h"
#include "imageio/jpeg_memory.h"
#include "imageio/jpeg_nv21_encode.h"
#include "imageio/jpeg_stream_encode.h"
#include "support/nv21_photo.h"

namespace {

// Both sizes are multiples of 16, so the 16x16 pixel blocks of 4:2:0 tile the picture exactly (16
// by 4 of them) and neither encoder has edges to pad. They are also even, which the halved chroma
// loops below rely on.
constexpr int kW = 256, kH = 64;

// Packed NV21 of a smooth pattern: small enough at quality 100 for the stream's buffer
// (width * height bytes).
std::vector<unsigned char> pattern() {
  // 16384 luma bytes followed by 8192 bytes of interleaved chroma. Luma peaks at (255 + 126) / 2 =
  // 190, so the cast never wraps and the ramps stay smooth.
  std::vector<unsigned char> nv21(kW * kH * 3 / 2);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) nv21[y * kW + x] = static_cast<unsigned char>((x + 2 * y) / 2);
  for (int r = 0; r < kH / 2; ++r)
    for (int j = 0; j < kW / 2; ++j) {
      // V comes first in each NV21 pair and U second. V runs from 100 to 163 and U from 160 down
      // to 129, so both stay in byte range.
      nv21[kW * kH + r * kW + 2 * j] = static_cast<unsigned char>(100 + j / 2);
      nv21[kW * kH + r * kW + 2 * j + 1] = static_cast<unsigned char>(160 - r);
    }
  return nv21;
}

// An empty result means the encode failed; the tests assert on that before they parse.
std::vector<unsigned char> encodeWhole(int quality) {
  std::vector<unsigned char> nv21 = pattern();
  // The worst-case size leaves room for the tables and for quality 100, where width x height bytes
  // might not do.
  std::vector<unsigned char> work(jpegWorstCaseSize(kW, kH));
  uint64_t length = 0;
  unsigned char* jpeg = ovraEncodeJpegYUV420spBuffer(kW, kH, kW, kW, nv21.data(), work.data(),
                                                     work.size(), 0, quality, &length);
  std::vector<unsigned char> out;
  // The result is a malloc block owned by the caller, so it is copied out before the free below,
  // which accepts null as well.
  if (jpeg != nullptr) out.assign(jpeg, jpeg + length);
  std::free(jpeg);
  return out;
}

std::vector<unsigned char> encodeStream(int quality) {
  std::vector<unsigned char> nv21 = pattern();
  jpeg_compress_struct* compressor = nullptr;
  jpeg_error_mgr* err = nullptr;
  JpegLineContext* ctx = nullptr;
  // The buffer is handed out here, before any line is written, but the number of valid bytes is
  // known only once the End call returns.
  unsigned char* jpeg = ovraStreamJpegYUV420spStart(kW, kH, 3, quality, &compressor, &err, &ctx);
  if (jpeg == nullptr) return {};
  for (int l = 0; l < kH; ++l)
    ovraStreamJpegYUV420spOneLine(kW, 0, 0, &nv21[size_t(kW) * l],
                                  &nv21[size_t(kW) * kH + size_t(kW) * (l / 2)], compressor, ctx);
  const int length = ovraStreamJpegYUV420spEnd(compressor, err, ctx);
  std::vector<unsigned char> out;
  // A length of zero or less leaves the result empty, the same failure signal as in encodeWhole;
  // the buffer is freed either way.
  if (length > 0) out.assign(jpeg, jpeg + length);
  std::free(jpeg);
  return out;
}

// The stream cut into marker segments up to the scan, and what follows in the scan.
struct Segment {
  unsigned char marker;
  std::vector<unsigned char> body;  // without the length field
};
// ok covers the segment structure up to the scan. A scan that lacks its end marker still parses as
// ok, with endsWithEoi left false.
struct Parsed {
  bool ok = false;
  std::vector<Segment> segments;  // SOI excluded, SOS included
  int restarts = 0;               // RSTn markers in the entropy-coded data
  bool endsWithEoi = false;
};

Parsed parse(const std::vector<unsigned char>& j) {
  Parsed p;
  if (j.size() < 4 || j[0] != 0xFF || j[1] != 0xD8) return p;
  size_t i = 2;
  for (;;) {
    if (i + 4 > j.size() || j[i] != 0xFF) return p;
    const unsigned char marker = j[i + 1];
    // The length is big-endian and counts its own two bytes but not the marker. A single 8-bit
    // quantiser table has length 67, which leaves a body of 65 bytes.
    const size_t len = size_t(j[i + 2]) << 8 | j[i + 3];
    if (len < 2 || i + 2 + len > j.size()) return p;
    p.segments.push_back({marker, {j.begin() + i + 4, j.begin() + i + 2 + len}});
    i += 2 + len;
    // The length of SOS covers only the scan header. The entropy-coded data after it has no
    // length, so the walk stops here with i on its first byte.
    if (marker == 0xDA) break;
  }
  for (; i + 1 < j.size(); ++i) {
    if (j[i] != 0xFF) continue;
    const unsigned char next = j[i + 1];
    if (next >= 0xD0 && next <= 0xD7) ++p.restarts;
    if (next == 0xD9) {
      // True only if the end marker is the last two bytes, so trailing garbage in the returned
      // length would show.
      p.endsWithEoi = i + 2 == j.size();
      break;
    }
    ++i;  // 0xFF 0x00 stuffing or a restart marker
  }
  p.ok = true;
  return p;
}

int count(const Parsed& p, unsigned char marker) {
  int n = 0;
  for (const Segment& s : p.segments) n += s.marker == marker;
  return n;
}

// Returns the first match as a pointer into p.segments, so p must outlive it.
const Segment* find(const Parsed& p, unsigned char marker) {
  for (const Segment& s : p.segments)
    if (s.marker == marker) return &s;
  return nullptr;
}

// Quantiser values of every table in the stream's DQT segments; false on a 16-bit table.
bool quantisers(const Parsed& p, std::vector<int>* values) {
  for (const Segment& s : p.segments) {
    if (s.marker != 0xDB) continue;
    for (size_t k = 0; k < s.body.size();) {
      if ((s.body[k] >> 4) != 0) return false;  // precision 16 bits
      // One table takes 65 bytes: a byte with precision and table number, then 64 values. A
      // segment may hold several tables back to back, hence the loop.
      if (k + 65 > s.body.size()) return false;
      values->insert(values->end(), s.body.begin() + k + 1, s.body.begin() + k + 65);
      k += 65;
    }
  }
  return true;
}

using Encoder = std::vector<unsigned char> (*)(int quality);
struct EncoderCase {
  const char* name;
  Encoder encode;
};
// The names become test name suffixes, so they must be unique and hold only letters, digits or
// underscores.
const EncoderCase kEncoders[] = {{"whole", encodeWhole}, {"stream", encodeStream}};

class EncodedStream : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(EncodedStream, IsBaselineJfif420) {
  for (int quality : {0, 50, 100}) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    const std::vector<unsigned char> jpeg = GetParam().encode(quality);
    ASSERT_FALSE(jpeg.empty());
    const Parsed p = parse(jpeg);
    ASSERT_TRUE(p.ok);
    ASSERT_FALSE(p.segments.empty());
    const Segment& app0 = p.segments.front();
    EXPECT_EQ(app0.marker, 0xE0);
    // The explicit length 5 keeps the terminating zero in the comparison; a plain literal would
    // stop at four characters.
    EXPECT_EQ(std::string(app0.body.begin(), app0.body.begin() + 5), std::string("JFIF\0", 5));
    EXPECT_EQ(count(p, 0xC0), 1);  // baseline frame, and no other kind
    for (unsigned char sof : {0xC1, 0xC2, 0xC3, 0xC9, 0xCA}) EXPECT_EQ(count(p, sof), 0);
    const Segment* sof = find(p, 0xC0);
    ASSERT_NE(sof, nullptr);
    // Six fixed bytes (precision, two of height, two of width, component count), then three per
    // component: id, sampling, table number.
    ASSERT_EQ(sof->body.size(), 6u + 3 * 3);
    EXPECT_EQ(sof->body[0], 8);  // sample precision
    EXPECT_EQ(sof->body[1] << 8 | sof->body[2], kH);
    EXPECT_EQ(sof->body[3] << 8 | sof->body[4], kW);
    EXPECT_EQ(sof->body[5], 3);
    // The high half of the sampling byte is horizontal and the low half vertical, so 0x22 means
    // 2x2.
    const unsigned char comps[3][2] = {{1, 0x22}, {2, 0x11}, {3, 0x11}};  // id, sampling
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(sof->body[6 + 3 * c], comps[c][0]);
      EXPECT_EQ(sof->body[7 + 3 * c], comps[c][1]);
    }
    EXPECT_EQ(count(p, 0xDD), 0);  // no restart interval
    EXPECT_EQ(p.restarts, 0);
    EXPECT_TRUE(p.endsWithEoi);
    const Segment* sos = find(p, 0xDA);
    ASSERT_NE(sos, nullptr);
    EXPECT_EQ(sos->body[0], 3);  // one interleaved scan
    std::vector<int> q;
    // Quality 0 is the hard case: libjpeg's scaling would turn a base value of 16 into 800, which
    // fits 8 bits only when clamped to 255.
    ASSERT_TRUE(quantisers(p, &q)) << "16-bit quantiser table";
    ASSERT_FALSE(q.empty());
    for (int v : q) ASSERT_GE(v, 1);

    JpegDecompressor dec;
    jpeg_decompress_struct* info = dec.info();
    JpegDecodePath path = JpegDecodePath::kUnsupported;
    // The order matters: creating the decompressor clears the struct, so the source is set
    // afterwards, and the sampling factors that jpegDecodePath needs exist only once the header is
    // read.
    ASSERT_TRUE(jpegRun(dec.err(), [&] {
      jpeg_create_decompress(info);
      jpegMemorySource(info, jpeg.data(), jpeg.size());
      jpeg_read_header(info, TRUE);
      path = jpegDecodePath(info);
    }));
    EXPECT_EQ(path, JpegDecodePath::kRaw420);
  }
}

TEST_P(EncodedStream, HigherQualityGivesFinerQuantisers) {
  // Starts below any possible sum, so the first quality always passes and only sets the baseline
  // for the next.
  long previous = -1;
  for (int quality : {100, 75, 50, 10, 0}) {
    std::vector<int> q;
    ASSERT_TRUE(quantisers(parse(GetParam().encode(quality)), &q)) << "quality " << quality;
    // Sums are compared because single values can tie: a base value of 99 is clamped to 255 at
    // both quality 10 and quality 0.
    long sum = 0;
    for (int v : q) sum += v;
    EXPECT_GT(sum, previous) << "quality " << quality;
    previous = sum;
  }
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncodedStream, ::testing::ValuesIn(kEncoders),
                         [](const auto& info) { return std::string(info.param.name); });

struct SamplingCase {
  const char* name;
  int components, hSamp, vSamp;
  bool yuv420;
};
// The 4:2:2 and 4:4:0 rows each halve chroma in one direction only, so a check that looked at just
// one sampling factor would fail on one of them.
const SamplingCase kSampling[] = {{"ycc420", 3, 2, 2, true},  {"ycc444", 3, 1, 1, false},
                                  {"ycc422", 3, 2, 1, false}, {"ycc440", 3, 1, 2, false},
                                  {"gray", 1, 1, 1, false},   {"cmyk", 4, 1, 1, false}};

class Yuv420Check : public ::testing::TestWithParam<SamplingCase> {};

TEST_P(Yuv420Check, TakesOnlyThreeComponent420) {
  const SamplingCase& c = GetParam();
  std::vector<unsigned char> jpeg =
      ovratest::encodeReference(48, 32, c.components, c.hSamp, c.vSamp, 90);
  ASSERT_FALSE(jpeg.empty());
  JpegDecompressor dec;
  jpeg_decompress_struct* info = dec.info();
  ASSERT_TRUE(jpegRun(dec.err(), [&] {
    jpeg_create_decompress(info);
    jpegMemorySource(info, jpeg.data(), jpeg.size());
    jpeg_read_header(info, TRUE);
  }));
  EXPECT_EQ(jpegIsYuv420(info), c.yuv420);
}

INSTANTIATE_TEST_SUITE_P(Table, Yuv420Check, ::testing::ValuesIn(kSampling),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
