// Levels a bundle of camera rotations: finds the direction the cameras agree on as "up"
// and turns every rotation by one common rotation so that it becomes the y axis.
#pragma once
#include <vector>

#include "geometry/ovra_mat.h"

enum WaveCorrectionType {
  WAVE_CORRECTION_HORIZONTAL = 0,  // cameras turning about one vertical axis
  WAVE_CORRECTION_VERTICAL = 1,
};

// R_i := W * R_i for every 3x3 rotation. An unsupported kind (logged) or a degenerate
// configuration (for instance no rotations) leaves every rotation unchanged.
void waveCorrection(std::vector<ovraMat_<float>>& rmats, WaveCorrectionType kind);
