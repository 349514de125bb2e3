// NEON Gaussian row passes, 16 pixels per step; the reference finishes the tail.
#include "platform/gaussian_kernels.h"
#include "platform/force_cr.h"
#include "platform/neon.h"

// Computes the vertical and horizontal 1-2-1 sums of a row in blocks of sixteen pixels. The CR
// versions take the last width % 16 pixels, or the whole row when kForceCR is set. The vertical
// pass stores unscaled 16-bit sums; the horizontal pass weights such sums with their neighbours
// and divides by 16 to return to bytes.
void gaussianVSumV(const uint8_t* a, const uint8_t* r, const uint8_t* b, uint16_t* v, int width) {
  if (kForceCR) {
    gaussianVSumCR(a, r, b, v, width);
    return;
  }
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8x16_t va = vld1q_u8(a + x), vr = vld1q_u8(r + x), vb = vld1q_u8(b + x);
    // At most 4 * 255 = 1020 per lane.
    const uint16x8_t lo = vaddq_u16(vaddl_u8(vget_low_u8(va), vget_low_u8(vb)),
                                    vshll_n_u8(vget_low_u8(vr), 1));
    const uint16x8_t hi = vaddq_u16(vaddl_u8(vget_high_u8(va), vget_high_u8(vb)),
                                    vshll_n_u8(vget_high_u8(vr), 1));
    vst1q_u16(v + x, lo);
    vst1q_u16(v + x + 8, hi);
  }
  gaussianVSumCR(a + x, r + x, b + x, v + x, width - x);
}

namespace {

inline uint8x8_t hsum8(const uint16_t* v) {
  // 4 * 1020 = 4080 per lane: no u16 wrap; the rounding shift adds 8 before >> 4.
  const uint16x8_t s = vaddq_u16(vaddq_u16(vld1q_u16(v - 1), vld1q_u16(v + 1)),
                                 vshlq_n_u16(vld1q_u16(v), 1));
  return vrshrn_n_u16(s, 4);
}

}  // namespace

void gaussianHSumV(const uint16_t* v, uint8_t* out, int width) {
  if (kForceCR) {
    gaussianHSumCR(v, out, width);
    return;
  }
  int x = 0;
  // hsum8 also loads one element to each side, so v[-1] and v[width] must be readable even when no
  // tail remains.
  for (; x + 16 <= width; x += 16) vst1q_u8(out + x, vcombine_u8(hsum8(v + x), hsum8(v + x + 8)));
  gaussianHSumCR(v + x, out + x, width - x);
}
