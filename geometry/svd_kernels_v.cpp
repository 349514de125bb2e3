// NEON SVD row kernels: four floats per q-register, the reference finishes the tail.
// The reductions keep four independent accumulators (16 floats per step) so that the
// multiply-add latency does not serialise the loop. The rotations multiply and add in
// separate instructions; they differ from the reference at most by the last bit that a
// compiler's fused multiply-add in the reference changes.
#include "geometry/svd_kernels.h"
#include "platform/util/force_cr.h"
#include "platform/util/neon.h"

float svdDotV(const float* a, const float* b, int n) {
  if (kForceCR) return svdDotCR(a, b, n);
  // For n = 23, n16 is 16 and n4 is 20: one step of the wide loop, one of the narrow loop, and
  // three floats for the reference. A negative n gives 0 for both, so no pointer is moved
  // backwards.
  const int n16 = n > 0 ? n & ~15 : 0, n4 = n > 0 ? n & ~3 : 0;
  float32x4_t s0 = vdupq_n_f32(0.0f), s1 = s0, s2 = s0, s3 = s0;
  int k = 0;
  for (; k < n16; k += 16) {
    s0 = vmlaq_f32(s0, vld1q_f32(a + k), vld1q_f32(b + k));
    s1 = vmlaq_f32(s1, vld1q_f32(a + k + 4), vld1q_f32(b + k + 4));
    s2 = vmlaq_f32(s2, vld1q_f32(a + k + 8), vld1q_f32(b + k + 8));
    s3 = vmlaq_f32(s3, vld1q_f32(a + k + 12), vld1q_f32(b + k + 12));
  }
  // At most three registers are left after the wide loop, so a single accumulator is enough.
  for (; k < n4; k += 4) s0 = vmlaq_f32(s0, vld1q_f32(a + k), vld1q_f32(b + k));
  // The four accumulators are folded into one register before its lanes are added, and the scalar
  // tail comes last. Changing this order changes the rounding of the result.
  float s = vaddvq_f32(vaddq_f32(vaddq_f32(s0, s1), vaddq_f32(s2, s3)));
  return s + svdDotCR(a + n4, b + n4, n - n4);
}

float svdSumSqV(const float* a, int n) {
  if (kForceCR) return svdSumSqCR(a, n);
  const int n16 = n > 0 ? n & ~15 : 0, n4 = n > 0 ? n & ~3 : 0;
  float32x4_t s0 = vdupq_n_f32(0.0f), s1 = s0, s2 = s0, s3 = s0;
  int k = 0;
  for (; k < n16; k += 16) {
    // Each register is loaded once and multiplied by itself, so this needs half the loads of
    // svdDotV(a, a, n).
    float32x4_t x0 = vld1q_f32(a + k), x1 = vld1q_f32(a + k + 4);
    float32x4_t x2 = vld1q_f32(a + k + 8), x3 = vld1q_f32(a + k + 12);
    s0 = vmlaq_f32(s0, x0, x0);
    s1 = vmlaq_f32(s1, x1, x1);
    s2 = vmlaq_f32(s2, x2, x2);
    s3 = vmlaq_f32(s3, x3, x3);
  }
  for (; k < n4; k += 4) {
    float32x4_t x = vld1q_f32(a + k);
    s0 = vmlaq_f32(s0, x, x);
  }
  float s = vaddvq_f32(vaddq_f32(vaddq_f32(s0, s1), vaddq_f32(s2, s3)));
  return s + svdSumSqCR(a + n4, n - n4);
}

void svdRotateV(float* a, float* b, int n, float c, float s) {
  if (kForceCR) {
    svdRotateCR(a, b, n, c, s);
    return;
  }
  const int n4 = n > 0 ? n & ~3 : 0;
  const float32x4_t vc = vdupq_n_f32(c), vs = vdupq_n_f32(s);
  for (int k = 0; k < n4; k += 4) {
    // Both rows are loaded before either is stored, because the new b still needs the old a.
    float32x4_t x = vld1q_f32(a + k), y = vld1q_f32(b + k);
    vst1q_f32(a + k, vaddq_f32(vmulq_f32(vc, x), vmulq_f32(vs, y)));
    vst1q_f32(b + k, vsubq_f32(vmulq_f32(vc, y), vmulq_f32(vs, x)));
  }
  // The tail starts where the vector loop stopped and uses the same c and s, so every element is
  // rotated exactly once.
  svdRotateCR(a + n4, b + n4, n - n4, c, s);
}

void svdRotateSumSqV(float* a, float* b, int n, float c, float s, float* sumA, float* sumB) {
  if (kForceCR) {
    svdRotateSumSqCR(a, b, n, c, s, sumA, sumB);
    return;
  }
  // Each row has two accumulators, hence steps of eight. For n = 14 the first loop takes 8 floats,
  // the second 4 and the reference 2.
  const int n8 = n > 0 ? n & ~7 : 0, n4 = n > 0 ? n & ~3 : 0;
  const float32x4_t vc = vdupq_n_f32(c), vs = vdupq_n_f32(s);
  float32x4_t sa0 = vdupq_n_f32(0.0f), sa1 = sa0, sb0 = sa0, sb1 = sa0;
  int k = 0;
  for (; k < n8; k += 8) {
    float32x4_t x0 = vld1q_f32(a + k), y0 = vld1q_f32(b + k);
    float32x4_t x1 = vld1q_f32(a + k + 4), y1 = vld1q_f32(b + k + 4);
    float32x4_t nx0 = vaddq_f32(vmulq_f32(vc, x0), vmulq_f32(vs, y0));
    float32x4_t ny0 = vsubq_f32(vmulq_f32(vc, y0), vmulq_f32(vs, x0));
    float32x4_t nx1 = vaddq_f32(vmulq_f32(vc, x1), vmulq_f32(vs, y1));
    float32x4_t ny1 = vsubq_f32(vmulq_f32(vc, y1), vmulq_f32(vs, x1));
    vst1q_f32(a + k, nx0);
    vst1q_f32(b + k, ny0);
    vst1q_f32(a + k + 4, nx1);
    vst1q_f32(b + k + 4, ny1);
    // The sums use the registers just stored, so they describe the rotated rows; ovraSVDcomputeV
    // keeps them as its running squared norms.
    sa0 = vmlaq_f32(sa0, nx0, nx0);
    sb0 = vmlaq_f32(sb0, ny0, ny0);
    sa1 = vmlaq_f32(sa1, nx1, nx1);
    sb1 = vmlaq_f32(sb1, ny1, ny1);
  }
  // Runs at most once, since fewer than eight floats remain.
  for (; k < n4; k += 4) {
    float32x4_t x = vld1q_f32(a + k), y = vld1q_f32(b + k);
    float32x4_t nx = vaddq_f32(vmulq_f32(vc, x), vmulq_f32(vs, y));
    float32x4_t ny = vsubq_f32(vmulq_f32(vc, y), vmulq_f32(vs, x));
    vst1q_f32(a + k, nx);
    vst1q_f32(b + k, ny);
    sa0 = vmlaq_f32(sa0, nx, nx);
    sb0 = vmlaq_f32(sb0, ny, ny);
  }
  // The reference assigns its sums instead of adding to them, so the tail gets its own variables
  // and is added to the vector part afterwards. Without a tail both stay 0.
  float tailA = 0.0f, tailB = 0.0f;
  svdRotateSumSqCR(a + n4, b + n4, n - n4, c, s, &tailA, &tailB);
  *sumA = vaddvq_f32(vaddq_f32(sa0, sa1)) + tailA;
  *sumB = vaddvq_f32(vaddq_f32(sb0, sb1)) + tailB;
}
