// Kernels of seam blending: level 0 of the seam pyramid (filtered seam differences and
// their seam points) and the inverse-distance weighted sums over a window of one level.
#pragma once
#include <cstdint>

// Seam point i = (seam[i], i); its differences pass when |dY| <= 30 and max(|dV|, |dU|)
// <= 20, else all three become 0. n rows; seam columns and rows fit int16.
struct SeamLevel {
  int16_t* y;
  int16_t* v;
  int16_t* u;
  int16_t* x;
  int16_t* row;
};
void blendSeamLevel0CR(const int32_t* seam, const int16_t* dY, const int16_t* dV,
                       const int16_t* dU, int n, const SeamLevel& out);
void blendSeamLevel0V(const int32_t* seam, const int16_t* dY, const int16_t* dV,
                      const int16_t* dU, int n, const SeamLevel& out);

// Sums over entries [i0, i1) of a level seen from (x, row): weight 1 / sqrt(d^2) (1 at
// d^2 = 0), sums[0] = sum of weights, sums[1..3] = weighted Y, V, U (V and U only when
// chroma is set, else 0). The vector version takes the processor's reciprocal square
// root estimate for the complete groups of eight from i0 and the exact value for the rest.
void blendWindowSumsCR(const SeamLevel& level, int i0, int i1, int x, int row, bool chroma,
                       float* sums);
void blendWindowSumsV(const SeamLevel& level, int i0, int i1, int x, int row, bool chroma,
                      float* sums);
