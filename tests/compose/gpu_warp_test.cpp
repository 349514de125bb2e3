// GPU warp against the plain C++ reference of its kernels, its fixed-point edge values,
// the rays that miss the image plane, argument checks, the kernel lifecycle, the warp
// lock, and a real photo warped onto the cylinder and back.
#include "compose/gpu_warp.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/dornOpenCLPlatform.h"
#include "gpu/ion_buffers.h"
#include "support/nv21_photo.h"
#include "support/opencl_env.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"
#include "support/warp_fixture.h"
#include "support/warp_reference.h"

namespace {

using ovratest::IonBuffer;

class Warp : public ::testing::Test {
 protected:
  void SetUp() override { OVRA_REQUIRE_OPENCL(); }
  void TearDown() override {
    releaseWarpOpenCLKernel();
    dornReleaseOpenclPlatformIONG();
  }
  void start(int projection) {
    ASSERT_EQ(createOpenclPlatform(projection), 0);
    ASSERT_EQ(initWarpOpenCLKernal(getProgram()), 0);
    pd_ = std::make_unique<_PanoStitchData>();
  }
  int warp(int index, const IonBuffer& src, int srcW, int srcH, const IonBuffer& dst, int warpW,
           int warpH, float* box) {
    return dornImageWarpingOperationSingleG(pd_.get(), index, warpW, warpH, srcW, srcH, 0,
                                            getCmdQueue(), src.data(), dst.data(),
                                            pd_->warpTransMatrix, pd_->frameHomography[index], box,
                                            pd_->projection);
  }
  std::unique_ptr<_PanoStitchData> pd_;
};

struct CompareCase {
  const char* name;
  int projection;  // 1 cylindrical, else spherical
  int w, h;        // source and warped size
  float focal, yaw, pitch, roll;
  float scale;            // warpScale
  float top, left;        // box origin
};

struct Diff {
  size_t within1 = 0, total = 0;
  int maxDiff = 0;
  size_t maxAt = 0;
};

Diff compare(const uint8_t* a, const uint8_t* b, size_t n) {
  Diff d;
  d.total = n;
  for (size_t i = 0; i < n; ++i) {
    int diff = std::abs(int(a[i]) - int(b[i]));
    if (diff <= 1) ++d.within1;
    if (diff > d.maxDiff) {
      d.maxDiff = diff;
      d.maxAt = i;
    }
  }
  return d;
}

class WarpMatchesReference : public Warp, public ::testing::WithParamInterface<CompareCase> {};

// Relaxed math lets the device use approximate sin, cos and reciprocal: a sample position
// may move by a fraction of a 1/256 step, one level in rare pixels on steep edges.
// Measured with PoCL 3.1 (native_sin/native_cos): luma differs on 0.05-0.14 % of the
// pixels, never by more than one level; chroma by more than one level on up to 0.009 %.
TEST_P(WarpMatchesReference, WithinOneLevelOnAlmostEveryPixel) {
  const CompareCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(c.projection));
  pd_->warpScale = c.scale;
  pd_->cameras.push_back(ovratest::makeCamera(c.focal, c.w / 2.0f - 0.5f, c.h / 2.0f + 0.25f, c.yaw,
                                              c.pitch, c.roll));
  const int bytes = c.w * c.h * 3 / 2;
  IonBuffer src(bytes), dst(bytes);
  ASSERT_NE(src.data(), nullptr);
  ASSERT_NE(dst.data(), nullptr);
  ovratest::fillTexture(src.data(), c.w, c.h, 1234);
  memset(dst.data(), 0x5A, bytes);
  float box[4] = {c.top, c.top + c.h - 1, c.left, c.left + c.w - 1};
  ASSERT_EQ(warp(0, src, c.w, c.h, dst, c.w, c.h, box), 0);

