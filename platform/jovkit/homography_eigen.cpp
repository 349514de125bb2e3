// Cyclic Jacobi: each rotation zeroes one off-diagonal pair; sweeps repeat until the
// off-diagonal mass is negligible against the diagonal. Quadratic convergence makes
// 6-10 sweeps typical for 9 x 9; the limit only guards against non-finite input.
#include "platform/jovkit/homography_eigen.h"

#include <cmath>
#include <utility>

namespace jovkit {

int symEigenJacobi(double* a, int n, double* values, double* vectors) {
  if (a == nullptr || values == nullptr || vectors == nullptr || n < 1 || n > kSymEigenMaxN)
    return -1;
  double scale = 0;
  for (int i = 0; i < n * n; ++i) {
    if (!std::isfinite(a[i])) return -1;
    scale += a[i] * a[i];
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) vectors[i * n + j] = i == j ? 1.0 : 0.0;
  bool converged = scale == 0;
  for (int sweep = 0; sweep < 60 && !converged; ++sweep) {
    double off = 0;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) off += a[p * n + q] * a[p * n + q];
    if (off <= 1e-26 * scale) {
      converged = true;
      break;
    }
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        const double apq = a[p * n + q];
        if (apq == 0) continue;
        // Rotation angle from the 2x2 subproblem, the smaller root for stability.
        const double theta = (a[q * n + q] - a[p * n + p]) / (2 * apq);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < n; ++k) {  // columns p and q
          const double akp = a[k * n + p], akq = a[k * n + q];
          a[k * n + p] = c * akp - s * akq;
          a[k * n + q] = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {  // rows p and q
          const double apk = a[p * n + k], aqk = a[q * n + k];
          a[p * n + k] = c * apk - s * aqk;
          a[q * n + k] = s * apk + c * aqk;
        }
        a[p * n + q] = a[q * n + p] = 0;
        for (int k = 0; k < n; ++k) {
          const double vkp = vectors[k * n + p], vkq = vectors[k * n + q];
          vectors[k * n + p] = c * vkp - s * vkq;
          vectors[k * n + q] = s * vkp + c * vkq;
        }
      }
    }
  }
  if (!converged) return -1;
  for (int i = 0; i < n; ++i) values[i] = a[i * n + i];
  // Selection sort of the pairs, ascending.
  for (int i = 0; i < n; ++i) {
    int m = i;
    for (int j = i + 1; j < n; ++j)
      if (values[j] < values[m]) m = j;
    if (m == i) continue;
    std::swap(values[i], values[m]);
    for (int k = 0; k < n; ++k) std::swap(vectors[k * n + i], vectors[k * n + m]);
  }
  return 0;
}

}  // namespace jovkit
