// NEON seam kernels: 16 overlap columns per step, 8 chroma pairs per step from pair 1 on.
// Costs start at column 4 (each step fills four bytes of back pointers) and take their
// tail 4 columns (one byte) a step, the reference doing the rest; energies start at
// column 1 and chroma rows at pair 1, and both close with one step flush with their last
// interior column or pair; rows too short for a step go to the reference.
// Curvature terms are taken 8 lanes at a time in 16 bits (|m + p - 2f| <= 510 and
// (p - m)^2 <= 65025 fit) and widened to single precision only for the quotient.
#include "compose/seam_kernels.h"

#include <cstring>

#include "platform/util/force_cr.h"
#include "platform/util/neon.h"

namespace {

// The steps below sit in the row loops' bodies; GCC would otherwise call some of them.
#define SEAM_STEP inline __attribute__((always_inline))

// IEEE quotient of four lanes. SIMDe has no vdivq_f32; SSE's divps rounds the same.
inline float32x4_t div4(float32x4_t n, float32x4_t d) {
#if defined(__aarch64__)
  return vdivq_f32(n, d);
#elif defined(__SSE__)
  return simde_float32x4_from_m128(_mm_div_ps(simde_float32x4_to_m128(n), simde_float32x4_to_m128(d)));
#else
  float a[4], b[4];
  vst1q_f32(a, n);
  vst1q_f32(b, d);
  for (int k = 0; k < 4; ++k) a[k] /= b[k];
  return vld1q_f32(a);
#endif
}

// trunc(64 s) of four lanes. The sums stay below 2^21 (eight terms of at most 510^2), so
// the signed conversion truncates as the unsigned one; SIMDe spends extra steps on the
// latter's saturation.
inline uint32x4_t trunc64x4(float32x4_t s) {
  const float32x4_t v = vmulq_f32(s, vdupq_n_f32(64.0f));
#if defined(__aarch64__) || !defined(__SSE2__)
  return vcvtq_u32_f32(v);
#else
  return simde_uint32x4_from_m128i(_mm_cvttps_epi32(simde_float32x4_to_m128(v)));
#endif
}

inline uint32x4_t zeroLo(uint16x8_t v) { return vreinterpretq_u32_u16(vzip1q_u16(v, vdupq_n_u16(0))); }
inline uint32x4_t zeroHi(uint16x8_t v) { return vreinterpretq_u32_u16(vzip2q_u16(v, vdupq_n_u16(0))); }
inline int32x4_t signLo(int16x8_t v) {
  return vshrq_n_s32(vreinterpretq_s32_s16(vzip1q_s16(vdupq_n_s16(0), v)), 16);
}
inline int32x4_t signHi(int16x8_t v) {
  return vshrq_n_s32(vreinterpretq_s32_s16(vzip2q_s16(vdupq_n_s16(0), v)), 16);
}
inline uint16x8_t wideLo(uint8x16_t v) { return vreinterpretq_u16_u8(vzip1q_u8(v, vdupq_n_u8(0))); }
inline uint16x8_t wideHi(uint8x16_t v) { return vreinterpretq_u16_u8(vzip2q_u8(v, vdupq_n_u8(0))); }

// t^2 of the low and the high four lanes, exact in 32 bits (|t| <= 510).
inline int32x4_t squareLo(int16x8_t t) {
#if defined(__aarch64__)
  return vmull_s16(vget_low_s16(t), vget_low_s16(t));
#elif defined(__SSE2__)
  const __m128i z = _mm_unpacklo_epi16(simde_int16x8_to_m128i(t), _mm_setzero_si128());
  return simde_int32x4_from_m128i(_mm_madd_epi16(z, z));
#else
  return vmulq_s32(signLo(t), signLo(t));
#endif
}
inline int32x4_t squareHi(int16x8_t t) {
#if defined(__aarch64__)
  return vmull_high_s16(t, t);
#elif defined(__SSE2__)
  const __m128i z = _mm_unpackhi_epi16(simde_int16x8_to_m128i(t), _mm_setzero_si128());
  return simde_int32x4_from_m128i(_mm_madd_epi16(z, z));
#else
  return vmulq_s32(signHi(t), signHi(t));
#endif
}

inline float32x4_t quotient(int32x4_t t2, uint32x4_t base) {
  const float32x4_t d = vcvtq_f32_s32(vreinterpretq_s32_u32(base));
  // Exact quotient, as the reference: the results then agree bit for bit.
  return div4(vcvtq_f32_s32(t2), vmulq_f32(vmulq_f32(d, d), d));
}

// Curvature of eight lanes of (m, f, p): lanes 0-3 in val[0], 4-7 in val[1].
SEAM_STEP float32x4x2_t kappa8(uint16x8_t m, uint16x8_t f, uint16x8_t p) {
  const int16x8_t t = vreinterpretq_s16_u16(vsubq_u16(vaddq_u16(m, p), vshlq_n_u16(f, 1)));
  const uint16x8_t q = vsubq_u16(p, m);
  const uint16x8_t base = vaddq_u16(vshrq_n_u16(vmulq_u16(q, q), 2), vdupq_n_u16(1));
  float32x4x2_t k;
  k.val[0] = quotient(squareLo(t), zeroLo(base));
  k.val[1] = quotient(squareHi(t), zeroHi(base));
  return k;
}

// Energies of the 16 interior columns x .. x + 15 (reads columns x - 1 .. x + 16).
SEAM_STEP uint32x4x4_t energyStep(const SeamRow& row, int x) {
  const int st = row.stride;
  const uint8x16_t am = vld1q_u8(row.a + x - 1), af = vld1q_u8(row.a + x), ap = vld1q_u8(row.a + x + 1);
  const uint8x16_t bm = vld1q_u8(row.b + x - 1), bf = vld1q_u8(row.b + x), bp = vld1q_u8(row.b + x + 1);
  float32x4_t s[4];
  for (int h = 0; h < 2; ++h) {
    const float32x4x2_t ka = h == 0 ? kappa8(wideLo(am), wideLo(af), wideLo(ap))
                                    : kappa8(wideHi(am), wideHi(af), wideHi(ap));
    const float32x4x2_t kb = h == 0 ? kappa8(wideLo(bm), wideLo(bf), wideLo(bp))
                                    : kappa8(wideHi(bm), wideHi(bf), wideHi(bp));
    s[2 * h] = vaddq_f32(ka.val[0], kb.val[0]);
    s[2 * h + 1] = vaddq_f32(ka.val[1], kb.val[1]);
  }
  if (row.vertical) {
    const uint8x16_t au = vld1q_u8(row.a + x - st), ad = vld1q_u8(row.a + x + st);
    const uint8x16_t bu = vld1q_u8(row.b + x - st), bd = vld1q_u8(row.b + x + st);
    for (int h = 0; h < 2; ++h) {
      const float32x4x2_t ka = h == 0 ? kappa8(wideLo(au), wideLo(af), wideLo(ad))
                                      : kappa8(wideHi(au), wideHi(af), wideHi(ad));
      const float32x4x2_t kb = h == 0 ? kappa8(wideLo(bu), wideLo(bf), wideLo(bd))
                                      : kappa8(wideHi(bu), wideHi(bf), wideHi(bd));
      s[2 * h] = vaddq_f32(vaddq_f32(s[2 * h], ka.val[0]), kb.val[0]);
      s[2 * h + 1] = vaddq_f32(vaddq_f32(s[2 * h + 1], ka.val[1]), kb.val[1]);
    }
  }
  // (a - b)^2 <= 65025 fits 16 bits.
  const uint8x16_t d = vabdq_u8(af, bf);
  const uint16x8_t dLo = wideLo(d), dHi = wideHi(d);
  const uint16x8_t d2[2] = {vmulq_u16(dLo, dLo), vmulq_u16(dHi, dHi)};
  // Chroma pair of pixel x + i: (x + i + odd) >> 1, odd = 1 for odd widths; the pixels
  // x + 2i and x + 2i + 1 take pairs j0 + i and j1 + i.
  const int odd = row.oddWidth ? 1 : 0;
  const int j0 = (x + odd) >> 1, j1 = (x + 1 + odd) >> 1;
  uint32x4x4_t e;
  for (int h = 0; h < 2; ++h) {
    const uint32x4_t c0 = vld1q_u32(row.chroma + j0 + 4 * h);
    const uint32x4_t c1 = vld1q_u32(row.chroma + j1 + 4 * h);
    const uint32x4x2_t cz = vzipq_u32(c0, c1);
    e.val[2 * h] = vaddq_u32(vaddq_u32(zeroLo(d2[h]), trunc64x4(s[2 * h])), cz.val[0]);
    e.val[2 * h + 1] = vaddq_u32(vaddq_u32(zeroHi(d2[h]), trunc64x4(s[2 * h + 1])), cz.val[1]);
  }
  return e;
}

// Where four columns' minima come from, as lane masks: r < min(l, m) exactly where
// min(l, m, r) differs from min(l, m) (`right` clear), l < m where min(l, m) differs
// from m (`left` clear).
struct QuadTies {
  uint32x4_t right;  // min(l, m, r) == min(l, m)
  uint32x4_t left;   // min(l, m) == m
};

// Cost of four interior columns from their energies.
SEAM_STEP QuadTies programmeQuad(const uint32_t* below, uint32_t* cost, uint32x4_t e) {
  const uint32x4_t l = vld1q_u32(below - 1), m = vld1q_u32(below), r = vld1q_u32(below + 1);
  const uint32x4_t lm = vminq_u32(l, m), lo = vminq_u32(lm, r);
  vst1q_u32(cost, vaddq_u32(e, lo));
  return {vceqq_u32(lo, lm), vceqq_u32(lm, m)};
}

// Sixteen lane masks (all ones or zero) to bytes, in lane order.
SEAM_STEP uint8x16_t narrowMasks(uint32x4_t a, uint32x4_t b, uint32x4_t c, uint32x4_t d) {
#if defined(__aarch64__) || !defined(__SSE2__)
  const uint16x8_t ab = vuzp1q_u16(vreinterpretq_u16_u32(a), vreinterpretq_u16_u32(b));
  const uint16x8_t cd = vuzp1q_u16(vreinterpretq_u16_u32(c), vreinterpretq_u16_u32(d));
  return vuzp1q_u8(vreinterpretq_u8_u16(ab), vreinterpretq_u8_u16(cd));
#else
  // Signed saturation keeps -1 and 0; SIMDe's even-lane unzip masks before it packs.
  const __m128i ab = _mm_packs_epi32(simde_uint32x4_to_m128i(a), simde_uint32x4_to_m128i(b));
  const __m128i cd = _mm_packs_epi32(simde_uint32x4_to_m128i(c), simde_uint32x4_to_m128i(d));
  return simde_uint8x16_from_m128i(_mm_packs_epi16(ab, cd));
#endif
}

// Codes of 16 columns (q0 .. q3 in column order) packed four to a byte.
SEAM_STEP uint32_t packCodes(const QuadTies& q0, const QuadTies& q1, const QuadTies& q2,
                             const QuadTies& q3) {
  const uint8x16_t right = narrowMasks(q0.right, q1.right, q2.right, q3.right);
  const uint8x16_t left = narrowMasks(q0.left, q1.left, q2.left, q3.left);
  // 2 when right is clear, else 1 when left is clear, else 0 (masks count as -1).
  const uint8x16_t b = vaddq_u8(vaddq_u8(vdupq_n_u8(2), right), vandq_u8(right, left));
  // Bytes c0 c1 .. of 2 bits: c0 | c1 << 2 in each 16-bit lane's low byte, then two such
  // nibbles in each 32-bit lane's low byte; the bits above are dropped by the narrowing.
  const uint16x8_t n = vsraq_n_u16(vreinterpretq_u16_u8(b), vreinterpretq_u16_u8(b), 6);
  const uint32x4_t k = vsraq_n_u32(vreinterpretq_u32_u16(n), vreinterpretq_u32_u16(n), 12);
  const uint16x8_t k16 = vreinterpretq_u16_u32(k);
  const uint8x16_t k8 = vreinterpretq_u8_u16(vuzp1q_u16(k16, k16));
  return vgetq_lane_u32(vreinterpretq_u32_u8(vuzp1q_u8(k8, k8)), 0);
}

// Costs and codes of the 16 columns x .. x + 15 (x a multiple of 4) from their energies.
SEAM_STEP void programmeStep(const uint32_t* below, uint32_t* cost, uint8_t* back, int x,
                             const uint32x4x4_t& e) {
  const QuadTies q0 = programmeQuad(below + x, cost + x, e.val[0]);
  const QuadTies q1 = programmeQuad(below + x + 4, cost + x + 4, e.val[1]);
  const QuadTies q2 = programmeQuad(below + x + 8, cost + x + 8, e.val[2]);
  const QuadTies q3 = programmeQuad(below + x + 12, cost + x + 12, e.val[3]);
  const uint32_t codes = packCodes(q0, q1, q2, q3);
  std::memcpy(back + (x >> 2), &codes, 4);
}

// Curvature sum of four chroma pairs from their V, U bytes as they lie (V U V U ..) in the
// rows of A and B: m, f, p along the row, u, f, d across it.
SEAM_STEP float32x4_t chromaCurvature(uint16x8_t am, uint16x8_t af, uint16x8_t ap, uint16x8_t au,
                                      uint16x8_t ad, uint16x8_t bm, uint16x8_t bf, uint16x8_t bp,
                                      uint16x8_t bu, uint16x8_t bd) {
  const float32x4x2_t ha = kappa8(am, af, ap), hb = kappa8(bm, bf, bp);
  const float32x4x2_t va = kappa8(au, af, ad), vb = kappa8(bu, bf, bd);
  // The reference's order: both frames' rows, then both frames' columns, V before U.
  float32x4_t s = vuzp1q_f32(ha.val[0], ha.val[1]);
  s = vaddq_f32(s, vuzp2q_f32(ha.val[0], ha.val[1]));
  s = vaddq_f32(s, vuzp1q_f32(hb.val[0], hb.val[1]));
  s = vaddq_f32(s, vuzp2q_f32(hb.val[0], hb.val[1]));
  s = vaddq_f32(s, vuzp1q_f32(va.val[0], va.val[1]));
  s = vaddq_f32(s, vuzp2q_f32(va.val[0], va.val[1]));
  s = vaddq_f32(s, vuzp1q_f32(vb.val[0], vb.val[1]));
  return vaddq_f32(s, vuzp2q_f32(vb.val[0], vb.val[1]));
}

// Chroma energies of pairs j .. j + 7, V and U interleaved as they lie in the row (the
// centre loads reach pair j + 8).
SEAM_STEP void chromaStep(const uint8_t* a, const uint8_t* b, int stride, int j, uint32_t* c) {
  const uint8_t* fa = a + 2 * j;
  const uint8_t* fb = b + 2 * j;
  const uint8x16_t am = vld1q_u8(fa - 2), af = vld1q_u8(fa), ap = vld1q_u8(fa + 2);
  const uint8x16_t au = vld1q_u8(fa - stride), ad = vld1q_u8(fa + stride);
  const uint8x16_t bm = vld1q_u8(fb - 2), bf = vld1q_u8(fb), bp = vld1q_u8(fb + 2);
  const uint8x16_t bu = vld1q_u8(fb - stride), bd = vld1q_u8(fb + stride);
  const float32x4_t s0 = chromaCurvature(wideLo(am), wideLo(af), wideLo(ap), wideLo(au), wideLo(ad),
                                         wideLo(bm), wideLo(bf), wideLo(bp), wideLo(bu), wideLo(bd));
  const float32x4_t s1 = chromaCurvature(wideHi(am), wideHi(af), wideHi(ap), wideHi(au), wideHi(ad),
                                         wideHi(bm), wideHi(bf), wideHi(bp), wideHi(bu), wideHi(bd));
  // (b - a)^2 of V and U, each <= 65025, summed per pair in 32 bits.
  const uint8x16_t d = vabdq_u8(bf, af);
  const uint16x8_t dLo = wideLo(d), dHi = wideHi(d);
  const uint32x4_t d0 = vpaddlq_u16(vmulq_u16(dLo, dLo)), d1 = vpaddlq_u16(vmulq_u16(dHi, dHi));
  vst1q_u32(c + j, vshrq_n_u32(vaddq_u32(d0, trunc64x4(s0)), 2));
  vst1q_u32(c + j + 4, vshrq_n_u32(vaddq_u32(d1, trunc64x4(s1)), 2));
}

#undef SEAM_STEP

}  // namespace

