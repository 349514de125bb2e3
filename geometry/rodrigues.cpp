// Rodrigues formula both ways, with the near-180-degree branch of the inverse.
#include "geometry/rodrigues.h"

#include <cfloat>
#include <cmath>

#include "geometry/svd.h"

namespace {

void vectorToMatrix(const float* r, float* d) {
  float theta = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  // The negated comparison also sends a NaN angle to the identity, and it keeps the division by
  // theta away from zero.
  if (!(theta >= FLT_EPSILON)) {
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) d[i] = id[i];
    return;
  }
  float cs = std::cos(theta), sn = std::sin(theta), c1 = 1.0f - cs;
  float it = 1.0f / theta;
  float ux = r[0] * it, uy = r[1] * it, uz = r[2] * it;
  // The matrix is cs * I + c1 * u * u^T plus sn times the cross-product matrix of u. For r = (0,
  // 0, pi/2), d[1] is about -1 and d[3] about 1.
  d[0] = ux * ux * c1 + cs;
  d[1] = ux * uy * c1 - sn * uz;
  d[2] = ux * uz * c1 + sn * uy;
  d[3] = ux * uy * c1 + sn * uz;
  d[4] = uy * uy * c1 + cs;
  d[5] = uy * uz * c1 - sn * ux;
  d[6] = ux * uz * c1 - sn * uy;
  d[7] = uy * uz * c1 + sn * ux;
  d[8] = uz * uz * c1 + cs;
}

void matrixToVector(const ovraMat_<float>& src, float* d) {
  for (int i = 0; i < 9; ++i) {
    float v = src.data[i];
    if (!(v >= -FLT_MAX && v <= FLT_MAX)) {
      d[0] = d[1] = d[2] = 0.0f;
      return;
    }
  }
  ovraMat_<float> a = src.clone(), w, u, vt;
  ovraSVD(&a, &w, &u, &vt);
  // Leaving out the singular values removes any stretch, so a rotation scaled by 2 gives the same
  // vector as the rotation itself.
  ovraMat_<float> R = u * vt;
  const float* m = R.data;
  // For a rotation by theta these differences are 2 * sin(theta) times the axis, so st is the
  // sine; the trace, 1 + 2 * cos(theta), gives ct.
  float rx = m[7] - m[5], ry = m[2] - m[6], rz = m[3] - m[1];
  float st = static_cast<float>(std::sqrt(0.25 * static_cast<double>(rx * rx + ry * ry + rz * rz)));
  float ct = ((m[0] + m[4]) + (m[8] - 1.0f)) * 0.5f;
  ct = ct > 1.0f ? 1.0f : (ct >= -1.0f ? ct : -1.0f);  // NaN becomes -1
  float theta = std::acos(ct);
  if (static_cast<double>(st) >= 1e-5) {
    float k = (0.5f / st) * theta;
    d[0] = k * rx;
    d[1] = k * ry;
    d[2] = k * rz;
    return;
  }
  // The sine is almost zero here, so the angle is near 0 or near pi, and the sign of the cosine
  // tells which.
  if (ct > 0.0f) {
    d[0] = d[1] = d[2] = 0.0f;
    return;
  }
  // Near pi the matrix is about 2 * u * u^T - I, so each squared axis component is (rii + 1) / 2.
  // Rounding can push that slightly below zero, hence the clamp.
  auto half = [](float rii) {
    double v = static_cast<double>(rii * 0.5f + 0.5f);
    return std::sqrt(v > 0.0 ? v : 0.0);
  };
  double xd = half(m[0]), yd = half(m[4]), zd = half(m[8]);
  // x is taken as non-negative; m[1] is about 2xy and m[2] about 2xz, so they carry the signs of y
  // and z.
  if (m[1] < 0.0f) yd = -yd;
  if (m[2] < 0.0f) zd = -zd;
  float x = static_cast<float>(xd), y = static_cast<float>(yd), z = static_cast<float>(zd);
  // With a small x those two products say little about the signs, so m[5], about 2yz, settles the
  // relative sign of y and z.
  if (std::fabs(y) > x && std::fabs(z) > x && ((m[5] > 0.0f) != (y * z > 0.0f))) z = -z;
  float k = theta / std::sqrt(x * x + y * y + z * z);
  d[0] = k * x;
  d[1] = k * y;
  d[2] = k * z;
}

}  // namespace

void ovravRodrigues(ovraMat_<float>* src, ovraMat_<float>* dst) {
  if (src == nullptr || dst == nullptr || src->data == nullptr || dst->data == nullptr) return;
  if (src->cols == 1 || src->rows == 1) {
    if (static_cast<long>(src->rows) * src->cols < 3) return;
    vectorToMatrix(src->data, dst->data);
  } else if (src->rows == 3 && src->cols == 3) {
    matrixToVector(*src, dst->data);
  }
}
