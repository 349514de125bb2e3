// NEON scale-down row kernels. Box ratios 2, 4 and 8 sum 2x2, 4x4 and 8x8 blocks in
// registers, 16 or 32 outputs per step; other ratios up to 16 sum their k rows in vectors
// into a stack chunk and the blocks across it in scalar code; the reference finishes
// every tail. Weighted columns accumulate 16 columns at a time in u32 lanes; column taps
// gather four outputs' taps per vector.
#include <cstddef>
#include <cstdint>

#include "platform/util/force_cr.h"
#include "platform/util/neon.h"
#include "platform/jovkit/scale_down_kernels.h"

namespace {

// Widening. arm64 widens in one instruction; SIMDe's 64-bit halves widen through scalar
// code on x86-64, so there the lanes interleave with zero, one instruction as well.
#if defined(__aarch64__)
inline uint16x8_t widenLo(uint8x16_t a) { return vmovl_u8(vget_low_u8(a)); }
inline uint16x8_t widenHi(uint8x16_t a) { return vmovl_high_u8(a); }
inline uint32x4_t widenLo(uint16x8_t a) { return vmovl_u16(vget_low_u16(a)); }
inline uint32x4_t widenHi(uint16x8_t a) { return vmovl_high_u16(a); }
// (lo + 2^(S-1)) >> S and (hi + 2^(S-1)) >> S into one vector; the lanes hold < 256.
template <int S>
inline uint8x16_t roundNarrow(uint16x8_t lo, uint16x8_t hi) {
  return vcombine_u8(vrshrn_n_u16(lo, S), vrshrn_n_u16(hi, S));
}
#else
inline uint16x8_t widenLo(uint8x16_t a) { return vreinterpretq_u16_u8(vzip1q_u8(a, vdupq_n_u8(0))); }
inline uint16x8_t widenHi(uint8x16_t a) { return vreinterpretq_u16_u8(vzip2q_u8(a, vdupq_n_u8(0))); }
inline uint32x4_t widenLo(uint16x8_t a) { return vreinterpretq_u32_u16(vzip1q_u16(a, vdupq_n_u16(0))); }
inline uint32x4_t widenHi(uint16x8_t a) { return vreinterpretq_u32_u16(vzip2q_u16(a, vdupq_n_u16(0))); }
// SIMDe's rounding shift costs a compare chain; an add and a plain shift do the same.
template <int S>
inline uint8x16_t roundNarrow(uint16x8_t lo, uint16x8_t hi) {
  const uint16x8_t half = vdupq_n_u16(1 << (S - 1));
  const uint8x16_t l = vreinterpretq_u8_u16(vshrq_n_u16(vaddq_u16(lo, half), S));
  const uint8x16_t h = vreinterpretq_u8_u16(vshrq_n_u16(vaddq_u16(hi, half), S));
  return vuzp1q_u8(l, h);  // little-endian lanes: the results are the even bytes
}
#endif

// Pairwise sums of u16 lanes below 2^15, as the signed form: the same instruction on
// arm64, and the one SIMDe maps to a single x86 instruction.
inline uint16x8_t pairSums(uint16x8_t a, uint16x8_t b) {
  return vreinterpretq_u16_s16(vpaddq_s16(vreinterpretq_s16_u16(a), vreinterpretq_s16_u16(b)));
}

// How far ahead the box kernels fetch their rows: at 16-byte loads the reorder window
// alone keeps too few cache lines in flight to feed them. A prefetch past the end of
// the plane is harmless: prefetches never fault.
constexpr int kAhead = 512;

// The address is formed as an integer: it may lie past the plane.
inline void prefetchAhead(const uint8_t* p, int extra = 0) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + kAhead + extra));
}

// 16 outputs from 32 bytes of each of 2 rows.
inline void box2(const uint8_t* s, intptr_t stride, uint8_t* out) {
  const uint16x8_t lo = vpadalq_u8(vpaddlq_u8(vld1q_u8(s)), vld1q_u8(s + stride));  // <= 4 * 255
  const uint16x8_t hi = vpadalq_u8(vpaddlq_u8(vld1q_u8(s + 16)), vld1q_u8(s + stride + 16));
  vst1q_u8(out, roundNarrow<2>(lo, hi));
}

// The row loops below are unrolled so that every row has load instructions of its own:
// each then walks its row at a constant step, which the hardware prefetchers follow
// (one load walking the rows in turn defeats them, at 5x the time).

