// ovraMat_<float> operations and the 3x3 adjugate inverses.
#include "geometry/ovra_mat.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "geometry/mat_kernels.h"

namespace {

// Adjugate and first-row determinant of a row-major 3x3, read before anything is written.
template <typename T>
T adjugate3x3(const T* m, T* a) {
  // inv passes two different buffers, but _dornInvTransMatrix passes the same one as m and a. The
  // cofactors are therefore staged in t: a direct write to a[0] would destroy the m[0] that t[4]
  // still needs.
  T t[9];
  t[0] = m[4] * m[8] - m[5] * m[7];
  t[1] = m[2] * m[7] - m[1] * m[8];
  t[2] = m[1] * m[5] - m[2] * m[4];
  t[3] = m[5] * m[6] - m[3] * m[8];
  t[4] = m[0] * m[8] - m[2] * m[6];
  t[5] = m[2] * m[3] - m[0] * m[5];
  t[6] = m[3] * m[7] - m[4] * m[6];
  t[7] = m[1] * m[6] - m[0] * m[7];
  t[8] = m[0] * m[4] - m[1] * m[3];
  // The first column of the adjugate holds the cofactors of the first row of m, so this product is
  // the determinant. For diag(2, 4, 5), t[0] is 20 and d is 2 * 20 = 40.
  T d = m[0] * t[0] + m[1] * t[3] + m[2] * t[6];
  std::memcpy(a, t, sizeof(t));
  return d;
}

}  // namespace

template <typename T>
ovraMat_<T>::ovraMat_(int r, int c) : dims(2), rows(r), cols(c), external(0) {
  long n = static_cast<long>(r) * c;
  // A product of zero or less leaves data null while rows and cols keep the given values. The
  // parentheses zero the elements, which operator* needs as the start of its sums.
  data = n > 0 ? new T[n]() : nullptr;
}

template <typename T>
ovraMat_<T>::ovraMat_(int r, int c, T* view) : dims(2), rows(r), cols(c), external(1), data(view) {}

template <typename T>
ovraMat_<T>::ovraMat_(const ovraMat_& o)
    : dims(o.dims), rows(o.rows), cols(o.cols), external(o.external) {
  if (o.external || o.data == nullptr) {
    data = o.data;
    return;
  }
  long n = static_cast<long>(rows) * cols;
  data = new T[n];
  std::memcpy(data, o.data, sizeof(T) * n);
}

template <typename T>
ovraMat_<T>::ovraMat_(ovraMat_&& o) noexcept
    : dims(o.dims), rows(o.rows), cols(o.cols), external(o.external), data(o.data) {
  // The source must end up empty, or its destructor would free the buffer that now belongs to this
  // matrix.
  o.dims = o.rows = o.cols = 0;
  o.external = 0;
  o.data = nullptr;
}

template <typename T>
ovraMat_<T>& ovraMat_<T>::operator=(const ovraMat_& o) {
  if (this == &o) return *this;
  ovraMat_ copy(o);  // allocate before releasing, so a failed allocation leaves *this intact
  *this = std::move(copy);
  return *this;
}

template <typename T>
ovraMat_<T>& ovraMat_<T>::operator=(ovraMat_&& o) noexcept {
  // Without this test a self-move would release the buffer it is about to take over.
  if (this == &o) return *this;
  release();
  dims = o.dims;
  rows = o.rows;
  cols = o.cols;
  external = o.external;
  data = o.data;
  o.dims = o.rows = o.cols = 0;
  o.external = 0;
  o.data = nullptr;
  return *this;
}

template <typename T>
void ovraMat_<T>::release() {
  // Resetting every field afterwards makes a second call do nothing, so the destructor may follow
  // an explicit release.
  if (!external && data != nullptr) delete[] data;
  data = nullptr;
  dims = rows = cols = 0;
  external = 0;
}

template <typename T>
ovraMat_<T> ovraMat_<T>::operator*(const ovraMat_& b) const {
  // The product gets its own buffer, so a caller may assign it back to an operand, as
  // waveCorrection does.
  ovraMat_ out(rows, b.cols);
  const int n = b.cols;
  // i-k-j order: every element still sums its k terms from 0 upwards, and the inner loop
  // runs along contiguous rows.
  for (int i = 0; i < rows; ++i) {
    T* o = out.data + static_cast<long>(i) * n;
    for (int k = 0; k < cols; ++k) {
      matAxpyV(o, b.data + static_cast<long>(k) * n, data[static_cast<long>(i) * cols + k], n);
    }
  }
  return out;
}

template <typename T>
ovraMat_<T> ovraMat_<T>::t() const {
  ovraMat_ out(cols, rows);
  // For a 2 x 3 matrix, element (0, 2) at data[2] moves to row 2, column 0 of the result, at
  // out.data[2 * 2 + 0] = out.data[4].
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) out.data[j * rows + i] = data[i * cols + j];
  return out;
}

template <typename T>
ovraMat_<T> ovraMat_<T>::clone() const {
  ovraMat_ out;
  // Only a matrix without shape stops here; one built with a zero dimension goes on and keeps its
  // rows and cols.
  if (dims == 0 && data == nullptr) return out;
  out = ovraMat_(rows, cols);
  out.dims = dims;
  long n = static_cast<long>(rows) * cols;
  if (n > 0) std::memcpy(out.data, data, sizeof(T) * n);
  return out;
}

template <typename T>
ovraMat_<T> ovraMat_<T>::inv(int) const {
  if (rows != 3 || cols != 3) return ovraMat_();
  ovraMat_ out(3, 3);
  T d = adjugate3x3(data, out.data);
  // r is infinite for d = 0 and also when d is so small that 1 / d overflows a float, so both
  // cases count as singular.
  T r = static_cast<T>(1) / d;
  if (!std::isfinite(r)) return out;  // singular: keep the adjugate
  for (int i = 0; i < 9; ++i) out.data[i] *= r;
  return out;
}

// The header declares this instantiation extern, so the member bodies are emitted here; another
// element type would need its own line.
template class ovraMat_<float>;

void _dornInitTransMatrix(float* m) {
  for (int i = 0; i < 9; ++i) m[i] = 0.0f;
  m[0] = m[4] = m[8] = 1.0f;
}

void _dornInvTransMatrix(float* m) {
  float d = adjugate3x3(m, m);
  // This limit is stricter than the one in inv: a determinant of 1e-20 is still divided out there
  // but leaves the plain adjugate here. A NaN determinant fails the comparison too.
  if (std::fabs(d) > 1e-15f) {
    float r = 1.0f / d;
    for (int i = 0; i < 9; ++i) m[i] *= r;
  }
}
