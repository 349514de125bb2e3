// Luma compensation: exact values on small frames, the contrast and gain limits, untouched
// chroma, bad input, and a real photo strip whose brightness and contrast were changed by
// a known linear map.
#include "compose/luma_compensation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/nv21_photo.h"
#include "support/test_env.h"

namespace {

// w x h NV21 frame, chroma filled with a pattern so that any write to it shows.
std::vector<unsigned char> frame(int w, int h, unsigned char y) {
  std::vector<unsigned char> f(size_t(w) * h * 3 / 2, y);
  for (size_t k = size_t(w) * h; k < f.size(); ++k) f[k] = static_cast<unsigned char>(k * 7);
  return f;
}

}  // namespace

TEST(LumaCompensation, EqualStatisticsLeaveTheFrameUnchanged) {
  const int w = 48, h = 6, dx = 16;
  auto prev = frame(w, h, 0), cur = frame(w, h, 0);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      const unsigned char v = static_cast<unsigned char>((x * 37 + r * 11) % 256);
      cur[r * w + x] = v;
      if (x >= dx) prev[r * w + x] = cur[r * w + x - dx];  // same overlap content
    }
  const auto before = cur;
  dornLocalLumaCompensationV(w, h, prev.data(), cur.data(), dx);
  EXPECT_EQ(cur, before);
}

TEST(LumaCompensation, KnownGainsAndSaturation) {
  struct Case {
    const char* name;
    unsigned char prevLo, prevHi, curLo, curHi;  // alternating overlap values
    unsigned char outside;                       // cur pixels right of the overlap
    int wantLo, wantHi, wantOutside;
  };
  const Case cases[] = {
      // Twice the contrast, equal means: gain 512, values move halfway to the mean.
      {"halfContrast", 90, 110, 80, 120, 100, 90, 110, 100},
      // Gain above 32 is capped at 32767 / 1024; far values saturate.
      {"cappedGainHigh", 0, 255, 100, 101, 255, 111, 143, 255},
      {"cappedGainLow", 0, 255, 100, 101, 0, 111, 143, 0},
  };
  // The large size takes the threaded path (statistics apart, remap in bands).
  struct Size {
    int w, h, dx;
  };
  const Size sizes[] = {{32, 4, 16}, {2048, 1030, 1000}};
  for (const Size& z : sizes)
    for (const Case& c : cases) {
      const int w = z.w, h = z.h, dx = z.dx;
      auto prev = frame(w, h, 0), cur = frame(w, h, 0);
      for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
          const bool odd = (x + r) % 2 == 1;
          if (x >= dx) prev[r * w + x] = odd ? c.prevHi : c.prevLo;
          cur[r * w + x] = x < w - dx ? (odd ? c.curHi : c.curLo) : c.outside;
        }
      const auto prevBefore = prev, curBefore = cur;
      dornLocalLumaCompensationV(w, h, prev.data(), cur.data(), dx);
      EXPECT_EQ(prev, prevBefore) << c.name;
      EXPECT_EQ(0, std::memcmp(cur.data() + size_t(w) * h, curBefore.data() + size_t(w) * h,
                               size_t(w) * h / 2))
          << c.name << ": chroma changed";
      for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
          const int want = x < w - dx ? ((x + r) % 2 ? c.wantHi : c.wantLo) : c.wantOutside;
          ASSERT_EQ(int(cur[r * w + x]), want)
              << c.name << " " << w << "x" << h << " at " << x << "," << r;
        }
    }
}

TEST(LumaCompensation, FlatOverlapOrBadArgumentsLeaveTheFrame) {
  const int w = 32, h = 4;
  auto prev = frame(w, h, 0), cur = frame(w, h, 90);
  for (int x = 0; x < w; ++x) prev[x] = static_cast<unsigned char>(x * 8);
  cur[w * h - 1] = 250;  // outside the overlap of dx 8: the overlap itself is flat
  const auto before = cur;
  dornLocalLumaCompensationV(w, h, prev.data(), cur.data(), 8);
  EXPECT_EQ(cur, before);
  {
    // The other way round: a flat previous overlap (sky, a blank frame) next to a
    // textured current one has no contrast to match, and must not flatten the frame.
    auto flatPrev = frame(w, h, 100), textured = frame(w, h, 0);
    for (int k = 0; k < w * h; ++k) textured[k] = static_cast<unsigned char>(40 + (k * 37) % 160);
    const auto texturedBefore = textured;
    dornLocalLumaCompensationV(w, h, flatPrev.data(), textured.data(), 8);
    EXPECT_EQ(textured, texturedBefore);
  }
  ovratest::LogCapture log;
  dornLocalLumaCompensationV(w, h, prev.data(), cur.data(), w);
  dornLocalLumaCompensationV(w, h, prev.data(), cur.data(), -1);
  dornLocalLumaCompensationV(w, 0, prev.data(), cur.data(), 0);
  dornLocalLumaCompensationV(w, h, nullptr, cur.data(), 0);
  EXPECT_EQ(cur, before);
  EXPECT_TRUE(log.contains("dornLocalLumaCompensationV - invalid arguments"));
}

TEST(LumaCompensation, PhotoStripWithKnownLinearChangeIsMatched) {
  if (!ovratest::haveData("photos/EveningGlow.jpg")) GTEST_SKIP() << "no test data";
  const auto photo = ovratest::loadPhotoYcc("photos/EveningGlow.jpg");
  ASSERT_GT(photo.width, 0);
  const int W = 720, H = 192, w = 480, dx = W - w;  // w a multiple of 16, as the driver's
  const auto pano = ovratest::nv21FromYcc(photo, W, H);
  std::vector<unsigned char> prev(size_t(w) * H * 3 / 2), cur(prev.size());
  for (int r = 0; r < H * 3 / 2; ++r) {
    std::memcpy(&prev[size_t(r) * w], &pano[size_t(r) * W], w);
    std::memcpy(&cur[size_t(r) * w], &pano[size_t(r) * W + dx], w);
  }
  for (int k = 0; k < w * H; ++k) cur[k] = static_cast<unsigned char>(0.7 * cur[k] + 20.0 + 0.5);
  dornLocalLumaCompensationV(w, H, prev.data(), cur.data(), dx);
  double sumAbs = 0;
  int worst = 0;
  for (int r = 0; r < H; ++r)
    for (int x = 0; x < w - dx; ++x) {
      const int d = std::abs(int(prev[r * w + dx + x]) - int(cur[r * w + x]));
      sumAbs += d;
      worst = std::max(worst, d);
    }
  // The 0.7 scale quantised luma to fewer steps: up to ~1.5 levels of rounding come back.
  EXPECT_LT(sumAbs / (double(H) * (w - dx)), 1.0);
  EXPECT_LE(worst, 3);
}
