// Synthetic sweeps with known answers for the camera geometry: n cameras turning about the
// vertical (y) axis from left to right with a little pitch and roll, focal f in pixels,
// principal point at the frame centre. Fills the panorama state the way registration
// does: pixel homographies carrying the left frame of each pair into the right one
// (row-major, element 8 equal to 1) and up to 160 integer point pairs per pair, first the
// left frame's points, then their partners, with Gaussian pixel noise.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

struct _PanoStitchData;

namespace ovratest {

struct CameraSweepSpec {
  int n = 10;
  int width = 1920;
  int height = 1080;
  double focal = 1500.0;
  double overlap = 0.45;     // shared fraction of the frame width between neighbours
  double pitchDeg = 0.0;     // common pitch of every camera (the phone held tilted)
  double jitterDeg = 1.0;    // pitch and roll drawn uniformly in +-jitterDeg
  double noisePx = 0.5;      // sigma of the noise on point partners and homography corners
  int pointsPerPair = 160;
  uint32_t seed = 7;
};

using Rot = std::array<double, 9>;  // row-major 3x3

struct SweepTruth {
  std::vector<Rot> R;  // camera i: ray of pixel p is R K^-1 p
  double yawStep = 0;  // radians between neighbours
};

// Writes srcW, srcH, pairHomography[0..n-2], matchCount and matchPoints; returns the truth.
SweepTruth makeSweep(const CameraSweepSpec& spec, _PanoStitchData* pd);

// Cameras prepared the way the adjustment step of registration does it: median focal,
// rotations chained along the pair homographies with principal points 0, then the
// principal points at the frame centre.
void chainCameras(_PanoStitchData* pd, int n);

// Rotation angle of A^T B in degrees (A, B row-major 3x3, float or double).
double angleBetweenDeg(const Rot& a, const Rot& b);
Rot toRot(const float* m);
Rot mul(const Rot& a, const Rot& b);
Rot transpose(const Rot& a);

}  // namespace ovratest
