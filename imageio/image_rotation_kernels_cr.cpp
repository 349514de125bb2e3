// Reference quarter turns: the index mapping written out one element at a time.
#include <cstddef>

#include "imageio/image_rotation_kernels.h"

namespace {

// Turns a grid of `unit`-byte elements; rows are strides apart in bytes.
void rotateUnits(const unsigned char* src, size_t w, size_t h, size_t s, unsigned char* dst,
                 size_t d, unsigned int angle, size_t unit) {
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      // With w = 4 and h = 3, the element at y = 0, x = 1 goes to row 1, column 2 for 90 degrees
      // and to row 2, column 0 for 270.
      size_t row = angle == 90 ? x : w - 1 - x;
      size_t col = angle == 90 ? h - 1 - y : y;
      // Rows advance in bytes but columns in units, so a two-byte unit moves whole and keeps its
      // byte order.
      for (size_t b = 0; b < unit; ++b) dst[row * d + col * unit + b] = src[y * s + x * unit + b];
    }
  }
}

}  // namespace

int ImageRotationGrayCR(const unsigned char* src, unsigned int w, unsigned int h, unsigned int s,
                        unsigned char* dst, unsigned int d, unsigned int angle) {
  if (angle != 90 && angle != 270) return -1;
  rotateUnits(src, w, h, s, dst, d, angle, 1);
  return 0;
}

int ImageRotationYUV420SCR(const unsigned char* src, unsigned int w, unsigned int h, unsigned int s,
                           unsigned int gap, unsigned char* dst, unsigned int d,
                           unsigned int angle) {
  // The low bit of the OR is set as soon as one of the four is odd.
  if ((w | h | s | d) & 1u) return -1;
  if (angle != 90 && angle != 270) return -1;
  rotateUnits(src, w, h, s, dst, d, angle, 1);
  // Widening before the multiplication keeps the plane offset from wrapping at 32 bits.
  const unsigned char* srcUV = src + static_cast<size_t>(s) * h + gap;
  unsigned char* dstUV = dst + static_cast<size_t>(d) * w;
  // The grid is halved but the strides are not: w / 2 pairs of two bytes fill the same w bytes as
  // a luma row.
  rotateUnits(srcUV, w / 2, h / 2, s, dstUV, d, angle, 2);
  return 0;
}
