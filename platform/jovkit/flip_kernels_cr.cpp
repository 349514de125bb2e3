// Portable reference of the row mirrors.
#include "platform/jovkit/flip_kernels.h"

// Both mirrors fill out from the left while reading in from its right end; 16-bit elements keep
// their byte order.
void flipRowU8CR(const uint8_t* in, uint8_t* out, int width) {
  for (int i = 0; i < width; ++i) out[i] = in[width - 1 - i];
}

void flipRowU16CR(const uint8_t* in, uint8_t* out, int width) {
  for (int i = 0; i < width; ++i) {
    out[2 * i] = in[2 * (width - 1 - i)];
    out[2 * i + 1] = in[2 * (width - 1 - i) + 1];
  }
}