// 16 outputs from 64 bytes of each of 4 rows.
inline void box4(const uint8_t* s, intptr_t stride, uint8_t* out) {
  uint16x8_t p0 = vpaddlq_u8(vld1q_u8(s)), p1 = vpaddlq_u8(vld1q_u8(s + 16));
  uint16x8_t p2 = vpaddlq_u8(vld1q_u8(s + 32)), p3 = vpaddlq_u8(vld1q_u8(s + 48));
#pragma GCC unroll 4
  for (int r = 1; r < 4; ++r) {  // column-pair sums over 4 rows, at most 8 * 255
    const uint8_t* row = s + r * stride;
    p0 = vpadalq_u8(p0, vld1q_u8(row));
    p1 = vpadalq_u8(p1, vld1q_u8(row + 16));
    p2 = vpadalq_u8(p2, vld1q_u8(row + 32));
    p3 = vpadalq_u8(p3, vld1q_u8(row + 48));
  }
  vst1q_u8(out, roundNarrow<4>(pairSums(p0, p1), pairSums(p2, p3)));  // 4x4 sums <= 16 * 255
}

// 16 outputs from 128 bytes of each of 8 rows.
inline void box8(const uint8_t* s, intptr_t stride, uint8_t* out) {
  uint16x8_t p[8];
#pragma GCC unroll 8
  for (int q = 0; q < 8; ++q) p[q] = vpaddlq_u8(vld1q_u8(s + 16 * q));
#pragma GCC unroll 8
  for (int r = 1; r < 8; ++r)  // column-pair sums over 8 rows, at most 16 * 255
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) p[q] = vpadalq_u8(p[q], vld1q_u8(s + r * stride + 16 * q));
  const uint16x8_t a0 = pairSums(p[0], p[1]), a1 = pairSums(p[2], p[3]);  // 4 columns, <= 32 * 255
  const uint16x8_t a2 = pairSums(p[4], p[5]), a3 = pairSums(p[6], p[7]);
  // 8x8 sums, at most 64 * 255 = 16320 < 2^15.
  vst1q_u8(out, roundNarrow<6>(pairSums(a0, a1), pairSums(a2, a3)));
}

// Rows are summed into u16 lanes of a stack chunk one source row at a time, so each row
// streams through kChunk bytes in order.
constexpr int kChunk = 2048;

// sums[j] = row[j] (first) or sums[j] + row[j], j < n. `next`, when not null, is the row
// read after this one: fetching it meanwhile saves the prefetchers' start-up on every row.
inline void addRow(const uint8_t* row, uint16_t* sums, int n, bool first,
                   const uint8_t* next = nullptr) {
  int j = 0;
  for (; j + 16 <= n; j += 16) {
    if (next != nullptr && (j & 63) == 0) __builtin_prefetch(next + j);
    const uint8x16_t v = vld1q_u8(row + j);
    uint16x8_t lo = widenLo(v), hi = widenHi(v);
    if (!first) {
      lo = vaddq_u16(lo, vld1q_u16(sums + j));
      hi = vaddq_u16(hi, vld1q_u16(sums + j + 8));
    }
    vst1q_u16(sums + j, lo);
    vst1q_u16(sums + j + 8, hi);
  }
  for (; j < n; ++j) sums[j] = static_cast<uint16_t>((first ? 0 : sums[j]) + row[j]);
}

// sums[j] = a[j] + b[j] + c[j], j < n: three rows in one pass.
inline void addThreeRows(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint16_t* sums, int n) {
  int j = 0;
  for (; j + 16 <= n; j += 16) {
    const uint8x16_t va = vld1q_u8(a + j), vb = vld1q_u8(b + j), vc = vld1q_u8(c + j);
    vst1q_u16(sums + j, vaddq_u16(vaddq_u16(widenLo(va), widenLo(vb)), widenLo(vc)));
    vst1q_u16(sums + j + 8, vaddq_u16(vaddq_u16(widenHi(va), widenHi(vb)), widenHi(vc)));
  }
  for (; j < n; ++j) sums[j] = static_cast<uint16_t>(a[j] + b[j] + c[j]);
}

