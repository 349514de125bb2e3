// Reference pyramid row kernels: see pyramid_kernels.h.
#include "registration/pyramid_kernels.h"

// A width of 0 writes nothing, as when the NEON twin leaves no tail.
void pyramidVSumCR(const uint8_t* a, const uint8_t* m, const uint8_t* b, uint16_t* v, int width) {
  for (int x = 0; x < width; ++x) v[x] = static_cast<uint16_t>(a[x] + 2 * m[x] + b[x]);
}

void pyramidHDecimateCR(const uint16_t* v, uint8_t* out, int outWidth) {
  for (int x = 0; x < outWidth; ++x) {
    const int left = x == 0 ? v[0] : v[2 * x - 1];
    // Flat pixels p give (16p + 15) >> 4 = p, so the peak is 255 and the cast loses nothing.
    out[x] = static_cast<uint8_t>((left + 2 * v[2 * x] + v[2 * x + 1] + 15) >> 4);
  }
}
