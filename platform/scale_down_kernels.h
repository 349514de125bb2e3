// Box scale-down of one output row by an integer ratio k: out[x] is the mean of the
// k x k block at (k*x, 0) of the k source rows, rounded half up, (sum + k*k/2) / (k*k).
// The reference takes 1 <= k <= 256 (sums fit an int); the vector version vectorises
// k = 2, 4 and 8 and hands other ratios to the reference. Any width >= 0, any
// alignment; rows must hold k*width bytes.
#pragma once
#include <cstdint>

void scaleDownRowCR(const uint8_t* src, int srcStride, uint8_t* out, int width, int k);
void scaleDownRowV(const uint8_t* src, int srcStride, uint8_t* out, int width, int k);
