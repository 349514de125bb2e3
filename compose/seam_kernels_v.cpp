// NEON seam kernels: 16 overlap columns per step from column 4 on (four bytes of back
// pointers) for the costs, 8 for the energies, 4 chroma pairs per step from pair 1 on;
// heads and tails go to the reference.
#include "compose/seam_kernels.h"

#include <cstring>

#include "platform/util/force_cr.h"
#include "platform/util/neon.h"

namespace {

// IEEE quotient of four lanes. SIMDe has no vdivq_f32; lane by lane it rounds the same.
inline float32x4_t div4(float32x4_t n, float32x4_t d) {
#if defined(__aarch64__)
  return vdivq_f32(n, d);
#else
  float a[4], b[4];
  vst1q_f32(a, n);
  vst1q_f32(b, d);
  for (int k = 0; k < 4; ++k) a[k] /= b[k];
  return vld1q_f32(a);
#endif
}

// Curvature of four lanes of (m, f, p), widened to 32 bits.
inline float32x4_t kappa4(int32x4_t m, int32x4_t f, int32x4_t p) {
  const int32x4_t t = vsubq_s32(vaddq_s32(m, p), vshlq_n_s32(f, 1));
  const int32x4_t q = vsubq_s32(p, m);
  const int32x4_t base = vaddq_s32(vshrq_n_s32(vmulq_s32(q, q), 2), vdupq_n_s32(1));
  const float32x4_t d = vcvtq_f32_s32(base);
  // Exact quotient, as the reference: the results then agree bit for bit.
  return div4(vcvtq_f32_s32(vmulq_s32(t, t)), vmulq_f32(vmulq_f32(d, d), d));
}

inline int32x4_t lo32(uint16x8_t v) { return vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(v))); }
inline int32x4_t hi32(uint16x8_t v) { return vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(v))); }
inline uint16x8_t load8(const uint8_t* p) { return vmovl_u8(vld1_u8(p)); }

inline uint32x4_t trunc64x4(float32x4_t s) {
  return vcvtq_u32_f32(vmulq_f32(s, vdupq_n_f32(64.0f)));
}

// Energies of four interior columns from their curvature sum s, luma a, b and chroma.
inline uint32x4_t energyQuad(float32x4_t s, int32x4_t a, int32x4_t b, uint32x4_t chroma) {
  const int32x4_t d = vsubq_s32(a, b);
  return vaddq_u32(vaddq_u32(vreinterpretq_u32_s32(vmulq_s32(d, d)), trunc64x4(s)), chroma);
}

// Cost of four interior columns from their energies; returns their codes, one per lane.
// r < min(l, m) and l < m are read off the minima: min(l, m, r) differs from min(l, m),
// min(l, m) from m.
inline uint32x4_t programmeQuad(const SeamRow& row, int x, uint32x4_t e) {
  const uint32x4_t l = vld1q_u32(row.below + x - 1), m = vld1q_u32(row.below + x),
                   r = vld1q_u32(row.below + x + 1);
  const uint32x4_t lm = vminq_u32(l, m), lo = vminq_u32(lm, r);
  vst1q_u32(row.cost + x, vaddq_u32(e, lo));
  const uint32x4_t notL = vaddq_u32(vceqq_u32(lm, m), vdupq_n_u32(1));  // 1 when l < m
  return vbslq_u32(vceqq_u32(lo, lm), notL, vdupq_n_u32(2));
}

// Codes of 16 columns (lanes of q0 .. q3 in column order) packed four to a byte.
inline uint32_t packCodes(uint32x4_t q0, uint32x4_t q1, uint32x4_t q2, uint32x4_t q3) {
  const uint16x8_t h0 = vuzp1q_u16(vreinterpretq_u16_u32(q0), vreinterpretq_u16_u32(q1));
  const uint16x8_t h1 = vuzp1q_u16(vreinterpretq_u16_u32(q2), vreinterpretq_u16_u32(q3));
  const uint8x16_t b = vuzp1q_u8(vreinterpretq_u8_u16(h0), vreinterpretq_u8_u16(h1));
  // Bytes c0 c1 .. of 2 bits: c0 | c1 << 2 in each 16-bit lane's low byte, then two such
  // nibbles in each 32-bit lane's low byte; the bits above are dropped by the narrowing.
  const uint16x8_t n = vsraq_n_u16(vreinterpretq_u16_u8(b), vreinterpretq_u16_u8(b), 6);
  const uint32x4_t k = vsraq_n_u32(vreinterpretq_u32_u16(n), vreinterpretq_u32_u16(n), 12);
  const uint16x8_t k16 = vreinterpretq_u16_u32(k);
  const uint8x16_t k8 = vreinterpretq_u8_u16(vuzp1q_u16(k16, k16));
  return vgetq_lane_u32(vreinterpretq_u32_u8(vuzp1q_u8(k8, k8)), 0);
}

inline void storeCodes(uint8_t* back, uint32_t codes) { std::memcpy(back, &codes, 4); }

