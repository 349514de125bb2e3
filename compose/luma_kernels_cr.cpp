// Portable luma row kernels: the definitions the vector versions are tested against.
#include <cmath>

#include "compose/luma_kernels.h"

void lumaRowSumsCR(const uint8_t* row, int width, uint64_t* sum, uint64_t* sumSq) {
  uint64_t s = 0, q = 0;
  for (int x = 0; x < width; ++x) {
    s += row[x];
    q += uint32_t(row[x]) * row[x];
  }
  *sum += s;
  *sumSq += q;
}

namespace {

// Saturating rounding doubling high half of two Q15 values.
int32_t qrdmulh16(int32_t a, int32_t b) {
  const int64_t r = (2 * int64_t(a) * b + 32768) >> 16;
  return r > 32767 ? 32767 : (r < -32768 ? -32768 : int32_t(r));
}

}  // namespace

void lumaRemapRowCR(uint8_t* row, int width, const LumaRemap& m) {
  const int fixed = width & ~7;
  for (int x = 0; x < fixed; ++x) {
    const int32_t a = 128 * int32_t(row[x]) - m.meanQ7;
    const int32_t y = (qrdmulh16(a, m.gainQ10) + m.targetQ2) >> 2;  // floor
    row[x] = uint8_t(y < 0 ? 0 : (y > 255 ? 255 : y));
  }
  const float offset = m.target + 0.5f;
  for (int x = fixed; x < width; ++x) {
    const float v = std::fmaf(float(row[x]) - m.mean, m.gain, offset);
    row[x] = v < 0.0f ? 0 : uint8_t(std::fmin(v, 255.0f));
  }
}
