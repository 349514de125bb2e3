// Focal candidates from homographies, their median, and rotation chaining.
#include "geometry/initial_cameras.h"

#include <algorithm>
#include <cmath>

namespace {

float selectCandidate(float c1, float d1, float c2, float d2) {
  float cmax = c1, dmax = d1, cmin = c2, dmin = d2;
  if (c2 > c1) {
    cmax = c2, dmax = d2, cmin = c1, dmin = d1;
  }
  if (cmax > 0.0f && cmin > 0.0f) return std::sqrt(std::fabs(dmax) > std::fabs(dmin) ? cmax : cmin);
  if (cmax > 0.0f) return std::sqrt(cmax);
  return std::sqrt(std::fabs(dmax) > std::fabs(dmin) ? std::fabs(cmax) : std::fabs(cmin));
}

// The candidates assume K = diag(f, f, 1), i.e. coordinates about the principal point;
// pair homographies are on pixels from the top-left corner, so move the origin to the
// frame centre first: Hc = T^-1 H T with T the shift by (width / 2, height / 2).
void centreHomography(const float* h, int width, int height, float* hc) {
  if (width <= 0 || height <= 0) {
    for (int i = 0; i < 9; ++i) hc[i] = h[i];
    return;
  }
  const double cx = width * 0.5, cy = height * 0.5;
  double a[9];
  for (int r = 0; r < 3; ++r) {  // a = H T
    a[3 * r] = h[3 * r];
    a[3 * r + 1] = h[3 * r + 1];
    a[3 * r + 2] = h[3 * r] * cx + h[3 * r + 1] * cy + h[3 * r + 2];
  }
  double b[9];
  for (int c = 0; c < 3; ++c) {  // b = T^-1 a
    b[c] = a[c] - cx * a[6 + c];
    b[3 + c] = a[3 + c] - cy * a[6 + c];
    b[6 + c] = a[6 + c];
  }
  const double s = b[8] != 0.0 ? 1.0 / b[8] : 1.0;
  for (int i = 0; i < 9; ++i) hc[i] = static_cast<float>(b[i] * s);
}

}  // namespace

void focalsFromHomography(const float H[9], float& f0, float& f1, bool& f0_ok, bool& f1_ok) {
  const float* h = H;
  f0_ok = f1_ok = true;
  {
    float d1 = h[6] * h[7];
    float d2 = (h[7] - h[6]) * (h[7] + h[6]);
    float c1 = -(h[0] * h[1] + h[3] * h[4]) / d1;
    float c2 = (h[0] * h[0] + h[3] * h[3] - h[1] * h[1] - h[4] * h[4]) / d2;
    f1 = selectCandidate(c1, d1, c2, d2);
  }
  {
    float d1 = h[0] * h[3] + h[1] * h[4];
    float d2 = h[0] * h[0] + h[1] * h[1] - h[3] * h[3] - h[4] * h[4];
    float c1 = -h[2] * h[5] / d1;
    float c2 = (h[5] * h[5] - h[2] * h[2]) / d2;
    f0 = selectCandidate(c1, d1, c2, d2);
  }
}

void estimateFocal(int n, int width, int height, float H[][9], std::vector<float>& focals) {
  focals.assign(n > 0 ? n : 0, 0.0f);
  std::vector<float> cand;
  for (int q = 0; q + 1 < n; ++q) {
    float hc[9];
    centreHomography(H[q], width, height, hc);
    float f0, f1;
    bool ok0, ok1;
    focalsFromHomography(hc, f0, f1, ok0, ok1);
    if (!ok0 || !ok1) continue;
    float c = std::sqrt(f0 * f1);
    if (std::isfinite(c)) cand.push_back(c);  // a degenerate pair must not steer the median
  }
  if (cand.empty()) return;
  std::sort(cand.begin(), cand.end());
  const size_t k = cand.size();
  float median = (k % 2 == 1) ? cand[k / 2] : (cand[k / 2] + cand[k / 2 - 1]) * 0.5f;
  std::fill(focals.begin(), focals.end(), median);
}

void CalcRotation(CameraParams_& from, float* H, CameraParams_& to) {
  ovraMat_<float> kFrom = from.K(), kTo = to.K();
  ovraMat_<float> h(3, 3, H);
  ovraMat_<float> p1 = kFrom.inv(0) * h.inv(0);
  ovraMat_<float> p2 = p1 * kTo;
  to.R = from.R * p2;
}
