// NEON blending kernels: eight seam rows per step for level 0, eight window entries per
// step with the reciprocal square root estimate for the weighted sums.
#include <cmath>

#include "compose/blend_kernels.h"
#include "platform/util/force_cr.h"
#include "platform/util/neon.h"

// Full groups of eight rows go through NEON and the remaining n % 8 through the portable kernel,
// with the same integer results as a fully portable run.
void blendSeamLevel0V(const int32_t* seam, const int16_t* dY, const int16_t* dV,
                      const int16_t* dU, int n, const SeamLevel& out) {
  if (kForceCR) {
    blendSeamLevel0CR(seam, dY, dV, dU, n, out);
    return;
  }
  const int16x8_t limY = vdupq_n_s16(30), limC = vdupq_n_s16(20);
  const int16_t rows0[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  int16x8_t rows = vld1q_s16(rows0);
  int i = 0;
  for (; i + 8 <= n; i += 8) {  // n <= 32767: rows fit int16
    const int16x8_t y = vld1q_s16(dY + i), v = vld1q_s16(dV + i), u = vld1q_s16(dU + i);
    // |d| in 16 bits: differences of bytes lie in -255 .. 255, no -32768 to saturate.
    const uint16x8_t keep = vandq_u16(
        vcleq_s16(vabsq_s16(y), limY),
        vcleq_s16(vmaxq_s16(vabsq_s16(v), vabsq_s16(u)), limC));
    // Each lane of keep is all ones or all zeros, so the AND either passes the difference
    // unchanged or clears it, without a branch.
    vst1q_s16(out.y + i, vreinterpretq_s16_u16(vandq_u16(vreinterpretq_u16_s16(y), keep)));
    vst1q_s16(out.v + i, vreinterpretq_s16_u16(vandq_u16(vreinterpretq_u16_s16(v), keep)));
    vst1q_s16(out.u + i, vreinterpretq_s16_u16(vandq_u16(vreinterpretq_u16_s16(u), keep)));
    vst1q_s16(out.x + i,
              vcombine_s16(vmovn_s32(vld1q_s32(seam + i)), vmovn_s32(vld1q_s32(seam + i + 4))));
    vst1q_s16(out.row + i, rows);
    rows = vaddq_s16(rows, vdupq_n_s16(8));
  }
  // The output pointers move on by i to match the shifted inputs, so the portable kernel writes in
  // the right place but numbers its rows from 0.
  const SeamLevel tail = {out.y + i, out.v + i, out.u + i, out.x + i, out.row + i};
  blendSeamLevel0CR(seam + i, dY + i, dV + i, dU + i, n - i, tail);
  // Puts back the absolute row numbers. With n = 19 the tail call writes rows 0, 1, 2 and this
  // loop turns them into 16, 17, 18; it must run after that call.
  for (int k = i; k < n; ++k) out.row[k] = int16_t(k);
}

namespace {

// Widens to 32 bits before subtracting, since the squared distances do not fit 16 bits.
inline float32x4_t weights4(int16x4_t px, int16x4_t pr, int32x4_t x, int32x4_t row) {
  const int32x4_t dx = vsubq_s32(vmovl_s16(px), x), dr = vsubq_s32(vmovl_s16(pr), row);
  const int32x4_t d2 = vaddq_s32(vmulq_s32(dx, dx), vmulq_s32(dr, dr));
  const uint32x4_t zero = vceqq_s32(d2, vdupq_n_s32(0));
  // About 8 significant bits, not refined: the weights of a mean, not of a measurement.
  const float32x4_t est = vrsqrteq_f32(vcvtq_f32_s32(d2));
  // The estimate for d2 = 0 is infinity, which would spoil the sums; the select puts weight 1
  // there, as the portable kernel does.
  return vbslq_f32(zero, vdupq_n_f32(1.0f), est);
}

}  // namespace

// Results can differ slightly from the portable kernel, through the estimate and the order of the
// float additions. Grouping counts from i0: for entries 5 to 23, 5..12 and 13..20 use the estimate
// and 21..23 the exact weight.
void blendWindowSumsV(const SeamLevel& level, int i0, int i1, int x, int row, bool chroma,
                      float* sums) {
  if (kForceCR) {
    blendWindowSumsCR(level, i0, i1, x, row, chroma, sums);
    return;
  }
  float32x4_t sw = vdupq_n_f32(0.0f), sy = sw, sv = sw, su = sw;
  const int32x4_t vx = vdupq_n_s32(x), vr = vdupq_n_s32(row);
  int i = i0;
  for (; i + 8 <= i1; i += 8) {
    const int16x8_t px = vld1q_s16(level.x + i), pr = vld1q_s16(level.row + i);
    const float32x4_t w0 = weights4(vget_low_s16(px), vget_low_s16(pr), vx, vr);
    const float32x4_t w1 = weights4(vget_high_s16(px), vget_high_s16(pr), vx, vr);
    sw = vaddq_f32(sw, vaddq_f32(w0, w1));
    const int16x8_t y = vld1q_s16(level.y + i);
    sy = vaddq_f32(sy, vmulq_f32(w0, vcvtq_f32_s32(vmovl_s16(vget_low_s16(y)))));
    sy = vaddq_f32(sy, vmulq_f32(w1, vcvtq_f32_s32(vmovl_s16(vget_high_s16(y)))));
    if (chroma) {
      const int16x8_t v = vld1q_s16(level.v + i), u = vld1q_s16(level.u + i);
      sv = vaddq_f32(sv, vmulq_f32(w0, vcvtq_f32_s32(vmovl_s16(vget_low_s16(v)))));
      sv = vaddq_f32(sv, vmulq_f32(w1, vcvtq_f32_s32(vmovl_s16(vget_high_s16(v)))));
      su = vaddq_f32(su, vmulq_f32(w0, vcvtq_f32_s32(vmovl_s16(vget_low_s16(u)))));
      su = vaddq_f32(su, vmulq_f32(w1, vcvtq_f32_s32(vmovl_s16(vget_high_s16(u)))));
    }
  }
  float tail[4];
  // The level is passed unshifted with absolute indices, so the stored rows stay valid. With no
  // entries left, tail is all zeros.
  blendWindowSumsCR(level, i, i1, x, row, chroma, tail);
  // Each accumulator holds four partial sums, added across its lanes here. Without chroma, sv and
  // su were never touched and sums[2] and sums[3] come out 0.
  sums[0] = vaddvq_f32(sw) + tail[0];
  sums[1] = vaddvq_f32(sy) + tail[1];
  sums[2] = vaddvq_f32(sv) + tail[2];
  sums[3] = vaddvq_f32(su) + tail[3];
}
