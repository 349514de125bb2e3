// Camera record defaults, deep copies and the projector's stored matrices.
#include "geometry/camera.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A fresh camera must act as a neutral element: focal and aspect of 1 and a principal point at 0
// make K the identity, like R.
TEST(CameraParams, DefaultsAndIntrinsicMatrix) {
  CameraParams_ cam;
  ovraMat_<float> k = cam.K();
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(k.data[i], id[i]);
    EXPECT_EQ(cam.R.data[i], id[i]);
  }
  ASSERT_EQ(cam.t.rows, 3);
  ASSERT_EQ(cam.t.cols, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cam.t.data[i], 0.0f);

  cam.focal = 2;
  cam.aspect = 1.5f;
  cam.ppx = 3;
  cam.ppy = 4;
  k = cam.K();
  // The aspect scales only the vertical focal, 2 * 1.5 = 3, and the principal point fills the last
  // column.
  const float want[9] = {2, 0, 3, 0, 3, 4, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(k.data[i], want[i]);
}

TEST(CameraParams, CopiesOwnTheirMatricesAlsoFromViews) {
  CameraParams_ src;
  src.focal = 800;
  CameraParams_ copy(src);
  copy.R.at(0, 1) = 0.5f;
  EXPECT_EQ(src.R.at(0, 1), 0.0f);
  EXPECT_EQ(copy.focal, 800.0f);

  float rbuf[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  float tbuf[3] = {1, 2, 3};
  CameraParams_ viewed;
  // These matrices only refer to the local arrays. Assigning the camera must turn them into owned
  // copies, or the target would dangle once the arrays are gone.
  viewed.R = ovraMat_<float>(3, 3, rbuf);
  viewed.t = ovraMat_<float>(3, 1, tbuf);
  CameraParams_ target;
  target = viewed;
  EXPECT_EQ(target.R.external, 0);
  EXPECT_NE(target.R.data, rbuf);
  EXPECT_EQ(target.R.at(0, 1), -1.0f);
  EXPECT_EQ(target.t.at(2, 0), 3.0f);
  viewed.R = ovraMat_<float>();  // drop the views before the buffers go
  viewed.t = ovraMat_<float>();

  float* before = target.R.data;
  CameraParams_& self = target;
  // Self-assignment must keep the buffer; releasing it before copying would lose the values.
  target = self;
  EXPECT_EQ(target.R.data, before);

  std::vector<CameraParams_> many(3);  // vector growth copies cameras
  many.resize(40);
  // If copies shared storage, this write would show up in camera 0 too.
  many[39].R.at(2, 2) = 5;
  EXPECT_EQ(many[0].R.at(2, 2), 1.0f);
}

// With R as the identity the stored products reduce to K^-1 and K, so each can be checked on its
// own before a real rotation mixes them.
TEST(OvraProjector, StoresTransposeAndBothProducts) {
  const float f = 1200.0f;
  CameraParams_ cam;
  cam.focal = f;
  auto proj = std::make_unique<ovraProjector>();
  // Set before the call to show that setCameraParams leaves the scale alone.
  proj->scale = 77.0f;
  proj->setCameraParams(cam.K(), cam.R, ovraMat_<float>(3, 1));
  EXPECT_EQ(proj->scale, 77.0f);
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float kinv[9] = {1 / f, 0, 0, 0, 1 / f, 0, 0, 0, 1};
  const float k[9] = {f, 0, 0, 0, f, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(proj->rinv[i], id[i]);
    EXPECT_FLOAT_EQ(proj->r_kinv[i], kinv[i]);
    EXPECT_EQ(proj->k_rinv[i], k[i]);
    EXPECT_EQ(proj->k[i], k[i]);
  }

  // A rotation with a principal point: r_kinv * K * R^T must be the identity.
  CameraParams_ c2;
  c2.focal = 900;
  c2.ppx = 960;
  c2.ppy = 540;
  const float r[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  for (int i = 0; i < 9; ++i) c2.R.data[i] = r[i];
  float tv[3] = {1, 2, 3};
  proj->setCameraParams(c2.K(), c2.R, ovraMat_<float>(3, 1, tv));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(proj->t[i], tv[i]);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      // The inverse of a rotation is its transpose: rinv[2] must equal r[6], which is -1.
      EXPECT_EQ(proj->rinv[a * 3 + b], r[b * 3 + a]);
      float s = 0;
      // (R * K^-1) * (K * R^T) cancels to the identity, so an error in either product or in their
      // order shows up here.
      for (int m = 0; m < 3; ++m) s += proj->r_kinv[a * 3 + m] * proj->k_rinv[m * 3 + b];
      EXPECT_NEAR(s, a == b ? 1.0f : 0.0f, 1e-5f);
    }
}
