// Compositing across one seam of two neighbouring warped frames: the seam held inside the
// overlap, the differences across it that blending spreads, and the previous frame's
// pixels copied left of it. Frames are NV21 warpW x warpH (luma stride warpW, chroma
// plane of warpH / 2 rows of warpW bytes right after the luma plane). The current frame
// starts dx columns right of the previous one (0 < dx < warpW), so the overlap is columns
// dx .. warpW-1 of the previous frame and 0 .. warpW-dx-1 of the current one; a seam
// entry s[r] is a column of the current frame. Thread-safe: touches only its arguments.
#pragma once
#include <cstdint>

// Brings every entry of s[0 .. rows-1] into 0 .. overlapW-1.
void clampSeamToOverlap(int32_t* s, int rows, int overlapW);

// Per row: seam[r] = s[r] + offset (panorama column) and the differences previous minus
// current at the seam, dY on every row, the chroma pair (dV, dU) read on even rows at the
// pair holding the seam column and repeated on the odd row after it. s must be clamped.
void seamDifferences(const unsigned char* prev, const unsigned char* cur, const int32_t* s,
                     int dx, int offset, int warpW, int warpH, int32_t* seam, int16_t* dY,
                     int16_t* dV, int16_t* dU);

// Left of the seam the current frame takes the previous frame's pixels: luma columns
// 0 .. s[r], and on even rows the chroma pairs up to the one holding the seam column (the
// pair grid of the previous frame is shifted by dx & ~1). s must be clamped.
void composeLeftOfSeam(const unsigned char* prev, unsigned char* cur, const int32_t* s, int dx,
                       int warpW, int warpH);
