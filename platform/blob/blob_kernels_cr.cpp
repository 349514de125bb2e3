// Reference row kernels of the blob detector: see blob_kernels.h.
#include "platform/blob/blob_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// Computes the detector's per-row steps in scalar code: symmetric blurs along and across rows, a
// Hessian-determinant response, a search for local maxima, and gradient magnitude and angle over a
// square patch. The functions share no state, and callers supply the padding that the neighbour
// reads need. blobGradientsCR walks the patch and leaves each sample to blobGradientOneCR, which
// takes its angle from angleCR.
void blobBlurRowCR(const float* src, float* dst, int width, const float* taps, int radius) {
  const float* s = src + radius;
  for (int x = 0; x < width; ++x) {
    float acc = taps[0] * s[x];
    for (int i = 1; i <= radius; ++i) acc = acc + taps[i] * (s[x - i] + s[x + i]);
    dst[x] = acc;
  }
}

// rows holds 2 * radius + 1 pointers, so c[-radius] to c[radius] are all valid.
void blobBlurColumnCR(const float* const* rows, float* dst, int width, const float* taps,
                      int radius) {
  const float* const* c = rows + radius;
  for (int x = 0; x < width; ++x) {
    float acc = taps[0] * c[0][x];
    for (int i = 1; i <= radius; ++i) acc = acc + taps[i] * (c[-i][x] + c[i][x]);
    dst[x] = acc;
  }
}

void blobHessianRowCR(const float* up, const float* mid, const float* down, float* out, int width,
                      float norm) {
  out[0] = 0.0f;
  out[width - 1] = 0.0f;
  for (int x = 1; x + 1 < width; ++x) {
    const float dxx = (mid[x + 1] + mid[x - 1]) - 2.0f * mid[x];
    const float dyy = (down[x] + up[x]) - 2.0f * mid[x];
    const float dxy = 0.25f * ((down[x + 1] + up[x - 1]) - (down[x - 1] + up[x + 1]));
    out[x] = norm * (dxx * dyy - dxy * dxy);
  }
}

int blobRowMaximaCR(const float* up, const float* mid, const float* down, int begin, int end,
                    float threshold, int* xs) {
  int n = 0;
  for (int x = begin; x < end; ++x) {
    const float c = mid[x];
    // Ties pass against neighbours already scanned and fail against later ones, so of two equal
    // samples at x = 5 and 6 only 6 can be reported.
    if (c >= threshold && c >= up[x - 1] && c >= up[x] && c >= up[x + 1] && c >= mid[x - 1] &&
        c > mid[x + 1] && c > down[x - 1] && c > down[x] && c > down[x + 1])
      xs[n++] = x;
  }
  return n;
}

namespace {

float angleCR(float y, float x) {
  const float ax = std::fabs(x), ay = std::fabs(y);
  const float mx = std::max(ax, ay), mn = std::min(ax, ay);
  if (mx == 0.0f) return 0.0f;
  const float a = mn / mx, s = a * a;
  float r = (-0.0464964749f * s + 0.15931422f);
  r = r * s + -0.327622764f;
  r = r * s * a + a;
  // Undoes the folding in this order: for y = x = -1, r starts near 0.785, becomes 2.356 for the
  // negative x, then 3.927 for the negative y.
  if (ay > ax) r = 1.57079637f - r;
  if (x < 0.0f) r = 3.14159274f - r;
  if (y < 0.0f) r = 6.28318548f - r;
  return r;
}

}  // namespace

void blobGradientOneCR(const float* p, int vStride, float weight, float* mag, float* orient) {
  const float gx = p[1] - p[-1];
  const float gy = p[vStride] - p[-vStride];
  *mag = std::sqrt(gx * gx + gy * gy) * weight;
  *orient = angleCR(gy, gx) * (8.0f / 6.28318548f);
}

void blobGradientsCR(const float* v, int vStride, const float* weight, int n, float* mag,
                     float* orient) {
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      blobGradientOneCR(v + static_cast<size_t>(j + 1) * vStride + 1 + i, vStride, weight[j * n + i],
                        &mag[j * n + i], &orient[j * n + i]);
}
