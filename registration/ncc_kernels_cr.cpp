// Reference correlation kernels: see ncc_kernels.h.
#include <cmath>
#include <cstddef>

#include "registration/ncc_kernels.h"

// Scalar loops that reduce floats or bytes to correlation terms, sharing no state. Centring comes
// first: its return values serve as varA and varB of the score.
float zeroMeanCR(float* v, int n) {
  if (n <= 0) return -1.0f;
  float sum = 0.0f;
  for (int k = 0; k < n; ++k) sum += v[k];
  const float mean = sum / static_cast<float>(n);
  float ss = 0.0f;
  for (int k = 0; k < n; ++k) {
    v[k] -= mean;
    ss += v[k] * v[k];
  }
  // A NaN sum fails this test and is returned as NaN, not -1.
  return std::fabs(ss) < 1e-15f ? -1.0f : ss;
}

float matchingScoreCR(float varA, const float* a, float varB, const float* b, int n) {
  float dot = 0.0f;
  for (int k = 0; k < n; ++k) dot += a[k] * b[k];
  // Screen out -1 variances beforehand: two of them multiply to 1 and give a plausible score.
  const float prod = varA * varB;
  return static_cast<float>(static_cast<double>(dot) / std::sqrt(static_cast<double>(prod)));
}

uint64_t nccDotCR(const uint8_t* a, const uint8_t* b, int stride, int width, int rows) {
  uint64_t sum = 0;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* ra = a + static_cast<ptrdiff_t>(y) * stride;
    const uint8_t* rb = b + static_cast<ptrdiff_t>(y) * stride;
    // 64 bits are needed: a 32-bit sum could wrap after 66,051 products of 255 * 255.
    for (int x = 0; x < width; ++x) sum += static_cast<uint32_t>(ra[x]) * rb[x];
  }
  return sum;
}

void nccWindowSums7x7CR(const uint8_t* tmpl, const uint8_t* topLeft, int stride, int rows, int cols,
                        int32_t* sumP, int32_t* sumPP, int32_t* sumTP) {
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const uint8_t* patch = topLeft + static_cast<ptrdiff_t>(i) * stride + j;
      int32_t sp = 0, spp = 0, stp = 0;
      for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 7; ++c) {
          const int32_t p = patch[static_cast<ptrdiff_t>(r) * stride + c];
          sp += p;
          spp += p * p;
          // The template is packed, the patch strided: r = 1, c = 2 pairs tmpl[9] with
          // patch[stride + 2].
          stp += tmpl[7 * r + c] * p;
        }
      }
      sumP[i * cols + j] = sp;
      sumPP[i * cols + j] = spp;
      sumTP[i * cols + j] = stp;
    }
  }
}
