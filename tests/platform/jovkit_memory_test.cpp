// Operation mode and aligned allocation of the primitives layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/jovkit/jovkit.h"
#include "support/test_env.h"

namespace {

// Exercises the allocator, its live-block counter and the operation mode through their effects on
// shared state. A table of size and alignment pairs drives one parameterised test that allocates,
// writes and frees while comparing the counter with its starting value; a second test does the
// same for refused requests. The last test pairs init and de-init calls and follows the mode
// through them. It expects to start in the fast mode with no context open, so earlier tests must
// leave that state behind.
struct AllocCase {
  const char* name;
  size_t size;
  size_t alignment;
};
// The 33-byte case asks for a block far smaller than its alignment and not a multiple of it, which
// standard aligned allocators may reject.
const AllocCase kAllocCases[] = {{"b0_a16", 0, 16},       {"b1_a1", 1, 1},
                                 {"b7_a2", 7, 2},         {"b100_a16", 100, 16},
                                 {"b4096_a128", 4096, 128}, {"b33_a4096", 33, 4096}};

class JovMemAlloc : public ::testing::TestWithParam<AllocCase> {};

TEST_P(JovMemAlloc, BlockHasAlignmentAndIsWritable) {
  const AllocCase& c = GetParam();
  const int64_t before = jovMemLiveBlocks();
  std::vector<void*> blocks;
  for (int i = 0; i < 8; ++i) {  // several, so a lucky default alignment cannot pass
    void* p = jovMemAlloc(c.size, c.alignment);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
    // A zero-size request must still return a distinct block with at least one writable byte, so
    // b0_a16 writes one byte.
    std::memset(p, 0xA5, c.size == 0 ? 1 : c.size);  // ASan catches a short block
    blocks.push_back(p);
  }
  EXPECT_EQ(jovMemLiveBlocks(), before + 8);
  for (void* p : blocks) jovMemFree(p);
  EXPECT_EQ(jovMemLiveBlocks(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, JovMemAlloc, ::testing::ValuesIn(kAllocCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JovMemAllocBad, RefusesBadAlignmentAndHugeSizes) {
  ovratest::LogCapture log;
  const int64_t before = jovMemLiveBlocks();
  EXPECT_EQ(jovMemAlloc(64, 0), nullptr);
  EXPECT_EQ(jovMemAlloc(64, 24), nullptr);
  // Just 64 bytes remain below SIZE_MAX, so a size sum that adds more than that would wrap to a
  // small number and yield a short block instead of null.
  EXPECT_EQ(jovMemAlloc(SIZE_MAX - 64, 16), nullptr);
  EXPECT_EQ(jovMemLiveBlocks(), before);
  EXPECT_TRUE(log.contains("jovMemAlloc - alignment 24 is not a power of two"));
  jovMemFree(nullptr);  // ignored
}

TEST(JovMode, ContextLifecycleAndModes) {
  EXPECT_EQ(jovGetOperationMode(), JOV_MODE_FAST);
  EXPECT_EQ(jovSetOperationMode(3), JOV_OK);
  EXPECT_EQ(jovMemInit(), JOV_OK);
  EXPECT_EQ(jovMemInit(), JOV_OK);  // a second context
  EXPECT_EQ(jovSetOperationMode(JOV_MODE_REFERENCE), JOV_OK);
  EXPECT_EQ(jovSetOperationMode(7), JOV_ERR_BAD_ARG);
  EXPECT_EQ(jovGetOperationMode(), JOV_MODE_REFERENCE);  // a refused mode changes nothing
  EXPECT_EQ(jovMemDeInit(), JOV_OK);
  EXPECT_EQ(jovCleanUp(), JOV_OK);
  // Two inits and one de-init leave a count of 1, so this first clean-up must keep the mode; the
  // one after the second de-init restores the fast mode.
  EXPECT_EQ(jovGetOperationMode(), JOV_MODE_REFERENCE);  // the other context still runs
  EXPECT_EQ(jovMemDeInit(), JOV_OK);
  EXPECT_EQ(jovCleanUp(), JOV_OK);
  EXPECT_EQ(jovGetOperationMode(), JOV_MODE_FAST);
  ovratest::LogCapture log;
  EXPECT_EQ(jovMemDeInit(), JOV_ERR_BAD_ARG);  // unbalanced
  EXPECT_TRUE(log.contains("jovMemDeInit - memory services not initialised"));
  EXPECT_EQ(jovMemInit(), JOV_OK);  // and the counter did not go negative
  // Had the refused call taken the count to -1, the init would have reached just 0 and this
  // de-init would be refused.
  EXPECT_EQ(jovMemDeInit(), JOV_OK);
  EXPECT_EQ(jovMemDeInit(), JOV_ERR_BAD_ARG);
}

}  // namespace
