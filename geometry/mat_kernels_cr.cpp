// Portable reference of the matrix-product row kernel.
#include "geometry/mat_kernels.h"

void matAxpyCR(float* out, const float* b, float a, int n) {
  for (int j = 0; j < n; ++j) out[j] += a * b[j];
}
