// Reference descriptor dot product: see kdtree_kernels.h.
#include "platform/blob/kdtree_kernels.h"

uint32_t kdDot128CR(const uint8_t* a, const uint8_t* b) {
  uint32_t s = 0;
  for (int d = 0; d < 128; ++d) s += static_cast<uint32_t>(a[d]) * b[d];
  return s;
}
