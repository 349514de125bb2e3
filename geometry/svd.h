// Singular value decomposition of small dense float matrices by one-sided Jacobi
// rotations (single precision, one double-precision hypot per rotation). Keeps no state.
#pragma once
#include "geometry/ovra_mat.h"

// A (m x n) = U * diag(W) * Vt on the leading k = min(m, n) columns of U / rows of Vt;
// W (k x 1) decreasing, U m x m, Vt n x n. W is required, U and Vt may be null. An output
// of the required shape that owns its data is overwritten; any other is replaced by a new
// owned matrix. A zero singular value gets a unit vector completing the orthonormal set.
void ovraSVD(ovraMat_<float>* A, ovraMat_<float>* W, ovraMat_<float>* U, ovraMat_<float>* Vt);
// Orthogonalises the n rows (m floats each, stride At.cols) of At; on return they are
// orthonormal, W (n floats) holds their norms decreasing and Vt (n x n, stride Vt.cols)
// the accumulated rotations, rows permuted like At's.
void ovraSVDcomputeV(ovraMat_<float>& At, ovraMat_<float>& W, ovraMat_<float>& Vt, int m, int n);
