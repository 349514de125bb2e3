// Portable reference of the Gaussian row passes.
#include "platform/jovkit/gaussian_kernels.h"

// Both passes work pixel by pixel in int before narrowing; three sums of 1020 give (4080 + 8) >> 4
// = 255.
void gaussianVSumCR(const uint8_t* a, const uint8_t* r, const uint8_t* b, uint16_t* v, int width) {
  for (int x = 0; x < width; ++x) v[x] = static_cast<uint16_t>(a[x] + 2 * r[x] + b[x]);
}

void gaussianHSumCR(const uint16_t* v, uint8_t* out, int width) {
  for (int x = 0; x < width; ++x)
    out[x] = static_cast<uint8_t>((v[x - 1] + 2 * v[x] + v[x + 1] + 8) >> 4);
}