// Any ratio up to 16 (K, or k when K is 0): the k rows summed into u16 (<= 16 * 255),
// then each block's k sums in scalar code (<= 256 * 255 + 128) and divided by k*k
// through its reciprocal: m = ceil(2^32 / area) = (2^32 + e) / area with e < area <= 256,
// so floor(n * m / 2^32) = floor(n / area) whenever n * e < 2^32, here for all n < 2^24.
template <int K>
void boxAny(const uint8_t* src, intptr_t stride, uint8_t* out, int width, int kRun) {
  const int k = K > 0 ? K : kRun;
  uint16_t sums[kChunk];
  const uint32_t area = static_cast<uint32_t>(k * k);
  const uint64_t m = ((uint64_t{1} << 32) + area - 1) / area;
  const int outsPerChunk = kChunk / k;
  for (int x0 = 0; x0 < width; x0 += outsPerChunk) {
    const int n = width - x0 < outsPerChunk ? width - x0 : outsPerChunk;
    const uint8_t* s = src + static_cast<intptr_t>(x0) * k;
    if (k == 3) {
      addThreeRows(s, s + stride, s + 2 * stride, sums, n * k);
    } else {
      for (int r = 0; r < k; ++r)
        addRow(s + r * stride, sums, n * k, r == 0, r + 1 < k ? s + (r + 1) * stride : nullptr);
    }
    for (int x = 0; x < n; ++x) {
      uint32_t t = area / 2;
      for (int i = 0; i < k; ++i) t += sums[x * k + i];
      out[x0 + x] = static_cast<uint8_t>((t * m) >> 32);
    }
  }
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
    for (; x + 32 <= width; x += 32) {  // a whole cache line of each row per step
      prefetchAhead(src + 2 * x);
      prefetchAhead(src + stride + 2 * x);
      box2(src + 2 * x, stride, out + x);
      box2(src + 2 * x + 32, stride, out + x + 16);
    }
    if (x + 16 <= width) {
      box2(src + 2 * x, stride, out + x);
      x += 16;
    }
  } else if (k == 4) {
    for (; x + 16 <= width; x += 16) {  // a whole cache line of each row per step
      for (int r = 0; r < 4; ++r) prefetchAhead(src + r * stride + 4 * x);
      box4(src + 4 * x, stride, out + x);
    }
  } else if (k == 8) {
    for (; x + 16 <= width; x += 16) {  // two cache lines of each row per step
      for (int r = 0; r < 8; ++r) {
        prefetchAhead(src + r * stride + 8 * x);
        prefetchAhead(src + r * stride + 8 * x, 64);
      }
      box8(src + 8 * x, stride, out + x);
    }
  } else if (k == 3) {
    boxAny<3>(src, stride, out, width, k);
    return;
  } else if (k >= 1 && k <= 16) {
    boxAny<0>(src, stride, out, width, k);
    return;
  }
  scaleDownRowCR(src + static_cast<intptr_t>(x) * k, srcStride, out + x, width - x, k);
}

namespace {

// One weighted run of rows: a single source row read where it is, or the u16 sums of
// several.
struct RowRun {
  const uint8_t* row;     // null when `sums` holds the run
  const uint16_t* sums;
  uint32_t weight;
};

inline void loadRun(const RowRun& g, int j, uint16x8_t* lo, uint16x8_t* hi) {
  if (g.row != nullptr) {
    const uint8x16_t v = vld1q_u8(g.row + j);
    *lo = widenLo(v);
    *hi = widenHi(v);
  } else {
    *lo = vld1q_u16(g.sums + j);
    *hi = vld1q_u16(g.sums + j + 8);
  }
}

// acc (or 0 on the first pass) plus the weighted runs, 16 columns a step.
template <int G>
void addRuns(const RowRun* runs, uint32_t* acc, int n, bool first) {
  int j = 0;
  for (; j + 16 <= n; j += 16) {
    uint32x4_t a[4];
    for (int q = 0; q < 4; ++q) a[q] = first ? vdupq_n_u32(0) : vld1q_u32(acc + j + 4 * q);
#pragma GCC unroll 3
    for (int g = 0; g < G; ++g) {
      uint16x8_t lo, hi;
      loadRun(runs[g], j, &lo, &hi);
      const uint32_t w = runs[g].weight;  // the caller bounds the sums
      a[0] = vmlaq_n_u32(a[0], widenLo(lo), w);
      a[1] = vmlaq_n_u32(a[1], widenHi(lo), w);
      a[2] = vmlaq_n_u32(a[2], widenLo(hi), w);
      a[3] = vmlaq_n_u32(a[3], widenHi(hi), w);
    }
    for (int q = 0; q < 4; ++q) vst1q_u32(acc + j + 4 * q, a[q]);
  }
  for (; j < n; ++j) {
    uint32_t t = first ? 0 : acc[j];
    for (int g = 0; g < G; ++g)
      t += runs[g].weight * (runs[g].row != nullptr ? runs[g].row[j] : runs[g].sums[j]);
    acc[j] = t;
  }
}

}  // namespace

