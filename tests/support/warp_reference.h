// Plain C++ reference of the two warp kernels (luma and chroma, cylinder and sphere):
// the same formulas in single precision, one pixel at a time, for tests and benches.
#pragma once
#include <cstdint>

namespace ovratest {

struct WarpRefParams {
  float m[9] = {};  // M = K * R^T, row-major
  float invScale = 1.0f;  // 1 / warpScale
  int srcW = 0, srcH = 0, warpW = 0, warpH = 0;
  int originRow = 0, originCol = 0;  // trunc(top), trunc(left) of the box
  bool cylindrical = true;
};

struct WarpSample {
  float u = 0, v = 0;      // clamped source position
  int x0 = 0, y0 = 0, dx = 0, dy = 0;
  int wTL = 0, wTR = 0, wBL = 0, wBR = 0;
};

// Position and weights of the sample taken for panorama column col, row row (absolute,
// origin included).
WarpSample warpSampleRef(const WarpRefParams& p, float colPlusOffset, int row);
// Warps the whole NV21 frame src (srcW x srcH) into dst (warpW x warpH NV21).
void warpNV21Ref(const WarpRefParams& p, const uint8_t* src, uint8_t* dst);

}  // namespace ovratest
