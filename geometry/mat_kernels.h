// Row kernel of the matrix product: out[j] += a * b[j] for j < n. Any n >= 0, any
// alignment; out and b must not overlap. Each out[j] receives one product and one sum;
// the forms differ at most by the rounding of a multiply-add that a compiler fuses.
#pragma once

void matAxpyCR(float* out, const float* b, float a, int n);
void matAxpyV(float* out, const float* b, float a, int n);
