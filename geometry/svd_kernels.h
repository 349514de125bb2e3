// Row kernels of the one-sided Jacobi SVD: dot product, sum of squares and the plane
// rotation of two rows. Any length >= 0, any alignment; single-precision accumulation
// (the vector path sums four lanes, then the scalar tail, so results differ from the
// reference only in rounding order).
#pragma once

float svdDotCR(const float* a, const float* b, int n);
float svdDotV(const float* a, const float* b, int n);
float svdSumSqCR(const float* a, int n);
float svdSumSqV(const float* a, int n);
// a[k], b[k] := c*a[k] + s*b[k], c*b[k] - s*a[k] (both from the old values).
void svdRotateCR(float* a, float* b, int n, float c, float s);
void svdRotateV(float* a, float* b, int n, float c, float s);
// The rotation above, also giving the sums of squares of the two new rows.
void svdRotateSumSqCR(float* a, float* b, int n, float c, float s, float* sumA, float* sumB);
void svdRotateSumSqV(float* a, float* b, int n, float c, float s, float* sumA, float* sumB);