  std::vector<uint8_t> ref(bytes, 0xA5);
  const ovratest::WarpRefParams params =
      ovratest::refParams(pd_->cameras[0], c.scale, c.projection == 1, c.w, c.h, c.w, c.h, box);
  ovratest::warpNV21Ref(params, src.data(), ref.data());
  // The case must look at the frame, not at its clamped border.
  int inside = 0, probes = 0;
  for (int h = 0; h < c.h; h += 16)
    for (int w = 0; w < c.w; w += 16, ++probes) {
      ovratest::WarpSample s = ovratest::warpSampleRef(params, float(params.originCol + w), params.originRow + h);
      inside += s.u > 0 && s.u < c.w - 1 && s.v > 0 && s.v < c.h - 1;
    }
  EXPECT_GT(inside, probes / 2);
  const size_t luma = size_t(c.w) * c.h;
  Diff y = compare(dst.data(), ref.data(), luma);
  Diff uv = compare(dst.data() + luma, ref.data() + luma, bytes - luma);
  EXPECT_GE(y.within1, y.total - y.total / 1000)
      << "luma: max " << y.maxDiff << " at x " << y.maxAt % c.w << " y " << y.maxAt / c.w << " (seed 1234)";
  EXPECT_GE(uv.within1, uv.total - uv.total / 1000)
      << "chroma: max " << uv.maxDiff << " at byte " << uv.maxAt << " (seed 1234)";
}

INSTANTIATE_TEST_SUITE_P(
    Table, WarpMatchesReference,
    ::testing::Values(
        CompareCase{"cyl_straight_1920", 1, 1920, 1080, 1500, 0, 0, 0, 1500, -540, -960},
        CompareCase{"cyl_yaw20_pitch5_1920", 1, 1920, 1080, 1700, 20, 5, 0, 1650, -560.6f, -380.3f},
        CompareCase{"cyl_yaw_neg40_roll3_1920", 1, 1920, 1080, 1400, -40, -3, 3, 1400, -500.9f, -1950.5f},
        // Angles past a full turn: the frame at -10 degrees seen from 350 degrees.
        CompareCase{"cyl_yaw350_past_the_seam_1920", 1, 1920, 1080, 1500, 350, 0, 0, 1500, -540, 8202.3f},
        CompareCase{"sph_straight_1920", 0, 1920, 1080, 1500, 0, 0, 0, 1500, 1816, -960},
        CompareCase{"sph_yaw_neg35_pitch8_roll2_1920", 2, 1920, 1080, 1200, -35, 8, 2, 1250, 1500.4f, -1700.7f},
        CompareCase{"cyl_yaw10_4000", 1, 4000, 3000, 3300, 10, 2, 0, 3300, -1500, -1424.5f},
        CompareCase{"sph_pitch12_4000", 0, 4000, 3000, 3300, 0, 12, -1, 3300, 3900.2f, -2000}),
    [](const auto& info) { return std::string(info.param.name); });

