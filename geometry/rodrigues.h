// Rotation vector (axis times angle, radians) <-> 3x3 rotation matrix. The shape of src
// picks the direction: one row or one column (three floats) -> nine floats into dst;
// 3x3 -> three floats into dst. dst is not resized; any other src shape leaves it alone.
// A matrix is first snapped to the nearest rotation; one with a non-finite entry gives 0.
#pragma once
#include "geometry/ovra_mat.h"

void ovravRodrigues(ovraMat_<float>* src, ovraMat_<float>* dst);