// Columns from 4 on in steps of 16, so that every step fills four whole bytes of codes.
void seamCostRowV(const SeamRow& row) {
  if (kForceCR) {
    seamCostRowCR(row);
    return;
  }
  const int w = row.width;
  const int head = w - 1 < 4 ? w - 1 : 4;
  seamCostSpanCR(row, 1, head);
  int x = 4;
  for (; x + 16 <= w - 1; x += 16) programmeStep(row.below, row.cost, row.back, x, energyStep(row, x));
  if (x < head) x = head;
  seamCostSpanCR(row, x, w - 1);
  seamCostBordersCR(row);
}

void seamEnergyRowV(const SeamRow& row, uint32_t* e) {
  if (kForceCR) {
    seamEnergyRowCR(row, e);
    return;
  }
  const int w = row.width;
  if (w < 18) {
    seamEnergyRowCR(row, e);
    return;
  }
  const auto step = [&](int x) {
    const uint32x4x4_t q = energyStep(row, x);
    for (int k = 0; k < 4; ++k) vst1q_u32(e + x + 4 * k, q.val[k]);
  };
  int x = 1;
  for (; x + 16 <= w - 1; x += 16) step(x);
  // The rest in one step flush with column w - 2: an energy is a function of its column,
  // so columns done twice come out the same.
  if (x < w - 1) step(w - 17);
}

