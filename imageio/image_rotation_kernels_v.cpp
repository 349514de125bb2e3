// NEON quarter turns: 16 x 16 byte blocks (8 x 8 chroma units) transposed in registers,
// the edges outside whole blocks turned one element at a time.
#include <cstddef>
#include <cstdint>

#include "imageio/image_rotation_kernels.h"
#include "platform/util/force_cr.h"
#include "platform/util/neon.h"

namespace {

// Four interleave stages (8-, 16-, 32-, 64-bit zips of register pairs) turn rows
// r[0..15] into columns: r[i] ends as column i. Zips rather than trn pairs because they
// are single instructions on both AArch64 and SSE2 (unpack), so the host build is fair.
inline void transpose16x16(uint8x16_t r[16]) {
  uint8x16_t a[16];
#pragma GCC unroll 16
  for (int k = 0; k < 8; ++k) {  // a[2k], a[2k+1]: columns 0-7, 8-15 of rows 2k, 2k+1
    a[2 * k] = vzip1q_u8(r[2 * k], r[2 * k + 1]);
    a[2 * k + 1] = vzip2q_u8(r[2 * k], r[2 * k + 1]);
  }
  uint16x8_t b[16];
#pragma GCC unroll 16
  for (int m = 0; m < 4; ++m) {  // b[4m+q]: columns 4q..4q+3 of rows 4m..4m+3
    uint16x8_t lo0 = vreinterpretq_u16_u8(a[4 * m]), lo1 = vreinterpretq_u16_u8(a[4 * m + 2]);
    uint16x8_t hi0 = vreinterpretq_u16_u8(a[4 * m + 1]), hi1 = vreinterpretq_u16_u8(a[4 * m + 3]);
    b[4 * m] = vzip1q_u16(lo0, lo1);
    b[4 * m + 1] = vzip2q_u16(lo0, lo1);
    b[4 * m + 2] = vzip1q_u16(hi0, hi1);
    b[4 * m + 3] = vzip2q_u16(hi0, hi1);
  }
  uint32x4_t c[16];
#pragma GCC unroll 16
  for (int half = 0; half < 2; ++half) {  // c[8h+j]: columns 2j, 2j+1 of rows 8h..8h+7
#pragma GCC unroll 16
    for (int q = 0; q < 4; ++q) {
      uint32x4_t top = vreinterpretq_u32_u16(b[8 * half + q]);
      uint32x4_t bottom = vreinterpretq_u32_u16(b[8 * half + 4 + q]);
      c[8 * half + 2 * q] = vzip1q_u32(top, bottom);
      c[8 * half + 2 * q + 1] = vzip2q_u32(top, bottom);
    }
  }
#pragma GCC unroll 16
  for (int j = 0; j < 8; ++j) {
    uint64x2_t top = vreinterpretq_u64_u32(c[j]), bottom = vreinterpretq_u64_u32(c[8 + j]);
    r[2 * j] = vreinterpretq_u8_u64(vzip1q_u64(top, bottom));
    r[2 * j + 1] = vreinterpretq_u8_u64(vzip2q_u64(top, bottom));
  }
}

// Three stages (16-, 32-, 64-bit zips) over 8 rows of eight 16-bit units.
inline void transpose8x8u16(uint16x8_t r[8]) {
  uint16x8_t a[8];
#pragma GCC unroll 16
  for (int k = 0; k < 4; ++k) {  // a[2k], a[2k+1]: units 0-3, 4-7 of rows 2k, 2k+1
    a[2 * k] = vzip1q_u16(r[2 * k], r[2 * k + 1]);
    a[2 * k + 1] = vzip2q_u16(r[2 * k], r[2 * k + 1]);
  }
  uint32x4_t b[8];
#pragma GCC unroll 16
  for (int m = 0; m < 2; ++m) {  // b[4m+j]: units 2j, 2j+1 of rows 4m..4m+3
    uint32x4_t lo0 = vreinterpretq_u32_u16(a[4 * m]), lo1 = vreinterpretq_u32_u16(a[4 * m + 2]);
    uint32x4_t hi0 = vreinterpretq_u32_u16(a[4 * m + 1]), hi1 = vreinterpretq_u32_u16(a[4 * m + 3]);
    b[4 * m] = vzip1q_u32(lo0, lo1);
    b[4 * m + 1] = vzip2q_u32(lo0, lo1);
    b[4 * m + 2] = vzip1q_u32(hi0, hi1);
    b[4 * m + 3] = vzip2q_u32(hi0, hi1);
  }
#pragma GCC unroll 16
  for (int j = 0; j < 4; ++j) {
    uint64x2_t top = vreinterpretq_u64_u32(b[j]), bottom = vreinterpretq_u64_u32(b[4 + j]);
    r[2 * j] = vreinterpretq_u16_u64(vzip1q_u64(top, bottom));
    r[2 * j + 1] = vreinterpretq_u16_u64(vzip2q_u64(top, bottom));
  }
}

// Chroma rows may start at any byte (the gap may be odd): load and store through u8.
inline uint16x8_t loadUnits(const unsigned char* p) { return vreinterpretq_u16_u8(vld1q_u8(p)); }
inline void storeUnits(unsigned char* p, uint16x8_t v) { vst1q_u8(p, vreinterpretq_u8_u16(v)); }

// `dst` is where the block's source row 0, column 0 lands, or with `mirror` its row 15:
// mirrored blocks are loaded bottom-up, so each transposed row comes out reversed, as the
// 90-degree direction needs, without a reversal per row. Destination rows step by dstStep.
void grayBlock(const unsigned char* src, size_t s, unsigned char* dst, ptrdiff_t dstStep,
               bool mirror) {
  uint8x16_t r[16];
#pragma GCC unroll 16
  for (int k = 0; k < 16; ++k) r[k] = vld1q_u8(src + (mirror ? 15 - k : k) * s);
  transpose16x16(r);
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) vst1q_u8(dst + i * dstStep, r[i]);
}

