// Small dense row-major float matrix of the numerical code, with an ownership flag,
// and the nine-float 3x3 transforms of registration and warping.
// A matrix owns its buffer (external 0) or views a foreign one (external 1) that must
// outlive it; there is no reference count and no stride other than cols.
#pragma once
#include <cstdint>

template <typename T>
class ovraMat_ {
 public:
  int32_t dims = 0;  // 2 for every constructed matrix, 0 when empty
  int32_t rows = 0;
  int32_t cols = 0;
  uint8_t external = 0;  // 1: data belongs to someone else and is never freed here
  T* data = nullptr;     // rows * cols elements, element (i, j) at data[i * cols + j]

  ovraMat_() = default;
  ovraMat_(int rows, int cols);           // owned, zero-filled
  ovraMat_(int rows, int cols, T* view);  // view of a foreign buffer
  // Owned data is duplicated; a view stays a view of the same buffer.
  ovraMat_(const ovraMat_& other);
  ovraMat_(ovraMat_&& other) noexcept;
  ovraMat_& operator=(const ovraMat_& other);
  ovraMat_& operator=(ovraMat_&& other) noexcept;
  ~ovraMat_() { release(); }

  // Frees owned data; leaves an empty matrix.
  void release();
  T& at(int i, int j) { return data[i * cols + j]; }
  const T& at(int i, int j) const { return data[i * cols + j]; }

  // this * b, accumulated from 0 in increasing k; cols must equal b.rows (not checked).
  ovraMat_ operator*(const ovraMat_& b) const;
  ovraMat_ t() const;      // transpose, owned
  ovraMat_ clone() const;  // owned copy, also of a view
  // Inverse of a 3x3 matrix through its adjugate; empty for any other shape. A singular
  // matrix (1/det not finite) yields its adjugate, which is finite and keeps the
  // projective meaning; the argument selects nothing.
  ovraMat_ inv(int method) const;
};

extern template class ovraMat_<float>;

// m := identity (row-major nine floats).
void _dornInitTransMatrix(float* m);
// m := inverse of m in place; a determinant of magnitude 1e-15 or less leaves the adjugate.
void _dornInvTransMatrix(float* m);
