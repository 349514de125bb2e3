// Portable reference of the scale-down row kernels.
#include "platform/jovkit/scale_down_kernels.h"

void scaleDownRowCR(const uint8_t* src, int srcStride, uint8_t* out, int width, int k) {
  const int area = k * k;
  for (int x = 0; x < width; ++x) {
    int sum = 0;  // at most 256 * 256 * 255 < 2^31
    for (int i = 0; i < k; ++i) {
      const uint8_t* row = src + static_cast<intptr_t>(i) * srcStride + static_cast<intptr_t>(x) * k;
      for (int j = 0; j < k; ++j) sum += row[j];
    }
    // Adding half the divisor before dividing rounds halves up: with k = 2, a block summing to 6
    // gives (6 + 2) / 4 = 2, where plain division would give 1.
    out[x] = static_cast<uint8_t>((sum + area / 2) / area);
  }
}

void scaleDownColumnsCR(const uint8_t* src, int srcStride, const uint32_t* weights, int rows,
                        uint32_t* col, int width) {
  for (int j = 0; j < width; ++j) {
    uint32_t sum = 0;  // the caller bounds 255 * sum(weights)
    for (int r = 0; r < rows; ++r) sum += weights[r] * src[static_cast<intptr_t>(r) * srcStride + j];
    col[j] = sum;
  }
}

void scaleDownTapsCR(const uint32_t* col, const int* first, const uint32_t* weights, int taps,
                     uint32_t area, uint8_t* out, int width) {
  for (int x = 0; x < width; ++x) {
    uint32_t sum = area / 2;  // the caller keeps it below 2^31
    // Weights are stored tap by tap, width entries per tap. Every output reads all `taps` entries
    // of col, even where its weight is 0, so first[x] + taps - 1 must stay inside col.
    for (int t = 0; t < taps; ++t) sum += weights[static_cast<intptr_t>(t) * width + x] * col[first[x] + t];
    out[x] = static_cast<uint8_t>(sum / area);
  }
}
