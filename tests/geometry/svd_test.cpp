// Jacobi SVD: reconstruction and orthogonality over a table of shapes, the fixed cases
// (identity, a permuted diagonal, ties, rank deficiency), output shaping, and the NEON
// row kernels against their reference.
#include "geometry/svd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/svd_kernels.h"

using Mat = ovraMat_<float>;

namespace {

Mat fromRows(int r, int c, std::vector<float> v) {
  Mat m(r, c);
  for (int i = 0; i < r * c; ++i) m.data[i] = v[i];
  return m;
}

// Largest |(U diag(W) Vt)(i, j) - A(i, j)| over the leading k columns / rows.
float reconstructionError(const Mat& A, const Mat& W, const Mat& U, const Mat& Vt) {
  const int m = A.rows, n = A.cols, k = W.rows;
  float worst = 0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int t = 0; t < k; ++t) s += U.at(i, t) * W.data[t] * Vt.at(t, j);
      worst = std::fmax(worst, static_cast<float>(std::fabs(s - A.at(i, j))));
    }
  return worst;
}

// Largest deviation of the first k columns of U (or rows of Vt) from orthonormality.
float orthoError(const Mat& M, int k, bool columns) {
  float worst = 0;
  const int len = columns ? M.rows : M.cols;
  for (int a = 0; a < k; ++a)
    for (int b = 0; b < k; ++b) {
      double s = 0;
      for (int t = 0; t < len; ++t)
        s += columns ? M.at(t, a) * M.at(t, b) : M.at(a, t) * M.at(b, t);
      worst = std::fmax(worst, static_cast<float>(std::fabs(s - (a == b ? 1.0 : 0.0))));
    }
  return worst;
}

struct ShapeCase {
  const char* name;
  int m, n;
  int rank;  // < min(m, n): the matrix is built rank deficient
};
const ShapeCase kShapes[] = {{"3x3", 3, 3, 3},   {"2x3", 2, 3, 2},    {"3x2", 3, 2, 2},
                             {"7x5", 7, 5, 5},   {"5x7", 5, 7, 5},    {"1x4", 1, 4, 1},
                             {"4x1", 4, 1, 1},   {"17x17", 17, 17, 17}, {"40x40", 40, 40, 40},
                             {"6x6_rank4", 6, 6, 4}, {"3x3_rank1", 3, 3, 1}, {"5x3_rank2", 5, 3, 2}};

class SvdShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SvdShapes, ReconstructsWithOrthonormalFactorsAndSortedValues) {
  const ShapeCase& c = GetParam();
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> u(-1, 1);
  Mat A(c.m, c.n);
  for (int t = 0; t < c.rank; ++t) {  // sum of rank-one terms
    std::vector<float> x(c.m), y(c.n);
    for (auto& v : x) v = u(rng);
    for (auto& v : y) v = u(rng);
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.n; ++j) A.at(i, j) += x[i] * y[j];
  }
  Mat W, U, Vt;
  ovraSVD(&A, &W, &U, &Vt);
  const int k = std::min(c.m, c.n);
  ASSERT_EQ(W.rows, k);
  ASSERT_EQ(U.rows, c.m);
  ASSERT_EQ(U.cols, c.m);
  ASSERT_EQ(Vt.rows, c.n);
  ASSERT_EQ(Vt.cols, c.n);
  for (int i = 0; i < k; ++i) {
    ASSERT_TRUE(std::isfinite(W.data[i]));
    if (i > 0) {
      EXPECT_GE(W.data[i - 1], W.data[i]);
    }
  }
  for (int i = 0; i < c.m * c.m; ++i) ASSERT_TRUE(std::isfinite(U.data[i])) << "seed 99";
  for (int i = 0; i < c.n * c.n; ++i) ASSERT_TRUE(std::isfinite(Vt.data[i])) << "seed 99";
  EXPECT_LT(reconstructionError(A, W, U, Vt), 2e-5f * std::max(1.0f, W.data[0]));
  // The leading k columns of U and rows of Vt stay orthonormal also where the singular
  // value is 0 (the completed basis vectors).
  EXPECT_LT(orthoError(U, k, true), 1e-4f);
  EXPECT_LT(orthoError(Vt, k, false), 1e-4f);
  if (c.m < c.n) {
    for (int i = k; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) EXPECT_EQ(Vt.at(i, j), 0.0f);
  } else {
    for (int i = 0; i < c.m; ++i)
      for (int j = k; j < c.m; ++j) EXPECT_EQ(U.at(i, j), 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SvdShapes, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Svd, IdentityNeedsNoRotation) {
  Mat I = fromRows(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  Mat W, U, Vt;
  ovraSVD(&I, &W, &U, &Vt);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(W.data[i], 1.0f);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(U.data[i], I.data[i]);
    EXPECT_EQ(Vt.data[i], I.data[i]);
  }
}

TEST(Svd, PermutedDiagonalSortsIntoPermutations) {
  Mat D = fromRows(3, 3, {1, 0, 0, 0, 3, 0, 0, 0, 2});
  Mat W, U, Vt;
  ovraSVD(&D, &W, &U, &Vt);
  EXPECT_EQ(W.data[0], 3.0f);
  EXPECT_EQ(W.data[1], 2.0f);
  EXPECT_EQ(W.data[2], 1.0f);
  const float perm[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};  // rows: e_y, e_z, e_x
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(Vt.data[i], perm[i]) << i;
    EXPECT_EQ(U.data[i], perm[(i % 3) * 3 + i / 3]) << i;  // U is the transpose
  }
}