// One output pixel lands at u = 10.5, v = 20.25 (M = K, theta = 0, b = 0): dx = 128,
// dy = 64, weights 24576, 24576, 8192, 8192 for luma and chroma alike. The principal
// point sits half a fraction step further, since relaxed math may give cos(0) a hair
// below 1 (seen with vector sincos on the CPU device), which would truncate to 127 / 63.
TEST_F(Warp, SamplesWithTheFixedPointWeightsOfItsPosition) {
  ASSERT_NO_FATAL_FAILURE(start(1));
  const int W = 64, H = 64, warpW = 16, warpH = 16;
  pd_->warpScale = 100.0f;
  const float halfStep = 0.5f / 256.0f;
  pd_->cameras.push_back(ovratest::makeCamera(100.0f, 10.5f + halfStep, 20.25f + halfStep, 0, 0, 0));
  float box[4] = {0.0f, 15.0f, 0.0f, 15.0f};
  ovratest::WarpSample s = ovratest::warpSampleRef(
      ovratest::refParams(pd_->cameras[0], 100.0f, true, W, H, warpW, warpH, box), 0.0f, 0);
  EXPECT_EQ(s.dx, 128);
  EXPECT_EQ(s.dy, 64);
  EXPECT_EQ(s.wTL, 24576);
  EXPECT_EQ(s.wTR, 24576);
  EXPECT_EQ(s.wBL, 8192);
  EXPECT_EQ(s.wBR, 8192);

  IonBuffer src(W * H * 3 / 2), dst(warpW * warpH * 3 / 2);
  ASSERT_NE(src.data(), nullptr);
  ASSERT_NE(dst.data(), nullptr);
  struct Corners {
    int tl, tr, bl, br, expected;
  };
  const Corners luma[] = {{255, 0, 0, 0, 96}, {0, 255, 0, 0, 96}, {0, 0, 255, 0, 32},
                          {0, 0, 0, 255, 32}, {200, 100, 40, 10, 119}};
  uint8_t* uv = src.data() + W * H;
  for (const Corners& c : luma) {
    memset(src.data(), 0, W * H * 3 / 2);
    src.data()[10 + 20 * W] = c.tl;
    src.data()[11 + 20 * W] = c.tr;
    src.data()[10 + 21 * W] = c.bl;
    src.data()[11 + 21 * W] = c.br;
    // Chroma pair of luma (10, 20): row 10, column 10; its right pair and the row below.
    uv[10 * W + 10] = c.tl;
    uv[10 * W + 12] = c.tr;
    uv[11 * W + 10] = c.bl;
    uv[11 * W + 12] = c.br;
    uv[10 * W + 11] = c.br;
    uv[10 * W + 13] = c.bl;
    uv[11 * W + 11] = c.tr;
    uv[11 * W + 13] = c.tl;
    ASSERT_EQ(warp(0, src, W, H, dst, warpW, warpH, box), 0);
    EXPECT_EQ(dst.data()[0], c.expected) << c.tl << " " << c.tr << " " << c.bl << " " << c.br;
    EXPECT_EQ(dst.data()[warpW * warpH], c.expected);
    const int u = (c.br * 24576 + c.bl * 24576 + c.tr * 8192 + c.tl * 8192 + 32768) >> 16;
    EXPECT_EQ(dst.data()[warpW * warpH + 1], u);
  }
}

// Column ramp and row ramp: a position left of or above the frame takes its first column
// or row, one right of or below it the last, with fraction 0.
TEST_F(Warp, ClampsPositionsOutsideTheFrameToItsBorder) {
  ASSERT_NO_FATAL_FAILURE(start(1));
  const int W = 200, H = 150, warpW = 240, warpH = 240;
  const float f = 100.0f, cx = 100.0f, cy = 75.0f;
  pd_->warpScale = f;
  pd_->cameras.push_back(ovratest::makeCamera(f, cx, cy, 0, 0, 0));
  float box[4] = {-120.0f, 119.0f, -120.0f, 119.0f};
  IonBuffer src(W * H * 3 / 2), dst(warpW * warpH * 3 / 2);
  ASSERT_NE(src.data(), nullptr);
  ASSERT_NE(dst.data(), nullptr);
  for (int ramp = 0; ramp < 2; ++ramp) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) src.data()[x + y * W] = static_cast<uint8_t>(ramp == 0 ? x : y);
    ASSERT_EQ(warp(0, src, W, H, dst, warpW, warpH, box), 0);
    int checked = 0;
    for (int h = 0; h < warpH; ++h)
      for (int w = 0; w < warpW; ++w) {
        const double theta = (w - 120) / 100.0, b = (h - 120) / 100.0;
        const double pos = ramp == 0 ? f * std::tan(theta) + cx : f * b / std::cos(theta) + cy;
        const int last = ramp == 0 ? W - 1 : H - 1;
        int expected = pos < -0.5 ? 0 : pos > last + 0.5 ? last : -1;
        if (expected < 0) continue;
        ++checked;
        ASSERT_EQ(dst.data()[w + h * warpW], expected) << "ramp " << ramp << " w " << w << " h " << h;
      }
    EXPECT_GT(checked, 1000);
  }
}

