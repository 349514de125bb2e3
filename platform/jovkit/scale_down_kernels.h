// Scale-down row kernels.
//
// Box, integer ratio k: out[x] is the mean of the k x k block at (k*x, 0) of the k source
// rows, rounded half up, (sum + k*k/2) / (k*k). The reference takes 1 <= k <= 256 (sums
// fit an int); the vector version takes k up to 16 and hands larger ratios to the
// reference. Rows must hold k*width bytes.
//
// Weighted columns: col[j] = sum over r < rows of weights[r] * src[r*srcStride + j], the
// vertical half of an area mean off the integer ratios. The caller keeps 255 times the
// sum of the weights within a uint32.
//
// Column taps: out[x] = (sum over t < taps of weights[t*width + x] * col[first[x] + t]
// + area/2) / area, the horizontal half. The caller keeps 257 * area below 2^31 and
// every sum below 256 * area (a mean of 8-bit values).
//
// Any width >= 0, any alignment.
#pragma once
#include <cstdint>

void scaleDownRowCR(const uint8_t* src, int srcStride, uint8_t* out, int width, int k);
void scaleDownRowV(const uint8_t* src, int srcStride, uint8_t* out, int width, int k);
void scaleDownColumnsCR(const uint8_t* src, int srcStride, const uint32_t* weights, int rows,
                        uint32_t* col, int width);
void scaleDownColumnsV(const uint8_t* src, int srcStride, const uint32_t* weights, int rows,
                       uint32_t* col, int width);
void scaleDownTapsCR(const uint32_t* col, const int* first, const uint32_t* weights, int taps,
                     uint32_t area, uint8_t* out, int width);
void scaleDownTapsV(const uint32_t* col, const int* first, const uint32_t* weights, int taps,
                    uint32_t area, uint8_t* out, int width);
