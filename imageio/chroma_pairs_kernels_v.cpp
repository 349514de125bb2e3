// NEON chroma pair split (two-register de-interleaving load) and merge (interleaving
// store), 16 pairs per step; the reference finishes the tail.
#include "imageio/chroma_pairs_kernels.h"
#include "platform/util/force_cr.h"
#include "platform/util/neon.h"

void chromaSplitV(const unsigned char* vu, int pairs, unsigned char* cr, unsigned char* cb) {
  if (kForceCR) {
    chromaSplitCR(vu, pairs, cr, cb);
    return;
  }
  int j = 0;
  for (; j + 16 <= pairs; j += 16) {  // 16 pairs fill one q-register per component
    uint8x16x2_t p = vld2q_u8(vu + 2 * j);
    vst1q_u8(cr + j, p.val[0]);
    vst1q_u8(cb + j, p.val[1]);
  }
  chromaSplitCR(vu + 2 * j, pairs - j, cr + j, cb + j);
}

void chromaMergeV(const unsigned char* cr, const unsigned char* cb, int pairs, unsigned char* vu) {
  if (kForceCR) {
    chromaMergeCR(cr, cb, pairs, vu);
    return;
  }
  int j = 0;
  for (; j + 16 <= pairs; j += 16) {  // 16 pairs: one q-register per component
    uint8x16x2_t a = {{vld1q_u8(cr + j), vld1q_u8(cb + j)}};
    vst2q_u8(vu + 2 * j, a);
  }
  chromaMergeCR(cr + j, cb + j, pairs - j, vu + 2 * j);
}