// A camera looking straight up (view direction +y): on the cylinder the projected depth
// is the ray's height, zero on one row and negative above it; on the sphere almost every
// ray is behind the camera. Every sample must still come from inside the frame.
class WarpBehindTheCamera : public Warp, public ::testing::WithParamInterface<int> {};

TEST_P(WarpBehindTheCamera, RaysWithoutPositiveDepthSampleInsideTheFrame) {
  const int projection = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(projection));
  const int W = 320, H = 240, warpW = 256, warpH = 128;
  pd_->warpScale = 100.0f;
  CameraParams_ up;
  up.focal = 250.0f;
  up.ppx = 160.0f;
  up.ppy = 120.0f;
  const float r[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
  for (int i = 0; i < 9; ++i) up.R.data[i] = r[i];
  pd_->cameras.push_back(up);
  float box[4] = {-64.0f, 63.0f, -128.0f, 127.0f};
  IonBuffer src(W * H * 3 / 2), dst(warpW * warpH * 3 / 2);
  ASSERT_NE(src.data(), nullptr);
  ASSERT_NE(dst.data(), nullptr);
  memset(src.data(), 77, W * H);
  for (int i = 0; i < W * H / 2; i += 2) {
    src.data()[W * H + i] = 99;
    src.data()[W * H + i + 1] = 33;
  }
  ASSERT_EQ(warp(0, src, W, H, dst, warpW, warpH, box), 0);
  for (int i = 0; i < warpW * warpH; ++i) ASSERT_EQ(dst.data()[i], 77) << "luma " << i;
  for (int i = 0; i < warpW * warpH / 2; ++i)
    ASSERT_EQ(dst.data()[warpW * warpH + i], i % 2 ? 33 : 99) << "chroma " << i;

  // Such a ray is pushed far outside the frame and lands on its first or last column.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) src.data()[x + y * W] = static_cast<uint8_t>((x * 255 + 159) / (W - 1));
  ASSERT_EQ(warp(0, src, W, H, dst, warpW, warpH, box), 0);
  const int behindRows = projection == 1 ? 65 : warpH;  // cylinder: rows up to height 0
  for (int h = 0; h < behindRows; ++h)
    for (int w = 0; w < warpW; ++w) {
      const int v = dst.data()[w + h * warpW];
      ASSERT_TRUE(v == 0 || v == 255) << "w " << w << " h " << h << " value " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Projections, WarpBehindTheCamera, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "cylinder" : "sphere"; });

// Work items: warpW / 4 per row for both planes. Every byte of the warped frame is
// written and none after it.
TEST_F(Warp, WritesTheWholeWarpedFrameAndNothingAfterIt) {
  ASSERT_NO_FATAL_FAILURE(start(1));
  const int W = 64, H = 48;
  pd_->warpScale = 60.0f;
  pd_->cameras.push_back(ovratest::makeCamera(60.0f, 32.0f, 24.0f, 0, 0, 0));
  IonBuffer src(W * H * 3 / 2);
  ASSERT_NE(src.data(), nullptr);
  memset(src.data(), 10, W * H);
  for (int i = 0; i < W * H / 2; i += 2) {
    src.data()[W * H + i] = 20;
    src.data()[W * H + i + 1] = 30;
  }
  const int sizes[][2] = {{16, 16}, {16, 2}, {4, 4}, {48, 30}, {1920, 1080}};
  for (const auto& s : sizes) {
    const int warpW = s[0], warpH = s[1], frame = warpW * warpH * 3 / 2;
    IonBuffer dst(frame + 4096);
    ASSERT_NE(dst.data(), nullptr);
    memset(dst.data(), 0xEE, frame + 4096);
    float box[4] = {-warpH / 2.0f, warpH / 2.0f, -warpW / 2.0f, warpW / 2.0f};
    ASSERT_EQ(warp(0, src, W, H, dst, warpW, warpH, box), 0);
    for (int i = 0; i < warpW * warpH; ++i) ASSERT_EQ(dst.data()[i], 10) << warpW << "x" << warpH << " " << i;
    for (int i = warpW * warpH; i < frame; ++i)
      ASSERT_EQ(dst.data()[i], (i - warpW * warpH) % 2 ? 30 : 20) << warpW << "x" << warpH << " " << i;
    for (int i = frame; i < frame + 4096; ++i) ASSERT_EQ(dst.data()[i], 0xEE) << warpW << "x" << warpH;
  }
}

