// NEON integer-ratio box scale-down row: 16 outputs per step for k = 2 and 4, 8 for
// k = 8; the reference finishes the tail.
#include "platform/force_cr.h"
#include "platform/neon.h"
#include "platform/scale_down_kernels.h"

namespace {

// 16 outputs from 32 bytes of each of 2 rows.
inline void step2(const uint8_t* s0, const uint8_t* s1, uint8_t* out) {
  uint16x8_t lo = vpaddlq_u8(vld1q_u8(s0));  // pair sums, at most 2 * 255
  uint16x8_t hi = vpaddlq_u8(vld1q_u8(s0 + 16));
  lo = vpadalq_u8(lo, vld1q_u8(s1));  // 2x2 block sums, at most 4 * 255
  hi = vpadalq_u8(hi, vld1q_u8(s1 + 16));
  vst1q_u8(out, vcombine_u8(vrshrn_n_u16(lo, 2), vrshrn_n_u16(hi, 2)));  // (sum + 2) >> 2
}

// 16 outputs from 64 bytes of each of 4 rows.
inline void step4(const uint8_t* src, intptr_t stride, uint8_t* out) {
  uint16x8_t p[4];
  for (int q = 0; q < 4; ++q) p[q] = vpaddlq_u8(vld1q_u8(src + 16 * q));
  for (int r = 1; r < 4; ++r)  // column-pair sums over 4 rows, at most 8 * 255
    for (int q = 0; q < 4; ++q) p[q] = vpadalq_u8(p[q], vld1q_u8(src + r * stride + 16 * q));
  uint16x8_t lo = vpaddq_u16(p[0], p[1]);  // 4x4 block sums, at most 16 * 255
  uint16x8_t hi = vpaddq_u16(p[2], p[3]);
  vst1q_u8(out, vcombine_u8(vrshrn_n_u16(lo, 4), vrshrn_n_u16(hi, 4)));  // (sum + 8) >> 4
}

// 8 outputs from 64 bytes of each of 8 rows.
inline void step8(const uint8_t* src, intptr_t stride, uint8_t* out) {
  uint16x8_t p[4];
  for (int q = 0; q < 4; ++q) p[q] = vpaddlq_u8(vld1q_u8(src + 16 * q));
  for (int r = 1; r < 8; ++r)  // column-pair sums over 8 rows, at most 16 * 255
    for (int q = 0; q < 4; ++q) p[q] = vpadalq_u8(p[q], vld1q_u8(src + r * stride + 16 * q));
  uint16x8_t a = vpaddq_u16(p[0], p[1]);  // 4-column sums, at most 32 * 255
  uint16x8_t b = vpaddq_u16(p[2], p[3]);
  uint16x8_t s = vpaddq_u16(a, b);        // 8x8 block sums, at most 64 * 255 = 16320 < 2^16
  vst1_u8(out, vrshrn_n_u16(s, 6));       // (sum + 32) >> 6
}

}  // namespace

void scaleDownRowV(const uint8_t* src, int srcStride, uint8_t* out, int width, int k) {
  if (kForceCR) {
    scaleDownRowCR(src, srcStride, out, width, k);
    return;
  }
  const intptr_t stride = srcStride;
  int x = 0;
  if (k == 2) {
    for (; x + 16 <= width; x += 16) step2(src + 2 * x, src + stride + 2 * x, out + x);
  } else if (k == 4) {
    for (; x + 16 <= width; x += 16) step4(src + 4 * x, stride, out + x);
  } else if (k == 8) {
    for (; x + 8 <= width; x += 8) step8(src + 8 * x, stride, out + x);
  }
  scaleDownRowCR(src + static_cast<intptr_t>(x) * k, srcStride, out + x, width - x, k);
}