void scaleDownColumnsV(const uint8_t* src, int srcStride, const uint32_t* weights, int rows,
                       uint32_t* col, int width) {
  if (kForceCR) {
    scaleDownColumnsCR(src, srcStride, weights, rows, col, width);
    return;
  }
  // SIMDe multiplies u32 lanes as signed ones: keep every product below 2^31 (always so
  // below 8 million rows), else the reference.
  uint64_t total = 0;
  for (int r = 0; r < rows; ++r) total += weights[r];
  if (total * 255 >= (uint64_t{1} << 31)) {
    scaleDownColumnsCR(src, srcStride, weights, rows, col, width);
    return;
  }
  const intptr_t stride = srcStride;
  uint16_t sums[3][kChunk];
  for (int j0 = 0; j0 < width; j0 += kChunk) {
    const int n = width - j0 < kChunk ? width - j0 : kChunk;
    bool first = true;
    // Runs of equal weights (the interior rows of a span) are summed in u16 first, at
    // most 257 rows (257 * 255 < 2^16); up to three runs (a span's first row, its
    // interior and its last row) are then weighted in one pass over the u32 sums.
    for (int r = 0; r < rows; first = false) {
      RowRun runs[3];
      int g = 0;
      for (; g < 3 && r < rows; ++g) {
        const uint32_t w = weights[r];
        int run = 1;
        while (r + run < rows && run < 257 && weights[r + run] == w) ++run;
        const uint8_t* row = src + r * stride + j0;
        if (run == 1) {
          runs[g] = {row, nullptr, w};
        } else {
          for (int i = 0; i < run; ++i)
            addRow(row + i * stride, sums[g], n, i == 0, r + i + 1 < rows ? row + (i + 1) * stride : nullptr);
          runs[g] = {nullptr, sums[g], w};
        }
        r += run;
      }
      if (g == 1)
        addRuns<1>(runs, col + j0, n, first);
      else if (g == 2)
        addRuns<2>(runs, col + j0, n, first);
      else
        addRuns<3>(runs, col + j0, n, first);
    }
    if (rows <= 0)
      for (int j = 0; j < n; ++j) col[j0 + j] = 0;
  }
}

void scaleDownTapsV(const uint32_t* col, const int* first, const uint32_t* weights, int taps,
                    uint32_t area, uint8_t* out, int width) {
  if (kForceCR) {
    scaleDownTapsCR(col, first, weights, taps, area, out, width);
    return;
  }
  // The quotient is below 256: a float reciprocal (sums below 2^31 convert as signed)
  // lands within one of it, and one integer step each way makes it exact; the products
  // stay below 257 * area < 2^31. Adding 2^23 leaves the rounded estimate in the low
  // mantissa bits, cheaper than a conversion under SIMDe.
  const float inverse = 1.0f / static_cast<float>(area);
  const uint32x4_t one = vdupq_n_u32(1);
  const float32x4_t magic = vdupq_n_f32(8388608.0f);
  const uint32x4_t magicBits = vreinterpretq_u32_f32(magic);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    uint32x4_t q[2];
    for (int h = 0; h < 2; ++h) {
      const int* f = first + x + 4 * h;
      uint32x4_t acc = vdupq_n_u32(area / 2);
      for (int t = 0; t < taps; ++t) {  // the four outputs' taps t, gathered
        uint32x4_t g = vdupq_n_u32(0);
        g = vld1q_lane_u32(col + f[0] + t, g, 0);
        g = vld1q_lane_u32(col + f[1] + t, g, 1);
        g = vld1q_lane_u32(col + f[2] + t, g, 2);
        g = vld1q_lane_u32(col + f[3] + t, g, 3);
        acc = vmlaq_u32(acc, g, vld1q_u32(weights + static_cast<intptr_t>(t) * width + x + 4 * h));
      }
      const float32x4_t a = vcvtq_f32_s32(vreinterpretq_s32_u32(acc));
      uint32x4_t v = vsubq_u32(vreinterpretq_u32_f32(vaddq_f32(vmulq_n_f32(a, inverse), magic)), magicBits);
      v = vaddq_u32(v, vcgtq_u32(vmulq_n_u32(v, area), acc));             // one too many: -1
      v = vsubq_u32(v, vcleq_u32(vmulq_n_u32(vaddq_u32(v, one), area), acc));  // one short: +1
      q[h] = v;
    }
    const uint16x8_t w16 = vuzp1q_u16(vreinterpretq_u16_u32(q[0]), vreinterpretq_u16_u32(q[1]));
    const uint8x16_t b = vuzp1q_u8(vreinterpretq_u8_u16(w16), vreinterpretq_u8_u16(w16));
    vst1_u8(out + x, vget_low_u8(b));  // little-endian lanes: the low bytes are even
  }
  for (; x < width; ++x) {
    uint32_t sum = area / 2;
    for (int t = 0; t < taps; ++t) sum += weights[static_cast<intptr_t>(t) * width + x] * col[first[x] + t];
    out[x] = static_cast<uint8_t>(sum / area);
  }
}
