// Colour statistics of neighbouring key frames and the per-frame exponents that even
// them out. Channels are in the order luma Y, first chroma byte of an NV21 pair (V),
// second (U). Frames are NV21 w x h, luma stride w, chroma plane of h/2 rows right after
// the luma plane. Statistics are ln of the means taken after the gamma table (linear
// light). Local matching runs on the registration thread, global on the driver's.
#pragma once

// gammaLut[v] = (int)(pow(v, 2.2f) + 0.5) for v = 0 .. 255 (256 entries).
void dornColorCorrectionInitCR(int* gammaLut);

// Statistics of the pair (i-1, i), A the left and B the right frame of the pair, xPrev and
// xCur the key-frame x positions of frames i-1 and i (overlap = columns xCur - xPrev ..
// wA-1 of A and 0 .. wA-(xCur-xPrev)-1 of B). Writes left[i-1][i][0..2] and then
// right[i][i-1][0..2]. 0, or -1 after a log line when an overlap is empty, lies outside a
// frame, i is not 1 .. 99 or a pointer is null (entries not reached stay unwritten).
int dornLocalColorMatchingV(int i, unsigned char* A, int wA, int hA, unsigned char* B, int wB,
                            int hB, int xPrev, int xCur, float (*left)[100][3],
                            float (*right)[100][3], int* gammaLut);

// Puts the pair statistics of n frames recorded right to left into the left-to-right
// order: left[k][k+1] trade places with left[n-2-k][n-1-k], right[k+1][k] with
// right[n-1-k][n-2-k] (2 <= n <= 100).
void reverseColorStatistics(int n, float (*left)[100][3], float (*right)[100][3]);

// Exponents gains[0 .. n-1][c] of n frames (left-to-right order, 1 <= n <= 100) that make
// the exponent-scaled statistics agree across every overlap while staying close to 1.
// A pair whose statistics are not finite (a black overlap, a missing chroma pair) adds no
// agreement term; a channel that cannot be solved to finite values gets exponents 1.
void dornGlobalColorMatchingCR(int n, float (*left)[100][3], float (*right)[100][3],
                               float (*gains)[3]);
