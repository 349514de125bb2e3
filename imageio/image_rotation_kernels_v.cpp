// NEON quarter turns: 16 x 16 byte blocks (8 x 8 chroma units) transposed in registers,
// the edges outside whole blocks turned one element at a time.
#include <cstddef>
#include <cstdint>

#include "imageio/image_rotation_kernels.h"
#include "platform/neon.h"

namespace {

// Four interleave stages (8-, 16-, 32-, 64-bit) turn rows r[0..15] into columns.
inline void transpose16x16(uint8x16_t r[16]) {
  for (int i = 0; i < 16; i += 2) {
    uint8x16x2_t t = vtrnq_u8(r[i], r[i + 1]);
    r[i] = t.val[0];
    r[i + 1] = t.val[1];
  }
  for (int base = 0; base < 16; base += 4) {
    for (int i = base; i < base + 2; ++i) {
      uint16x8x2_t t = vtrnq_u16(vreinterpretq_u16_u8(r[i]), vreinterpretq_u16_u8(r[i + 2]));
      r[i] = vreinterpretq_u8_u16(t.val[0]);
      r[i + 2] = vreinterpretq_u8_u16(t.val[1]);
    }
  }
  for (int base = 0; base < 16; base += 8) {
    for (int i = base; i < base + 4; ++i) {
      uint32x4x2_t t = vtrnq_u32(vreinterpretq_u32_u8(r[i]), vreinterpretq_u32_u8(r[i + 4]));
      r[i] = vreinterpretq_u8_u32(t.val[0]);
      r[i + 4] = vreinterpretq_u8_u32(t.val[1]);
    }
  }
  for (int i = 0; i < 8; ++i) {
    uint8x16_t lo = vcombine_u8(vget_low_u8(r[i]), vget_low_u8(r[i + 8]));
    uint8x16_t hi = vcombine_u8(vget_high_u8(r[i]), vget_high_u8(r[i + 8]));
    r[i] = lo;
    r[i + 8] = hi;
  }
}

// Three stages (16-, 32-, 64-bit) over 8 rows of eight 16-bit units.
inline void transpose8x8u16(uint16x8_t r[8]) {
  for (int i = 0; i < 8; i += 2) {
    uint16x8x2_t t = vtrnq_u16(r[i], r[i + 1]);
    r[i] = t.val[0];
    r[i + 1] = t.val[1];
  }
  for (int base = 0; base < 8; base += 4) {
    for (int i = base; i < base + 2; ++i) {
      uint32x4x2_t t = vtrnq_u32(vreinterpretq_u32_u16(r[i]), vreinterpretq_u32_u16(r[i + 2]));
      r[i] = vreinterpretq_u16_u32(t.val[0]);
      r[i + 2] = vreinterpretq_u16_u32(t.val[1]);
    }
  }
  for (int i = 0; i < 4; ++i) {
    uint16x8_t lo = vcombine_u16(vget_low_u16(r[i]), vget_low_u16(r[i + 4]));
    uint16x8_t hi = vcombine_u16(vget_high_u16(r[i]), vget_high_u16(r[i + 4]));
    r[i] = lo;
    r[i + 4] = hi;
  }
}

inline uint8x16_t reverse16(uint8x16_t v) {
  uint8x16_t half = vrev64q_u8(v);
  return vcombine_u8(vget_high_u8(half), vget_low_u8(half));
}

inline uint16x8_t reverse8u16(uint16x8_t v) {
  uint16x8_t half = vrev64q_u16(v);
  return vcombine_u16(vget_high_u16(half), vget_low_u16(half));
}

// Chroma rows may start at any byte (the gap may be odd): load and store through u8.
inline uint16x8_t loadUnits(const unsigned char* p) { return vreinterpretq_u16_u8(vld1q_u8(p)); }
inline void storeUnits(unsigned char* p, uint16x8_t v) { vst1q_u8(p, vreinterpretq_u8_u16(v)); }

// `dst` is where the block's source row 0, column 0 lands; destination rows step by dstStep.
void grayBlock(const unsigned char* src, size_t s, unsigned char* dst, ptrdiff_t dstStep,
               bool reverse) {
  uint8x16_t r[16];
  for (int k = 0; k < 16; ++k) r[k] = vld1q_u8(src + k * s);
  transpose16x16(r);
  for (int i = 0; i < 16; ++i) vst1q_u8(dst + i * dstStep, reverse ? reverse16(r[i]) : r[i]);
}

void chromaBlock(const unsigned char* src, size_t s, unsigned char* dst, ptrdiff_t dstStep,
                 bool reverse) {
  uint16x8_t r[8];
  for (int k = 0; k < 8; ++k) r[k] = loadUnits(src + k * s);
  transpose8x8u16(r);
  for (int i = 0; i < 8; ++i) storeUnits(dst + i * dstStep, reverse ? reverse8u16(r[i]) : r[i]);
}

inline size_t destRow(size_t x, size_t w, unsigned int angle) {
  return angle == 90 ? x : w - 1 - x;
}
inline size_t destCol(size_t y, size_t h, unsigned int angle) {
  return angle == 90 ? h - 1 - y : y;
}

// Plain loop over the elements of rows [y0, y1) and columns [x0, x1) of a grid of
// `unit`-byte elements.
void turnElements(const unsigned char* src, size_t w, size_t h, size_t s, unsigned char* dst,
                  size_t d, unsigned int angle, size_t unit, size_t x0, size_t x1, size_t y0,
                  size_t y1) {
  for (size_t y = y0; y < y1; ++y) {
    const unsigned char* row = src + y * s;
    size_t col = destCol(y, h, angle) * unit;
    for (size_t x = x0; x < x1; ++x) {
      unsigned char* out = dst + destRow(x, w, angle) * d + col;
      for (size_t b = 0; b < unit; ++b) out[b] = row[x * unit + b];
    }
  }
}

// Right edge beside the block rows, then the bottom edge over the whole width, so the
// corner beyond both block limits is written once.
void turnEdges(const unsigned char* src, size_t w, size_t h, size_t s, unsigned char* dst, size_t d,
               unsigned int angle, size_t unit, size_t block) {
  size_t bw = w & ~(block - 1), bh = h & ~(block - 1);
  if (bw < w && bh > 0) turnElements(src, w, h, s, dst, d, angle, unit, bw, w, 0, bh);
  if (bh < h && w > 0) turnElements(src, w, h, s, dst, d, angle, unit, 0, w, bh, h);
}

void turnGray(unsigned char* src, size_t w, size_t h, size_t s, unsigned char* dst, size_t d,
              unsigned int angle) {
  if (angle == 90) {
    GrayImageRotation90(static_cast<unsigned int>(w), static_cast<unsigned int>(h),
                        static_cast<unsigned int>(s), src, static_cast<unsigned int>(d), dst);
  } else {
    size_t bw = w & ~size_t{15}, bh = h & ~size_t{15};
    for (size_t by = 0; by < bh; by += 16)
      for (size_t bx = 0; bx < bw; bx += 16)
        grayBlock(src + by * s + bx, s, dst + (w - 1 - bx) * d + by, -static_cast<ptrdiff_t>(d),
                  false);
  }
  turnEdges(src, w, h, s, dst, d, angle, 1, 16);
}

// Chroma grid: cw by ch units of 2 bytes, rows s (source) and d (destination) bytes apart.
void turnChroma(const unsigned char* src, size_t cw, size_t ch, size_t s, unsigned char* dst,
                size_t d, unsigned int angle) {
  size_t bw = cw & ~size_t{7}, bh = ch & ~size_t{7};
  for (size_t by = 0; by < bh; by += 8) {
    for (size_t bx = 0; bx < bw; bx += 8) {
      const unsigned char* block = src + by * s + bx * 2;
      if (angle == 90)
        chromaBlock(block, s, dst + bx * d + (ch - 8 - by) * 2, static_cast<ptrdiff_t>(d), true);
      else
        chromaBlock(block, s, dst + (cw - 1 - bx) * d + by * 2, -static_cast<ptrdiff_t>(d), false);
    }
  }
  turnEdges(src, cw, ch, s, dst, d, angle, 2, 8);
}

}  // namespace

