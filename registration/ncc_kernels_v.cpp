// NEON correlation kernels: see ncc_kernels.h. Four float lanes (or 16 bytes) per step;
// the CR twin finishes the tail.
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

void patch7x7V(const uint8_t* topLeft, int stride, float* out) {
  if (kForceCR) {
    patch7x7CR(topLeft, stride, out);
    return;
  }
  // eight bytes a row; the eighth float is overwritten by the next row (out[49] at the end)
  for (int r = 0; r < 7; ++r) {
    const uint16x8_t w = vmovl_u8(vld1_u8(topLeft + static_cast<ptrdiff_t>(r) * stride));
    vst1q_f32(out + 7 * r, vcvtq_f32_u32(vmovl_u16(vget_low_u16(w))));
    vst1q_f32(out + 7 * r + 4, vcvtq_f32_u32(vmovl_u16(vget_high_u16(w))));
  }
}

void nccRowSumsV(const uint8_t* a, const uint8_t* b, int width, NccSums* out) {
  if (kForceCR) {
    nccRowSumsCR(a, b, width, out);
    return;
  }
  // acc: sum a, sum b, sum a*a, sum b*b, sum a*b in u32 lanes
  uint32x4_t acc[5];
  for (auto& v : acc) v = vdupq_n_u32(0);
  int x = 0, steps = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8x16_t va = vld1q_u8(a + x), vb = vld1q_u8(b + x);
    const uint8x8_t al = vget_low_u8(va), ah = vget_high_u8(va);
    const uint8x8_t bl = vget_low_u8(vb), bh = vget_high_u8(vb);
    acc[0] = vpadalq_u16(acc[0], vpaddlq_u8(va));
    acc[1] = vpadalq_u16(acc[1], vpaddlq_u8(vb));
    // a product is at most 65025 (u16); one vpadal adds two of them to a u32 lane
    acc[2] = vpadalq_u16(vpadalq_u16(acc[2], vmull_u8(al, al)), vmull_u8(ah, ah));
    acc[3] = vpadalq_u16(vpadalq_u16(acc[3], vmull_u8(bl, bl)), vmull_u8(bh, bh));
    acc[4] = vpadalq_u16(vpadalq_u16(acc[4], vmull_u8(al, bl)), vmull_u8(ah, bh));
    // one step adds at most 4 * 65025 to a lane: 8192 steps stay below 2^31
    if (++steps == 8192) {
      for (int i = 0; i < 5; ++i) {
        (*out)[i] += vaddlvq_u32(acc[i]);
        acc[i] = vdupq_n_u32(0);
      }
      steps = 0;
    }
  }
  for (int i = 0; i < 5; ++i) (*out)[i] += vaddlvq_u32(acc[i]);
  nccRowSumsCR(a + x, b + x, width - x, out);
}
