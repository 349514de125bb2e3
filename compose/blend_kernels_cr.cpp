// Portable blending kernels: the definitions the vector versions are compared with.
#include <cmath>
#include <cstdlib>

#include "compose/blend_kernels.h"

// Row numbers start at 0 for whatever pointers are passed in. A rejected point keeps its column
// and row, so in the window sums it still adds its weight to sums[0] but nothing to the other
// three.
void blendSeamLevel0CR(const int32_t* seam, const int16_t* dY, const int16_t* dV,
                       const int16_t* dU, int n, const SeamLevel& out) {
  for (int i = 0; i < n; ++i) {
    out.x[i] = int16_t(seam[i]);
    out.row[i] = int16_t(i);
    const bool keep = std::abs(dY[i]) <= 30 && std::abs(dV[i]) <= 20 && std::abs(dU[i]) <= 20;
    out.y[i] = keep ? dY[i] : 0;
    out.v[i] = keep ? dV[i] : 0;
    out.u[i] = keep ? dU[i] : 0;
  }
}

// An empty range gives four zeros, so sums[0] can be 0. An entry 3 columns and 4 rows away has d2
// = 25 and weight 0.2.
void blendWindowSumsCR(const SeamLevel& level, int i0, int i1, int x, int row, bool chroma,
                       float* sums) {
  float sw = 0.0f, sy = 0.0f, sv = 0.0f, su = 0.0f;
  for (int i = i0; i < i1; ++i) {
    const int32_t dx = int32_t(level.x[i]) - x, dr = int32_t(level.row[i]) - row;
    const int32_t d2 = dx * dx + dr * dr;  // columns and rows below 2^15: no wrap
    const float w = d2 == 0 ? 1.0f : 1.0f / std::sqrt(float(d2));
    sw += w;
    sy += w * float(level.y[i]);
    if (chroma) {
      sv += w * float(level.v[i]);
      su += w * float(level.u[i]);
    }
  }
  sums[0] = sw;
  sums[1] = sy;
  sums[2] = sv;
  sums[3] = su;
}
