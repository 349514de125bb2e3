// CMWC4096 generator: see mwc_random.h.
#include "registration/mwc_random.h"

namespace ProbabilityUtility {

// Expands one seed into a 4096-word circular table that each draw overwrites one word at a time;
// index starts at the last slot, so the first draw wraps to Q[0].
MwcRandomNumberGenerator::MwcRandomNumberGenerator(uint32_t seed) {
  constexpr uint32_t kPhi = 0x9E3779B9u;
  Q[0] = seed;
  Q[1] = seed + kPhi;
  Q[2] = seed + kPhi + kPhi;
  for (uint32_t k = 3; k < 4096; ++k) Q[k] = Q[k - 3] ^ Q[k - 2] ^ kPhi ^ k;
  carry = 362436;
  index = 4095;
}

uint32_t MwcRandomNumberGenerator::rand_u32() {
  index = (index + 1) & 4095;
  const uint64_t t = 18705ull * Q[index] + carry;
  // The high half feeds the next draw.
  carry = static_cast<uint32_t>(t >> 32);
  Q[index] = 0xFFFFFFFEu - static_cast<uint32_t>(t);
  return Q[index];
}

}  // namespace ProbabilityUtility
