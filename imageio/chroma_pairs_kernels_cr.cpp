// Reference chroma pair split and merge, one pair at a time.
#include "imageio/chroma_pairs_kernels.h"

void chromaSplitCR(const unsigned char* vu, int pairs, unsigned char* cr, unsigned char* cb) {
  for (int j = 0; j < pairs; ++j) {
    cr[j] = vu[2 * j];
    cb[j] = vu[2 * j + 1];
  }
}

void chromaMergeCR(const unsigned char* cr, const unsigned char* cb, int pairs, unsigned char* vu) {
  for (int j = 0; j < pairs; ++j) {
    vu[2 * j] = cr[j];
    vu[2 * j + 1] = cb[j];
  }
}
