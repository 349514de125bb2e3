// One camera of the panorama bundle (intrinsics and rotation), and the projector that
// holds the image/panorama mapping matrices of one camera. Pixels are key-frame pixels;
// the ray of pixel (x, y) is R * K^-1 * (x, y, 1), column 0 of R the image x direction
// and column 2 the viewing direction in the common frame.
#pragma once
#include "geometry/ovra_mat.h"

struct CameraParams_ {
  float focal = 1.0f;   // pixels
  float aspect = 1.0f;  // vertical / horizontal focal length
  float ppx = 0.0f;     // principal point, pixels
  float ppy = 0.0f;
  ovraMat_<float> R;  // 3x3 rotation, always owned
  ovraMat_<float> t;  // 3x1 translation, always owned

  CameraParams_();  // identity R, zero t
  CameraParams_(const CameraParams_& other);
  // Copies the scalars and owned clones of R and t (also when the source's are views).
  CameraParams_& operator=(const CameraParams_& other);
  // [focal 0 ppx; 0 aspect*focal ppy; 0 0 1], owned.
  ovraMat_<float> K() const;
};

// Created on the heap by its users with scale set first; owns no resources.
class ovraProjector {
 public:
  virtual ~ovraProjector() {}
  float scale = 0.0f;  // pixels per radian of the panorama surface (median focal)
  float k[9] = {};     // K, row-major
  float rinv[9] = {};  // R transposed
  float r_kinv[9] = {};
  float k_rinv[9] = {};
  float t[3] = {};
  // K and R 3x3, T 3x1 (not checked); K must be regular. scale is left alone.
  void setCameraParams(ovraMat_<float> K, ovraMat_<float> R, ovraMat_<float> T);
};
