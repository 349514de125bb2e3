// NEON matrix-product row kernel: eight floats per step, the reference does the tail.
#include "geometry/mat_kernels.h"
#include "platform/util/force_cr.h"
#include "platform/util/neon.h"

void matAxpyV(float* out, const float* b, float a, int n) {
  if (kForceCR) {
    matAxpyCR(out, b, a, n);
    return;
  }
  const int n8 = n > 0 ? n & ~7 : 0;
  const float32x4_t va = vdupq_n_f32(a);
  for (int j = 0; j < n8; j += 8) {
    float32x4_t p0 = vmulq_f32(va, vld1q_f32(b + j));
    float32x4_t p1 = vmulq_f32(va, vld1q_f32(b + j + 4));
    vst1q_f32(out + j, vaddq_f32(vld1q_f32(out + j), p0));
    vst1q_f32(out + j + 4, vaddq_f32(vld1q_f32(out + j + 4), p1));
  }
  matAxpyCR(out + n8, b + n8, a, n - n8);
}
