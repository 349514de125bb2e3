// Correlation kernels of registration: centring of a float patch, the normalised
// correlation of two centred patches, the integer sums of every 7 x 7 patch of a search
// window against a template, and the dot product of two image rectangles for the coarse
// zero-mean NCC search. Any length, any alignment.
#pragma once
#include <cstdint>

// v := v - mean(v); returns the sum of squares of the centred values, or -1 when it is
// below 1e-15 (n = 0 leaves v alone). V sums in four lanes: equal to CR up to rounding.
float zeroMeanCR(float* v, int n);
float zeroMeanV(float* v, int n);
// (sum a_k b_k) / sqrt(varA * varB): dot product and varA * varB in float, root and
// division in double. V sums in four lanes.
float matchingScoreCR(float varA, const float* a, float varB, const float* b, int n);
float matchingScoreV(float varA, const float* a, float varB, const float* b, int n);

// For the candidate in row i < rows and column j < cols of a search window, the 7 x 7
// patch whose top-left pixel is topLeft[i * stride + j]: entry i * cols + j of sumP,
// sumPP and sumTP receives sum p, sum p*p and sum t*p over its 49 pixels, with tmpl the
// 7 x 7 template as 49 bytes, row by row. Exact, so CR == V. Reads only the
// (rows + 6) x (cols + 6) pixels the patches cover; rows, cols >= 1.
void nccWindowSums7x7CR(const uint8_t* tmpl, const uint8_t* topLeft, int stride, int rows, int cols,
                        int32_t* sumP, int32_t* sumPP, int32_t* sumTP);
void nccWindowSums7x7V(const uint8_t* tmpl, const uint8_t* topLeft, int stride, int rows, int cols,
                       int32_t* sumP, int32_t* sumPP, int32_t* sumTP);

// sum a*b over `rows` rows of `width` pixels of two images with the same row stride;
// exact, so CR == V. width or rows <= 0 gives 0.
uint64_t nccDotCR(const uint8_t* a, const uint8_t* b, int stride, int width, int rows);
uint64_t nccDotV(const uint8_t* a, const uint8_t* b, int stride, int width, int rows);