TEST(Svd, RotationHasUnitValuesAndUVtIsTheRotation) {
  const float c = std::cos(0.7f), s = std::sin(0.7f);
  Mat R = fromRows(3, 3, {c, -s, 0, s * 0.6f, c * 0.6f, -0.8f, s * 0.8f, c * 0.8f, 0.6f});
  Mat W, U, Vt;
  ovraSVD(&R, &W, &U, &Vt);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(W.data[i], 1.0f, 1e-6f);
  Mat P = U * Vt;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(P.data[i], R.data[i], 1e-6f);
}

TEST(Svd, TiesKeepTheEarlierRow) {
  Mat D = fromRows(2, 2, {0, 2, 2, 0});  // columns (0, 2) and (2, 0): equal norms, orthogonal
  Mat W, U, Vt;
  ovraSVD(&D, &W, &U, &Vt);
  EXPECT_EQ(W.data[0], 2.0f);
  EXPECT_EQ(W.data[1], 2.0f);
  const float id[4] = {1, 0, 0, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Vt.data[i], id[i]);
  EXPECT_EQ(U.at(1, 0), 1.0f);  // column 0 of U is column 0 of A over its length
}

TEST(Svd, ZeroMatrixGivesZeroValuesAndOrthonormalFactors) {
  Mat Z(3, 3);
  Mat W, U, Vt;
  ovraSVD(&Z, &W, &U, &Vt);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(W.data[i], 0.0f);
  EXPECT_LT(orthoError(U, 3, true), 1e-6f);
  EXPECT_LT(orthoError(Vt, 3, false), 1e-6f);
}

TEST(Svd, OutputsAreShapedReusedOrReplaced) {
  Mat A = fromRows(2, 3, {1, 2, 3, 4, 5, 6});
  Mat W(2, 1);
  float* wBuf = W.data;
  float foreign[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  Mat U(3, 3, foreign);  // a view: never written through
  Mat Vt(1, 1);          // wrong shape
  ovraSVD(&A, &W, &U, &Vt);
  EXPECT_EQ(W.data, wBuf);
  EXPECT_EQ(U.external, 0);
  EXPECT_EQ(U.rows, 2);
  EXPECT_EQ(Vt.rows, 3);
  for (float v : foreign) EXPECT_EQ(v, 7.0f);

  Mat W2;
  ovraSVD(&A, &W2, nullptr, nullptr);
  ASSERT_EQ(W2.rows, 2);
  EXPECT_NEAR(W2.data[0], W.data[0], 1e-6f);
}

struct KernelCase {
  const char* name;
  int n;
  int offset;
};
const KernelCase kKernelCases[] = {{"n0", 0, 0},      {"n1", 1, 0},       {"n3_off1", 3, 1},
                                   {"n4", 4, 0},      {"n5", 5, 0},       {"n15_off1", 15, 1},
                                   {"n16", 16, 0},    {"n17", 17, 0},     {"n91_off1", 91, 1},
                                   {"n301", 301, 0}};

class SvdKernels : public ::testing::TestWithParam<KernelCase> {};

TEST_P(SvdKernels, VectorMatchesReference) {
  const KernelCase& c = GetParam();
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> u(-2, 2);
  std::vector<float> a(c.n + c.offset), b(c.n + c.offset);
  for (auto* v : {&a, &b})
    for (auto& x : *v) x = u(rng);
  const float* pa = a.data() + c.offset;
  const float* pb = b.data() + c.offset;
  // Reductions differ only in the order of accumulation: relative to the sum of |terms|.
  float mag = 0, magSq = 0;
  for (int k = 0; k < c.n; ++k) {
    mag += std::fabs(pa[k] * pb[k]);
    magSq += pa[k] * pa[k];
  }
  EXPECT_NEAR(svdDotV(pa, pb, c.n), svdDotCR(pa, pb, c.n), 1e-6f * (mag + 1)) << "seed 1234";
  EXPECT_NEAR(svdSumSqV(pa, c.n), svdSumSqCR(pa, c.n), 1e-6f * (magSq + 1)) << "seed 1234";

  // Rotations are element-wise: agreement up to the last bit, which a fused multiply-add
  // in the compiled reference (aarch64) may round differently.
  std::vector<float> ra = a, rb = b, va = a, vb = b, fa = a, fb = b;
  svdRotateCR(ra.data() + c.offset, rb.data() + c.offset, c.n, 0.8f, 0.6f);
  svdRotateV(va.data() + c.offset, vb.data() + c.offset, c.n, 0.8f, 0.6f);
  float sa = -1, sb = -1;
  svdRotateSumSqV(fa.data() + c.offset, fb.data() + c.offset, c.n, 0.8f, 0.6f, &sa, &sb);
  for (size_t k = 0; k < a.size(); ++k) {
    const float tol = 4e-7f * (std::fabs(a[k]) + std::fabs(b[k]));
    EXPECT_NEAR(va[k], ra[k], tol) << k;
    EXPECT_NEAR(vb[k], rb[k], tol) << k;
    EXPECT_NEAR(fa[k], ra[k], tol) << k;
    EXPECT_NEAR(fb[k], rb[k], tol) << k;
  }
  EXPECT_NEAR(sa, svdSumSqCR(ra.data() + c.offset, c.n), 1e-5f * (magSq + 1));
  EXPECT_NEAR(sb, svdSumSqCR(rb.data() + c.offset, c.n), 1e-5f * (magSq + 1));
  if (c.offset > 0) {
    EXPECT_EQ(va[0], a[0]);  // nothing before the window moves
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SvdKernels, ::testing::ValuesIn(kKernelCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