void GrayImageRotation90(unsigned int w, unsigned int h, unsigned int s, unsigned char* src,
                         unsigned int d, unsigned char* dst) {
  size_t bw = w & ~15u, bh = h & ~15u;
  for (size_t by = 0; by < bh; by += 16)
    for (size_t bx = 0; bx < bw; bx += 16)
      grayBlock(src + by * s + bx, s, dst + bx * d + (h - 16 - by), static_cast<ptrdiff_t>(d),
                true);
}

int ImageRotationGrayV(unsigned char* src, unsigned int w, unsigned int h, unsigned int s,
                       unsigned char* dst, unsigned int d, unsigned int angle) {
#ifdef OVRA_FORCE_CR
  return ImageRotationGrayCR(src, w, h, s, dst, d, angle);
#else
  if (angle != 90 && angle != 270) return -1;
  turnGray(src, w, h, s, dst, d, angle);
  return 0;
#endif
}

int ImageRotationYUV420SV(unsigned char* src, unsigned int w, unsigned int h, unsigned int s,
                          unsigned int gap, unsigned char* dst, unsigned int d,
                          unsigned int angle) {
#ifdef OVRA_FORCE_CR
  return ImageRotationYUV420SCR(src, w, h, s, gap, dst, d, angle);
#else
  if ((w | h | s | d) & 1u) return -1;
  if (angle != 90 && angle != 270) return -1;
  turnGray(src, w, h, s, dst, d, angle);
  turnChroma(src + static_cast<size_t>(s) * h + gap, w / 2, h / 2, s,
             dst + static_cast<size_t>(d) * w, d, angle);
  return 0;
#endif
}
