// CMWC4096 generator: the first draw works on word 0 with the initial carry, every
// construction restarts the sequence, and the iteration limit RANSAC derives from seed 0.
#include "registration/mwc_random.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(MwcRandom, FirstDrawUsesWordZeroAndTheInitialCarry) {
  for (uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
    ProbabilityUtility::MwcRandomNumberGenerator g(seed);
    const uint64_t t = 18705ull * seed + 362436ull;
    EXPECT_EQ(g.rand_u32(), 0xFFFFFFFEu - static_cast<uint32_t>(t)) << seed;
    EXPECT_EQ(g.carry, static_cast<uint32_t>(t >> 32));
    EXPECT_EQ(g.index, 0u);
  }
}

TEST(MwcRandom, ConstructionRestartsTheSequenceAndWrapsTheLag) {
  ProbabilityUtility::MwcRandomNumberGenerator a(0), b(0);
  uint32_t first[5000];
  for (auto& v : first) v = a.rand_u32();
  for (uint32_t v : first) ASSERT_EQ(b.rand_u32(), v);
  EXPECT_EQ(a.index, (5000u - 1) & 4095u);
  // the second lap reads words the first lap rewrote: not a replay of the first lap
  EXPECT_NE(first[4096], first[0]);
}

TEST(MwcRandom, RansacIterationLimitFromSeedZeroIs469) {
  ProbabilityUtility::MwcRandomNumberGenerator g(0);
  const float c3 = static_cast<float>(1.0 / 65535.0) * 1000.0f;
  const uint32_t limit =
      static_cast<uint32_t>(static_cast<float>(g.rand_u32() & 0xFFFF) * c3) & 0x3FF;
  EXPECT_EQ(limit, 469u);
}

}  // namespace
