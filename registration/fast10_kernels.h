// FAST-10 segment test and corner score. A pixel of value p is a corner for threshold t
// when at least 10 contiguous pixels of its 16-pixel radius-3 circle are all > p + t or all
// < p - t (strict). The score is the largest t for which it still is one. Kernels read up
// to 3 pixels around the searched window. CR and V report the same corners in the same
// order and, for every corner, the same score.
#pragma once
#include <cstdint>

// offsets[k] = dy_k * stride + dx_k for the 16 circle pixels, k = 0 at (0, +3), clockwise
// through (+3, 0).
void make_offsets(int32_t* offsets, uint32_t stride);

// True when the pixel at p passes the segment test with threshold t.
bool fast10Passes(const uint8_t* p, const int32_t* offsets, int t);

// Row-major scan of x, y in [border, size - border); appends (x, y) pairs to xy until
// maxCorners are found (barrier is taken within [0, 255]). *count receives the number found. V
// returns -1 (count 0) when its scratch row cannot be had, else 0; CR always 0.
int fast10DetectCR(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                   int32_t barrier, uint32_t border, uint32_t* xy, uint32_t maxCorners,
                   uint32_t* count);
int fast10DetectV(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                  int32_t barrier, uint32_t border, uint32_t* xy, uint32_t maxCorners,
                  uint32_t* count);

// Detection as above with the score of every corner: scores[k] is fast10ScoreCR of
// corner k at `barrier`. CR runs the reference detector and scores each corner; V gets
// the segment test and the score from one pass over the circle.
int fast10DetectScoredCR(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                         int32_t barrier, uint32_t border, uint32_t* xy, uint32_t* scores,
                         uint32_t maxCorners, uint32_t* count);
int fast10DetectScoredV(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                        int32_t barrier, uint32_t border, uint32_t* xy, uint32_t* scores,
                        uint32_t maxCorners, uint32_t* count);

// Score of a pixel that passes at `barrier`: max over the 16 arcs of 10 of
// max(min(arc) - p, p - max(arc)) - 1. CR bisects over the segment test; V evaluates the
// formula (and ignores barrier).
uint32_t fast10ScoreCR(const uint8_t* p, const int32_t* offsets, int32_t barrier);
uint32_t fast10ScoreV(const uint8_t* p, const int32_t* offsets, int32_t barrier);
