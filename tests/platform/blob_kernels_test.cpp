// NEON row kernels of the blob detector against their references, over widths around the
// 4-lane step, a one-float offset and a tracking-frame row.
#include "platform/blob/blob_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

struct WidthCase {
  const char* name;
  int width;
  int offset;
};
const WidthCase kWidths[] = {{"w1", 1, 0},   {"w2", 2, 0},        {"w3", 3, 0},
                             {"w4", 4, 0},   {"w5_off1", 5, 1},   {"w7", 7, 0},
                             {"w8", 8, 0},   {"w9_off1", 9, 1},   {"w17", 17, 0},
                             {"w480", 480, 0}, {"w483_off1", 483, 1}};

class BlobKernels : public ::testing::TestWithParam<WidthCase> {
 protected:
  std::vector<float> randomFloats(size_t n, uint32_t seed, float lo, float hi) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> v(n);
    for (auto& x : v) x = u(rng);
    return v;
  }
};

// Same operations in the same order; an aarch64 compiler may still fuse a multiply and an
// add of the reference (never of the lanes), which moves the last bit of a sum of values up
// to 255: within 1e-4.
constexpr float kBlurTol = 1e-4f;

TEST_P(BlobKernels, BlurRowAndColumnMatchReference) {
  const WidthCase& c = GetParam();
  const float taps[5] = {0.4f, 0.2f, 0.07f, 0.025f, 0.005f};
  for (int radius : {1, 3, 4}) {
    std::vector<float> src = randomFloats(c.offset + c.width + 2 * radius, 7, 0.0f, 255.0f);
    std::vector<float> a(c.width + c.offset, -1.0f), b(c.width + c.offset, -2.0f);
    blobBlurRowCR(src.data() + c.offset, a.data() + c.offset, c.width, taps, radius);
    blobBlurRowV(src.data() + c.offset, b.data() + c.offset, c.width, taps, radius);
    for (int x = 0; x < c.width; ++x)
      ASSERT_NEAR(a[c.offset + x], b[c.offset + x], kBlurTol) << "row r" << radius << " x " << x << " seed 7";

    std::vector<std::vector<float>> rows;
    std::vector<const float*> ptr;
    for (int i = 0; i <= 2 * radius; ++i) rows.push_back(randomFloats(c.width + c.offset, 8 + i, 0, 255));
    for (auto& r : rows) ptr.push_back(r.data() + c.offset);
    std::fill(a.begin(), a.end(), -1.0f);
    std::fill(b.begin(), b.end(), -2.0f);
    blobBlurColumnCR(ptr.data(), a.data() + c.offset, c.width, taps, radius);
    blobBlurColumnV(ptr.data(), b.data() + c.offset, c.width, taps, radius);
    for (int x = 0; x < c.width; ++x)
      ASSERT_NEAR(a[c.offset + x], b[c.offset + x], kBlurTol) << "column r" << radius << " x " << x;
  }
}

// The Hessian needs two columns: its rows start at w2.
class BlobHessianKernels : public BlobKernels {};

TEST_P(BlobHessianKernels, HessianAndMaximaMatchReference) {
  const WidthCase& c = GetParam();
  std::vector<float> up = randomFloats(c.width + c.offset, 11, 0, 255);
  std::vector<float> mid = randomFloats(c.width + c.offset, 12, 0, 255);
  std::vector<float> down = randomFloats(c.width + c.offset, 13, 0, 255);
  std::vector<float> a(c.width + c.offset, -1.0f), b(c.width + c.offset, -2.0f);
  const int o = c.offset;
  blobHessianRowCR(up.data() + o, mid.data() + o, down.data() + o, a.data() + o, c.width, 4.7f);
  blobHessianRowV(up.data() + o, mid.data() + o, down.data() + o, b.data() + o, c.width, 4.7f);
  for (int x = 0; x < c.width; ++x) {
    // Fused or not, each product rounds within an ulp: allow 1e-6 of the terms' size.
    double scale = 0.0;
    if (x > 0 && x + 1 < c.width) {
      const double dxx = std::fabs(mid[o + x + 1] + mid[o + x - 1] - 2.0 * mid[o + x]);
      const double dyy = std::fabs(down[o + x] + up[o + x] - 2.0 * mid[o + x]);
      const double dxy = 0.25 * std::fabs(down[o + x + 1] + up[o + x - 1] - down[o + x - 1] - up[o + x + 1]);
      scale = 4.7 * (dxx * dyy + dxy * dxy + dxx + dyy + 1.0);
    }
    ASSERT_NEAR(a[o + x], b[o + x], 1e-6 * scale) << "x " << x << " seeds 11-13";
  }

  if (c.width < 3) return;
  // Plateaus and exact ties included: values drawn from a few levels.
  std::mt19937 rng(14);
  for (auto* v : {&up, &mid, &down})
    for (auto& x : *v) x = static_cast<float>(rng() % 4);
  std::vector<int> xa(c.width), xb(c.width);
  const int na = blobRowMaximaCR(up.data() + o, mid.data() + o, down.data() + o, 1, c.width - 1,
                                 1.0f, xa.data());
  const int nb = blobRowMaximaV(up.data() + o, mid.data() + o, down.data() + o, 1, c.width - 1,
                                1.0f, xb.data());
  ASSERT_EQ(na, nb) << "seed 14";
  for (int i = 0; i < na; ++i) EXPECT_EQ(xa[i], xb[i]) << i;
}

// Square root and quotient come from estimates refined twice: within a few ulps.
TEST_P(BlobKernels, GradientsMatchReference) {
  const WidthCase& c = GetParam();
  const int n = c.width > 24 ? 24 : c.width;
  const int stride = n + 2 + c.offset;
  std::vector<float> v = randomFloats(static_cast<size_t>(stride) * (n + 2), 21, 0, 255);
  // a flat patch gives zero gradients: both must report magnitude 0 and angle 0
  for (int i = 0; i < 3 && i < n + 2; ++i) v[i] = v[stride + i] = v[2 * stride + i] = 50.0f;
  std::vector<float> w = randomFloats(static_cast<size_t>(n) * n, 22, 0.1f, 1.0f);
  std::vector<float> ma(n * n), oa(n * n), mb(n * n), ob(n * n);
  blobGradientsCR(v.data(), stride, w.data(), n, ma.data(), oa.data());
  blobGradientsV(v.data(), stride, w.data(), n, mb.data(), ob.data());
  for (int i = 0; i < n * n; ++i) {
    EXPECT_NEAR(ma[i], mb[i], 1e-5f * (1.0f + ma[i])) << i << " seed 21";
    float d = std::fabs(oa[i] - ob[i]);
    d = std::fmin(d, 8.0f - d);  // eighths of a turn wrap at 8
    EXPECT_LT(d, 1e-4f) << i;
    EXPECT_GE(ob[i], 0.0f);
    EXPECT_LE(ob[i], 8.0f);
  }
  EXPECT_EQ(0.0f, mb[0]);
  EXPECT_EQ(0.0f, ob[0]);
}

INSTANTIATE_TEST_SUITE_P(Widths, BlobKernels, ::testing::ValuesIn(kWidths),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Widths, BlobHessianKernels,
                         ::testing::ValuesIn(std::begin(kWidths) + 1, std::end(kWidths)),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
