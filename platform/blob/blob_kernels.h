// Row kernels of the blob detector's scale space: separable Gaussian taps and the
// determinant of the Hessian. Any width >= 1, any alignment; CR is the reference, V the
// NEON twin (same operation order, no fused multiply-add).
#pragma once

// Symmetric taps: taps[0] weighs the centre, taps[i] both samples at distance i (1..radius).

// dst[x] = taps[0] * s[x] + sum over i of taps[i] * (s[x - i] + s[x + i]), x in [0, width),
// where s = src + radius: src is a row padded by radius on both sides.
void blobBlurRowCR(const float* src, float* dst, int width, const float* taps, int radius);
void blobBlurRowV(const float* src, float* dst, int width, const float* taps, int radius);

// The same down a column: rows[radius] is the centre row, rows[radius -+ i] the rows at
// distance i.
void blobBlurColumnCR(const float* const* rows, float* dst, int width, const float* taps,
                      int radius);
void blobBlurColumnV(const float* const* rows, float* dst, int width, const float* taps,
                     int radius);

// out[x] = norm * (dxx * dyy - dxy^2) by central differences over rows up, mid, down, for
// x in [1, width - 1); out[0] and out[width - 1] are 0. width >= 2.
void blobHessianRowCR(const float* up, const float* mid, const float* down, float* out, int width,
                      float norm);
void blobHessianRowV(const float* up, const float* mid, const float* down, float* out, int width,
                     float norm);

// Writes to xs the columns x in [begin, end) (1 <= begin, end <= width - 1) where mid[x] is
// at least threshold and a maximum of its 3 x 3 block: >= the neighbours before it in raster
// order, > those after it (so a plateau gives one). Returns how many, in increasing order.
int blobRowMaximaCR(const float* up, const float* mid, const float* down, int begin, int end,
                    float threshold, int* xs);
int blobRowMaximaV(const float* up, const float* mid, const float* down, int begin, int end,
                   float threshold, int* xs);

// Gradients of an n x n sample grid held with a one-sample rim in v ((n + 2) rows of vStride
// floats): for sample (i, j) the central differences gx, gy; mag = |g| * weight[j * n + i]
// and orient = atan2(gy, gx) in eighths of a turn, [0, 8) (to about 0.005 rad).
void blobGradientsCR(const float* v, int vStride, const float* weight, int n, float* mag,
                     float* orient);
void blobGradientsV(const float* v, int vStride, const float* weight, int n, float* mag,
                    float* orient);
// One sample of the above at p (the sample itself inside v).
void blobGradientOneCR(const float* p, int vStride, float weight, float* mag, float* orient);
