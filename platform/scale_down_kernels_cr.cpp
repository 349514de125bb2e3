// Portable reference of the integer-ratio box scale-down row.
#include "platform/scale_down_kernels.h"

void scaleDownRowCR(const uint8_t* src, int srcStride, uint8_t* out, int width, int k) {
  const int area = k * k;
  for (int x = 0; x < width; ++x) {
    int sum = 0;  // at most 256 * 256 * 255 < 2^31
    for (int i = 0; i < k; ++i) {
      const uint8_t* row = src + static_cast<intptr_t>(i) * srcStride + static_cast<intptr_t>(x) * k;
      for (int j = 0; j < k; ++j) sum += row[j];
    }
    out[x] = static_cast<uint8_t>((sum + area / 2) / area);
  }
}
