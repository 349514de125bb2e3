// NEON correlation kernels: see ncc_kernels.h. Four float lanes (or 16 bytes) per step;
// the CR twin finishes the tail, except in the window sums, whose float buffer is padded
// with zeros up to the last 8-candidate group.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/util/force_cr.h"
#include "platform/util/neon.h"
#include "registration/ncc_kernels.h"

float zeroMeanV(float* v, int n) {
  if (kForceCR) return zeroMeanCR(v, n);
  if (n <= 0) return -1.0f;
  float32x4_t acc = vdupq_n_f32(0.0f);
  int k = 0;
  for (; k + 4 <= n; k += 4) acc = vaddq_f32(acc, vld1q_f32(v + k));
  float sum = vaddvq_f32(acc);
  for (; k < n; ++k) sum += v[k];
  const float mean = sum / static_cast<float>(n);
  const float32x4_t vm = vdupq_n_f32(mean);
  acc = vdupq_n_f32(0.0f);
  k = 0;
  for (; k + 4 <= n; k += 4) {
    const float32x4_t d = vsubq_f32(vld1q_f32(v + k), vm);
    vst1q_f32(v + k, d);
    acc = vmlaq_f32(acc, d, d);
  }
  float ss = vaddvq_f32(acc);
  for (; k < n; ++k) {
    v[k] -= mean;
    ss += v[k] * v[k];
  }
  return std::fabs(ss) < 1e-15f ? -1.0f : ss;
}

float matchingScoreV(float varA, const float* a, float varB, const float* b, int n) {
  if (kForceCR) return matchingScoreCR(varA, a, varB, b, n);
  float32x4_t acc = vdupq_n_f32(0.0f);
  int k = 0;
  for (; k + 4 <= n; k += 4) acc = vmlaq_f32(acc, vld1q_f32(a + k), vld1q_f32(b + k));
  float dot = vaddvq_f32(acc);
  for (; k < n; ++k) dot += a[k] * b[k];
  const float prod = varA * varB;
  return static_cast<float>(static_cast<double>(dot) / std::sqrt(static_cast<double>(prod)));
}

