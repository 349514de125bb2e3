// Bundle adjustment of camera rotations and the shared focal length by Levenberg-Marquardt
// with a banded central-difference Jacobian.
#include "geometry/bundle_adjuster.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "engine/pano_stitch_data.h"
#include "geometry/lev_marq.h"
#include "geometry/residual_kernels.h"
#include "geometry/rodrigues.h"
#include "geometry/svd.h"
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

namespace {

constexpr float kDiffStep = 0.001f;
constexpr float kDiffScale = 499.99997f;  // nearest float to 1 / (2 * kDiffStep)
// A refined focal below 1 % of the starting one is taken for the degenerate f -> 0 fit.
constexpr float kMinFocalScale = 0.01f;

ovraMat_<float> rotationAt(const ovraMat_<float>& params, int cam) {
  ovraMat_<float> r(3, 3);
  ovraMat_<float> v(3, 1, params.data + 3 * cam);
  ovravRodrigues(&v, &r);
  return r;
}

void ensureOwned(ovraMat_<float>& m, int rows, int cols) {
  if (m.rows == rows && m.cols == cols && !m.external && m.dims == 2 &&
      (m.data != nullptr || static_cast<long>(rows) * cols == 0))
    return;
  m = ovraMat_<float>(rows, cols);
}

}  // namespace

void calcErrorUtilV(_PanoStitchData* pano, ovraMat_<float>& err, ovraMat_<float>& A,
                    ovraMat_<float>& B, int pair, int count, float scale, int& row) {
  if (count <= 0) return;
  const int32_t* left = pano->matchPoints[pair];
  rayResidualsV(left, left + 2 * kMaxMatches, A.data, B.data, count, scale, err.data + 2 * row);
  row += count;
}

void calcErrorUtilCR(_PanoStitchData* pano, ovraMat_<float>& err, ovraMat_<float>& A,
                     ovraMat_<float>& B, int pair, int count, float scale, int& row) {
  if (count <= 0) return;
  const int32_t* left = pano->matchPoints[pair];
  rayResidualsCR(left, left + 2 * kMaxMatches, A.data, B.data, count, scale, err.data + 2 * row);
  row += count;
}

int dornBundleAdjuster::pairCount(int pair) const {
  int c = pano_data->matchCount[pair];
  return c < 0 ? 0 : (c > kMaxMatches ? kMaxMatches : c);
}

int dornBundleAdjuster::pairStart(int pair) const {
  int s = 0;
  for (int q = 0; q < pair; ++q) s += pairCount(q);
  return s;
}

void dornBundleAdjuster::setUpInitialCameraParams(const std::vector<CameraParams_>& cameras) {
  const int n = static_cast<int>(cameras.size());
  ensureOwned(cam_params, 3 * n + 1, 1);
  cam_params.data[3 * n] = cameras[0].focal / f_ref;
  for (int i = 0; i < n; ++i) {
    ovraMat_<float> r = cameras[i].R.clone(), w, u, vt;
    ovraSVD(&r, &w, &u, &vt);
    ovraMat_<float> p = u * vt;
    const float* m = p.data;
    float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (det < 0.0f)
      for (int k = 0; k < 9; ++k) p.data[k] = -p.data[k];
    ovraMat_<float> v(3, 1, cam_params.data + 3 * i);
    ovravRodrigues(&p, &v);
  }
}

void dornBundleAdjuster::calcError(ovraMat_<float>& err, int idx) {
  const int n = camera_count;
  int first = 0, end = n - 1;
  if (idx >= 0 && idx < 3 * n) {
    int i = idx / 3;
    first = idx > 5 ? i - 1 : 0;
    end = i + 1 < n - 1 ? i + 1 : n - 1;
  }
  int row = pairStart(first);
  const float f = f_ref * cam_params.data[3 * n];
  ovraMat_<float> K(3, 3);
  K.data[0] = f;
  K.data[2] = static_cast<float>(pano_data->srcW * 0.5);
  K.data[4] = f;
  K.data[5] = static_cast<float>(pano_data->srcH * 0.5);
  K.data[8] = 1.0f;
  ovraMat_<float> kinv = K.inv(0);
  // The two rays are compared in the left camera's frame (A = K^-1, B = R_p^T R_p+1 K^-1)
  // rather than in the common frame: only x and y of the difference enter the residual,
  // and in the common frame that measure would change with a rotation of all cameras
  // together, which the solver would then exploit to shrink the error without aligning
  // anything. In the camera's own frame z is the viewing direction, across which the
  // disagreement of two nearby rays lies.
  for (int p = first; p < end; ++p) {
    ovraMat_<float> rel = rotationAt(cam_params, p).t() * rotationAt(cam_params, p + 1);
    ovraMat_<float> B = rel * kinv;
    calcErrorUtilV(pano_data, err, kinv, B, p, pairCount(p), std::fabs(f), row);
  }
}

