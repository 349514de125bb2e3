// Correlation kernels of registration: centring of a float patch, the normalised
// correlation of two centred patches, and the integer sums of one row pair for the
// coarse zero-mean NCC search. Any length, any alignment.
#pragma once
#include <array>
#include <cstdint>

// v := v - mean(v); returns the sum of squares of the centred values, or -1 when it is
// below 1e-15 (n = 0 leaves v alone). V sums in four lanes: equal to CR up to rounding.
float zeroMeanCR(float* v, int n);
float zeroMeanV(float* v, int n);
// (sum a_k b_k) / sqrt(varA * varB): dot product and varA * varB in float, root and
// division in double. V sums in four lanes.
float matchingScoreCR(float varA, const float* a, float varB, const float* b, int n);
float matchingScoreV(float varA, const float* a, float varB, const float* b, int n);

// The 7 x 7 bytes from topLeft (rows `stride` apart) as 49 floats, row by row; exact, so
// CR == V. V reads one byte past each row's end and writes out[49]: out holds 50 floats.
void patch7x7CR(const uint8_t* topLeft, int stride, float* out);
void patch7x7V(const uint8_t* topLeft, int stride, float* out);

// sum a, sum b, sum a*a, sum b*b, sum a*b over one row pair; exact, so CR == V.
using NccSums = std::array<uint64_t, 5>;
void nccRowSumsCR(const uint8_t* a, const uint8_t* b, int width, NccSums* out);
void nccRowSumsV(const uint8_t* a, const uint8_t* b, int width, NccSums* out);
