// Symmetric 3x3 eigensolver: fixed cases (permuted diagonal, zero, repeated values) and a
// table of random symmetric matrices checked against A v = lambda v.
#include "geometry/eigen_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using Mat = ovraMat_<float>;

namespace {

// Takes the upper triangle row by row and mirrors it, so the matrix is exactly symmetric.
Mat sym(float a00, float a01, float a02, float a11, float a12, float a22) {
  Mat m(3, 3);
  const float v[9] = {a00, a01, a02, a01, a11, a12, a02, a12, a22};
  for (int i = 0; i < 9; ++i) m.data[i] = v[i];
  return m;
}

// Expands along the first row. For orthonormal rows the result is 1 when they are right-handed and
// -1 when they are mirrored.
float det3(const float* m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Checks the decomposition: descending values, orthonormal right-handed rows, A v = l v.
void expectDecomposition(const Mat& A, const Mat& evals, const Mat& evecs, float tol) {
  // A wrong size ends the helper here, before the raw indexing below can run past the data.
  ASSERT_EQ(evals.rows, 3);
  ASSERT_EQ(evecs.rows, 3);
  EXPECT_GE(evals.data[0], evals.data[1]);
  EXPECT_GE(evals.data[1], evals.data[2]);
  EXPECT_NEAR(det3(evecs.data), 1.0f, 1e-5f);
  // The largest entry makes the tolerance relative. In the case "scaled" it is 2e6, so a tol of
  // 2e-6 allows an error of 4. The tiny start value keeps the scale above zero for a zero matrix.
  float scale = 1e-30f;
  for (int i = 0; i < 9; ++i) scale = std::fmax(scale, std::fabs(A.data[i]));
  for (int k = 0; k < 3; ++k) {
    // Eigenvectors are stored as rows, so vector k starts at entry 3k and belongs to value k.
    const float* v = evecs.data + 3 * k;
    for (int j = 0; j < 3; ++j) {
      float d = 0;
      for (int t = 0; t < 3; ++t) d += v[t] * evecs.data[3 * j + t];
      EXPECT_NEAR(d, k == j ? 1.0f : 0.0f, 1e-5f);
    }
    for (int r = 0; r < 3; ++r) {
      float av = A.data[3 * r] * v[0] + A.data[3 * r + 1] * v[1] + A.data[3 * r + 2] * v[2];
      EXPECT_NEAR(av, evals.data[k] * v[r], tol * scale) << "eigenpair " << k;
    }
  }
}

TEST(SymmetricEigenSolver, PermutedDiagonal) {
  Mat A = sym(1, 0, 0, 3, 0, 2), evals, evecs;
  int steps = SymmetricEigenSolver3X3<float>()(A, evals, evecs);
  // The solver returns its step count; 1000 would mean that it stopped at the limit.
  EXPECT_LT(steps, 1000);
  EXPECT_EQ(evals.data[0], 3.0f);
  EXPECT_EQ(evals.data[1], 2.0f);
  EXPECT_EQ(evals.data[2], 1.0f);
  // Rows along y, z, x up to sign.
  EXPECT_EQ(std::fabs(evecs.data[1]), 1.0f);
  // Entry 5 is row 1, column 2 (z), and entry 6 is row 2, column 0 (x).
  EXPECT_EQ(std::fabs(evecs.data[5]), 1.0f);
  EXPECT_EQ(std::fabs(evecs.data[6]), 1.0f);
  // Each row's sign is free, but together they must form a rotation, not a reflection.
  EXPECT_EQ(det3(evecs.data), 1.0f);
}

TEST(SymmetricEigenSolver, ZeroMatrixGivesABasis) {
  Mat A(3, 3), evals, evecs;
  EXPECT_LT(SymmetricEigenSolver3X3<float>()(A, evals, evecs), 1000);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(evals.data[i], 0.0f);
  // With a tolerance of 0, A v and lambda v must agree exactly; the basis itself may be any
  // right-handed one.
  expectDecomposition(A, evals, evecs, 0);
}

// An owned 3x1 output keeps its buffer, whereas a view is swapped for an owned matrix. The foreign
// array starts at zero, so unit-length rows written through the view would be noticed.
TEST(SymmetricEigenSolver, ReusesOwnedOutputsAndReplacesViews) {
  Mat A = sym(2, 1, 0, 2, 0, 5);
  Mat evals(3, 1);
  float* kept = evals.data;
  float foreign[9] = {};
  Mat evecs(3, 3, foreign);
  SymmetricEigenSolver3X3<float>()(A, evals, evecs);
  EXPECT_EQ(evals.data, kept);
  EXPECT_EQ(evecs.external, 0);
  for (float v : foreign) EXPECT_EQ(v, 0.0f);
  expectDecomposition(A, evals, evecs, 1e-5f);
}

struct EigenCase {
  const char* name;
  float a00, a01, a02, a11, a12, a22;
};
// Repeated values leave the eigenvectors partly free: "rank1" has the values 3, 0, 0, and any
// basis of the plane across (1, 1, 1) is right. The table therefore holds only inputs, and results
// are judged by the eigenvalue equation.
const EigenCase kEigenCases[] = {
    {"repeated", 2, 0, 0, 2, 0, 1},         {"tridiagonal", 4, 1, 0, 3, 1, 2},
    {"dense", 1, 0.5f, -0.3f, 2, 0.8f, -1}, {"rank1", 1, 1, 1, 1, 1, 1},
    {"moment", 9.7f, 0.2f, -4.1f, 0.05f, 0.3f, 10.2f}, {"negative", -3, 0.1f, 0.2f, -1, 0.4f, -2},
    {"scaled", 1e6f, 3e5f, 0, 2e6f, -1e5f, 5e5f}};

class EigenTable : public ::testing::TestWithParam<EigenCase> {};

TEST_P(EigenTable, DecomposesAndConverges) {
  const EigenCase& c = GetParam();
  Mat A = sym(c.a00, c.a01, c.a02, c.a11, c.a12, c.a22), evals, evecs;
  int steps = SymmetricEigenSolver3X3<float>()(A, evals, evecs);
  EXPECT_LT(steps, 1000);  // the convergence test holds well before the step limit
  expectDecomposition(A, evals, evecs, 2e-6f);
}

INSTANTIATE_TEST_SUITE_P(Table, EigenTable, ::testing::ValuesIn(kEigenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SymmetricEigenSolver, RandomMatricesWithFixedSeed) {
  // The fixed seed makes a failing case number reproducible from run to run.
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> u(-5, 5);
  for (int t = 0; t < 200; ++t) {
    Mat A = sym(u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)), evals, evecs;
    EXPECT_LT(SymmetricEigenSolver3X3<float>()(A, evals, evecs), 1000) << "seed 2024 case " << t;
    expectDecomposition(A, evals, evecs, 2e-6f);
    // Also sees failures raised inside the helper, which does not know the case number. Stopping
    // at the first bad matrix names it and spares the log up to 199 more.
    if (HasFailure()) {
      ADD_FAILURE() << "seed 2024 case " << t;
      break;
    }
  }
}

}  // namespace