namespace {

// The window sums run over tiles of at most kTileRows x kTileCols candidates, so that one
// tile's pixels fit a float buffer on the stack; a 33 x 33 window (radius 16) is one tile.
constexpr int kTileRows = 34;
constexpr int kTileCols = 40;
constexpr int kBufRows = kTileRows + 6;
// Groups of 8 candidates read 8 floats from column j + dx (j <= kTileCols - 8, dx <= 6):
// at most up to column kTileCols + 5; the columns right of the tile's pixels hold zeros.
constexpr int kBufCols = kTileCols + 8;

// Lanes 0 .. n-1 (n <= 8) of lo, hi to out.
void storeLanes(int32_t* out, int32x4_t lo, int32x4_t hi, int n) {
  if (n >= 8) {
    vst1q_s32(out, lo);
    vst1q_s32(out + 4, hi);
    return;
  }
  int32_t tmp[8];
  vst1q_s32(tmp, lo);
  vst1q_s32(tmp + 4, hi);
  std::copy(tmp, tmp + n, out);
}

// One tile of tr x tc candidates from topLeft; outputs `pitch` entries apart per row.
// Every value below is a whole number under 2^24 (a product is at most 255 * 255, and 49
// of them 3,186,225), so float adds and multiplies are exact in any order.
void windowTile(const float32x4_t* tq, const uint8_t* topLeft, int stride, int tr, int tc,
                int pitch, int32_t* sumP, int32_t* sumPP, int32_t* sumTP) {
  float buf[kBufRows][kBufCols];
  for (int r = 0; r < tr + 6; ++r) {
    const uint8_t* src = topLeft + static_cast<ptrdiff_t>(r) * stride;
    float* dst = buf[r];
    int c = 0;
    for (; c + 8 <= tc + 6; c += 8) {
      const uint16x8_t w = vmovl_u8(vld1_u8(src + c));
      vst1q_f32(dst + c, vcvtq_f32_u32(vmovl_u16(vget_low_u16(w))));
      vst1q_f32(dst + c + 4, vcvtq_f32_u32(vmovl_u16(vget_high_u16(w))));
    }
    for (; c < tc + 6; ++c) dst[c] = src[c];
    for (; c < kBufCols; ++c) dst[c] = 0.0f;
  }
  // column sums of p and p*p over the 7 rows of the current candidate row, slid down
  float colS[kBufCols], colSS[kBufCols];
  const int groups = (tc + 7) / 8, colVecs = (8 * groups + 6 + 3) / 4;
  for (int v = 0; v < colVecs; ++v) {
    float32x4_t s = vdupq_n_f32(0.0f), ss = s;
#pragma GCC unroll 7
    for (int r = 0; r < 7; ++r) {
      const float32x4_t p = vld1q_f32(buf[r] + 4 * v);
      s = vaddq_f32(s, p);
      ss = vmlaq_f32(ss, p, p);
    }
    vst1q_f32(colS + 4 * v, s);
    vst1q_f32(colSS + 4 * v, ss);
  }
  for (int i = 0; i < tr; ++i) {
    int32_t* outP = sumP + static_cast<ptrdiff_t>(i) * pitch;
    int32_t* outPP = sumPP + static_cast<ptrdiff_t>(i) * pitch;
    int32_t* outTP = sumTP + static_cast<ptrdiff_t>(i) * pitch;
    for (int j = 0; j < tc; j += 8) {
      float32x4_t s0 = vld1q_f32(colS + j), s1 = vld1q_f32(colS + j + 4);
      float32x4_t q0 = vld1q_f32(colSS + j), q1 = vld1q_f32(colSS + j + 4);
#pragma GCC unroll 6
      for (int dx = 1; dx < 7; ++dx) {
        s0 = vaddq_f32(s0, vld1q_f32(colS + j + dx));
        s1 = vaddq_f32(s1, vld1q_f32(colS + j + dx + 4));
        q0 = vaddq_f32(q0, vld1q_f32(colSS + j + dx));
        q1 = vaddq_f32(q1, vld1q_f32(colSS + j + dx + 4));
      }
      // sum t*p: even template rows into e, odd ones into o (two chains per half); the
      // loops are unrolled so that the 98 multiply-adds run from registers
      float32x4_t e0 = vdupq_n_f32(0.0f), e1 = e0, o0 = e0, o1 = e0;
#pragma GCC unroll 7
      for (int dy = 0; dy < 7; ++dy) {
        const float* row = buf[i + dy] + j;
        const float32x4_t* t = tq + 7 * dy;
        if (dy % 2 == 0) {
#pragma GCC unroll 7
          for (int dx = 0; dx < 7; ++dx) {
            e0 = vmlaq_f32(e0, vld1q_f32(row + dx), t[dx]);
            e1 = vmlaq_f32(e1, vld1q_f32(row + dx + 4), t[dx]);
          }
        } else {
#pragma GCC unroll 7
          for (int dx = 0; dx < 7; ++dx) {
            o0 = vmlaq_f32(o0, vld1q_f32(row + dx), t[dx]);
            o1 = vmlaq_f32(o1, vld1q_f32(row + dx + 4), t[dx]);
          }
        }
      }
      const int n = tc - j;
      storeLanes(outP + j, vcvtq_s32_f32(s0), vcvtq_s32_f32(s1), n);
      storeLanes(outPP + j, vcvtq_s32_f32(q0), vcvtq_s32_f32(q1), n);
      storeLanes(outTP + j, vcvtq_s32_f32(vaddq_f32(e0, o0)), vcvtq_s32_f32(vaddq_f32(e1, o1)), n);
    }
    if (i + 1 == tr) break;
    const float* leaving = buf[i];
    const float* entering = buf[i + 7];
    for (int v = 0; v < colVecs; ++v) {
      const float32x4_t a = vld1q_f32(leaving + 4 * v), b = vld1q_f32(entering + 4 * v);
      vst1q_f32(colS + 4 * v, vsubq_f32(vaddq_f32(vld1q_f32(colS + 4 * v), b), a));
      vst1q_f32(colSS + 4 * v, vmlsq_f32(vmlaq_f32(vld1q_f32(colSS + 4 * v), b, b), a, a));
    }
  }
}

}  // namespace

