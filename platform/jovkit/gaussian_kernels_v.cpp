// NEON Gaussian row passes, 16 pixels per step; the reference finishes the tail.
#include "platform/jovkit/gaussian_kernels.h"
#include "platform/util/force_cr.h"
#include "platform/util/neon.h"

namespace {

// a + b widened, low and high 8 lanes. arm64 widens while it adds; SIMDe's 64-bit
// halves widen through scalar code on x86-64, so there the lanes interleave with zero.
#if defined(__aarch64__)
inline uint16x8_t addLo(uint8x16_t a, uint8x16_t b) { return vaddl_u8(vget_low_u8(a), vget_low_u8(b)); }
inline uint16x8_t addHi(uint8x16_t a, uint8x16_t b) { return vaddl_high_u8(a, b); }
#else
inline uint16x8_t addLo(uint8x16_t a, uint8x16_t b) {
  const uint8x16_t z = vdupq_n_u8(0);
  return vaddq_u16(vreinterpretq_u16_u8(vzip1q_u8(a, z)), vreinterpretq_u16_u8(vzip1q_u8(b, z)));
}
inline uint16x8_t addHi(uint8x16_t a, uint8x16_t b) {
  const uint8x16_t z = vdupq_n_u8(0);
  return vaddq_u16(vreinterpretq_u16_u8(vzip2q_u8(a, z)), vreinterpretq_u16_u8(vzip2q_u8(b, z)));
}
#endif

// (v[-1] + 2v + v[1] + 8) >> 4 on 8 pixels, left in the low byte of each lane: at most
// 4 * 1020 + 8 = 4088, no u16 wrap.
inline uint16x8_t hsum8(const uint16_t* v) {
  const uint16x8_t s = vaddq_u16(vaddq_u16(vld1q_u16(v - 1), vld1q_u16(v + 1)),
                                 vaddq_u16(vshlq_n_u16(vld1q_u16(v), 1), vdupq_n_u16(8)));
  return vshrq_n_u16(s, 4);
}

}  // namespace

void gaussianVSumV(const uint8_t* a, const uint8_t* r, const uint8_t* b, uint16_t* v, int width) {
  if (kForceCR) {
    gaussianVSumCR(a, r, b, v, width);
    return;
  }
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8x16_t va = vld1q_u8(a + x), vr = vld1q_u8(r + x), vb = vld1q_u8(b + x);
    // At most 4 * 255 = 1020 per lane.
    vst1q_u16(v + x, vaddq_u16(addLo(va, vb), addLo(vr, vr)));
    vst1q_u16(v + x + 8, vaddq_u16(addHi(va, vb), addHi(vr, vr)));
  }
  gaussianVSumCR(a + x, r + x, b + x, v + x, width - x);
}

void gaussianHSumV(const uint16_t* v, uint8_t* out, int width) {
  if (kForceCR) {
    gaussianHSumCR(v, out, width);
    return;
  }
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8x16_t lo = vreinterpretq_u8_u16(hsum8(v + x));
    const uint8x16_t hi = vreinterpretq_u8_u16(hsum8(v + x + 8));
    vst1q_u8(out + x, vuzp1q_u8(lo, hi));  // little-endian lanes: the results are the even bytes
  }
  gaussianHSumCR(v + x, out + x, width - x);
}
