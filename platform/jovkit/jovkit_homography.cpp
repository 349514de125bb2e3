// Homography fit (normalised DLT) and inlier evaluation over point correspondences.
// The fit works in double precision on points moved to their centroid and scaled to a
// mean distance of sqrt(2) on each side, which keeps the 9 x 9 normal matrix well
// conditioned whatever units the caller's points use.
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/host/android_log.h"
#include "platform/jovkit/jovkit.h"
#include "platform/jovkit/jovkit_internal.h"
#include "platform/jovkit/homography_eigen.h"

namespace {

struct Similarity {  // p' = s * (p - c)
  double s = 1, cx = 0, cy = 0;
};

bool setShapeValid(const jovCorrespondences& c) {
  if (c.count > 0 && (c.srcPoints == nullptr || c.dstPoints == nullptr)) return false;
  return c.srcStride >= 2 && c.dstStride >= 2 && c.count <= 65536;
}

// Centroid and sqrt(2)/mean distance of the selected points; false when they coincide.
bool normaliser(const float* pts, uint32_t stride, const uint16_t* idx, uint32_t n,
                Similarity* out) {
  double cx = 0, cy = 0;
  for (uint32_t i = 0; i < n; ++i) {
    cx += pts[static_cast<size_t>(idx[i]) * stride];
    cy += pts[static_cast<size_t>(idx[i]) * stride + 1];
  }
  cx /= n;
  cy /= n;
  double dist = 0, extent = std::fabs(cx) + std::fabs(cy);
  for (uint32_t i = 0; i < n; ++i) {
    const double dx = pts[static_cast<size_t>(idx[i]) * stride] - cx;
    const double dy = pts[static_cast<size_t>(idx[i]) * stride + 1] - cy;
    dist += std::sqrt(dx * dx + dy * dy);
  }
  dist /= n;
  // Spread below float resolution at the points' magnitude: all one point.
  if (!(dist > 1e-6 * extent) || !(dist > 0)) return false;
  out->s = std::sqrt(2.0) / dist;
  out->cx = cx;
  out->cy = cy;
  return true;
}

double det3(const double* m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Normalised source and target of selected point i.
void normalisedPair(const jovCorrespondences& c, const Similarity& ns, const Similarity& nd,
                    uint32_t i, double* x, double* y, double* u, double* v) {
  const float* s = c.srcPoints + static_cast<size_t>(c.indices[i]) * c.srcStride;
  const float* d = c.dstPoints + static_cast<size_t>(c.indices[i]) * c.dstStride;
  *x = ns.s * (s[0] - ns.cx);
  *y = ns.s * (s[1] - ns.cy);
  *u = nd.s * (d[0] - nd.cx);
  *v = nd.s * (d[1] - nd.cy);
}

// Four points: the eight equations with hn[8] = 1, by elimination with partial pivoting,
// about 25 times cheaper than the eigen path that RANSAC samples would otherwise take.
// False when a pivot is small against the entries (O(1) after normalisation): near
// degenerate samples and maps with hn[8] = 0 then go through the eigen path.
bool solveFour(const jovCorrespondences& c, const Similarity& ns, const Similarity& nd,
               double* hn) {
  double a[8][9];
  for (uint32_t i = 0; i < 4; ++i) {
    double x, y, u, v;
    normalisedPair(c, ns, nd, i, &x, &y, &u, &v);
    const double r1[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
    const double r2[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
    for (int k = 0; k < 9; ++k) {
      a[2 * i][k] = r1[k];
      a[2 * i + 1][k] = r2[k];
    }
  }
  for (int col = 0; col < 8; ++col) {
    int p = col;
    for (int r = col + 1; r < 8; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[p][col])) p = r;
    if (!(std::fabs(a[p][col]) > 1e-5)) return false;
    if (p != col)
      for (int k = 0; k < 9; ++k) std::swap(a[p][k], a[col][k]);
    for (int r = 0; r < 8; ++r) {
      if (r == col || a[r][col] == 0) continue;
      const double f = a[r][col] / a[col][col];
      for (int k = col; k < 9; ++k) a[r][k] -= f * a[col][k];
    }
  }
  for (int k = 0; k < 8; ++k) hn[k] = a[k][8] / a[k][k];
  hn[8] = 1;
  return true;
}

// Any number of points: the unit vector minimising |A hn| is the eigenvector of A^T A
// with the smallest eigenvalue.
int leastSquares(const jovCorrespondences& c, const Similarity& ns, const Similarity& nd,
                 double* hn) {
  // A's rows: (-x, -y, -1, 0, 0, 0, u x, u y, u) and (0, 0, 0, -x, -y, -1, v x, v y, v).
  double ata[81] = {};
  for (uint32_t i = 0; i < c.indexCount; ++i) {
    double x, y, u, v;
    normalisedPair(c, ns, nd, i, &x, &y, &u, &v);
    const double r1[9] = {-x, -y, -1, 0, 0, 0, u * x, u * y, u};
    const double r2[9] = {0, 0, 0, -x, -y, -1, v * x, v * y, v};
    for (int p = 0; p < 9; ++p)
      for (int q = p; q < 9; ++q) ata[p * 9 + q] += r1[p] * r1[q] + r2[p] * r2[q];
  }
  for (int p = 0; p < 9; ++p)
    for (int q = 0; q < p; ++q) ata[p * 9 + q] = ata[q * 9 + p];
  double values[9], vectors[81];
  if (jovkit::symEigenJacobi(ata, 9, values, vectors) != 0) return JOV_ERR_DEGENERATE;
  // A second (near-)null direction means the points do not pin H down: three of the
  // four collinear, or all of them on one line.
  if (!(values[1] > 1e-10 * values[8])) return JOV_ERR_DEGENERATE;
  for (int k = 0; k < 9; ++k) hn[k] = vectors[k * 9];
  return JOV_OK;
}

}  // namespace

extern "C" {

int jovGeomHomographyFitf32_v2(const jovCorrespondences* corr, float* H, int flags) {
  if (corr == nullptr || H == nullptr || flags != 0 || !setShapeValid(*corr) ||
      (corr->indexCount > 0 && corr->indices == nullptr)) {
    __android_log_print(ANDROID_LOG_ERROR, jovkit::kLogTag,
                        "jovGeomHomographyFitf32_v2 - invalid arguments");
    return JOV_ERR_BAD_ARG;
  }
  const jovCorrespondences& c = *corr;
  for (uint32_t i = 0; i < c.indexCount; ++i) {
    if (c.indices[i] >= c.count) {
      __android_log_print(ANDROID_LOG_ERROR, jovkit::kLogTag,
                          "jovGeomHomographyFitf32_v2 - index %u past the %u correspondences",
                          static_cast<unsigned>(c.indices[i]), static_cast<unsigned>(c.count));
      return JOV_ERR_BAD_ARG;
    }
  }
  if (c.indexCount < 4) return JOV_ERR_DEGENERATE;
  for (uint32_t i = 0; i < c.indexCount; ++i) {
    const float* s = c.srcPoints + static_cast<size_t>(c.indices[i]) * c.srcStride;
    const float* d = c.dstPoints + static_cast<size_t>(c.indices[i]) * c.dstStride;
    if (!std::isfinite(s[0]) || !std::isfinite(s[1]) || !std::isfinite(d[0]) ||
        !std::isfinite(d[1]))
      return JOV_ERR_DEGENERATE;
  }
  Similarity ns, nd;
  if (!normaliser(c.srcPoints, c.srcStride, c.indices, c.indexCount, &ns) ||
      !normaliser(c.dstPoints, c.dstStride, c.indices, c.indexCount, &nd))
    return JOV_ERR_DEGENERATE;

  double hn[9];
  const int fit = (c.indexCount == 4 && solveFour(c, ns, nd, hn)) ? JOV_OK : leastSquares(c, ns, nd, hn);
  if (fit != JOV_OK) return fit;
  double len = 0;
  for (double e : hn) len += e * e;
  len = std::sqrt(len);
  for (double& e : hn) e /= len;
  if (!(std::fabs(det3(hn)) > 1e-9)) return JOV_ERR_DEGENERATE;  // maps onto a line

  // H = Td^-1 * Hn * Ts with Ts = [s 0 -s cx; 0 s -s cy; 0 0 1].
  double hs[9];  // Hn * Ts
  for (int r = 0; r < 3; ++r) {
    hs[r * 3 + 0] = hn[r * 3 + 0] * ns.s;
    hs[r * 3 + 1] = hn[r * 3 + 1] * ns.s;
    hs[r * 3 + 2] = hn[r * 3 + 2] - ns.s * (hn[r * 3 + 0] * ns.cx + hn[r * 3 + 1] * ns.cy);
  }
  double h[9];  // Td^-1 = [1/s 0 cx; 0 1/s cy; 0 0 1]
  for (int col = 0; col < 3; ++col) {
    h[0 + col] = hs[0 + col] / nd.s + nd.cx * hs[6 + col];
    h[3 + col] = hs[3 + col] / nd.s + nd.cy * hs[6 + col];
    h[6 + col] = hs[6 + col];
  }
  double norm = 0;
  for (double e : h) norm += e * e;
  norm = std::sqrt(norm);
  if (!(norm > 0) || !std::isfinite(norm)) return JOV_ERR_DEGENERATE;
  const double div = std::fabs(h[8]) > 1e-9 * norm ? h[8] : (h[8] < 0 ? -norm : norm);
  float out[9];
  for (int k = 0; k < 9; ++k) {
    out[k] = static_cast<float>(h[k] / div);
    if (!std::isfinite(out[k])) return JOV_ERR_DEGENERATE;
  }
  if (div == h[8]) out[8] = 1.0f;
  std::memcpy(H, out, sizeof(out));
  return JOV_OK;
}

int jovGeomHomographyEvaluatef32(const jovCorrespondences* corr, const float* H,
                                 float maxSquaredError, uint16_t* inliers,
                                 uint32_t* inlierCount) {
  if (inlierCount != nullptr) *inlierCount = 0;
  if (corr == nullptr || H == nullptr || inliers == nullptr || inlierCount == nullptr ||
      !setShapeValid(*corr) || !(maxSquaredError >= 0) || !std::isfinite(maxSquaredError)) {
    __android_log_print(ANDROID_LOG_ERROR, jovkit::kLogTag,
                        "jovGeomHomographyEvaluatef32 - invalid arguments");
    return JOV_ERR_BAD_ARG;
  }
  const jovCorrespondences& c = *corr;
  double h[9];
  for (int k = 0; k < 9; ++k) h[k] = H[k];
  const double bound = maxSquaredError;
  uint32_t found = 0;
  for (uint32_t k = 0; k < c.count; ++k) {
    const float* s = c.srcPoints + static_cast<size_t>(k) * c.srcStride;
    const float* d = c.dstPoints + static_cast<size_t>(k) * c.dstStride;
    const double x = s[0], y = s[1];
    const double w = h[6] * x + h[7] * y + h[8];
    if (!(std::fabs(w) > 1e-12)) continue;  // on or near the line sent to infinity (or NaN)
    const double ex = (h[0] * x + h[1] * y + h[2]) / w - d[0];
    const double ey = (h[3] * x + h[4] * y + h[5]) / w - d[1];
    if (ex * ex + ey * ey <= bound) inliers[found++] = static_cast<uint16_t>(k);  // NaN fails
  }
  *inlierCount = found;
  return JOV_OK;
}

}  // extern "C"
