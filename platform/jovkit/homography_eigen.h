// Eigen-decomposition of a small dense symmetric matrix by cyclic Jacobi rotations, in
// double precision. Used by the homography fit of the primitives layer.
#pragma once

namespace jovkit {

constexpr int kSymEigenMaxN = 9;

// a: n x n row-major symmetric matrix (1 <= n <= kSymEigenMaxN), overwritten.
// values[n]: eigenvalues in ascending order; vectors: n x n row-major whose column k is
// the unit eigenvector of values[k]. Returns 0, or -1 for a bad n, a non-finite entry,
// or no convergence within the sweep limit.
int symEigenJacobi(double* a, int n, double* values, double* vectors);

}  // namespace jovkit
