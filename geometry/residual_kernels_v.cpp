// NEON ray residuals: four point pairs per q-register, the reference finishes the tail.
#include "geometry/residual_kernels.h"
#include "platform/util/force_cr.h"
#include "platform/util/neon.h"

namespace {

// 1/sqrt(a): the estimate (about 8 bits) and one Newton-Raphson step x (3 - a x^2) / 2.
inline float32x4_t refinedRsqrt(float32x4_t a) {
  float32x4_t x = vrsqrteq_f32(a);
  return vmulq_f32(x, vrsqrtsq_f32(vmulq_f32(a, x), x));
}

// m (x, y, 1) for four points, m row-major 3x3.
inline void apply(const float* m, float32x4_t x, float32x4_t y, float32x4_t& ox,
                  float32x4_t& oy, float32x4_t& oz) {
  ox = vmlaq_n_f32(vmlaq_n_f32(vdupq_n_f32(m[2]), x, m[0]), y, m[1]);
  oy = vmlaq_n_f32(vmlaq_n_f32(vdupq_n_f32(m[5]), x, m[3]), y, m[4]);
  oz = vmlaq_n_f32(vmlaq_n_f32(vdupq_n_f32(m[8]), x, m[6]), y, m[7]);
}

}  // namespace

void rayResidualsV(const int32_t* left, const int32_t* right, const float* a, const float* b,
                   int count, float scale, float* out) {
  if (kForceCR) {
    rayResidualsCR(left, right, a, b, count, scale, out);
    return;
  }
  const int n4 = count > 0 ? count & ~3 : 0;
  const float32x4_t vscale = vdupq_n_f32(scale);
  for (int k = 0; k < n4; k += 4) {
    int32x4x2_t q1 = vld2q_s32(left + 2 * k);  // deinterleaves x and y of four points
    int32x4x2_t q2 = vld2q_s32(right + 2 * k);
    float32x4_t ux, uy, uz, vx, vy, vz;
    apply(a, vcvtq_f32_s32(q1.val[0]), vcvtq_f32_s32(q1.val[1]), ux, uy, uz);
    apply(b, vcvtq_f32_s32(q2.val[0]), vcvtq_f32_s32(q2.val[1]), vx, vy, vz);
    float32x4_t ru = refinedRsqrt(vmlaq_f32(vmlaq_f32(vmulq_f32(ux, ux), uy, uy), uz, uz));
    float32x4_t rv = refinedRsqrt(vmlaq_f32(vmlaq_f32(vmulq_f32(vx, vx), vy, vy), vz, vz));
    float32x4x2_t o;
    o.val[0] = vmulq_f32(vscale, vmlsq_f32(vmulq_f32(ux, ru), vx, rv));
    o.val[1] = vmulq_f32(vscale, vmlsq_f32(vmulq_f32(uy, ru), vy, rv));
    vst2q_f32(out + 2 * k, o);  // interleaved x, y per point
  }
  if (count > n4)
    rayResidualsCR(left + 2 * n4, right + 2 * n4, a, b, count - n4, scale, out + 2 * n4);
}
