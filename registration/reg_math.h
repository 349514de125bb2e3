// Small helpers shared by the registration files: row-major 3x3 products, the row-vector
// mapping of a (row, column) point, clamping float-to-int conversions and the in-place
// compaction of parallel per-corner arrays.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace regmath {

// out := a * b (row-major); out may not alias a or b.
inline void mul3(const float* a, const float* b, float* out) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}

// out := a * b * c.
inline void mul3x3(const float* a, const float* b, const float* c, float* out) {
  float ab[9];
  mul3(a, b, ab);
  mul3(ab, c, out);
}

// (r, c) -> row-vector image under M, divided by the third coordinate.
inline void mapRow(const float* M, float r, float c, float* outR, float* outC) {
  const float w = r * M[2] + c * M[5] + M[8];
  *outR = (r * M[0] + c * M[3] + M[6]) / w;
  *outC = (r * M[1] + c * M[4] + M[7]) / w;
}

// Exchanges row-vector form on (row, column) and column-vector form on (x, y) = (column,
// row): the transpose with the first two rows and columns exchanged (its own inverse).
inline void swapForm(const float* in, float* out) {
  const float t[9] = {in[4], in[1], in[7], in[3], in[0], in[6], in[5], in[2], in[8]};
  for (int k = 0; k < 9; ++k) out[k] = t[k];
}

// trunc(v) limited to [lo, hi]; NaN gives nanValue. Float-to-int conversion of a value
// outside the int range is undefined, so every mapped coordinate goes through here.
inline int32_t clampTrunc(float v, int32_t lo, int32_t hi, int32_t nanValue) {
  if (std::isnan(v)) return nanValue;
  if (v <= static_cast<float>(lo)) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int32_t>(v);
}

// floor(v + 0.5) (nearest pixel, halves up) limited to [lo, hi]; NaN gives nanValue.
inline int32_t clampRound(float v, int32_t lo, int32_t hi, int32_t nanValue) {
  return clampTrunc(std::floor(v + 0.5f), lo, hi, nanValue);
}

// Moves the entries j < n for which keep(j) holds to the front of every array, in order,
// and returns how many were kept. keep(j) is asked before entry j is overwritten, so it
// may read the arrays themselves.
template <size_t N, class Keep>
int32_t keepWhere(float* const (&arrays)[N], int32_t n, Keep keep) {
  int32_t out = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!keep(j)) continue;
    for (float* a : arrays) a[out] = a[j];
    ++out;
  }
  return out;
}

}  // namespace regmath
