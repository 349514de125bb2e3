// One-sided Jacobi SVD: row orthogonalisation with recorded rotations, then the split
// into W, U and Vt.
#include "geometry/svd.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/svd_kernels.h"

namespace {

float dot(const float* a, const float* b, int n) { return svdDotV(a, b, n); }
float sumSq(const float* a, int n) { return svdSumSqV(a, n); }
void rotate(float* a, float* b, int n, float c, float s) { svdRotateV(a, b, n, c, s); }
void rotateSums(float* a, float* b, int n, float c, float s, float* sa, float* sb) {
  svdRotateSumSqV(a, b, n, c, s, sa, sb);
}

void swapRows(float* a, float* b, int n) {
  for (int k = 0; k < n; ++k) {
    float t = a[k];
    a[k] = b[k];
    b[k] = t;
  }
}

// Row i has no length to normalise: give it the unit vector that completes the other,
// already orthonormal rows (Gram-Schmidt over the standard basis, twice for accuracy).
// The decomposition stays exact (the row's singular value is 0) and U stays orthogonal.
void completeRow(float* rows, int stride, int m, int n, int i, const std::vector<char>& unit) {
  float* r = rows + static_cast<long>(i) * stride;
  std::vector<double> v(m);
  for (int e = 0; e < m; ++e) {
    // Each standard basis vector is tried in turn, and what remains of it after the projections is
    // the candidate.
    for (int k = 0; k < m; ++k) v[k] = k == e ? 1.0 : 0.0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int j = 0; j < n; ++j) {
        if (j == i || !unit[j]) continue;
        const float* q = rows + static_cast<long>(j) * stride;
        double p = 0;
        for (int k = 0; k < m; ++k) p += v[k] * q[k];
        for (int k = 0; k < m; ++k) v[k] -= p * q[k];
      }
    }
    double len = 0;
    for (int k = 0; k < m; ++k) len += v[k] * v[k];
    len = std::sqrt(len);
    if (len > 0.5) {  // a basis vector far enough from the span of the others
      for (int k = 0; k < m; ++k) r[k] = static_cast<float>(v[k] / len);
      return;
    }
  }
  for (int k = 0; k < m; ++k) r[k] = 0.0f;  // m < number of rows: nothing left to complete
}

// Makes *out an owned rows x cols matrix: reused when it already is one, else replaced.
void shapeOutput(ovraMat_<float>* out, int rows, int cols) {
  // A view fails this test and is replaced, so its foreign buffer is not written. A reused matrix
  // keeps its old contents, so the caller has to set every element.
  if (out->rows == rows && out->cols == cols && !out->external && out->dims == 2 &&
      (out->data != nullptr || static_cast<long>(rows) * cols == 0))
    return;
  *out = ovraMat_<float>(rows, cols);
}

}  // namespace

