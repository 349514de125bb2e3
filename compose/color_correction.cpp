// Colour tables of one frame and their look-up over the luma plane and the chroma pairs.
#include "compose/color_correction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

// Evens out the colours of one NV21 frame in place. The frame's three exponents become three byte
// tables, and luma and chroma bytes are then replaced by their table entries.
// dornImageColorCorrectionV has to check its arguments first, since dornCreateGammaTableCR indexes
// gains[i] unchecked; both keep the channel order Y, V, U.
void dornCreateGammaTableCR(int i, unsigned char* tableY, unsigned char* tableV,
                            unsigned char* tableU, float (*gains)[3]) {
  unsigned char* tables[3] = {tableY, tableV, tableU};
  for (int c = 0; c < 3; ++c) {
    double g = double(gains[i][c]);
    if (!std::isfinite(g)) g = 1.0;  // a NaN would reach the byte conversion undefined
    for (int v = 0; v < 256; ++v)
      tables[c][v] = static_cast<unsigned char>(std::min(std::pow(double(v), g) + 0.5, 255.0));
  }
}

int dornImageColorCorrectionV(int i, unsigned char* image, int w, int h, float (*gains)[3]) {
  if (image == nullptr || gains == nullptr || w <= 0 || h <= 0 || i < 0 || i >= 100) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornImageColorCorrectionV - invalid arguments for frame %d\n", i);
    return -1;
  }
  unsigned char ty[256], tv[256], tu[256];
  dornCreateGammaTableCR(i, ty, tv, tu, gains);
  const size_t luma = size_t(w) * size_t(h);
  for (size_t k = 0; k < luma; ++k) image[k] = ty[image[k]];
  unsigned char* chroma = image + luma;
  // With an odd w the last byte of a chroma row has no partner and stays as it is: w = 5 gives 2
  // pairs, bytes 0 to 3.
  const int pairs = w >> 1;
  for (int r = 0; r < (h >> 1); ++r) {
    unsigned char* row = chroma + size_t(r) * size_t(w);
    for (int j = 0; j < pairs; ++j) {
      row[2 * j] = tv[row[2 * j]];
      row[2 * j + 1] = tu[row[2 * j + 1]];
    }
  }
  return 0;
}