TEST_F(Warp, RefusesArgumentsItCannotWarpSafelyAndStaysUsable) {
  ASSERT_NO_FATAL_FAILURE(start(1));
  const int W = 64, H = 48;
  pd_->warpScale = 60.0f;
  pd_->cameras.push_back(ovratest::makeCamera(60.0f, 32.0f, 24.0f, 0, 0, 0));
  IonBuffer src(W * H * 3 / 2), dst(32 * 32 * 3 / 2);
  ASSERT_NE(src.data(), nullptr);
  ASSERT_NE(dst.data(), nullptr);
  float box[4] = {-16, 15, -16, 15};
  std::vector<uint8_t> local(W * H * 3 / 2);
  struct Bad {
    const char* name;
    int index, warpW, warpH, srcW, srcH;
    uint8_t* s;
    uint8_t* d;
    bool nullQueue;
    float scale;
  };
  const Bad cases[] = {
      {"src_not_registered", 0, 32, 32, W, H, local.data(), dst.data(), false, 60},
      {"dst_too_small", 0, 32, 48, W, H, src.data(), dst.data(), false, 60},
      {"src_too_small", 0, 32, 32, W, H + 2, src.data(), dst.data(), false, 60},
      {"width_not_multiple_of_4", 0, 30, 32, W, H, src.data(), dst.data(), false, 60},
      {"odd_height", 0, 32, 31, W, H, src.data(), dst.data(), false, 60},
      {"no_camera", 1, 32, 32, W, H, src.data(), dst.data(), false, 60},
      {"negative_index", -1, 32, 32, W, H, src.data(), dst.data(), false, 60},
      {"in_place", 0, 32, 32, W, H, src.data(), src.data(), false, 60},
      {"no_queue", 0, 32, 32, W, H, src.data(), dst.data(), true, 60},
      {"zero_scale", 0, 32, 32, W, H, src.data(), dst.data(), false, 0},
  };
  for (const Bad& c : cases) {
    pd_->warpScale = c.scale;
    ovratest::LogCapture log;
    EXPECT_EQ(dornImageWarpingOperationSingleG(pd_.get(), c.index, c.warpW, c.warpH, c.srcW, c.srcH, 0,
                                               c.nullQueue ? nullptr : getCmdQueue(), c.s, c.d, nullptr,
                                               nullptr, box, 1),
              -1)
        << c.name;
    EXPECT_TRUE(log.contains("dornImageWarpingOperationSingleG - invalid arguments\n")) << c.name;
  }
  float nanBox[4] = {NAN, 15, -16, 15};
  pd_->warpScale = 60.0f;
  EXPECT_EQ(warp(0, src, W, H, dst, 32, 32, nanBox), -1);
  ovratest::LogCapture log;
  EXPECT_EQ(warp(0, src, W, H, dst, 32, 32, box), 0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"start dornImageWarpingOperationSingleG\n",
                                                   "end dornImageWarpingOperationSingleG\n"}));
}