// Rotates pairs of rows of At until all are orthogonal and applies the same rotations to Vt, then
// takes the norms, sorts and normalises. Between the steps row i of At, w[i] and row i of Vt
// belong together, so a change to the order of one has to be made to all three.
void ovraSVDcomputeV(ovraMat_<float>& At, ovraMat_<float>& W, ovraMat_<float>& Vt, int m,
                     int n) {
  const int sa = At.cols, sv = Vt.cols;
  float* a = At.data;
  float* w = W.data;
  float* v = Vt.data;
  auto row = [&](int i) { return a + static_cast<long>(i) * sa; };
  auto vrow = [&](int i) { return v + static_cast<long>(i) * sv; };

  // During the sweeps w holds squared norms, kept current by rotateSums; the plain norms replace
  // them after the last sweep.
  for (int i = 0; i < n; ++i) w[i] = m < 1 ? 0.0f : sumSq(row(i), m);
  for (int i = 0; i < n; ++i) {
    std::memset(vrow(i), 0, sizeof(float) * n);
    vrow(i)[i] = 1.0f;
  }

  if (n >= 2) {
    // The loop normally ends with a sweep that rotates nothing; the cap bounds it when rounding
    // keeps some pair above the threshold.
    const int maxSweeps = m > 30 ? m : 30;
    for (int sweep = 0; sweep < maxSweeps; ++sweep) {
      bool changed = false;
      for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
          float wa = w[i], wb = w[j];
          float p = dot(row(i), row(j), m);
          // The limit is relative to the lengths of both rows. A pair with a zero row has p = 0
          // and is skipped, as is a NaN, so gamma is not formed from them.
          if (!(std::fabs(p) > FLT_EPSILON * std::sqrt(wa * wb))) continue;
          float p2 = 2.0f * p, y = wa - wb;
          // hypot in double: the squares of two floats cannot overflow there.
          const double p2d = p2, yd = y;
          float gamma = static_cast<float>(std::sqrt(p2d * p2d + yd * yd));
          float cs, sn;
          // The larger of cs and sn comes from the square root, where both terms add up without
          // cancellation; the other follows from cs * sn = p / gamma. For wa = wb = 2 and p = 1,
          // gamma is 2, both are about 0.707, and the new squared norms are 3 and 1.
          if (y >= 0.0f) {
            cs = std::sqrt((y + gamma) * (0.5f / gamma));
            sn = (0.5f / (cs * gamma)) * p2;
          } else {
            sn = std::sqrt(((gamma - y) * 0.5f) / gamma);
            cs = (0.5f / (sn * gamma)) * p2;
          }
          rotateSums(row(i), row(j), m, cs, sn, &w[i], &w[j]);
          rotate(vrow(i), vrow(j), n, cs, sn);
          changed = true;
        }
      }
      if (!changed) break;
    }
  }

  // Norms are taken afresh from the final rows.
  for (int i = 0; i < n; ++i) w[i] = std::sqrt(sumSq(row(i), m));

  // Selection sort, largest norm first, with at most one swap of the long rows per position.
  for (int i = 0; i < n - 1; ++i) {
    int j = i;
    for (int k = i + 1; k < n; ++k)
      if (w[j] < w[k]) j = k;
    if (j != i) {
      float t = w[i];
      w[i] = w[j];
      w[j] = t;
      swapRows(row(i), row(j), m);
      swapRows(vrow(i), vrow(j), n);
    }
  }

  std::vector<char> unit(n > 0 ? n : 0, 0);
  bool anyZero = false;
  for (int i = 0; i < n; ++i) {
    float r = 1.0f / w[i];
    // A norm of 0, or one too small for a finite reciprocal, marks the row for completion instead
    // of scaling.
    if (!std::isfinite(r)) {
      anyZero = true;
      continue;
    }
    float* ri = row(i);
    for (int k = 0; k < m; ++k) ri[k] *= r;
    unit[i] = 1;
  }
  // Completion waits until every usable row is normalised. Each completed row then counts as unit,
  // so a second zero row is made orthogonal to it as well.
  if (anyZero) {
    for (int i = 0; i < n; ++i) {
      if (unit[i]) continue;
      completeRow(a, sa, m, n, i, unit);
      unit[i] = 1;
    }
  }
}

void ovraSVD(ovraMat_<float>* A, ovraMat_<float>* W, ovraMat_<float>* U, ovraMat_<float>* Vt) {
  const int m = A->rows, n = A->cols;
  const int k = m < n ? m : n, L = m > n ? m : n;
  // One block holds L * L floats for the rows, k for the norms and k * k for the rotations; a 4 x
  // 3 input takes 16 + 3 + 9 = 28.
  std::vector<float> scratch(static_cast<size_t>(L) * L + k + static_cast<size_t>(k) * k, 0.0f);
  float* work = scratch.data();
  float* wv = work + static_cast<size_t>(L) * L;
  float* acc = wv + k;

  // The solver gets the k shorter-side vectors as rows of length L: the rows of a wide A, or the
  // columns of a tall or square one.
  if (m < n) {
    for (int i = 0; i < m; ++i) std::memcpy(work + static_cast<size_t>(i) * L, A->data + static_cast<size_t>(i) * n, sizeof(float) * n);
  } else {
    for (int i = 0; i < n; ++i)
      for (int r = 0; r < m; ++r) work[static_cast<size_t>(i) * L + r] = A->data[static_cast<size_t>(r) * n + i];
  }
  // The views write straight into scratch and free nothing, so scratch has to outlive them.
  ovraMat_<float> rowsView(k, L, work), wView(k, 1, wv), accView(k, k, acc);
  ovraSVDcomputeV(rowsView, wView, accView, L, k);

  shapeOutput(W, k, 1);
  if (k > 0) std::memcpy(W->data, wv, sizeof(float) * k);

  // For a wide A the rotations are the left vectors, so acc is transposed into U, and the
  // normalised rows are the right vectors. The other branch swaps these roles.
  if (m < n) {
    if (U != nullptr) {
      shapeOutput(U, m, m);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) U->data[i * m + j] = acc[j * k + i];
    }
    if (Vt != nullptr) {
      shapeOutput(Vt, n, n);
      // Only the first m rows are filled below, and a reused Vt would otherwise keep old values in
      // the rest.
      std::memset(Vt->data, 0, sizeof(float) * n * n);
      if (k > 0) std::memcpy(Vt->data, work, sizeof(float) * k * n);
    }
  } else {
    if (U != nullptr) {
      shapeOutput(U, m, m);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) U->data[static_cast<size_t>(i) * m + j] = work[static_cast<size_t>(j) * L + i];
    }
    if (Vt != nullptr) {
      shapeOutput(Vt, n, n);
      if (k > 0) std::memcpy(Vt->data, acc, sizeof(float) * k * k);
    }
  }
}
