// Portable reference of the SVD row kernels.
#include "geometry/svd_kernels.h"

// A length of zero or less gives 0, which the vector version relies on when it has no tail.
float svdDotCR(const float* a, const float* b, int n) {
  float s = 0.0f;
  for (int k = 0; k < n; ++k) s += a[k] * b[k];
  return s;
}

float svdSumSqCR(const float* a, int n) {
  float s = 0.0f;
  for (int k = 0; k < n; ++k) s += a[k] * a[k];
  return s;
}

void svdRotateCR(float* a, float* b, int n, float c, float s) {
  for (int k = 0; k < n; ++k) {
    // Both old values are needed for both results. With c = 0.6 and s = 0.8 the pair (3, 4)
    // becomes (5, 0).
    float x = a[k], y = b[k];
    a[k] = c * x + s * y;
    b[k] = c * y - s * x;
  }
}

void svdRotateSumSqCR(float* a, float* b, int n, float c, float s, float* sumA, float* sumB) {
  float sa = 0.0f, sb = 0.0f;
  for (int k = 0; k < n; ++k) {
    float x = a[k], y = b[k];
    float nx = c * x + s * y, ny = c * y - s * x;
    a[k] = nx;
    b[k] = ny;
    // Summing the new values here spares a second pass over the rows.
    sa += nx * nx;
    sb += ny * ny;
  }
  *sumA = sa;
  *sumB = sb;
}
