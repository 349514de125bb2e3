// Camera record copies, intrinsic matrix and projector set-up.
#include "geometry/camera.h"

#include <cstring>

// Gives each camera its own storage for R and t, so changing one copy leaves the other alone, and
// combines intrinsics and rotation into the matrices that ovraProjector keeps as flat arrays.
CameraParams_::CameraParams_() : R(3, 3), t(3, 1) { R.data[0] = R.data[4] = R.data[8] = 1.0f; }

CameraParams_::CameraParams_(const CameraParams_& other) { *this = other; }

CameraParams_& CameraParams_::operator=(const CameraParams_& other) {
  if (this == &other) return *this;
  focal = other.focal;
  aspect = other.aspect;
  ppx = other.ppx;
  ppy = other.ppy;
  R = other.R.clone();
  t = other.t.clone();
  return *this;
}

ovraMat_<float> CameraParams_::K() const {
  ovraMat_<float> k(3, 3);
  k.data[0] = focal;
  k.data[2] = ppx;
  k.data[4] = aspect * focal;
  k.data[5] = ppy;
  k.data[8] = 1.0f;
  return k;
}

void ovraProjector::setCameraParams(ovraMat_<float> K, ovraMat_<float> R, ovraMat_<float> T) {
  std::memcpy(k, K.data, sizeof(k));
  std::memcpy(t, T.data, sizeof(t));
  ovraMat_<float> rt = R.t();
  // The transpose serves as the inverse here and in k_rinv, which holds only for an orthonormal R;
  // CalcRotation's product need not be one.
  std::memcpy(rinv, rt.data, sizeof(rinv));
  ovraMat_<float> rk = R * K.inv(0);
  std::memcpy(r_kinv, rk.data, sizeof(r_kinv));
  ovraMat_<float> kr = K * rt;
  std::memcpy(k_rinv, kr.data, sizeof(k_rinv));
}
