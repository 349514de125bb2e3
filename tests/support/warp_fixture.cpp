// Shared pieces of the GPU warp tests and benches.
#include "support/warp_fixture.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "gpu/ion_buffers.h"

namespace ovratest {

// Supplies the inputs of a warp test: owned ION memory, a camera posed by three angles, a
// repeatable NV21 picture and the parameter block that the reference warp reads. A camera from
// makeCamera goes into refParams, which takes the matrix from the engine's projector instead of
// deriving it a second time. The functions keep no state between calls.
IonBuffer::IonBuffer(int size)
    : data_(static_cast<uint8_t*>(clIonMemAlloc(size, 128))), size_(size) {}

IonBuffer::~IonBuffer() {
  if (data_ != nullptr) clIonMemFree(data_);
}

CameraParams_ makeCamera(float f, float ppx, float ppy, float yawDeg, float pitchDeg, float rollDeg) {
  const double d = 3.14159265358979 / 180.0;
  const double cy = std::cos(yawDeg * d), sy = std::sin(yawDeg * d);
  const double cp = std::cos(pitchDeg * d), sp = std::sin(pitchDeg * d);
  const double cr = std::cos(rollDeg * d), sr = std::sin(rollDeg * d);
  const double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
  const double rx[3][3] = {{1, 0, 0}, {0, cp, -sp}, {0, sp, cp}};
  const double rz[3][3] = {{cr, -sr, 0}, {sr, cr, 0}, {0, 0, 1}};
  double t[3][3] = {}, r[3][3] = {};
  // Ry * Rx is formed first and then multiplied by Rz. The sums rely on t and r starting at zero,
  // and stay in double until the final cast.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) t[i][j] += ry[i][k] * rx[k][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += t[i][k] * rz[k][j];
  CameraParams_ cam;
  cam.focal = f;
  cam.ppx = ppx;
  cam.ppy = ppy;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cam.R.at(i, j) = static_cast<float>(r[i][j]);
  return cam;
}

void fillTexture(uint8_t* nv21, int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double v = 128 + 70 * std::sin(x * 0.031 + y * 0.011) + 40 * std::cos(y * 0.047 - x * 0.007);
      // The waves span 18 to 238 and the noise adds at most 12, so values run from 6 to 250 before
      // the clamp.
      nv21[x + y * w] = static_cast<uint8_t>(std::max(0.0, std::min(255.0, v + noise(rng))));
    }
  uint8_t* uv = nv21 + w * h;
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x + 1 < w; x += 2) {
      // Chroma stays within 56 to 200, so the cast cannot wrap even without a clamp.
      uv[y * w + x] = static_cast<uint8_t>(128 + 60 * std::sin(x * 0.013 + y * 0.05) + noise(rng));
      uv[y * w + x + 1] = static_cast<uint8_t>(128 + 60 * std::cos(y * 0.021 - x * 0.017) + noise(rng));
    }
}

WarpRefParams refParams(const CameraParams_& cam, float scale, bool cylindrical, int srcW, int srcH,
                        int warpW, int warpH, const float* box) {
  ovraProjector projector;
  projector.scale = scale;
  projector.setCameraParams(cam.K(), cam.R.clone(), ovraMat_<float>(3, 1));
  WarpRefParams p;
  for (int i = 0; i < 9; ++i) p.m[i] = projector.k_rinv[i];
  p.invScale = 1.0f / scale;
  p.srcW = srcW;
  p.srcH = srcH;
  p.warpW = warpW;
  p.warpH = warpH;
  // The cast truncates toward zero: a top of -3.7 gives row -3, not -4.
  p.originRow = static_cast<int>(box[0]);
  p.originCol = static_cast<int>(box[2]);
  p.cylindrical = cylindrical;
  return p;
}

}  // namespace ovratest
