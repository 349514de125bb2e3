// NEON row kernels of the blob detector: see blob_kernels.h. Four float lanes per
// q-register; the CR twin finishes each row's tail. Multiplies and adds stay separate so
// that the lanes round exactly as the reference does.
#include "platform/blob/blob_kernels.h"

#include <cstddef>
#include <cstdint>

#include "platform/util/force_cr.h"
#include "platform/util/neon.h"

// Runs the row operations four floats at a time and leaves what does not fill a vector to the
// scalar CR functions. With kForceCR set, each public function hands its whole job to its CR twin
// instead. Blur, Hessian and maxima use the same operations in the same order as the scalar code,
// while the gradients replace division and square root with refined estimates, so their last bits
// can differ. Tail calls are arranged so that the CR code sees the same neighbours as in a full
// row.
void blobBlurRowV(const float* src, float* dst, int width, const float* taps, int radius) {
  if (kForceCR) {
    blobBlurRowCR(src, dst, width, taps, radius);
    return;
  }
  const float* s = src + radius;
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    float32x4_t acc = vmulq_n_f32(vld1q_f32(s + x), taps[0]);
    for (int i = 1; i <= radius; ++i)
      acc = vaddq_f32(acc, vmulq_n_f32(vaddq_f32(vld1q_f32(s + x - i), vld1q_f32(s + x + i)), taps[i]));
    vst1q_f32(dst + x, acc);
  }
  // src moves by x, not x + radius, because the CR function adds radius itself. For width 10 the
  // vector loop writes 0 to 7 and this call writes 8 and 9.
  if (x < width) blobBlurRowCR(src + x, dst + x, width - x, taps, radius);
}

void blobBlurColumnV(const float* const* rows, float* dst, int width, const float* taps,
                     int radius) {
  if (kForceCR) {
    blobBlurColumnCR(rows, dst, width, taps, radius);
    return;
  }
  const float* const* c = rows + radius;
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    float32x4_t acc = vmulq_n_f32(vld1q_f32(c[0] + x), taps[0]);
    for (int i = 1; i <= radius; ++i)
      acc = vaddq_f32(acc, vmulq_n_f32(vaddq_f32(vld1q_f32(c[-i] + x), vld1q_f32(c[i] + x)), taps[i]));
    vst1q_f32(dst + x, acc);
  }
  if (x < width) {
    const float* tail[32];  // radius <= 15 keeps 2r + 1 <= 31 rows
    // Shifting each row pointer by x lets the CR code count its columns from 0 while it writes
    // dst[x] onward.
    for (int i = 0; i <= 2 * radius; ++i) tail[i] = rows[i] + x;
    blobBlurColumnCR(tail, dst + x, width - x, taps, radius);
  }
}

void blobHessianRowV(const float* up, const float* mid, const float* down, float* out, int width,
                     float norm) {
  if (kForceCR) {
    blobHessianRowCR(up, mid, down, out, width, norm);
    return;
  }
  out[0] = 0.0f;
  out[width - 1] = 0.0f;
  const float32x4_t two = vdupq_n_f32(2.0f), quarter = vdupq_n_f32(0.25f);
  const float32x4_t vnorm = vdupq_n_f32(norm);
  int x = 1;
  for (; x + 4 <= width - 1; x += 4) {
    const float32x4_t m = vld1q_f32(mid + x);
    const float32x4_t dxx =
        vsubq_f32(vaddq_f32(vld1q_f32(mid + x + 1), vld1q_f32(mid + x - 1)), vmulq_f32(two, m));
    const float32x4_t dyy =
        vsubq_f32(vaddq_f32(vld1q_f32(down + x), vld1q_f32(up + x)), vmulq_f32(two, m));
    const float32x4_t dxy = vmulq_f32(
        quarter, vsubq_f32(vaddq_f32(vld1q_f32(down + x + 1), vld1q_f32(up + x - 1)),
                           vaddq_f32(vld1q_f32(down + x - 1), vld1q_f32(up + x + 1))));
    vst1q_f32(out + x, vmulq_f32(vnorm, vsubq_f32(vmulq_f32(dxx, dyy), vmulq_f32(dxy, dxy))));
  }
  if (x < width - 1) {
    // The reference writes its own ends; hand it the tail with one column either side.
    const int n = width - x + 1;
    // The CR call zeroes its first column, which here is already final. For width 8 the loop fills
    // 1 to 4, x is 5 and n is 4, so the call covers columns 4 to 7, computes 5 and 6, and would
    // wipe out[4].
    const float keep = out[x - 1];
    blobHessianRowCR(up + x - 1, mid + x - 1, down + x - 1, out + x - 1, n, norm);
    out[x - 1] = keep;
    out[width - 1] = 0.0f;
  }
}

