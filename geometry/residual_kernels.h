// Ray residuals of the point pairs of one key-frame pair for the bundle adjuster.
// left/right: count (x, y) int32 pixel points of the left frame and their partners in the
// right frame. u = A (x1, y1, 1), v = B (x2, y2, 1) with A, B row-major 3x3 (R K^-1);
// out[2k] = scale (u/|u| - v/|v|).x, out[2k + 1] the same in y. Any count >= 0.
#pragma once
#include <cstdint>

// Exact square root and division for every point.
void rayResidualsCR(const int32_t* left, const int32_t* right, const float* A, const float* B,
                    int count, float scale, float* out);
// Four points at a time with the reciprocal-square-root estimate refined by one
// Newton-Raphson step (low by up to about 2e-5 relative); the reference does the tail.
void rayResidualsV(const int32_t* left, const int32_t* right, const float* A, const float* B,
                   int count, float scale, float* out);
