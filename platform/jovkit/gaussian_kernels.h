// Row passes of the 3x3 (1 2 1) Gaussian. Vertical: v[x] = a[x] + 2 r[x] + b[x] from
// the rows above, at and below. Horizontal: out[x] = (v[x-1] + 2 v[x] + v[x+1] + 8) >> 4,
// reading v[-1] and v[width], which the caller fills with the replicated edge sums.
// Any width >= 0, any alignment.
#pragma once
#include <cstdint>

void gaussianVSumCR(const uint8_t* a, const uint8_t* r, const uint8_t* b, uint16_t* v, int width);
void gaussianVSumV(const uint8_t* a, const uint8_t* r, const uint8_t* b, uint16_t* v, int width);
void gaussianHSumCR(const uint16_t* v, uint8_t* out, int width);
void gaussianHSumV(const uint16_t* v, uint8_t* out, int width);
