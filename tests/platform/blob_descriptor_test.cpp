// Blob features on viewfinder-like frames: refusals, flat frames, determinism, spread over
// the frame, repeatability and ratio-test matching between shifted, noisy, blurred views of
// real photos, scaled down the way the tracker's frames are.
#include "platform/blob/blob_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/jovkit/jovkit.h"
#include "support/rotating_sweep.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"

namespace {

constexpr int kMax = 100;  // the tracker's maximum

struct Features {
  std::vector<BlobKeypoint> kp;
  std::vector<uint8_t> desc;
  int count = 0;
  int rc = -99;
};

Features detect(const uint8_t* img, int w, int h, int stride, int maxCount = kMax) {
  Features f;
  f.kp.assign(maxCount, BlobKeypoint{});
  f.desc.assign(static_cast<size_t>(maxCount) * kBlobDescriptorBytes, 0);
  OvraBlobDescriptor* hd = ovraBlobDescriptorInitC(w, h, stride);
  if (hd == nullptr) return f;
  f.rc = ovraBlobDescriptorFeaturesC(hd, img, maxCount, f.kp.data(), f.desc.data(), &f.count);
  ovraBlobDescriptorReleaseC(hd);
  f.kp.resize(std::max(0, f.count));
  return f;
}

// A tracking-size gray frame: the luma of a rendered viewfinder frame scaled down by `down`.
struct Frame {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
};

Frame trackingFrame(const ovratest::SweepScene& scene, double pos, int viewW, int viewH,
                    int down, double noise, uint32_t seed) {
  std::vector<uint8_t> nv21;
  scene.renderNv21(pos, viewW, viewH, 0, noise, seed, &nv21, false);
  Frame f;
  f.w = viewW / down;
  f.h = viewH / down;
  f.px.resize(static_cast<size_t>(f.w) * f.h);
  EXPECT_EQ(0, jovScaleDownu8_v2(nv21.data(), viewW, viewH, viewW, f.px.data(), f.w, f.h, f.w));
  return f;
}

uint32_t sqDistance(const uint8_t* a, const uint8_t* b) {
  uint32_t s = 0;
  for (int i = 0; i < kBlobDescriptorBytes; ++i) {
    const int d = int(a[i]) - int(b[i]);
    s += static_cast<uint32_t>(d * d);
  }
  return s;
}

TEST(BlobDescriptorInit, RefusesUnusableGeometry) {
  struct Case { const char* name; int w, h, stride; };
  const Case cases[] = {{"zero", 0, 0, 0},           {"narrow", 15, 100, 15},
                        {"low", 100, 15, 100},       {"stride_short", 100, 100, 99},
                        {"negative", -480, 270, 480}, {"huge", 8193, 100, 8193}};
  for (const Case& c : cases) {
    ovratest::LogCapture log;
    EXPECT_EQ(nullptr, ovraBlobDescriptorInitC(c.w, c.h, c.stride)) << c.name;
    EXPECT_TRUE(log.contains("ovraBlobDescriptorInitC - bad geometry")) << c.name;
  }
  OvraBlobDescriptor* ok = ovraBlobDescriptorInitC(16, 16, 16);
  EXPECT_NE(nullptr, ok);
  ovraBlobDescriptorReleaseC(ok);
  ovraBlobDescriptorReleaseC(nullptr);
}

TEST(BlobDescriptorFeatures, RefusesNullArgumentsAndZeroMaximum) {
  std::vector<uint8_t> img(64 * 64, 100);
  BlobKeypoint kp[4];
  uint8_t desc[4 * kBlobDescriptorBytes];
  int count = 7;
  OvraBlobDescriptor* hd = ovraBlobDescriptorInitC(64, 64, 64);
  ASSERT_NE(nullptr, hd);
  ovratest::LogCapture log;
  EXPECT_EQ(-1, ovraBlobDescriptorFeaturesC(nullptr, img.data(), 4, kp, desc, &count));
  EXPECT_EQ(0, count);
  count = 7;
  EXPECT_EQ(-1, ovraBlobDescriptorFeaturesC(hd, nullptr, 4, kp, desc, &count));
  EXPECT_EQ(0, count);
  count = 7;
  EXPECT_EQ(-1, ovraBlobDescriptorFeaturesC(hd, img.data(), 0, kp, desc, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(-1, ovraBlobDescriptorFeaturesC(hd, img.data(), 4, nullptr, desc, &count));
  EXPECT_EQ(-1, ovraBlobDescriptorFeaturesC(hd, img.data(), 4, kp, nullptr, &count));
  EXPECT_EQ(-1, ovraBlobDescriptorFeaturesC(hd, img.data(), 4, kp, desc, nullptr));
  EXPECT_TRUE(log.contains("ovraBlobDescriptorFeaturesC - bad arguments"));
  ovraBlobDescriptorReleaseC(hd);
}

TEST(BlobDescriptorFeatures, FlatAndNoiseOnlyFramesGiveNothing) {
  const int w = 480, h = 270;
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0f, 1.0f);  // viewfinder noise after the 4x scale-down
  // The threshold follows the frame's contrast down, but not below what its noise gives.
  struct Case { const char* name; int level; float noise; };
  const Case cases[] = {{"black", 0, 0},         {"white", 255, 0},      {"grey", 128, 0},
                        {"grey_noise", 128, 1},  {"dark_noise_half", 40, 0.5f},
                        {"grey_noise_3", 128, 3}, {"bright_noise_5", 150, 5}};
  for (const Case& c : cases) {
    std::vector<uint8_t> img(w * h);
    for (auto& v : img)
      v = static_cast<uint8_t>(std::clamp(c.level + c.noise * noise(rng), 0.0f, 255.0f));
    Features f = detect(img.data(), w, h, w);
    EXPECT_EQ(0, f.rc) << c.name;
    EXPECT_EQ(0, f.count) << c.name << " seed 11";
  }
}

// An out-of-focus view (smooth blobs of light, a sixth of the photo's contrast) still gives
// features spread over the frame; the same view flattened to its mean gives none.
TEST(BlobDescriptorFeatures, DefocusedViewGivesSpreadFeatures) {
  if (!ovratest::haveData("photos/EveningGlow.jpg")) GTEST_SKIP() << "no test photo";
  for (double contrast : {0.15, 0.0}) {
    ovratest::RotatingSweepSpec s;
    s.width = 640;
    s.height = 480;
    s.defocusDeg = 1.2;
    s.contrast = contrast;
    ovratest::RotatingSweep sweep(ovratest::loadPhoto(ovratest::dataPath("photos/EveningGlow.jpg")), s);
    std::vector<uint8_t> nv21;
    sweep.renderFrame(0, &nv21);
    std::vector<uint8_t> img(320 * 240);
    ASSERT_EQ(0, jovScaleDownu8_v2(nv21.data(), 640, 480, 640, img.data(), 320, 240, 320));
    Features f = detect(img.data(), 320, 240, 320);
    ASSERT_EQ(0, f.rc);
    if (contrast == 0.0) {
      EXPECT_EQ(0, f.count) << "flat view";
      continue;
    }
    EXPECT_GE(f.count, 10);
    bool quadrant[4] = {};
    for (const BlobKeypoint& k : f.kp) quadrant[(k.x >= 160) + 2 * (k.y >= 120)] = true;
    for (int q = 0; q < 4; ++q) EXPECT_TRUE(quadrant[q]) << "quadrant " << q;
  }
}

TEST(BlobDescriptorFeatures, SyntheticBlobIsFoundAtItsCentreAndScale) {
  const int w = 480, h = 360;
  struct Case { const char* name; float cx, cy, sigma; int dark; };
  const Case cases[] = {{"fine_dark", 240.3f, 180.6f, 2.3f, 1},
                        {"mid_bright", 230.5f, 175.25f, 3.3f, 0},
                        {"coarse_dark", 242.0f, 178.0f, 6.0f, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> img(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float r2 = (x - c.cx) * (x - c.cx) + (y - c.cy) * (y - c.cy);
        const float b = 80.0f * std::exp(-r2 / (2 * c.sigma * c.sigma));
        img[y * w + x] = static_cast<uint8_t>(std::lround(c.dark ? 180.0f - b : 60.0f + b));
      }
    Features f = detect(img.data(), w, h, w);
    ASSERT_GE(f.count, 1) << c.name;
    const BlobKeypoint& k = f.kp[0];
    // a coarse blob is found on a coarse grid: allow a tenth of its scale
    EXPECT_NEAR(c.cx, k.x, 0.25f + 0.1f * c.sigma) << c.name;
    EXPECT_NEAR(c.cy, k.y, 0.25f + 0.1f * c.sigma) << c.name;
    EXPECT_GT(k.scale, c.sigma / 1.6f) << c.name;
    EXPECT_LT(k.scale, c.sigma * 1.6f) << c.name;
    EXPECT_EQ(c.dark ? 1 : -1, k.laplacian) << c.name;
    EXPECT_GT(k.response, 0.0f) << c.name;
  }
}

// Odd and small geometries (down to the smallest accepted) with a padded stride: no read
// outside the frame (ASan), keypoints inside, descriptors non-empty.
TEST(BlobDescriptorFeatures, SmallAndOddFramesStayInside) {
  struct Case { const char* name; int w, h; };
  const Case cases[] = {{"min16", 16, 16}, {"w17h23", 17, 23},  {"w41", 41, 41},
                        {"w97h55", 97, 55}, {"w161h39", 161, 39}, {"w203h301", 203, 301}};
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    const int stride = c.w + 3;
    std::vector<uint8_t> img(static_cast<size_t>(stride) * c.h);
    // blobs of a few sizes on a noisy ground: something to find at every scale
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const float v = 120.0f + 60.0f * std::sin(x * 0.45f) * std::cos(y * 0.3f) +
                        40.0f * std::sin(x * 0.11f + y * 0.07f) + static_cast<float>(rng() % 5);
        img[y * stride + x] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    // a copy ending flush with its allocation, so ASan sees a read past the last row
    std::unique_ptr<uint8_t[]> flush(new uint8_t[static_cast<size_t>(stride) * (c.h - 1) + c.w]);
    std::memcpy(flush.get(), img.data(), static_cast<size_t>(stride) * (c.h - 1) + c.w);
    Features f = detect(flush.get(), c.w, c.h, stride);
    ASSERT_EQ(0, f.rc) << c.name;
    for (int i = 0; i < f.count; ++i) {
      EXPECT_GE(f.kp[i].x, 0.0f) << c.name;
      EXPECT_LE(f.kp[i].x, c.w - 1.0f) << c.name;
      EXPECT_GE(f.kp[i].y, 0.0f) << c.name;
      EXPECT_LE(f.kp[i].y, c.h - 1.0f) << c.name;
      EXPECT_NE(0, *std::max_element(&f.desc[i * 128], &f.desc[i * 128] + 128)) << c.name;
    }
    if (c.w >= 97 && c.h >= 55) {
      EXPECT_GT(f.count, 0) << c.name;
    }
  }
}

// Blobs come from the central 60 % of each axis when it has enough of them; a frame
// textured only near its edges still gives its blobs there.
TEST(BlobDescriptorFeatures, CentralWindowWithFallbackToTheWholeFrame) {
  const int w = 320, h = 240;
  auto texture = [](int x, int y) {
    return 120 + 50 * std::sin(x * 0.41f) * std::cos(y * 0.33f) + 30 * std::sin(x * 0.13f - y * 0.17f);
  };
  std::vector<uint8_t> full(w * h), edges(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      full[y * w + x] = static_cast<uint8_t>(texture(x, y));
      const bool centre = std::abs(x - w / 2) < w * 0.35 && std::abs(y - h / 2) < h * 0.35;
      edges[y * w + x] = static_cast<uint8_t>(centre ? 120 : texture(x, y));
    }
  Features a = detect(full.data(), w, h, w);
  ASSERT_GE(a.count, 40);
  for (const BlobKeypoint& k : a.kp) {
    EXPECT_LE(std::fabs(k.x - 0.5f * (w - 1)), 0.3f * w);
    EXPECT_LE(std::fabs(k.y - 0.5f * (h - 1)), 0.3f * h);
  }
  Features b = detect(edges.data(), w, h, w);
  EXPECT_GE(b.count, 20) << "blank centre: the edges serve";
}

// Handles made and released per frame reuse the last one's memory: nothing of one frame
// may show in the next, two live handles are distinct, and a new size gets its own.
TEST(BlobDescriptorFeatures, HandlesMadePerFrameCarryNothingOver) {
  const int w = 160, h = 120;
  std::vector<uint8_t> tex(w * h), flat(w * h, 90);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      tex[y * w + x] = static_cast<uint8_t>(120 + 60 * std::sin(x * 0.37f) * std::cos(y * 0.29f));
  Features first = detect(tex.data(), w, h, w);
  ASSERT_GT(first.count, 5);
  EXPECT_EQ(0, detect(flat.data(), w, h, w).count);
  Features again = detect(tex.data(), w, h, w);
  ASSERT_EQ(first.count, again.count);
  for (int i = 0; i < first.count; ++i) {
    EXPECT_EQ(first.kp[i].x, again.kp[i].x) << i;
    EXPECT_EQ(first.kp[i].response, again.kp[i].response) << i;
  }
  EXPECT_EQ(first.desc, again.desc);
  OvraBlobDescriptor* a = ovraBlobDescriptorInitC(w, h, w);
  OvraBlobDescriptor* b = ovraBlobDescriptorInitC(w, h, w);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_NE(a, b);
  ovraBlobDescriptorReleaseC(a);
  ovraBlobDescriptorReleaseC(b);
  // A smaller frame after the bigger one's handle was kept: sized for itself (ASan).
  Features small = detect(tex.data(), 64, 48, w);
  EXPECT_EQ(0, small.rc);
  Features big = detect(tex.data(), w, h, w);
  EXPECT_EQ(first.count, big.count);
  // Trimming frees the kept handle; twice, or with none kept, is harmless.
  ovraBlobDescriptorTrimC();
  ovraBlobDescriptorTrimC();
  Features fresh = detect(tex.data(), w, h, w);
  EXPECT_EQ(first.desc, fresh.desc);
}

struct SceneCase {
  const char* name;
  const char* photo;
  double startX, startY;  // photo point at the frame centre (-1: the renderer's choice)
};
const SceneCase kScenes[] = {{"path", "photos/Path.jpg", 1000, 800},
                             {"glow", "photos/EveningGlow.jpg", 1100, 800},
                             {"glow_left", "photos/EveningGlow.jpg", 600, 700}};

class BlobOnScenes : public ::testing::TestWithParam<SceneCase> {
 protected:
  void SetUp() override {
    const SceneCase& c = GetParam();
    if (!ovratest::haveData(c.photo)) GTEST_SKIP() << "no test photo " << c.photo;
    auto photo = ovratest::loadPhoto(ovratest::dataPath(c.photo));
    ASSERT_NE(nullptr, photo);
    ovratest::SweepSpec spec;
    spec.startX = c.startX;
    spec.startY = c.startY;
    spec.photoPerPixel = 0.6;
    spec.blur = 1.0;  // a little motion blur along the sweep
    scene_ = std::make_unique<ovratest::SweepScene>(photo, spec);
    spec.blur = 5.0;  // a faster pan: about 2 tracking pixels of smear
    blurred_ = std::make_unique<ovratest::SweepScene>(photo, spec);
  }
  std::unique_ptr<ovratest::SweepScene> scene_, blurred_;
};

TEST_P(BlobOnScenes, DeterministicPrefixAndStrideIndependent) {
  Frame f = trackingFrame(*scene_, 0.0, 1920, 1080, 4, 2.0, 3);
  Features a = detect(f.px.data(), f.w, f.h, f.w);
  ASSERT_EQ(0, a.rc);
  ASSERT_EQ(kMax, a.count);
  // A padded stride and a smaller maximum give the same features, the first ones in order.
  const int stride = f.w + 13;
  std::vector<uint8_t> padded(static_cast<size_t>(stride) * f.h, 0xEE);
  for (int y = 0; y < f.h; ++y) std::memcpy(&padded[y * stride], &f.px[y * f.w], f.w);
  Features b = detect(padded.data(), f.w, f.h, stride, 30);
  ASSERT_EQ(30, b.count);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(a.kp[i].x, b.kp[i].x) << i;
    EXPECT_EQ(a.kp[i].y, b.kp[i].y) << i;
    EXPECT_EQ(0, std::memcmp(&a.desc[i * 128], &b.desc[i * 128], 128)) << i;
  }
  for (int i = 0; i < a.count; ++i) {
    EXPECT_GE(a.kp[i].x, 0.0f);
    EXPECT_LE(a.kp[i].x, f.w - 1.0f);
    EXPECT_GE(a.kp[i].y, 0.0f);
    EXPECT_LE(a.kp[i].y, f.h - 1.0f);
    uint32_t sq = 0;
    for (int d = 0; d < 128; ++d) sq += a.desc[i * 128 + d] * a.desc[i * 128 + d];
    EXPECT_GT(sq, 0u) << "feature " << i << " has an empty descriptor";
  }
}

TEST_P(BlobOnScenes, FeaturesCoverEveryQuadrant) {
  for (int rot : {0, 90}) {
    const int vw = rot ? 1080 : 1920, vh = rot ? 1920 : 1080;
    Frame f = trackingFrame(*scene_, 0.0, vw, vh, 4, 2.0, 5);
    Features a = detect(f.px.data(), f.w, f.h, f.w);
    ASSERT_EQ(kMax, a.count) << rot;
    int quad[4] = {};
    for (const BlobKeypoint& k : a.kp) ++quad[(k.x >= f.w / 2) + 2 * (k.y >= f.h / 2)];
    for (int q = 0; q < 4; ++q) EXPECT_GE(quad[q], kMax / 10) << "quadrant " << q << " rot " << rot;
  }
}

// Pans of a few tracking pixels (sub-pixel parts included) with fresh noise in each frame,
// the last two also smeared more than the reference.
struct Shift {
  double viewPx;
  bool smeared;
};
const Shift kShifts[] = {{6.0, false}, {10.0, false}, {17.0, false}, {-23.0, false},
                         {14.0, true}, {-9.0, true}};

TEST_P(BlobOnScenes, RepeatableAndMatchableUnderShiftNoiseAndBlur) {
  Frame ref = trackingFrame(*scene_, 0.0, 1920, 1080, 4, 2.5, 100);
  Features a = detect(ref.px.data(), ref.w, ref.h, ref.w);
  ASSERT_EQ(kMax, a.count);
  for (const Shift& sh : kShifts) {
    const double s = sh.viewPx;
    Frame cur = trackingFrame(sh.smeared ? *blurred_ : *scene_, s, 1920, 1080, 4, 2.5,
                              200 + static_cast<uint32_t>(s + 50));
    Features b = detect(cur.px.data(), cur.w, cur.h, cur.w);
    ASSERT_GT(b.count, 50);
    const float dx = static_cast<float>(-s / 4.0);  // the scene moves against the camera
    int inView = 0, refound = 0;
    for (const BlobKeypoint& k : a.kp) {
      const float ex = k.x + dx, ey = k.y;
      if (ex < 12 || ex > ref.w - 13) continue;
      ++inView;
      for (const BlobKeypoint& m : b.kp)
        if (std::hypot(m.x - ex, m.y - ey) <= 1.0f) {
          ++refound;
          break;
        }
    }
    // Ratio test as the tracker applies it: nearest squared distance below 0.6 of the second.
    int passed = 0, correct = 0;
    for (int i = 0; i < b.count; ++i) {
      uint32_t d1 = UINT32_MAX, d2 = UINT32_MAX;
      int n1 = -1;
      for (int j = 0; j < a.count; ++j) {
        const uint32_t d = sqDistance(&b.desc[i * 128], &a.desc[j * 128]);
        if (d < d1) { d2 = d1; d1 = d; n1 = j; } else if (d < d2) { d2 = d; }
      }
      if (!(0.6 * d2 > d1)) continue;
      ++passed;
      if (std::hypot(b.kp[i].x - (a.kp[n1].x + dx), b.kp[i].y - a.kp[n1].y) <= 1.0f) ++correct;
    }
    const double rep = double(refound) / std::max(1, inView);
    SCOPED_TRACE(::testing::Message() << "shift " << s << (sh.smeared ? " smeared" : "")
                                      << ": repeat " << refound << "/" << inView
                                      << ", ratio-test " << passed << "/" << b.count
                                      << ", correct " << correct);
    EXPECT_GE(rep, 0.65);
    EXPECT_GE(passed, 50);
    EXPECT_GE(correct, passed * 9 / 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Photos, BlobOnScenes, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
