// NEON luma row kernels: 16-bit lanes for the remap, widening pairwise sums for the
// statistics; tails go to the reference.
#include "compose/luma_kernels.h"
#include "platform/util/force_cr.h"
#include "platform/util/neon.h"

void lumaRowSumsV(const uint8_t* row, int width, uint64_t* sum, uint64_t* sumSq) {
  if (kForceCR) {
    lumaRowSumsCR(row, width, sum, sumSq);
    return;
  }
  uint32x4_t s = vdupq_n_u32(0), q = vdupq_n_u32(0);
  int x = 0;
  // A u32 lane gains at most 4 * 255 (sum) or 4 * 65025 (squares) per 16 pixels: the
  // squares would wrap after 16,000 steps, so flush every 4096 blocks.
  int blocks = 0;
  uint64_t s64 = 0, q64 = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8x16_t p = vld1q_u8(row + x);
    s = vpadalq_u16(s, vpaddlq_u8(p));
    const uint16x8_t lo = vmull_u8(vget_low_u8(p), vget_low_u8(p));
    const uint16x8_t hi = vmull_u8(vget_high_u8(p), vget_high_u8(p));
    q = vpadalq_u16(q, lo);
    q = vpadalq_u16(q, hi);
    if (++blocks == 4096) {
      s64 += vaddlvq_u32(s);
      q64 += vaddlvq_u32(q);
      s = q = vdupq_n_u32(0);
      blocks = 0;
    }
  }
  s64 += vaddlvq_u32(s);
  q64 += vaddlvq_u32(q);
  *sum += s64;
  *sumSq += q64;
  lumaRowSumsCR(row + x, width - x, sum, sumSq);
}

namespace {

inline int16x8_t remap8(int16x8_t p, int16x8_t mean, int16x8_t gain, int16x8_t target) {
  const int16x8_t a = vsubq_s16(vshlq_n_s16(p, 7), mean);  // 128 * 255 - mean fits s16
  // R + target can pass 32767 (R up to 32640, target up to 1020): add saturating, as the
  // true sum is beyond 255 * 4 either way.
  return vqaddq_s16(vqrdmulhq_s16(a, gain), target);
}

}  // namespace

void lumaRemapRowV(uint8_t* row, int width, const LumaRemap& m) {
  if (kForceCR) {
    lumaRemapRowCR(row, width, m);
    return;
  }
  const int16x8_t mean = vdupq_n_s16(int16_t(m.meanQ7));
  const int16x8_t gain = vdupq_n_s16(int16_t(m.gainQ10));
  const int16x8_t target = vdupq_n_s16(int16_t(m.targetQ2));
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const uint8x16_t p0 = vld1q_u8(row + x), p1 = vld1q_u8(row + x + 16);
    const int16x8_t a0 = remap8(vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(p0))), mean, gain, target);
    const int16x8_t a1 = remap8(vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(p0))), mean, gain, target);
    const int16x8_t a2 = remap8(vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(p1))), mean, gain, target);
    const int16x8_t a3 = remap8(vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(p1))), mean, gain, target);
    vst1q_u8(row + x, vcombine_u8(vqshrun_n_s16(a0, 2), vqshrun_n_s16(a1, 2)));
    vst1q_u8(row + x + 16, vcombine_u8(vqshrun_n_s16(a2, 2), vqshrun_n_s16(a3, 2)));
  }
  for (; x + 8 <= width; x += 8) {
    const int16x8_t a =
        remap8(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(row + x))), mean, gain, target);
    vst1_u8(row + x, vqshrun_n_s16(a, 2));
  }
  lumaRemapRowCR(row + x, width - x, m);
}
