// Reference FAST-10: plain segment test on every pixel, score by bisection.
#include <cstddef>

#include "registration/fast10_kernels.h"

namespace {

// Entries with neighbouring k must be neighbouring pixels of the circle, and k = 0, 4, 8, 12 must
// be its four axis points: hasArc10 and the quick pair test both rest on this order.
const int kCircleDx[16] = {0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1};
const int kCircleDy[16] = {3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3};

// True when the 16-bit circular mask has 10 contiguous set bits.
bool hasArc10(uint32_t mask) {
  // The second copy makes arcs that wrap past bit 15 contiguous: bits 12..15 and 0..5 become bits
  // 12..21.
  uint32_t m = mask | (mask << 16);
  uint32_t run = m;
  // Bit i of run survives only if bits i .. i + 9 of m are set. The highest start, 15, needs bit
  // 24, which the doubled mask still holds.
  for (int k = 1; k < 10; ++k) run &= m >> k;
  return (run & 0xFFFFu) != 0;
}

}  // namespace

void make_offsets(int32_t* offsets, uint32_t stride) {
  for (int k = 0; k < 16; ++k)
    offsets[k] = kCircleDy[k] * static_cast<int32_t>(stride) + kCircleDx[k];
}

bool fast10Passes(const uint8_t* p, const int32_t* offsets, int t) {
  const int c = *p;
  // Any arc of 10 holds two neighbouring entries of 0, 4, 8, 12: without such a brighter
  // or darker pair the pixel cannot pass.
  const int q0 = p[offsets[0]], q4 = p[offsets[4]], q8 = p[offsets[8]], q12 = p[offsets[12]];
  // The sums are ints, so they do not wrap: c = 250 with t = 20 gives 270, which no byte exceeds.
  const bool b0 = q0 > c + t, b4 = q4 > c + t, b8 = q8 > c + t, b12 = q12 > c + t;
  const bool d0 = q0 < c - t, d4 = q4 < c - t, d8 = q8 < c - t, d12 = q12 < c - t;
  if (!((b0 && b4) || (b4 && b8) || (b8 && b12) || (b12 && b0) || (d0 && d4) || (d4 && d8) ||
        (d8 && d12) || (d12 && d0)))
    return false;
  uint32_t bright = 0, dark = 0;
  for (int k = 0; k < 16; ++k) {
    const int v = p[offsets[k]];
    if (v > c + t) bright |= 1u << k;
    if (v < c - t) dark |= 1u << k;
  }
  return hasArc10(bright) || hasArc10(dark);
}

int fast10DetectCR(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                   int32_t barrier, uint32_t border, uint32_t* xy, uint32_t maxCorners,
                   uint32_t* count) {
  *count = 0;
  // Besides skipping an empty window, this keeps the unsigned height - border and width - border
  // below from wrapping.
  if (height <= 2 * border || width <= 2 * border || maxCorners == 0) return 0;
  int32_t offsets[16];
  make_offsets(offsets, stride);
  const int t = barrier < 0 ? 0 : (barrier > 255 ? 255 : barrier);
  uint32_t n = 0;
  for (uint32_t y = border; y < height - border; ++y) {
    const uint8_t* row = src + static_cast<size_t>(y) * stride;
    for (uint32_t x = border; x < width - border; ++x) {
      if (!fast10Passes(row + x, offsets, t)) continue;
      xy[2 * n] = x;
      xy[2 * n + 1] = y;
      // Stopping here keeps the writes within 2 * maxCorners entries of xy.
      if (++n == maxCorners) {
        *count = n;
        return 0;
      }
    }
  }
  *count = n;
  return 0;
}

int fast10DetectScoredCR(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                         int32_t barrier, uint32_t border, uint32_t* xy, uint32_t* scores,
                         uint32_t maxCorners, uint32_t* count) {
  fast10DetectCR(src, width, height, stride, barrier, border, xy, maxCorners, count);
  int32_t offsets[16];
  make_offsets(offsets, stride);
  for (uint32_t k = 0; k < *count; ++k)
    scores[k] = fast10ScoreCR(src + static_cast<size_t>(xy[2 * k + 1]) * stride + xy[2 * k],
                              offsets, barrier);
  return 0;
}

uint32_t fast10ScoreCR(const uint8_t* p, const int32_t* offsets, int32_t barrier) {
  // Invariant: passes at lo; no pixel passes at 255 (nothing exceeds p + 255).
  int lo = barrier < 0 ? 0 : barrier, hi = 255;
  // A failing pixel also gets lo back, so the result alone does not show that it passes.
  if (!fast10Passes(p, offsets, lo)) return static_cast<uint32_t>(lo);
  // A pixel that passes at t passes at every smaller t, so bisection finds the largest. From lo =
  // 20 with a true score of 37, mid runs 137, 78, 49, 34, 41, 37, 39, 38 and lo ends at 37.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (fast10Passes(p, offsets, mid))
      lo = mid;
    else
      hi = mid;
  }
  return static_cast<uint32_t>(lo);
}