void chromaBlock(const unsigned char* src, size_t s, unsigned char* dst, ptrdiff_t dstStep,
                 bool mirror) {
  uint16x8_t r[8];
#pragma GCC unroll 16
  for (int k = 0; k < 8; ++k) r[k] = loadUnits(src + (mirror ? 7 - k : k) * s);
  transpose8x8u16(r);
#pragma GCC unroll 16
  for (int i = 0; i < 8; ++i) storeUnits(dst + i * dstStep, r[i]);
}

inline size_t destRow(size_t x, size_t w, unsigned int angle) {
  return angle == 90 ? x : w - 1 - x;
}
inline size_t destCol(size_t y, size_t h, unsigned int angle) {
  return angle == 90 ? h - 1 - y : y;
}

// Plain loops over the elements of rows [y0, y1) and columns [x0, x1) of a grid of
// `unit`-byte elements. The edge strips are narrow (below one block) one way and long the
// other, so the loop over the narrow side runs inside: each destination row (a source
// column) is then written in one run instead of one byte per pass over the strip.
void turnElement(const unsigned char* src, size_t w, size_t h, size_t s, unsigned char* dst,
                 size_t d, unsigned int angle, size_t unit, size_t x, size_t y) {
  const unsigned char* in = src + y * s + x * unit;
  unsigned char* out = dst + destRow(x, w, angle) * d + destCol(y, h, angle) * unit;
  for (size_t b = 0; b < unit; ++b) out[b] = in[b];
}

void turnColumns(const unsigned char* src, size_t w, size_t h, size_t s, unsigned char* dst,
                 size_t d, unsigned int angle, size_t unit, size_t x0, size_t x1, size_t y0,
                 size_t y1) {
  for (size_t y = y0; y < y1; ++y)
    for (size_t x = x0; x < x1; ++x) turnElement(src, w, h, s, dst, d, angle, unit, x, y);
}

void turnRows(const unsigned char* src, size_t w, size_t h, size_t s, unsigned char* dst, size_t d,
              unsigned int angle, size_t unit, size_t x0, size_t x1, size_t y0, size_t y1) {
  for (size_t x = x0; x < x1; ++x)
    for (size_t y = y0; y < y1; ++y) turnElement(src, w, h, s, dst, d, angle, unit, x, y);
}

// Right edge beside the block rows, then the bottom edge over the whole width, so the
// corner beyond both block limits is written once.
void turnEdges(const unsigned char* src, size_t w, size_t h, size_t s, unsigned char* dst, size_t d,
               unsigned int angle, size_t unit, size_t block) {
  size_t bw = w & ~(block - 1), bh = h & ~(block - 1);
  if (bw < w && bh > 0) turnColumns(src, w, h, s, dst, d, angle, unit, bw, w, 0, bh);
  if (bh < h && w > 0) turnRows(src, w, h, s, dst, d, angle, unit, 0, w, bh, h);
}

// Rows ahead of the current block row whose lines are prefetched: each block touches 16
// source and 16 destination rows, too many separate streams for the hardware prefetcher.
// The prefetches go out block by block (each block asks for the lines of the block that
// far ahead in its column), not as one burst per block row: a burst of several hundred
// misses filled the miss queue and stalled the stores (frame turn 1.4x slower).
constexpr size_t kPrefetchRows = 32;
// Strip width in bytes: 512 measured best for a 4000 x 3000 frame (64 to 4096 tried).
constexpr size_t kStripBytes = 512;

