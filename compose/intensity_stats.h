// Mean and sample variance of a rectangle of an 8-bit plane (luma of a warped frame).
// Sums are exact (64-bit); mean and variance single precision. Touches only its arguments.
#pragma once

// Rectangle of width x height pixels with its top-left pixel at column x of row y, rows
// stride bytes apart. variance = (Q - mean * S) / (N - 1), N = width * height. An empty
// rectangle gives mean 0 and variance 0, a single pixel its value and variance 0.
void jovImageIntensityStatsV(const unsigned char* src, unsigned int stride, int x, int y,
                             unsigned int width, unsigned int height, float* mean,
                             float* variance);