void dornBundleAdjuster::calcJacobian(ovraMat_<float>& J, int* ranges) {
  const int n = camera_count, np = 3 * n + 1, ne = 2 * point_pair_count;
  ensureOwned(J, np, ne);
  std::fill(J.data, J.data + static_cast<size_t>(np) * ne, 0.0f);
  ranges[2 * (3 * n)] = 0;
  ranges[2 * (3 * n) + 1] = ne;
  for (int i = 0; i < n; ++i) {
    int s = i - 1 > 0 ? i - 1 : 0;
    int e = i + 1 < n - 1 ? i + 1 : n - 1;
    for (int k = 0; k < 3; ++k) {
      ranges[2 * (3 * i + k)] = 2 * pairStart(s);
      ranges[2 * (3 * i + k) + 1] = 2 * pairStart(e);
    }
  }
  ensureOwned(err_minus, ne, 1);
  ensureOwned(err_plus, ne, 1);
  for (int step = 0; step < np; ++step) {
    const int k = step == 0 ? 3 * n : step - 1;  // the focal scale first
    const float v = cam_params.data[k];
    cam_params.data[k] = v + (-kDiffStep);
    calcError(err_minus, k);
    cam_params.data[k] = v + kDiffStep;
    calcError(err_plus, k);
    float* row = J.data + static_cast<size_t>(k) * ne;
    for (int e = ranges[2 * k]; e < ranges[2 * k + 1]; ++e)
      row[e] = (err_plus.data[e] - err_minus.data[e]) * kDiffScale;
    cam_params.data[k] = v;
  }
}

void dornBundleAdjuster::obtainRefinedCameraParams(std::vector<CameraParams_>& cameras) const {
  const int n = camera_count;
  for (int i = 0; i < n; ++i) {
    cameras[i].focal = f_ref * cam_params.data[3 * n];
    ovraMat_<float> r = rotationAt(cam_params, i);
    for (int k = 0; k < 9; ++k) cameras[i].R.data[k] = r.data[k];
  }
}

bool dornBundleAdjuster::estimate(std::vector<CameraParams_>& cameras) {
  const clock_t t0 = clock();
  const int n = static_cast<int>(cameras.size());
  if (pano_data == nullptr || n > kMaxKeyFrames) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornBundleAdjuster::estimate - no panorama state or %d cameras\n", n);
    return false;
  }
  if (n < 2) return true;  // nothing to adjust
  for (const CameraParams_& c : cameras) {
    if (c.R.rows != 3 || c.R.cols != 3 || c.R.data == nullptr) {
      __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                          "dornBundleAdjuster::estimate - camera rotation is not 3x3\n");
      return false;
    }
  }
  if (!(std::isfinite(cameras[0].focal) && cameras[0].focal != 0.0f)) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornBundleAdjuster::estimate - unusable focal length %f\n",
                        static_cast<double>(cameras[0].focal));
    return false;
  }
  camera_count = n;
  f_ref = cameras[0].focal;
  int M = 0;
  for (int q = 0; q < n - 1; ++q) M += pairCount(q);
  point_pair_count = M;
  if (M == 0) return true;  // no point pair: the cameras stay as they came
  setUpInitialCameraParams(cameras);

  const float budgetMs = n < 11 ? 2000.0f : 200.0f * n;
  const float eps = n <= 10 ? 1e-16f : (n <= 20 ? 1e-14f : 1e-12f);
  ovraLevMarq solver(n, 3 * n + 1, 2 * M, 100, eps);
  *solver.param = cam_params;

  int lastLogged = 0, iters = 0;
  for (;;) {
    const ovraMat_<float>* param = nullptr;
    ovraMat_<float>* J = nullptr;
    ovraMat_<float>* err = nullptr;
    int* ranges = nullptr;
    bool more = solver.update(param, J, err, iters, ranges);
    cam_params = *param;
    if (!more || err == nullptr) break;
    // clock() counts processor time of the whole process in microseconds.
    if (static_cast<float>(clock() - t0) * 0.001f > budgetMs) break;
    if (J != nullptr) calcJacobian(*J, ranges);
    calcError(*err, -1);
    if (iters != lastLogged) {
      float ss = 0.0f;
      for (int e = 0; e < 2 * M; ++e) ss += err->data[e] * err->data[e];
      __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "iter %d, RMS error %.6f\n", iters,
                          static_cast<double>(std::sqrt(ss / M)));
      lastLogged = iters;
    }
  }
  // The residuals scale with |f|, so f -> 0 is a trivial minimum that a poor start can
  // slide into; such a result (or a non-finite one) is no camera model.
  const float scale = cam_params.data[3 * n];
  if (!(std::isfinite(scale) && scale > kMinFocalScale)) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornBundleAdjuster::estimate - focal length collapsed to %f\n",
                        static_cast<double>(f_ref * scale));
    return false;
  }
  obtainRefinedCameraParams(cameras);

  const int ref = (n + 1) / 2;
  ovraMat_<float> refInv = cameras[ref].R.inv(0);
  for (CameraParams_& c : cameras) c.R = refInv * c.R;
  return true;
}
