// Warping set-up: normalising matrix, warped frame size and panorama offsets.
#include "compose/warp_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/pano_stitch_data.h"
#include "geometry/ovra_mat.h"

namespace {

// Truncation toward zero, kept defined for values a failed estimate may leave (NaN,
// beyond the int range): those saturate, and every sum below is taken in 64 bits.
int64_t truncToInt(double v) {
  if (!(v == v)) return 0;
  return static_cast<int64_t>(std::max(-1e15, std::min(1e15, v)));
}

int clampToInt(int64_t v) {
  return static_cast<int>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

}  // namespace

int dornInitializeWarpingCR(_PanoStitchData*, int a, int b, float focal, float* M,
                            float pixelScale) {
  if (M == nullptr) return 0;
  float s = pixelScale * focal * static_cast<float>(std::max(a, b));
  _dornInitTransMatrix(M);
  M[0] = M[4] = 2.0f / s;
  M[6] = -(1.0f / s) * static_cast<float>(a);
  M[7] = -(1.0f / s) * static_cast<float>(b);
  _dornInvTransMatrix(M);
  return 0;
}

int dornGetWarpedImageSizeCR(_PanoStitchData* pd, int, int, int& warpW, int& warpH, int count,
                             int* offsets, int originX, int, float (*boxes)[4], int&) {
  if (boxes == nullptr) return 0;
  const float* box0 = boxes[0];
  warpW = clampToInt((truncToInt(box0[3]) + 1 - truncToInt(box0[2])) & ~int64_t{15});
  warpH = clampToInt((truncToInt(box0[1]) + 1 - truncToInt(box0[0])) & ~int64_t{15});
  if (count < 1 || offsets == nullptr || pd == nullptr) return 0;
  const int64_t fullTurn = truncToInt(static_cast<double>(pd->warpScale) * 6.28318530717958);
  for (int i = 0; i < count; ++i) {
    int64_t off = truncToInt(boxes[i][2]) - originX;
    if (off < 0 || (i >= 1 && off < offsets[i - 1])) off += fullTurn;
    offsets[i] = clampToInt(off);
  }
  const int64_t first = offsets[0];
  for (int i = 0; i < count; ++i) offsets[i] = clampToInt(offsets[i] - first);
  return 0;
}
