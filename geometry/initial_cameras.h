// First focal length and first rotations of the cameras from the pair homographies,
// assuming the camera only turns about its centre. A homography is nine row-major floats
// carrying pixels of the earlier key frame of a pair into the later one.
#pragma once
#include <vector>

#include "geometry/camera.h"

// Two focal candidates of one homography; both flags are always set to true.
void focalsFromHomography(const float H[9], float& f0, float& f1, bool& f0_ok, bool& f1_ok);
// focals := n copies of the median of sqrt(f0 * f1) over the n - 1 pairs, each pixel
// homography first moved to coordinates about the frame centre (width / 2, height / 2;
// used as given when either is not positive). Candidates that are not finite are left
// out; with none left (or n < 2) the focal is 0, which the bundle adjuster refuses.
void estimateFocal(int n, int width, int height, float H[][9], std::vector<float>& focals);
// to.R := from.R * K_from^-1 * H^-1 * K_to (not orthonormal in general); only to.R changes.
void CalcRotation(CameraParams_& from, float* H, CameraParams_& to);
