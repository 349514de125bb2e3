// Dot product of two 128-byte descriptors, exact in 32 bits (128 * 255 * 255 < 2^24).
// CR is the reference, V the NEON twin; any alignment.
#pragma once
#include <cstdint>

uint32_t kdDot128CR(const uint8_t* a, const uint8_t* b);
uint32_t kdDot128V(const uint8_t* a, const uint8_t* b);
