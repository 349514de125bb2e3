// Eigen-decomposition of a symmetric 3x3 float matrix: one Householder reflection to
// tridiagonal form, then Givens reflections until the active off-diagonal entry is
// negligible (|e| <= 1e-7 (|d0| + |d1|), in double precision) or 1000 steps have run.
#pragma once
#include "geometry/ovra_mat.h"

template <typename T>
struct SymmetricEigenSolver3X3;

template <>
struct SymmetricEigenSolver3X3<float> {
  // Reads A's upper triangle. evals: owned 3x1, descending; evecs: owned 3x3, row k the
  // eigenvector of evals[k], rows a right-handed orthonormal basis. Returns the number of
  // Givens steps before the one that ended the loop, or 1000 at the limit.
  int operator()(const ovraMat_<float>& A, ovraMat_<float>& evals, ovraMat_<float>& evecs) const;
};
