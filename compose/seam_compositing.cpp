// Seam clamp, seam differences and the copy left of the seam.
#include "compose/seam_compositing.h"

#include <cstddef>
#include <cstring>

// overlapW must be at least 1: with 0 the second test would leave entries at -1.
void clampSeamToOverlap(int32_t* s, int rows, int overlapW) {
  for (int r = 0; r < rows; ++r) {
    if (s[r] < 0) s[r] = 0;
    if (s[r] > overlapW - 1) s[r] = overlapW - 1;
  }
}

// Must run before composeLeftOfSeam, which overwrites cur at the seam column with prev's pixel and
// would turn dY into 0.
void seamDifferences(const unsigned char* prev, const unsigned char* cur, const int32_t* s,
                     int dx, int offset, int warpW, int warpH, int32_t* seam, int16_t* dY,
                     int16_t* dV, int16_t* dU) {
  const size_t u = static_cast<size_t>(warpW) * warpH;
  for (int r = 0; r < warpH; ++r) {
    const size_t row = static_cast<size_t>(r) * warpW;
    seam[r] = s[r] + offset;
    dY[r] = static_cast<int16_t>(prev[row + dx + s[r]] - cur[row + s[r]]);
    if ((r & 1) == 0) {
      const size_t c = u + static_cast<size_t>(r / 2) * warpW;
      const size_t pc = c + ((s[r] + dx) & ~1);
      const size_t qc = c + (s[r] & ~1);
      dV[r] = static_cast<int16_t>(prev[pc] - cur[qc]);
      dU[r] = static_cast<int16_t>(prev[pc + 1] - cur[qc + 1]);
    } else {
      dV[r] = dV[r - 1];
      dU[r] = dU[r - 1];
    }
  }
}

void composeLeftOfSeam(const unsigned char* prev, unsigned char* cur, const int32_t* s, int dx,
                       int warpW, int warpH) {
  const size_t u = static_cast<size_t>(warpW) * warpH;
  for (int r = 0; r < warpH; ++r) {
    const size_t row = static_cast<size_t>(r) * warpW;
    std::memcpy(cur + row, prev + row + dx, static_cast<size_t>(s[r]) + 1);
  }
  for (int r = 0; r < warpH; r += 2) {
    const size_t c = u + static_cast<size_t>(r / 2) * warpW;
    // Reaches through the previous frame's pair that holds the seam: with dx = 5 and s[r] = 11
    // that is column 16, and 14 bytes from byte 4 end with the pair 16, 17. For even dx, s[r] = 10
    // and 11 both give 12 bytes.
    const size_t bytes = static_cast<size_t>((s[r] + (2 | (dx & 1))) & ~1);
    std::memcpy(cur + c, prev + c + (dx & ~1), bytes);
  }
}
