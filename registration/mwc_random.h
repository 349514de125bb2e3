// Complementary multiply-with-carry generator with a lag of 4096 (Marsaglia's CMWC4096).
// Every construction restarts the sequence; RANSAC relies on that for repeatable samples.
#pragma once
#include <cstdint>

namespace ProbabilityUtility {

class MwcRandomNumberGenerator {
 public:
  explicit MwcRandomNumberGenerator(uint32_t seed);
  uint32_t rand_u32();

  uint32_t Q[4096];
  uint32_t carry;
  uint32_t index;  // last used word
};

}  // namespace ProbabilityUtility
