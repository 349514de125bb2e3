// NEON descriptor dot product: see kdtree_kernels.h. 16 bytes per step.
#include "platform/blob/kdtree_kernels.h"

#include "platform/util/force_cr.h"
#include "platform/util/neon.h"

uint32_t kdDot128V(const uint8_t* a, const uint8_t* b) {
  if (kForceCR) return kdDot128CR(a, b);
  uint32x4_t acc = vdupq_n_u32(0);
  for (int d = 0; d < 128; d += 16) {
    const uint8x16_t va = vld1q_u8(a + d), vb = vld1q_u8(b + d);
    // one product is at most 255 * 255 (fits u16); a vpadal adds two of them to a u32 lane,
    // 16 over the whole row: far from 2^32
    acc = vpadalq_u16(acc, vmull_u8(vget_low_u8(va), vget_low_u8(vb)));
    acc = vpadalq_u16(acc, vmull_u8(vget_high_u8(va), vget_high_u8(vb)));
  }
  const uint64x2_t pairs = vpaddlq_u32(acc);
  return static_cast<uint32_t>(vgetq_lane_u64(pairs, 0) + vgetq_lane_u64(pairs, 1));
}
