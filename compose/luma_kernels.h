// Row kernels of luma compensation: sums of a row of 8-bit values and of their squares,
// and the fixed-point linear remap of a row. Any width >= 0, any alignment.
#pragma once
#include <cstdint>

// Adds sum p and sum p^2 over width bytes of row to *sum and *sumSq.
void lumaRowSumsCR(const uint8_t* row, int width, uint64_t* sum, uint64_t* sumSq);
void lumaRowSumsV(const uint8_t* row, int width, uint64_t* sum, uint64_t* sumSq);

// Remap of one row in place. gainQ10: gain in Q10 (0 .. 32767); meanQ7: the row's source
// mean in Q7; targetQ2: the target mean in Q2. Pixels 0 .. (width & ~7)-1 become
// clamp((qrdmulh(128 p - meanQ7, gainQ10) + targetQ2) >> 2, 0, 255); the last width % 8
// take the float form y = (p - mean) * gain + (target + 0.5), truncated and clamped.
struct LumaRemap {
  int32_t gainQ10;
  int32_t meanQ7;
  int32_t targetQ2;
  float gain;    // the float forms of the tail
  float mean;
  float target;
};
void lumaRemapRowCR(uint8_t* row, int width, const LumaRemap& m);
void lumaRemapRowV(uint8_t* row, int width, const LumaRemap& m);