// Writes columns in ascending order. Two adjacent columns can never both pass, since x must exceed
// x + 1 while x + 1 must be at least x, so xs needs at most (end - begin + 1) / 2 entries. Columns
// begin - 1 and end must be readable.
int blobRowMaximaV(const float* up, const float* mid, const float* down, int begin, int end,
                   float threshold, int* xs) {
  if (kForceCR) return blobRowMaximaCR(up, mid, down, begin, end, threshold, xs);
  const float32x4_t thr = vdupq_n_f32(threshold);
  int n = 0, x = begin;
  for (; x + 4 <= end; x += 4) {
    const float32x4_t c = vld1q_f32(mid + x);
    uint32x4_t m = vcgeq_f32(c, thr);
    m = vandq_u32(m, vcgeq_f32(c, vld1q_f32(up + x - 1)));
    m = vandq_u32(m, vcgeq_f32(c, vld1q_f32(up + x)));
    m = vandq_u32(m, vcgeq_f32(c, vld1q_f32(up + x + 1)));
    m = vandq_u32(m, vcgeq_f32(c, vld1q_f32(mid + x - 1)));
    m = vandq_u32(m, vcgtq_f32(c, vld1q_f32(mid + x + 1)));
    m = vandq_u32(m, vcgtq_f32(c, vld1q_f32(down + x - 1)));
    m = vandq_u32(m, vcgtq_f32(c, vld1q_f32(down + x)));
    m = vandq_u32(m, vcgtq_f32(c, vld1q_f32(down + x + 1)));
    const uint64x2_t any = vreinterpretq_u64_u32(m);
    // Each lane of m is all ones or all zeros, so the two halves OR to 0 exactly when no lane
    // passed.
    if ((vgetq_lane_u64(any, 0) | vgetq_lane_u64(any, 1)) == 0) continue;  // the usual case
    uint32_t lanes[4];
    vst1q_u32(lanes, m);
    for (int i = 0; i < 4; ++i)
      if (lanes[i] != 0) xs[n++] = x + i;
  }
  // The row pointers stay unshifted because x goes in as begin, so the reported columns remain
  // absolute.
  if (x < end) n += blobRowMaximaCR(up, mid, down, x, end, threshold, xs + n);
  return n;
}

namespace {

// atan2(y, x) in [0, 2 pi), the same polynomial and steps as the reference.
float32x4_t angle4(float32x4_t y, float32x4_t x) {
  const float32x4_t ax = vabsq_f32(x), ay = vabsq_f32(y);
  const float32x4_t mx = vmaxq_f32(ax, ay), mn = vminq_f32(ax, ay);
  const uint32x4_t zero = vceqq_f32(mx, vdupq_n_f32(0.0f));
  // mn / mx by a reciprocal estimate and two Newton steps (about 1 ulp off the quotient)
  const float32x4_t den = vbslq_f32(zero, vdupq_n_f32(1.0f), mx);
  float32x4_t inv = vrecpeq_f32(den);
  inv = vmulq_f32(inv, vrecpsq_f32(den, inv));
  inv = vmulq_f32(inv, vrecpsq_f32(den, inv));
  // When mn equals mx the rounded reciprocal can push the ratio just over 1, outside the range the
  // folding assumes.
  const float32x4_t a = vminq_f32(vmulq_f32(mn, inv), vdupq_n_f32(1.0f));
  const float32x4_t s = vmulq_f32(a, a);
  float32x4_t r = vaddq_f32(vmulq_n_f32(s, -0.0464964749f), vdupq_n_f32(0.15931422f));
  r = vaddq_f32(vmulq_f32(r, s), vdupq_n_f32(-0.327622764f));
  r = vaddq_f32(vmulq_f32(vmulq_f32(r, s), a), a);
  // Both outcomes are computed for each lane and the mask picks one, replacing the branches of
  // angleCR; the three selections must keep that order.
  r = vbslq_f32(vcgtq_f32(ay, ax), vsubq_f32(vdupq_n_f32(1.57079637f), r), r);
  r = vbslq_f32(vcltq_f32(x, vdupq_n_f32(0.0f)), vsubq_f32(vdupq_n_f32(3.14159274f), r), r);
  r = vbslq_f32(vcltq_f32(y, vdupq_n_f32(0.0f)), vsubq_f32(vdupq_n_f32(6.28318548f), r), r);
  return vbslq_f32(zero, vdupq_n_f32(0.0f), r);
}

// sqrt(q) as q / sqrt(q) from a reciprocal-root estimate and two Newton steps; 0 stays 0.
float32x4_t sqrt4(float32x4_t q) {
  const uint32x4_t zero = vceqq_f32(q, vdupq_n_f32(0.0f));
  // A zero lane would give an infinite estimate, and 0 times infinity is NaN, so it runs with 1
  // and is set back to 0 at the end.
  const float32x4_t safe = vbslq_f32(zero, vdupq_n_f32(1.0f), q);
  float32x4_t r = vrsqrteq_f32(safe);
  r = vmulq_f32(r, vrsqrtsq_f32(vmulq_f32(safe, r), r));
  r = vmulq_f32(r, vrsqrtsq_f32(vmulq_f32(safe, r), r));
  return vbslq_f32(zero, vdupq_n_f32(0.0f), vmulq_f32(q, r));
}

}  // namespace

void blobGradientsV(const float* v, int vStride, const float* weight, int n, float* mag,
                    float* orient) {
  if (kForceCR) {
    blobGradientsCR(v, vStride, weight, n, mag, orient);
    return;
  }
  const float scale = 8.0f / 6.28318548f;
  for (int j = 0; j < n; ++j) {
    // Skips the patch's one-sample border, so row[-1] and row[-vStride] are valid for the first
    // sample; v must cover n + 2 rows and columns.
    const float* row = v + static_cast<size_t>(j + 1) * vStride + 1;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      const float32x4_t gx = vsubq_f32(vld1q_f32(row + i + 1), vld1q_f32(row + i - 1));
      const float32x4_t gy = vsubq_f32(vld1q_f32(row + i + vStride), vld1q_f32(row + i - vStride));
      const float32x4_t m = sqrt4(vaddq_f32(vmulq_f32(gx, gx), vmulq_f32(gy, gy)));
      vst1q_f32(mag + j * n + i, vmulq_f32(m, vld1q_f32(weight + j * n + i)));
      vst1q_f32(orient + j * n + i, vmulq_n_f32(angle4(gy, gx), scale));
    }
    if (i < n) {
      // finish the row with the reference, one sample at a time
      for (; i < n; ++i) {
        float m1, o1;
        blobGradientOneCR(row + i, vStride, weight[j * n + i], &m1, &o1);
        mag[j * n + i] = m1;
        orient[j * n + i] = o1;
      }
    }
  }
}
