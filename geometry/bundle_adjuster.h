// Refines the rotations of all key-frame cameras and one shared focal length so that the
// two viewing rays of every stored point pair of every consecutive pair agree
// (Levenberg-Marquardt over 3n + 1 parameters: a rotation vector per camera, then the
// focal scale f / f_ref; two residuals per point pair, in pixels at the focal length).
// Principal point at the frame centre (srcW / 2, srcH / 2); aspect, ppx, ppy and t of the
// cameras are neither read nor written. Runs on the stitching worker; takes no lock.
#pragma once
#include <vector>

#include "geometry/camera.h"

struct _PanoStitchData;

class dornBundleAdjuster {
 public:
  ovraMat_<float> cam_params;  // (3n + 1) x 1
  ovraMat_<float> err_minus;   // 2M x 1, residuals with one parameter lowered
  ovraMat_<float> err_plus;    // 2M x 1, ... raised
  int camera_count = 0;        // n
  int point_pair_count = 0;    // M
  int params_per_camera = 3;
  int residuals_per_pair = 2;
  float f_ref = 1.0f;                    // first camera's focal when estimate starts
  _PanoStitchData* pano_data = nullptr;  // matchCount, matchPoints, srcW, srcH

  // Processor-time budget 2000 ms (200 ms per camera from 11), one log line per accepted
  // iteration, then every R re-referenced to camera (n + 1) / 2. Cameras come back as
  // they came when there is no point pair (true) or when the input or the fit is
  // unusable (false, logged): no panorama state, more than 100 cameras, a rotation that
  // is not 3x3, a first focal that is 0 or not finite, or a fit whose focal collapsed
  // below 1 % of the start (the residuals vanish as f -> 0) or is not finite.
  bool estimate(std::vector<CameraParams_>& cameras);
  void setUpInitialCameraParams(const std::vector<CameraParams_>& cameras);
  void calcJacobian(ovraMat_<float>& J, int* ranges);
  // Residuals of the pairs that parameter idx influences; idx < 0 or >= 3n: all pairs.
  void calcError(ovraMat_<float>& err, int idx);
  void obtainRefinedCameraParams(std::vector<CameraParams_>& cameras) const;

 private:
  int pairCount(int pair) const;  // stored point pairs of a pair, within 0 .. 160
  int pairStart(int pair) const;  // point pairs of the pairs before it
};

// Residuals of one image pair (A, B 3x3); row, the running point-pair index, advances by
// count. The V form uses the refined reciprocal-square-root estimate for groups of four.
void calcErrorUtilV(_PanoStitchData* pano, ovraMat_<float>& err, ovraMat_<float>& A,
                    ovraMat_<float>& B, int pair, int count, float scale, int& row);
void calcErrorUtilCR(_PanoStitchData* pano, ovraMat_<float>& err, ovraMat_<float>& A,
                     ovraMat_<float>& B, int pair, int count, float scale, int& row);
