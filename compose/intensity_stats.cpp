// Rectangle statistics over the vector row sums.
#include "compose/intensity_stats.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "compose/luma_kernels.h"

void jovImageIntensityStatsV(const unsigned char* src, unsigned int stride, int x, int y,
                             unsigned int width, unsigned int height, float* mean,
                             float* variance) {
  uint64_t s = 0, q = 0;
  for (unsigned int r = 0; r < height; ++r)
    lumaRowSumsV(src + (size_t(y) + r) * stride + x, int(width), &s, &q);
  const uint32_t n = width * height;
  // A division by N or N - 1 = 0 would give NaN or infinity to every caller.
  if (n == 0) {
    *mean = 0.0f;
    *variance = 0.0f;
    return;
  }
  const float m = float(s) / float(n);
  *mean = m;
  *variance = n == 1 ? 0.0f : std::fmaf(-m, float(s), float(q)) / float(n - 1);
}
