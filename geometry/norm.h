// Sums of absolute values or squares of a matrix or of a difference of two, optionally
// relative to the second matrix. No square root is taken; single precision.
#pragma once
#include "geometry/ovra_mat.h"

enum ovraNormType {
  OVRA_NORM_L1 = 0,
  OVRA_NORM_L2SQR = 1,
  OVRA_NORM_RELATIVE_L1 = 2,     // needs B
  OVRA_NORM_RELATIVE_L2SQR = 3,  // needs B
};

// B may be null; with B it has A's shape. A refused type logs and gives 0; a relative
// measure over an all-zero B gives the IEEE quotient.
float ovraNorm(const ovraMat_<float>* A, const ovraMat_<float>* B, ovraNormType type);
