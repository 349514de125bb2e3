// Colour correction of one decoded key frame through three 256-entry tables v -> v^g,
// g the frame's exponents of Y, V and U from global colour matching. Runs on the driver's
// thread (frame 0) and the reader thread (later frames); tables live on the caller's stack.
#pragma once

// table[v] = (int)min(pow(v, g) + 0.5, 255) with g = gains[i][c] in double precision; an
// exponent that is not finite gives the identity table.
void dornCreateGammaTableCR(int i, unsigned char* tableY, unsigned char* tableV,
                            unsigned char* tableU, float (*gains)[3]);

// Remaps the NV21 image (w x h, luma stride w, h/2 chroma rows of w/2 (V, U) pairs) of
// frame i in place. 0, or -1 after a log line for a null pointer, a non-positive size or
// i outside 0 .. 99 (image untouched).
int dornImageColorCorrectionV(int i, unsigned char* image, int w, int h, float (*gains)[3]);
