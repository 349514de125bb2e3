// NEON pyramid row kernels: see pyramid_kernels.h. 16 sums or 8 outputs per step; the CR
// twin finishes the tail.
#include "platform/util/force_cr.h"
#include "platform/util/neon.h"
#include "registration/pyramid_kernels.h"

void pyramidVSumV(const uint8_t* a, const uint8_t* m, const uint8_t* b, uint16_t* v, int width) {
  if (kForceCR) {
    pyramidVSumCR(a, m, b, v, width);
    return;
  }
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8x16_t va = vld1q_u8(a + x), vm = vld1q_u8(m + x), vb = vld1q_u8(b + x);
    // 255 + 2 * 255 + 255 = 1020: u16 lanes never wrap
    uint16x8_t lo = vaddl_u8(vget_low_u8(va), vget_low_u8(vb));
    uint16x8_t hi = vaddl_u8(vget_high_u8(va), vget_high_u8(vb));
    lo = vmlal_u8(lo, vget_low_u8(vm), vdup_n_u8(2));
    hi = vmlal_u8(hi, vget_high_u8(vm), vdup_n_u8(2));
    vst1q_u16(v + x, lo);
    vst1q_u16(v + x + 8, hi);
  }
  pyramidVSumCR(a + x, m + x, b + x, v + x, width - x);
}

void pyramidHDecimateV(const uint16_t* v, uint8_t* out, int outWidth) {
  if (kForceCR) {
    pyramidHDecimateCR(v, out, outWidth);
    return;
  }
  if (outWidth <= 0) return;
  pyramidHDecimateCR(v, out, 1);  // x = 0 repeats v[0] on its left
  int x = 1;
  // outputs x .. x+7 read v[2x-1 .. 2x+15]: within v[0 .. 2 outWidth - 1] while x + 8 <= outWidth
  for (; x + 8 <= outWidth; x += 8) {
    const uint16x8x2_t prev = vld2q_u16(v + 2 * x - 1);  // val[0] = v[2x-1+2j], val[1] = v[2x+2j]
    const uint16x8x2_t cur = vld2q_u16(v + 2 * x);       // val[1] = v[2x+1+2j]
    // 4 * 1020 + 15 = 4095: fits u16
    uint16x8_t s = vaddq_u16(prev.val[0], cur.val[1]);
    s = vaddq_u16(s, vshlq_n_u16(prev.val[1], 1));
    s = vaddq_u16(s, vdupq_n_u16(15));
    vst1_u8(out + x, vmovn_u16(vshrq_n_u16(s, 4)));
  }
  for (; x < outWidth; ++x)
    out[x] = static_cast<uint8_t>((v[2 * x - 1] + 2 * v[2 * x] + v[2 * x + 1] + 15) >> 4);
}
