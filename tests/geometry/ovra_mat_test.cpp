// Matrix ownership (views, copies, assignment), products and the 3x3 inverses.
#include "geometry/ovra_mat.h"

#include <gtest/gtest.h>

#include <cmath>

using Mat = ovraMat_<float>;

// A copy takes over the ownership kind of its source: copying a view shares the buffer, copying an
// owning matrix allocates a new one.
TEST(OvraMat, ViewCopiesStayViewsAndOwnedCopiesAreIndependent) {
  float buf[6] = {1, 2, 3, 4, 5, 6};
  {
    Mat view(2, 3, buf);
    Mat copy(view);
    EXPECT_EQ(copy.external, 1);
    EXPECT_EQ(copy.data, buf);
    Mat assigned;
    assigned = view;
    EXPECT_EQ(assigned.data, buf);
  }  // releasing the views must leave buf alone (ASan would flag a free of the stack)
  EXPECT_EQ(buf[5], 6.0f);

  Mat owned(2, 2);
  owned.at(1, 0) = 7;
  Mat copy(owned);
  EXPECT_EQ(copy.external, 0);
  EXPECT_NE(copy.data, owned.data);
  copy.at(1, 0) = 9;
  EXPECT_EQ(owned.at(1, 0), 7.0f);

  // The target starts with its own 5x5 storage, so assignment has to take the new shape as well as
  // the values.
  Mat assigned(5, 5);
  assigned = owned;
  EXPECT_EQ(assigned.rows, 2);
  EXPECT_NE(assigned.data, owned.data);
  EXPECT_EQ(assigned.at(1, 0), 7.0f);

  // Self-assignment must keep the same buffer; releasing the old data before copying would destroy
  // the source. The reference hides the self-assignment from compiler warnings.
  float* before = owned.data;
  Mat& self = owned;
  owned = self;
  EXPECT_EQ(owned.data, before);
  EXPECT_EQ(owned.at(1, 0), 7.0f);
}

