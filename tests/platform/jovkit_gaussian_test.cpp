// 3x3 Gaussian against a direct weighted sum with clamped coordinates, out of place and
// in place, and the refused arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/jovkit/jovkit.h"
#include "support/test_env.h"

namespace {

// Checks the 3x3 Gaussian against a direct sum over nine neighbours, with weights 1, 2, 1 in each
// direction, a total of 16 and rounding by (sum + 8) >> 4. The parameterised test runs each size
// in both modes, each time from a new copy of the source, because an in-place run overwrites its
// input. Further tests pin the kernel to values worked out by hand and require refused calls to
// log a message and leave both buffers alone.
std::vector<uint8_t> referenceGaussian(const std::vector<uint8_t>& src, int w, int h, int stride) {
  static const int k[3] = {1, 2, 1};
  std::vector<uint8_t> out(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum = 0;
      for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
          // Clamping repeats the edge: at x = 0 the left neighbour is column 0 again. A 1 x 1
          // image reads its only pixel p nine times, and (16 p + 8) >> 4 gives p back.
          const int yy = std::clamp(y + i, 0, h - 1), xx = std::clamp(x + j, 0, w - 1);
          sum += k[i + 1] * k[j + 1] * src[size_t(yy) * stride + xx];
        }
      out[size_t(y) * w + x] = static_cast<uint8_t>((sum + 8) >> 4);
    }
  return out;
}

// dstPad has no effect when inPlace is set, since the result then uses the source's stride.
struct GaussCase {
  const char* name;
  int width, height, srcPad, dstPad;
  bool inPlace;
};
const GaussCase kGaussCases[] = {
    {"1x1", 1, 1, 0, 0, false},        {"1x9", 1, 9, 0, 0, false},
    {"9x1", 9, 1, 0, 0, false},        {"2x2", 2, 2, 0, 0, false},
    {"37x19_pad", 37, 19, 5, 32, false}, {"64x48", 64, 48, 0, 0, false},
    {"37x19_inplace", 37, 19, 3, 3, true}, {"1x5_inplace", 1, 5, 0, 0, true},
    {"5x1_inplace", 5, 1, 0, 0, true},   {"33x7_inplace", 33, 7, 0, 0, true},
    {"16x3", 16, 3, 0, 0, false},        {"17x4_pad", 17, 4, 1, 1, false},
};

class JovGaussian : public ::testing::TestWithParam<GaussCase> {};

TEST_P(JovGaussian, MatchesClampedReference) {
  const GaussCase& c = GetParam();
  const int ss = c.width + c.srcPad, ds = c.inPlace ? ss : c.width + c.dstPad;
  // The last row has no padding: 37x19_pad takes 18 * 42 + 37 = 793 bytes, so reading a full
  // stride on the last row would leave the buffer.
  std::vector<uint8_t> src(size_t(c.height - 1) * ss + c.width);  // flush with the last row
  std::mt19937 rng(31);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  const std::vector<uint8_t> want = referenceGaussian(src, c.width, c.height, ss);
  for (int mode : {JOV_MODE_FAST, JOV_MODE_REFERENCE}) {
    ASSERT_EQ(jovSetOperationMode(mode), JOV_OK);
    std::vector<uint8_t> in(src), dst(size_t(c.height - 1) * ds + c.width, 0xEE);
    uint8_t* out = c.inPlace ? in.data() : dst.data();
    ASSERT_EQ(jovFilterGaussian3x3u8_v2(in.data(), c.width, c.height, ss, out, ds, 1), JOV_OK);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        ASSERT_EQ(out[size_t(y) * ds + x], want[size_t(y) * c.width + x])
            << "mode " << mode << " (" << x << ", " << y << "), seed 31";
  }
  jovSetOperationMode(JOV_MODE_FAST);
}

INSTANTIATE_TEST_SUITE_P(Table, JovGaussian, ::testing::ValuesIn(kGaussCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JovGaussianValues, ImpulseSpreadsAsTheKernelAndEdgesRepeat) {
  std::vector<uint8_t> img(5 * 5, 0), out(5 * 5);
  // 160 is a multiple of 16, so every weight gives a whole number and rounding plays no part.
  img[2 * 5 + 2] = 160;
  ASSERT_EQ(jovFilterGaussian3x3u8_v2(img.data(), 5, 5, 5, out.data(), 5, 1), JOV_OK);
  EXPECT_EQ(out[2 * 5 + 2], 40);  // 160 * 4/16
  EXPECT_EQ(out[1 * 5 + 2], 20);  // 160 * 2/16
  EXPECT_EQ(out[1 * 5 + 1], 10);  // 160 * 1/16
  EXPECT_EQ(out[0], 0);
  // A corner pixel sees itself 9/16 of the time once the edge repeats.
  std::vector<uint8_t> corner(4 * 4, 0);
  corner[0] = 160;
  ASSERT_EQ(jovFilterGaussian3x3u8_v2(corner.data(), 4, 4, 4, out.data(), 4, 1), JOV_OK);
  // In each direction the repeated edge adds its weight 1 to the centre's 2, which makes 3/4; both
  // together give 9/16, and 160 * 9/16 = 90.
  EXPECT_EQ(out[0], 90);
}

TEST(JovGaussianBad, RefusesBadArgumentsWithoutWriting) {
  std::vector<uint8_t> src(64, 1), dst(64, 0xEE);
  struct Bad {
    const char* name;
    const uint8_t* src;
    int w, h, ss;
    uint8_t* dst;
    int ds, border;
  } cases[] = {
      {"null_src", nullptr, 8, 8, 8, dst.data(), 8, 1}, {"null_dst", src.data(), 8, 8, 8, nullptr, 8, 1},
      {"zero_w", src.data(), 0, 8, 8, dst.data(), 8, 1}, {"zero_h", src.data(), 8, 0, 8, dst.data(), 8, 1},
      {"short_ss", src.data(), 8, 8, 7, dst.data(), 8, 1}, {"short_ds", src.data(), 8, 8, 8, dst.data(), 7, 1},
      {"border0", src.data(), 8, 8, 8, dst.data(), 8, 0}, {"overlap", src.data(), 8, 4, 8, src.data() + 8, 8, 1},
  };
  // In the overlap case the destination starts on the source's second row. Only an identical start
  // counts as in place; a partial overlap is refused.
  for (const Bad& b : cases) {
    ovratest::LogCapture log;
    EXPECT_EQ(jovFilterGaussian3x3u8_v2(b.src, b.w, b.h, b.ss, b.dst, b.ds, b.border), JOV_ERR_BAD_ARG)
        << b.name;
    EXPECT_TRUE(log.contains("jovFilterGaussian3x3u8_v2 - ")) << b.name;
  }
  for (uint8_t v : dst) ASSERT_EQ(v, 0xEE);
  // The source is checked as well because the overlap case has its destination inside it.
  for (uint8_t v : src) ASSERT_EQ(v, 1);
}

}  // namespace