TEST_F(Warp, KernelLifecycleAndAFailedWarp) {
  ASSERT_NO_FATAL_FAILURE(start(0));
  const int W = 64, H = 48;
  pd_->warpScale = 60.0f;
  pd_->cameras.push_back(ovratest::makeCamera(60.0f, 32.0f, 24.0f, 0, 0, 0));
  IonBuffer src(W * H * 3 / 2), dst(32 * 32 * 3 / 2);
  ASSERT_NE(src.data(), nullptr);
  ASSERT_NE(dst.data(), nullptr);
  float box[4] = {1000, 1031, -16, 15};
  {
    ovratest::LogCapture log;
    EXPECT_EQ(initWarpOpenCLKernal(nullptr), 1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Failed to create OpenCL kernel for image warping.\n"});
  }
  {
    ovratest::LogCapture log;
    EXPECT_EQ(warp(0, src, W, H, dst, 32, 32, box), -1);
    EXPECT_TRUE(log.contains("Failed to set argments to the kernel for image warping.\n"));
  }
  // The buffers are the CPU's again: they can be filled and freed.
  memset(src.data(), 1, W * H * 3 / 2);
  releaseWarpOpenCLKernel();
  releaseWarpOpenCLKernel();
  ASSERT_EQ(initWarpOpenCLKernal(getProgram()), 0);
  ASSERT_EQ(initWarpOpenCLKernal(getProgram()), 0);  // kernels still held are replaced
  EXPECT_EQ(warp(0, src, W, H, dst, 32, 32, box), 0);
  EXPECT_EQ(dst.data()[0], 1);
}

// Warps from two threads at once: each frame comes out as when warped alone.
TEST_F(Warp, ConcurrentWarpsRunOneAfterTheOther) {
  ASSERT_NO_FATAL_FAILURE(start(1));
  const int W = 320, H = 240, warpW = 320, warpH = 240, bytes = W * H * 3 / 2;
  pd_->warpScale = 300.0f;
  pd_->cameras.push_back(ovratest::makeCamera(300.0f, 160, 120, 0, 0, 0));
  pd_->cameras.push_back(ovratest::makeCamera(280.0f, 150, 110, 15, 4, 1));
  std::vector<std::unique_ptr<IonBuffer>> src, dst;
  for (int i = 0; i < 2; ++i) {
    src.emplace_back(new IonBuffer(bytes));
    dst.emplace_back(new IonBuffer(bytes));
    ASSERT_NE(src[i]->data(), nullptr);
    ASSERT_NE(dst[i]->data(), nullptr);
    ovratest::fillTexture(src[i]->data(), W, H, 7 + i);
  }
  float boxes[2][4] = {{-120, 119, -160, 159}, {-100, 139, -50, 269}};
  std::vector<std::vector<uint8_t>> alone(2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(warp(i, *src[i], W, H, *dst[i], warpW, warpH, boxes[i]), 0);
    alone[i].assign(dst[i]->data(), dst[i]->data() + bytes);
  }
  int results[2] = {-1, -1};
  for (int round = 0; round < 3; ++round) {
    for (auto& d : dst) memset(d->data(), 0, bytes);
    std::thread other([&] { results[1] = warp(1, *src[1], W, H, *dst[1], warpW, warpH, boxes[1]); });
    results[0] = warp(0, *src[0], W, H, *dst[0], warpW, warpH, boxes[0]);
    other.join();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(results[i], 0);
      EXPECT_EQ(memcmp(dst[i]->data(), alone[i].data(), bytes), 0) << "frame " << i << " round " << round;
    }
  }
}

// --- a real photo onto the cylinder and back ---

// The photo cropped to even width and height, as NV21 with 2 x 2 averaged chroma.
bool decodeNV21(const std::string& path, int* w, int* h, std::vector<uint8_t>* nv21) {
  auto photo = ovratest::loadPhoto(path);
  if (!photo) return false;
  auto even = ovratest::cropPhoto(*photo, 0, 0, photo->width & ~1, photo->height & ~1);
  *nv21 = ovratest::nv21FromYcc(*even, even->width, even->height);
  *w = even->width;
  *h = even->height;
  return true;
}