// Block pass of one plane of w x h `unit`-byte elements (1: luma, 2: V,U pairs). Blocks
// are 16 bytes square; they are visited in vertical strips of kStripBytes, top to bottom,
// so each source line is used up by one block row of the strip while the strip's few
// destination rows fill from one end and stay in cache.
void blockPass(const unsigned char* src, size_t w, size_t h, size_t s, unsigned char* dst, size_t d,
               unsigned int angle, size_t unit) {
  const size_t blk = 16 / unit, strip = kStripBytes / unit;
  const size_t bw = w & ~(blk - 1), bh = h & ~(blk - 1);
  const bool cw90 = angle == 90;
  // Block rows go bottom-up for 90 degrees, so that destination rows fill towards higher
  // addresses in both directions.
  auto blockRow = [&](size_t i) { return cw90 ? bh - blk - i : i; };
  for (size_t tx = 0; tx < bw; tx += strip) {
    const size_t xEnd = tx + strip < bw ? tx + strip : bw;
    for (size_t i = 0; i < bh; i += blk) {
      const bool ahead = i + kPrefetchRows < bh;
      const size_t aRow = ahead ? blockRow(i + kPrefetchRows) : 0;
      const size_t aCol = cw90 ? h - blk - aRow : aRow;
      const size_t by = blockRow(i);
      for (size_t bx = tx; bx < xEnd; bx += blk) {
        // Source lines: one prefetch per row for every 64 bytes (four blocks).
        if (ahead && (bx * unit) % 64 == 0)
          for (size_t k = 0; k < blk; ++k) __builtin_prefetch(src + (aRow + k) * s + bx * unit);
        if (ahead)
          for (size_t x = bx; x < bx + blk; ++x)
            __builtin_prefetch(dst + destRow(x, w, angle) * d + aCol * unit, 1);
        const unsigned char* block = src + by * s + bx * unit;
        // 90: row bx, columns from h - blk - by, rows downwards, loaded bottom-up.
        // 270: row w - 1 - bx, columns from by, rows upwards.
        unsigned char* out =
            cw90 ? dst + bx * d + (h - blk - by) * unit : dst + (w - 1 - bx) * d + by * unit;
        ptrdiff_t step = cw90 ? static_cast<ptrdiff_t>(d) : -static_cast<ptrdiff_t>(d);
        if (unit == 1)
          grayBlock(block, s, out, step, cw90);
        else
          chromaBlock(block, s, out, step, cw90);
      }
    }
  }
}

void turnGray(unsigned char* src, size_t w, size_t h, size_t s, unsigned char* dst, size_t d,
              unsigned int angle) {
  if (angle == 90)
    GrayImageRotation90(static_cast<unsigned int>(w), static_cast<unsigned int>(h),
                        static_cast<unsigned int>(s), src, static_cast<unsigned int>(d), dst);
  else
    blockPass(src, w, h, s, dst, d, angle, 1);
  turnEdges(src, w, h, s, dst, d, angle, 1, 16);
}

// Chroma grid: cw by ch units of 2 bytes, rows s (source) and d (destination) bytes apart.
void turnChroma(const unsigned char* src, size_t cw, size_t ch, size_t s, unsigned char* dst,
                size_t d, unsigned int angle) {
  blockPass(src, cw, ch, s, dst, d, angle, 2);
  turnEdges(src, cw, ch, s, dst, d, angle, 2, 8);
}

}  // namespace

void GrayImageRotation90(unsigned int w, unsigned int h, unsigned int s, unsigned char* src,
                         unsigned int d, unsigned char* dst) {
  blockPass(src, w, h, s, dst, d, 90, 1);
}

int ImageRotationGrayV(unsigned char* src, unsigned int w, unsigned int h, unsigned int s,
                       unsigned char* dst, unsigned int d, unsigned int angle) {
  if (kForceCR) return ImageRotationGrayCR(src, w, h, s, dst, d, angle);
  if (angle != 90 && angle != 270) return -1;
  turnGray(src, w, h, s, dst, d, angle);
  return 0;
}

int ImageRotationYUV420SV(unsigned char* src, unsigned int w, unsigned int h, unsigned int s,
                          unsigned int gap, unsigned char* dst, unsigned int d,
                          unsigned int angle) {
  if (kForceCR) return ImageRotationYUV420SCR(src, w, h, s, gap, dst, d, angle);
  if ((w | h | s | d) & 1u) return -1;
  if (angle != 90 && angle != 270) return -1;
  turnGray(src, w, h, s, dst, d, angle);
  turnChroma(src + static_cast<size_t>(s) * h + gap, w / 2, h / 2, s,
             dst + static_cast<size_t>(d) * w, d, angle);
  return 0;
}