void nccWindowSums7x7V(const uint8_t* tmpl, const uint8_t* topLeft, int stride, int rows, int cols,
                       int32_t* sumP, int32_t* sumPP, int32_t* sumTP) {
  if (kForceCR) {
    nccWindowSums7x7CR(tmpl, topLeft, stride, rows, cols, sumP, sumPP, sumTP);
    return;
  }
  float32x4_t tq[49];
  for (int k = 0; k < 49; ++k) tq[k] = vdupq_n_f32(static_cast<float>(tmpl[k]));
  for (int i0 = 0; i0 < rows; i0 += kTileRows) {
    for (int j0 = 0; j0 < cols; j0 += kTileCols) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(i0) * cols + j0;
      windowTile(tq, topLeft + static_cast<ptrdiff_t>(i0) * stride + j0, stride,
                 std::min(kTileRows, rows - i0), std::min(kTileCols, cols - j0), cols, sumP + at,
                 sumPP + at, sumTP + at);
    }
  }
}

uint64_t nccDotV(const uint8_t* a, const uint8_t* b, int stride, int width, int rows) {
  if (kForceCR) return nccDotCR(a, b, stride, width, rows);
  if (width <= 0 || rows <= 0) return 0;
  const int x16 = width / 16 * 16, x8 = width - x16 >= 8 ? x16 + 8 : x16;
  const uint8x16_t zero = vdupq_n_u8(0);
  uint64_t sum = 0;
  uint32x4_t acc = vdupq_n_u32(0);
  int adds = 0;
  // Bytes are widened by interleaving them with zeros (one instruction in SIMDe's NEON on
  // x86-64, where vmovl_u8 and vmull_u8 take several). A product is at most 65025 (u16);
  // one vpadal adds two of them to a u32 lane, so 16384 adds stay below 2^31.
  auto addProducts = [&](uint8x16_t va, uint8x16_t vb, bool high) {
    const uint16x8_t p = high ? vmulq_u16(vreinterpretq_u16_u8(vzip2q_u8(va, zero)),
                                          vreinterpretq_u16_u8(vzip2q_u8(vb, zero)))
                              : vmulq_u16(vreinterpretq_u16_u8(vzip1q_u8(va, zero)),
                                          vreinterpretq_u16_u8(vzip1q_u8(vb, zero)));
    acc = vpadalq_u16(acc, p);
    if (++adds == 16384) {
      sum += vaddlvq_u32(acc);
      acc = vdupq_n_u32(0);
      adds = 0;
    }
  };
  for (int y = 0; y < rows; ++y) {
    const uint8_t* ra = a + static_cast<ptrdiff_t>(y) * stride;
    const uint8_t* rb = b + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < x16; x += 16) {
      const uint8x16_t va = vld1q_u8(ra + x), vb = vld1q_u8(rb + x);
      addProducts(va, vb, false);
      addProducts(va, vb, true);
    }
    if (x8 > x16)
      addProducts(vcombine_u8(vld1_u8(ra + x16), vget_low_u8(zero)),
                  vcombine_u8(vld1_u8(rb + x16), vget_low_u8(zero)), false);
  }
  sum += vaddlvq_u32(acc);
  return sum + nccDotCR(a + x8, b + x8, stride, width - x8, rows);
}
