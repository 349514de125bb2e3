// Builds synthetic sweeps: true rotations, pixel homographies and noisy point pairs.
#include "support/synthetic_sweep.h"

#include <cmath>
#include <random>

#include "engine/pano_stitch_data.h"
#include "geometry/initial_cameras.h"

namespace ovratest {
namespace {

// Applies roll first, then pitch, then yaw, and maps camera rays to world rays. With y pointing
// down the image, a positive yaw swings the viewing direction towards +x and a positive pitch
// towards -y.
Rot rotXYZ(double yaw, double pitch, double roll) {
  const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch),
               cr = std::cos(roll), sr = std::sin(roll);
  Rot ry = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
  Rot rx = {1, 0, 0, 0, cp, -sp, 0, sp, cp};
  Rot rz = {cr, -sr, 0, sr, cr, 0, 0, 0, 1};
  return mul(ry, mul(rx, rz));
}

// out must not overlap v, because each row is stored while v is still being read.
void apply(const Rot& m, const double* v, double* out) {
  for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

// Solves the 8x8 system of the homography through four point correspondences.
bool homographyFrom4(const double src[4][2], const double dst[4][2], double h[9]) {
  // Augmented matrix: columns 0 to 7 hold the unknowns h[0..7], column 8 the right-hand side.
  double a[8][9] = {};
  for (int i = 0; i < 4; ++i) {
    const double x = src[i][0], y = src[i][1], u = dst[i][0], v = dst[i][1];
    // From u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1), multiplied out so that it is linear in h;
    // r1 does the same for v.
    double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
    double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
    for (int k = 0; k < 9; ++k) {
      a[2 * i][k] = r0[k];
      a[2 * i + 1][k] = r1[k];
    }
  }
  for (int c = 0; c < 8; ++c) {
    int p = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    // Three points on one line leave no usable pivot.
    if (std::fabs(a[p][c]) < 1e-300) return false;
    for (int k = 0; k < 9; ++k) std::swap(a[c][k], a[p][k]);
    // Clearing the column above the pivot as well leaves a diagonal matrix, so each unknown later
    // takes one division and no back substitution.
    for (int r = 0; r < 8; ++r) {
      if (r == c) continue;
      double f = a[r][c] / a[c][c];
      for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (int i = 0; i < 8; ++i) h[i] = a[i][8] / a[i][i];
  h[8] = 1.0;
  return true;
}

}  // namespace

Rot mul(const Rot& a, const Rot& b) {
  Rot o{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) o[3 * i + j] += a[3 * i + k] * b[3 * k + j];
  return o;
}

Rot transpose(const Rot& a) {
  Rot o{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) o[3 * j + i] = a[3 * i + j];
  return o;
}

Rot toRot(const float* m) {
  Rot o{};
  for (int i = 0; i < 9; ++i) o[i] = m[i];
  return o;
}

double angleBetweenDeg(const Rot& a, const Rot& b) {
  // atan2 of the skew and symmetric parts: accurate also for tiny angles, where acos of
  // the trace loses everything to rounding.
  Rot d = mul(transpose(a), b);
  double c = (d[0] + d[4] + d[8] - 1.0) * 0.5;
  // These differences are 2 sin(angle) times the rotation axis, so s is never negative and the
  // result lies in 0 to 180. A 90 degree yaw gives sy = 2, s = 1, c = 0.
  double sx = d[7] - d[5], sy = d[2] - d[6], sz = d[3] - d[1];
  double s = 0.5 * std::sqrt(sx * sx + sy * sy + sz * sz);
  return std::atan2(s, c) * 180.0 / M_PI;
}

SweepTruth makeSweep(const CameraSweepSpec& s, _PanoStitchData* pd) {
  // All draws share this generator, so adding or reordering one changes everything after it for
  // the same seed.
  std::mt19937 rng(s.seed);
  std::uniform_real_distribution<double> jitter(-s.jitterDeg * M_PI / 180, s.jitterDeg * M_PI / 180);
  std::normal_distribution<double> noise(0.0, s.noisePx);
  std::uniform_real_distribution<double> ux(0.0, s.width - 1.0), uy(0.0, s.height - 1.0);

  const double f = s.focal, cx = s.width * 0.5, cy = s.height * 0.5;
  const double hfov = 2.0 * std::atan(s.width * 0.5 / f);
  SweepTruth truth;
  // Overlap is taken as a share of the view angle: width 1920 and focal 1500 give about 65.2
  // degrees, and overlap 0.45 a step of about 35.9.
  truth.yawStep = hfov * (1.0 - s.overlap);
  const double pitch0 = s.pitchDeg * M_PI / 180;
  for (int i = 0; i < s.n; ++i) {
    // Pitch gets its own statement because the order of two draws inside one argument list is
    // unspecified.
    double pitch = pitch0 + jitter(rng);
    truth.R.push_back(rotXYZ(truth.yawStep * i, pitch, jitter(rng)));
  }

  pd->srcW = s.width;
  pd->srcH = s.height;
  // Carries a pixel through its world ray into the other camera. The cameras share one centre, so
  // depth plays no part and the transpose serves as the inverse rotation.
  auto project = [&](const Rot& from, const Rot& to, double x, double y, double* out) {
    double p[3] = {(x - cx) / f, (y - cy) / f, 1.0}, ray[3], q[3];
    apply(from, p, ray);
    apply(transpose(to), ray, q);
    if (q[2] <= 1e-9) return false;
    out[0] = f * q[0] / q[2] + cx;
    out[1] = f * q[1] / q[2] + cy;
    return true;
  };
  for (int i = 0; i + 1 < s.n && i < kMaxKeyFrames; ++i) {
    const Rot& a = truth.R[i];
    const Rot& b = truth.R[i + 1];
    // Homography through the frame corners, each mapped corner moved by the noise.
    const double src[4][2] = {{0, 0}, {s.width - 1.0, 0}, {0, s.height - 1.0},
                              {s.width - 1.0, s.height - 1.0}};
    double dst[4][2], h[9];
    for (int c = 0; c < 4; ++c) {
      project(a, b, src[c][0], src[c][1], dst[c]);
      dst[c][0] += noise(rng);
      dst[c][1] += noise(rng);
    }
    homographyFrom4(src, dst, h);
    for (int k = 0; k < 9; ++k) pd->pairHomography[i][k] = static_cast<float>(h[k]);

    int count = 0;
    int32_t* left = pd->matchPoints[i];
    // The partners start at this fixed offset however few points are stored.
    int32_t* right = left + 2 * kMaxMatches;
    // Many draws miss the neighbour: at a 35.9 degree step without jitter, the left frame's centre
    // lands near x = -125. The limit on tries ends the loop when the overlap is too small, leaving
    // fewer points than requested.
    for (int tries = 0; count < s.pointsPerPair && count < kMaxMatches && tries < 100000; ++tries) {
      int x = static_cast<int>(ux(rng)), y = static_cast<int>(uy(rng));
      double q[2];
      if (!project(a, b, x, y, q)) continue;
      double qx = std::round(q[0] + noise(rng)), qy = std::round(q[1] + noise(rng));
      // Tested after noise and rounding, so stored partners lie inside the frame.
      if (qx < 0 || qy < 0 || qx > s.width - 1 || qy > s.height - 1) continue;
      left[2 * count] = x;
      left[2 * count + 1] = y;
      right[2 * count] = static_cast<int32_t>(qx);
      right[2 * count + 1] = static_cast<int32_t>(qy);
      ++count;
    }
    pd->matchCount[i] = count;
  }
  return truth;
}

void chainCameras(_PanoStitchData* pd, int n) {
  std::vector<float> focals;
  estimateFocal(n, pd->srcW, pd->srcH, pd->pairHomography, focals);
  // Starting from fresh cameras keeps the principal point additions below from piling up over
  // repeated calls.
  pd->cameras.assign(n, CameraParams_());
  for (int j = 0; j < n; ++j) pd->cameras[j].focal = focals[j];
  // Must run left to right, since the camera passed last in one step is the starting camera of the
  // next.
  for (int j = 0; j + 1 < n; ++j)
    CalcRotation(pd->cameras[j], pd->pairHomography[j], pd->cameras[j + 1]);
  for (CameraParams_& c : pd->cameras) {
    c.ppx += static_cast<float>(pd->srcW * 0.5);
    c.ppy += static_cast<float>(pd->srcH * 0.5);
  }
}

}  // namespace ovratest
