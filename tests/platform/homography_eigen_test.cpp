// Jacobi eigen-decomposition: A v = lambda v with orthonormal vectors in ascending
// order, over random sizes and spectra, and the refused input.
#include "platform/jovkit/homography_eigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Hands symmetric matrices to symEigenJacobi and checks the answer by its definition instead of
// stored results: A v against lambda v, dot products between vectors, and ascending values.
// Vectors are columns: vectors[i * n + k] is component i of the vector that belongs to values[k].
// The random test gives the solver a copy, because the residual needs the untouched matrix
// afterwards.
TEST(SymEigen, DecomposesRandomSymmetricMatrices) {
  std::mt19937 rng(8);
  std::normal_distribution<double> g(0, 1);
  for (int n = 1; n <= jovkit::kSymEigenMaxN; ++n) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> a(n * n);
      for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) a[i * n + j] = a[j * n + i] = g(rng) * (trial % 2 ? 1e3 : 1);
      // The remaining eigenvalue is 2 + |v|^2. Vectors of a repeated eigenvalue are not unique, so
      // only the residual and the orthogonality can be checked, never fixed components.
      if (trial == 3) {  // 2 I + v v^T: eigenvalue 2 repeated n - 1 times
        std::vector<double> v(n);
        for (double& e : v) e = g(rng);
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) a[i * n + j] = (i == j ? 2 : 0) + v[i] * v[j];
      }
      std::vector<double> work(a), values(n), vectors(n * n);
      ASSERT_EQ(jovkit::symEigenJacobi(work.data(), n, values.data(), vectors.data()), 0);
      // The residual tolerance follows the largest entry and the size: with n = 3 and a largest
      // entry of 2000 it is 1e-10 * 2000 * 3 = 6e-7.
      double scale = 0;
      for (double v : a) scale = std::max(scale, std::fabs(v));
      for (int k = 0; k < n; ++k) {
        if (k > 0) {
          EXPECT_LE(values[k - 1], values[k]) << "n " << n << " seed 8";
        }
        for (int i = 0; i < n; ++i) {
          double av = 0;
          for (int j = 0; j < n; ++j) av += a[i * n + j] * vectors[j * n + k];
          EXPECT_NEAR(av, values[k] * vectors[i * n + k], 1e-10 * scale * n) << "n " << n;
        }
        for (int m = 0; m < n; ++m) {
          double dot = 0;
          for (int i = 0; i < n; ++i) dot += vectors[i * n + k] * vectors[i * n + m];
          EXPECT_NEAR(dot, k == m ? 1.0 : 0.0, 1e-12) << "n " << n;
        }
      }
    }
  }
}

TEST(SymEigen, NullSpaceOfARankDeficientNormalMatrix) {
  // A^T A of two rows in 3-space: one zero eigenvalue with vector orthogonal to both.
  const double r1[3] = {1, 2, 3}, r2[3] = {-1, 0.5, 2};
  double a[9], values[3], vectors[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i * 3 + j] = r1[i] * r1[j] + r2[i] * r2[j];
  ASSERT_EQ(jovkit::symEigenJacobi(a, 3, values, vectors), 0);
  EXPECT_NEAR(values[0], 0.0, 1e-12);
  double d1 = 0, d2 = 0;
  // Ascending order puts the zero eigenvalue first, so its vector is column 0, at indices 0, 3 and
  // 6.
  for (int i = 0; i < 3; ++i) d1 += r1[i] * vectors[i * 3], d2 += r2[i] * vectors[i * 3];
  EXPECT_NEAR(d1, 0.0, 1e-12);
  EXPECT_NEAR(d2, 0.0, 1e-12);
}

TEST(SymEigen, RefusesBadInput) {
  double a[4] = {1, 0, 0, NAN}, values[2], vectors[4];
  EXPECT_EQ(jovkit::symEigenJacobi(a, 2, values, vectors), -1);
  EXPECT_EQ(jovkit::symEigenJacobi(a, 0, values, vectors), -1);
  EXPECT_EQ(jovkit::symEigenJacobi(a, 10, values, vectors), -1);
  EXPECT_EQ(jovkit::symEigenJacobi(nullptr, 2, values, vectors), -1);
  double zero[4] = {}, v0[2], e0[4];
  ASSERT_EQ(jovkit::symEigenJacobi(zero, 2, v0, e0), 0);  // already diagonal
  EXPECT_EQ(v0[0], 0.0);
  // The determinant must be +1, which rules out a mirrored basis; the identity gives 1 * 1 - 0 *
  // 0, so an exact comparison works.
  EXPECT_EQ(e0[0] * e0[3] - e0[1] * e0[2], 1.0);
}

}  // namespace
