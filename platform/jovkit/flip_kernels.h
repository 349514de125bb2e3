// Mirror of one row: out[i] = in[width - 1 - i], for 8-bit elements and for 16-bit
// elements given as bytes (no alignment needed). Any width >= 0; in and out must not
// overlap.
#pragma once
#include <cstdint>

void flipRowU8CR(const uint8_t* in, uint8_t* out, int width);
void flipRowU8V(const uint8_t* in, uint8_t* out, int width);
void flipRowU16CR(const uint8_t* in, uint8_t* out, int width);
void flipRowU16V(const uint8_t* in, uint8_t* out, int width);
