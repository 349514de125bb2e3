// Row kernels of the pyramid decimation: a (1 2 1) vertical sum of three rows into 16-bit
// sums, then a (1 2 1) horizontal pass with 2:1 subsampling and rounding constant 15.
// Any width >= 1, any alignment. V and CR give identical bytes.
#pragma once
#include <cstdint>

// v[x] = a[x] + 2 m[x] + b[x] for x < width (at most 1020: fits u16).
void pyramidVSumCR(const uint8_t* a, const uint8_t* m, const uint8_t* b, uint16_t* v, int width);
void pyramidVSumV(const uint8_t* a, const uint8_t* m, const uint8_t* b, uint16_t* v, int width);
// out[x] = (v[2x-1] + 2 v[2x] + v[2x+1] + 15) >> 4 for x < outWidth, with v[-1] = v[0];
// reads v[0 .. 2 outWidth - 1].
void pyramidHDecimateCR(const uint16_t* v, uint8_t* out, int outWidth);
void pyramidHDecimateV(const uint16_t* v, uint8_t* out, int outWidth);