TEST_F(Warp, PhotoOntoTheCylinderAndBackLinesUpWithinOnePixel) {
  const std::string path = ovratest::dataPath("photos/Path.jpg");
  if (!ovratest::haveData("photos/Path.jpg")) GTEST_SKIP() << "no test photo";
  int W = 0, H = 0;
  std::vector<uint8_t> photo;
  ASSERT_TRUE(decodeNV21(path, &W, &H, &photo));
  ASSERT_NO_FATAL_FAILURE(start(1));
  const float f = 2000.0f, yaw = 10.0f;
  pd_->warpScale = f;
  pd_->cameras.push_back(ovratest::makeCamera(f, W / 2.0f, H / 2.0f, yaw, 0, 0));
  // The frame spans about 10 +- 32.6 degrees and +- 0.4 in height on the cylinder.
  const int warpW = 2304, warpH = 1632;
  float box[4] = {-816.0f, 815.0f, -800.0f, 1503.0f};
  IonBuffer src(W * H * 3 / 2), dst(warpW * warpH * 3 / 2);
  ASSERT_NE(src.data(), nullptr);
  ASSERT_NE(dst.data(), nullptr);
  memcpy(src.data(), photo.data(), photo.size());
  ASSERT_EQ(warp(0, src, W, H, dst, warpW, warpH, box), 0);

  // Back: the ray of every photo pixel, R K^-1 (x, y, 1), to its cylinder position.
  const double a = yaw * 3.14159265358979 / 180.0;
  std::vector<uint8_t> back(size_t(W) * H, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double cx = (x - W / 2.0) / f, cy = (y - H / 2.0) / f;
      const double rx = std::cos(a) * cx + std::sin(a), ry = cy, rz = -std::sin(a) * cx + std::cos(a);
      const double col = std::atan2(rx, rz) * f - box[2];
      const double row = ry / std::hypot(rx, rz) * f - box[0];
      const int c0 = int(std::floor(col)), r0 = int(std::floor(row));
      if (c0 < 0 || r0 < 0 || c0 + 1 >= warpW || r0 + 1 >= warpH) continue;
      const double fx = col - c0, fy = row - r0;
      const uint8_t* p = dst.data() + r0 * warpW + c0;
      back[size_t(y) * W + x] = static_cast<uint8_t>(
          (1 - fy) * ((1 - fx) * p[0] + fx * p[1]) + fy * ((1 - fx) * p[warpW] + fx * p[warpW + 1]) + 0.5);
    }
  // Mean absolute difference against the photo over shifts of up to 3 pixels: the best
  // shift is none, and the parabola through its neighbours puts the minimum within a pixel.
  auto mad = [&](int sx, int sy) {
    return ovratest::planeMeanAbsDiff(&back[size_t(40) * W + 40], W,
                                      &photo[size_t(40 + sy) * W + 40 + sx], W, W - 80, H - 80, 2);
  };
  int bestX = 0, bestY = 0;
  double best = 1e9;
  for (int sy = -3; sy <= 3; ++sy)
    for (int sx = -3; sx <= 3; ++sx)
      if (mad(sx, sy) < best) {
        best = mad(sx, sy);
        bestX = sx;
        bestY = sy;
      }
  EXPECT_EQ(bestX, 0);
  EXPECT_EQ(bestY, 0);
  auto vertex = [](double l, double c, double r) { return 0.5 * (l - r) / (l - 2 * c + r); };
  EXPECT_LT(std::fabs(vertex(mad(-1, 0), best, mad(1, 0))), 1.0);
  EXPECT_LT(std::fabs(vertex(mad(0, -1), best, mad(0, 1))), 1.0);
  EXPECT_LT(best, 6.0) << "mean absolute difference after two resamplings";
}

}  // namespace