// Energies of the eight interior columns x .. x + 7 (reads columns x - 1 .. x + 8).
inline uint32x4x2_t energyOctet(const SeamRow& row, int x) {
  const int st = row.stride;
  const uint16x8_t am = load8(row.a + x - 1), af = load8(row.a + x), ap = load8(row.a + x + 1);
  const uint16x8_t bm = load8(row.b + x - 1), bf = load8(row.b + x), bp = load8(row.b + x + 1);
  float32x4_t s0 = vaddq_f32(kappa4(lo32(am), lo32(af), lo32(ap)), kappa4(lo32(bm), lo32(bf), lo32(bp)));
  float32x4_t s1 = vaddq_f32(kappa4(hi32(am), hi32(af), hi32(ap)), kappa4(hi32(bm), hi32(bf), hi32(bp)));
  if (row.vertical) {
    const uint16x8_t au = load8(row.a + x - st), ad = load8(row.a + x + st);
    const uint16x8_t bu = load8(row.b + x - st), bd = load8(row.b + x + st);
    s0 = vaddq_f32(s0, kappa4(lo32(au), lo32(af), lo32(ad)));
    s1 = vaddq_f32(s1, kappa4(hi32(au), hi32(af), hi32(ad)));
    s0 = vaddq_f32(s0, kappa4(lo32(bu), lo32(bf), lo32(bd)));
    s1 = vaddq_f32(s1, kappa4(hi32(bu), hi32(bf), hi32(bd)));
  }
  // Chroma pair of each pixel: x >> 1 (even width) or (x + 1) >> 1 (odd); x is even.
  const uint32x4_t c0 = vld1q_u32(row.chroma + (x >> 1));
  const uint32x4_t c1 = row.oddWidth ? vld1q_u32(row.chroma + (x >> 1) + 1) : c0;
  const uint32x4x2_t cz = vzipq_u32(c0, c1);
  uint32x4x2_t e;
  e.val[0] = energyQuad(s0, lo32(af), lo32(bf), cz.val[0]);
  e.val[1] = energyQuad(s1, hi32(af), hi32(bf), cz.val[1]);
  return e;
}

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
  for (; x + 16 <= w - 1; x += 16) {
    const uint32x4x2_t e0 = energyOctet(row, x), e1 = energyOctet(row, x + 8);
    const uint32x4_t q0 = programmeQuad(row, x, e0.val[0]);
    const uint32x4_t q1 = programmeQuad(row, x + 4, e0.val[1]);
    const uint32x4_t q2 = programmeQuad(row, x + 8, e1.val[0]);
    const uint32x4_t q3 = programmeQuad(row, x + 12, e1.val[1]);
    storeCodes(row.back + (x >> 2), packCodes(q0, q1, q2, q3));
  }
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
  const int head = w - 1 < 4 ? w - 1 : 4;
  seamEnergySpanCR(row, 1, head, e);
  int x = 4;
  for (; x + 8 <= w - 1; x += 8) {
    const uint32x4x2_t q = energyOctet(row, x);
    vst1q_u32(e + x, q.val[0]);
    vst1q_u32(e + x + 4, q.val[1]);
  }
  if (x < head) x = head;
  seamEnergySpanCR(row, x, w - 1, e);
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
  for (; x + 16 <= w - 1; x += 16) {  // reads below[x - 1 .. x + 16]
    const uint32x4_t q0 = programmeQuad(row, x, vld1q_u32(e + x));
    const uint32x4_t q1 = programmeQuad(row, x + 4, vld1q_u32(e + x + 4));
    const uint32x4_t q2 = programmeQuad(row, x + 8, vld1q_u32(e + x + 8));
    const uint32x4_t q3 = programmeQuad(row, x + 12, vld1q_u32(e + x + 12));
    storeCodes(row.back + (x >> 2), packCodes(q0, q1, q2, q3));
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
  int j = 1;
  // Each step loads 8 pairs from j - 1 (centre row) and 8 from j (rows above and below)
  // and uses j - 1 .. j + 4: the loads end at pair j + 7 < pairs.
  for (; j + 8 <= pairs; j += 4) {
    float32x4_t s = vdupq_n_f32(0.0f);
    int32x4_t f[2][2];  // [frame][byte] centre lanes
    const uint8_t* frames[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
      const uint8x8x2_t q = vld2_u8(frames[i] + 2 * (j - 1));
      for (int k = 0; k < 2; ++k) {
        const uint16x8_t v = vmovl_u8(q.val[k]);
        const int32x4_t m = lo32(v), fc = lo32(vextq_u16(v, v, 1)), p = lo32(vextq_u16(v, v, 2));
        s = vaddq_f32(s, kappa4(m, fc, p));
        f[i][k] = fc;
      }
    }
    for (int i = 0; i < 2; ++i) {
      const uint8x8x2_t up = vld2_u8(frames[i] + 2 * j - stride);
      const uint8x8x2_t dn = vld2_u8(frames[i] + 2 * j + stride);
      for (int k = 0; k < 2; ++k)
        s = vaddq_f32(s, kappa4(lo32(vmovl_u8(up.val[k])), f[i][k], lo32(vmovl_u8(dn.val[k]))));
    }
    const int32x4_t dv = vsubq_s32(f[1][0], f[0][0]), du = vsubq_s32(f[1][1], f[0][1]);
    const uint32x4_t d2 = vreinterpretq_u32_s32(vaddq_s32(vmulq_s32(dv, dv), vmulq_s32(du, du)));
    vst1q_u32(c + j, vshrq_n_u32(vaddq_u32(d2, trunc64x4(s)), 2));
  }
  seamChromaSpanCR(a, b, stride, j, pairs - 1, c);
  c[0] = c[1];
  c[pairs - 1] = c[pairs - 2];
}