void seamProgrammeRowV(const uint32_t* e, const SeamRow& row) {
  if (kForceCR) {
    seamProgrammeRowCR(e, row);
    return;
  }
  const int w = row.width;
  const int head = w - 1 < 4 ? w - 1 : 4;
  seamProgrammeSpanCR(e, row, 1, head);
  int x = 4;
  const uint32_t* below = row.below;
  uint32_t* cost = row.cost;
  uint8_t* back = row.back;
  for (; x + 16 <= w - 1; x += 16) {  // reads below[x - 1 .. x + 16]
    uint32x4x4_t q;
    q.val[0] = vld1q_u32(e + x);
    q.val[1] = vld1q_u32(e + x + 4);
    q.val[2] = vld1q_u32(e + x + 8);
    q.val[3] = vld1q_u32(e + x + 12);
    programmeStep(below, cost, back, x, q);
  }
  const QuadTies none = {vdupq_n_u32(~0u), vdupq_n_u32(~0u)};
  for (; x + 4 <= w - 1; x += 4) {
    const QuadTies q = programmeQuad(below + x, cost + x, vld1q_u32(e + x));
    back[x >> 2] = uint8_t(packCodes(q, none, none, none));
  }
  if (x < head) x = head;
  seamProgrammeSpanCR(e, row, x, w - 1);
  seamCostBordersCR(row);
}

void seamChromaRowV(const uint8_t* a, const uint8_t* b, int stride, int pairs, uint32_t* c) {
  if (kForceCR) {
    seamChromaRowCR(a, b, stride, pairs, c);
    return;
  }
  if (pairs < 10) {
    seamChromaRowCR(a, b, stride, pairs, c);
    return;
  }
  int j = 1;
  for (; j + 9 <= pairs; j += 8) chromaStep(a, b, stride, j, c);
  // The rest in one step flush with pair pairs - 2: an energy is a function of its pair,
  // so pairs done twice come out the same.
  if (j < pairs - 1) chromaStep(a, b, stride, pairs - 9, c);
  c[0] = c[1];
  c[pairs - 1] = c[pairs - 2];
}
