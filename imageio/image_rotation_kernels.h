// Quarter turns of an 8-bit plane and of an NV21 image into a second buffer.
// 90 degrees: source (row y, column x) goes to destination (row x, column h - 1 - y);
// 270 degrees: to (row w - 1 - x, column y). The turned image is h wide and w high.
// NV21 chroma moves as 16-bit V,U units over a w / 2 by h / 2 grid, V staying first.
// Pure functions of the caller's buffers (no allocation, state or log): thread-safe on
// disjoint buffers. Callers guarantee valid, non-overlapping buffers, s >= w and d >= h;
// bytes between a row's width and its stride are neither read nor written.
#pragma once

// w, h: source size in pixels; s: source (luma) stride; d: destination stride, in bytes.
// Returns 0, or -1 for an angle other than 90 and 270 (destination untouched).
int ImageRotationGrayV(unsigned char* src, unsigned int w, unsigned int h, unsigned int s,
                       unsigned char* dst, unsigned int d, unsigned int angle);

// NV21 source: luma plane of h rows, then after `gap` bytes (any value, odd allowed) h / 2
// chroma rows, also s bytes apart. Destination chroma starts d * w bytes after dst, rows d
// apart. Returns -1 when w, h, s or d is odd (checked first) or the angle is not 90 or 270.
int ImageRotationYUV420SV(unsigned char* src, unsigned int w, unsigned int h, unsigned int s,
                          unsigned int gap, unsigned char* dst, unsigned int d, unsigned int angle);

// The 90-degree block pass: turns only the whole 16 x 16 blocks (columns below w & ~15,
// rows below h & ~15) to their places in a destination of h columns; nothing below 16.
void GrayImageRotation90(unsigned int w, unsigned int h, unsigned int s, unsigned char* src,
                         unsigned int d, unsigned char* dst);

// Portable references with the same contracts, element by element.
int ImageRotationGrayCR(const unsigned char* src, unsigned int w, unsigned int h, unsigned int s,
                        unsigned char* dst, unsigned int d, unsigned int angle);
int ImageRotationYUV420SCR(const unsigned char* src, unsigned int w, unsigned int h, unsigned int s,
                           unsigned int gap, unsigned char* dst, unsigned int d,
                           unsigned int angle);