TEST(OvraMat, ReleaseEmptiesAndCloneOfViewOwns) {
  float buf[3] = {1, 2, 3};
  Mat view(3, 1, buf);
  // Unlike the copy constructor, clone gives owned storage even when the source is a view.
  Mat c = view.clone();
  EXPECT_EQ(c.external, 0);
  EXPECT_NE(c.data, buf);
  EXPECT_EQ(c.at(2, 0), 3.0f);
  c.release();
  EXPECT_EQ(c.dims, 0);
  EXPECT_EQ(c.rows, 0);
  EXPECT_EQ(c.cols, 0);
  EXPECT_EQ(c.data, nullptr);
  // A sized matrix starts zeroed, which lets tests set just the nonzero entries.
  Mat z(2, 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(z.data[i], 0.0f);
  EXPECT_EQ(z.dims, 2);
}

TEST(OvraMat, ProductAndTranspose) {
  float a[6] = {1, 2, 3, 4, 5, 6};   // 2x3
  float b[6] = {7, 8, 9, 10, 11, 12};  // 3x2
  Mat A(2, 3, a), B(3, 2, b);
  Mat P = A * B;
  ASSERT_EQ(P.rows, 2);
  ASSERT_EQ(P.cols, 2);
  // Row 0 of A with column 0 of B: 1 * 7 + 2 * 9 + 3 * 11 = 58.
  EXPECT_EQ(P.at(0, 0), 58.0f);
  EXPECT_EQ(P.at(0, 1), 64.0f);
  EXPECT_EQ(P.at(1, 0), 139.0f);
  EXPECT_EQ(P.at(1, 1), 154.0f);
  Mat T = A.t();
  ASSERT_EQ(T.rows, 3);
  // Entry (2, 1) of the transpose is entry (1, 2) of A, the last element of the buffer. The
  // transpose owns its data although A is a view.
  EXPECT_EQ(T.at(2, 1), 6.0f);
  EXPECT_EQ(T.external, 0);
}

TEST(OvraMat, InverseOfGeneralIdentityWrongShapeAndSingular) {
  float h[9] = {1.1f, 0.02f, 30.0f, -0.01f, 0.95f, -12.0f, 1e-4f, -2e-5f, 1.0f};
  Mat H(3, 3, h);
  Mat Hi = H.inv(0);
  Mat I = H * Hi;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(I.at(i, j), i == j ? 1.0f : 0.0f, 1e-5f);

  float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  Mat Ii = Mat(3, 3, id).inv(0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Ii.data[i], id[i]);

  // One shape has the wrong column count and the other is square but too small; both give an empty
  // matrix, so callers have to check for it before reading data.
  for (Mat m : {Mat(3, 1), Mat(2, 2)}) {
    Mat e = m.inv(0);
    EXPECT_EQ(e.dims, 0);
    EXPECT_EQ(e.rows, 0);
    EXPECT_EQ(e.cols, 0);
    EXPECT_EQ(e.data, nullptr);
  }

  // Zero focal: K singular; the result must stay finite (the adjugate).
  float k0[9] = {0, 0, 320, 0, 0, 240, 0, 0, 1};
  // The determinant is 0, and dividing by it would give NaN. This matrix has rank 1, so its
  // adjugate is all zeros.
  Mat K0 = Mat(3, 3, k0).inv(0);
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(std::isfinite(K0.data[i])) << i;
  float rows[9] = {1, 2, 3, 1, 2, 3, 1, 2, 3};
  Mat S = Mat(3, 3, rows).inv(0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(S.data[i], 0.0f) << i;  // adjugate of rank 1 is 0
}

TEST(TransMatrix, InitAndInvertInPlace) {
  float m[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
  _dornInitTransMatrix(m);
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], id[i]);

  // The translation sits in the last row, so the inverse scales by s / 2 = 800 and moves by w / 2
  // = 960 and hgt / 2 = 540.
  const float s = 1600, w = 1920, hgt = 1080;
  float n[9] = {2 / s, 0, 0, 0, 2 / s, 0, -w / s, -hgt / s, 1};
  _dornInvTransMatrix(n);
  const float want[9] = {s / 2, 0, 0, 0, s / 2, 0, w / 2, hgt / 2, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(n[i], want[i], 1e-3f) << i;

  const float h[9] = {0.98f, 0.05f, 120.0f, -0.03f, 1.02f, 4.0f, 2e-5f, 1e-5f, 1.0f};
  float hi[9];
  // The inversion overwrites its argument, so h stays untouched for the product check below.
  for (int i = 0; i < 9; ++i) hi[i] = h[i];
  _dornInvTransMatrix(hi);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      float s2 = 0;
      for (int k = 0; k < 3; ++k) s2 += h[r * 3 + k] * hi[k * 3 + c];
      EXPECT_NEAR(s2, r == c ? 1.0f : 0.0f, 1e-4f);
    }

  // Singular: the adjugate stays unscaled.
  float sing[9] = {1, 2, 4, 1, 2, 4, 1, 2, 4};
  _dornInvTransMatrix(sing);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(sing[i], 0.0f);
  // The rank 1 case above would look the same if the function simply cleared the matrix. Rank 2
  // tells them apart: diag(1, 1, 0) has the nonzero adjugate diag(0, 0, 1).
  float rank2[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
  _dornInvTransMatrix(rank2);
  const float adj[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(rank2[i], adj[i]);
}

// diag(a, 1, 1): adjugate diag(1, a, a), determinant a. Scaled to the inverse only when
// |a| is strictly above 1e-15.
struct DetCase {
  float a;
  bool scaled;
};
// Values exactly at the threshold stay unscaled, and the negative entries show that the magnitude
// is compared, not the signed determinant.
const DetCase kDetCases[] = {{1e-16f, false}, {1e-15f, false}, {-1e-15f, false},
                             {2e-15f, true},  {-2e-15f, true}, {1e-9f, true}};

TEST(TransMatrix, DeterminantThresholdOfTheInPlaceInverse) {
  for (const DetCase& c : kDetCases) {
    float m[9] = {c.a, 0, 0, 0, 1, 0, 0, 0, 1};
    _dornInvTransMatrix(m);
    // For a = 2e-15 the diagonal becomes (5e14, 1, 1); for a = 1e-16 it stays the adjugate (1,
    // 1e-16, 1e-16).
    const float want[9] = {c.scaled ? 1.0f / c.a : 1.0f, 0, 0, 0, c.scaled ? 1.0f : c.a, 0,
                           0, 0, c.scaled ? 1.0f : c.a};
    // The comparison is relative (a few units in the last place), since an absolute tolerance
    // could not serve both 1e-16 and 5e14.
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(m[i], want[i]) << "a " << c.a << " entry " << i;
  }
}
