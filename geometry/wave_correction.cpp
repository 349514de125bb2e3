// Wave correction from the moment of the cameras' x directions.
#include "geometry/wave_correction.h"

#include <cfloat>
#include <cmath>

#include "geometry/eigen_solver.h"
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

void waveCorrection(std::vector<ovraMat_<float>>& rmats, WaveCorrectionType kind) {
  if (kind != WAVE_CORRECTION_HORIZONTAL && kind != WAVE_CORRECTION_VERTICAL) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "unsupported kind of wave correction");
    return;
  }
  // All matrices are checked before any is changed, so one bad entry leaves the whole set as it
  // was.
  for (const auto& r : rmats)
    if (r.rows != 3 || r.cols != 3 || r.data == nullptr) return;

  ovraMat_<float> moment(3, 3);
  for (const auto& r : rmats) {
    // This is the first column of the rotation; the moment is the sum of x * x^T over the cameras.
    const float x[3] = {r.data[0], r.data[3], r.data[6]};
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) moment.data[a * 3 + b] += x[a] * x[b];
  }
  ovraMat_<float> evals, evecs;
  SymmetricEigenSolver3X3<float>()(moment, evals, evecs);

  // Eigenvectors are read as rows of evecs: elements 6 to 8 for the horizontal kind, 0 to 2 for
  // the vertical one.
  const int row = kind == WAVE_CORRECTION_HORIZONTAL ? 2 : 0;
  float ey[3] = {evecs.data[row * 3], evecs.data[row * 3 + 1], evecs.data[row * 3 + 2]};
  float vs[3] = {0, 0, 0};
  for (const auto& r : rmats) {
    vs[0] += r.data[2];
    vs[1] += r.data[5];
    vs[2] += r.data[8];
  }
  // ex is the cross product of ey and the summed third columns, so it is perpendicular to both. It
  // vanishes when they are parallel or the sum is zero, and the length test below then returns
  // before any change.
  float ex[3] = {ey[1] * vs[2] - ey[2] * vs[1], ey[2] * vs[0] - ey[0] * vs[2],
                 ey[0] * vs[1] - ey[1] * vs[0]};
  float len = std::sqrt(ex[0] * ex[0] + ex[1] * ex[1] + ex[2] * ex[2]);
  if (!(len >= FLT_MIN)) return;
  float il = 1.0f / len;
  for (float& v : ex) v *= il;
  float ez[3] = {ex[1] * ey[2] - ex[2] * ey[1], ex[2] * ey[0] - ex[0] * ey[2],
                 ex[0] * ey[1] - ex[1] * ey[0]};
  float conf = 0.0f;
  for (const auto& r : rmats) {
    if (kind == WAVE_CORRECTION_HORIZONTAL)
      conf += ex[0] * r.data[0] + ex[1] * r.data[3] + ex[2] * r.data[6];
    else
      conf -= ey[0] * r.data[0] + ey[1] * r.data[3] + ey[2] * r.data[6];
  }
  // An eigenvector's sign is arbitrary, so conf decides it. Negating ex and ey together leaves ez
  // = ex x ey valid and W a rotation.
  if (conf < 0.0f) {
    for (int i = 0; i < 3; ++i) {
      ex[i] = -ex[i];
      ey[i] = -ey[i];
    }
  }
  ovraMat_<float> W(3, 3);
  for (int i = 0; i < 3; ++i) {
    // With the axes as rows, W maps ey to (0, 1, 0).
    W.data[i] = ex[i];
    W.data[3 + i] = ey[i];
    W.data[6 + i] = ez[i];
  }
  for (auto& r : rmats) r = W * r;
}
