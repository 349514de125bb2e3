// NEON row mirrors: 16 bytes per step, reversed within each 64-bit half and then the
// halves exchanged; the reference mirrors the rest (the middle of the row).
#include "platform/jovkit/flip_kernels.h"
#include "platform/util/force_cr.h"
#include "platform/util/neon.h"

void flipRowU8V(const uint8_t* in, uint8_t* out, int width) {
  if (kForceCR) {
    flipRowU8CR(in, out, width);
    return;
  }
  int x = 0;
  for (; x + 16 <= width; x += 16) {  // 16 u8 lanes per q-register
    const uint8x16_t r = vrev64q_u8(vld1q_u8(in + width - 16 - x));
    vst1q_u8(out + x, vextq_u8(r, r, 8));
  }
  flipRowU8CR(in, out + x, width - x);
}

void flipRowU16V(const uint8_t* in, uint8_t* out, int width) {
  if (kForceCR) {
    flipRowU16CR(in, out, width);
    return;
  }
  int x = 0;
  for (; x + 8 <= width; x += 8) {  // 8 u16 lanes; byte loads keep odd addresses legal
    const uint16x8_t v = vreinterpretq_u16_u8(vld1q_u8(in + 2 * (width - 8 - x)));
    const uint16x8_t r = vrev64q_u16(v);
    vst1q_u8(out + 2 * x, vreinterpretq_u8_u16(vextq_u16(r, r, 4)));
  }
  flipRowU16CR(in, out + 2 * x, width - x);
}
