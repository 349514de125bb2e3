// ION allocations of the stitch buffers: mapping, alignment, failure messages with
// nothing left behind, and the cache commands.
#include "gpu/ion_memory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/android_log.h"
#include "platform/host/ion_device.h"
#include "support/test_env.h"

namespace {

// The count includes the "." and ".." entries and the descriptor opendir itself holds. That
// surplus is the same in each call, so only differences between two counts mean anything. Returns
// -1 if the directory can't be opened.
int openDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

TEST(IonMemAlloc, GivesAPageAlignedWritableMappingAndFreesIt) {
  const int fds = openDescriptors();
  const int live = ionEmulatedLiveAllocations();
  mmap_info_ion info;
  // Returns 1 on success and 0 on failure, unlike the cache call below, where 0 is success. The
  // extra bytes are added to the size: 1000 + 24 = 1024.
  ASSERT_EQ(ionMemAlloc(1000, 128, 0, 24, &info), 1);
  EXPECT_EQ(info.length, 1024u);
  EXPECT_EQ(info.offset, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(info.addr) % 4096, 0u);
  EXPECT_GT(info.ionFd, 0);
  EXPECT_GT(info.sharedFd, 0);
  // Writes the full length, extra bytes included, so a mapping that is too short or read-only
  // would show here.
  memset(info.addr, 0xA5, info.length);
  for (unsigned cmd : {kIonCacheClean, kIonCacheInvalidate}) EXPECT_EQ(apr_pmem_cache_ops(&info, cmd), 0);
  mem_free_ion(info);
  EXPECT_EQ(openDescriptors(), fds);
  EXPECT_EQ(ionEmulatedLiveAllocations(), live);
}

TEST(IonMemAlloc, AlignmentAboveAPageFailsAtOnceAndSilently) {
  ovratest::LogCapture log;
  mmap_info_ion info;
  // A marker value: a refused alignment must return before the record is written.
  info.length = 77;
  EXPECT_EQ(ionMemAlloc(1000, 8192, 0, 0, &info), 0);
  EXPECT_EQ(info.length, 77u);  // untouched
  EXPECT_TRUE(log.lines().empty());
  // One page is still accepted, so the limit is inclusive.
  EXPECT_EQ(ionMemAlloc(1000, 4096, 0, 0, &info), 1);
  mem_free_ion(info);
}

struct AllocFailure {
  const char* name;
  int size;
  int extra;
  bool fallback;
  std::vector<std::string> messages;
};

class IonMemAllocFailure : public ::testing::TestWithParam<AllocFailure> {};

TEST_P(IonMemAllocFailure, LogsTheStepAndLeavesNothingOpen) {
  const AllocFailure& c = GetParam();
  struct stat st;
  // With a real device node, opening could succeed even with the fallback off, and the no_device
  // row would not fail as expected.
  if (stat(kIonDevicePath, &st) == 0) GTEST_SKIP() << "kernel ION device present";
  const int fds = openDescriptors();
  const int live = ionEmulatedLiveAllocations();
  ionSetFallbackEnabled(c.fallback);
  ovratest::LogCapture log;
  mmap_info_ion info;
  EXPECT_EQ(ionMemAlloc(c.size, 16, 0, c.extra, &info), 0);
  // Switched back on before any further check because the setting outlives this test and later
  // allocations depend on it.
  ionSetFallbackEnabled(true);
  EXPECT_EQ(info.addr, nullptr);
  EXPECT_EQ(log.lines(), c.messages);
  for (const ovratest::LogEntry& e : log.entries()) {
    EXPECT_EQ(e.priority, ANDROID_LOG_DEBUG) << e.message;
    EXPECT_EQ(e.tag, "Panorama") << e.message;
  }
  mem_free_ion(info);  // harmless on a failed allocation
  EXPECT_EQ(openDescriptors(), fds);
  EXPECT_EQ(ionEmulatedLiveAllocations(), live);
}

// A negative size wraps when widened to an unsigned 64-bit length: -4096 becomes 2^64 - 4096 =
// 18446744073709547520, the number in the expected message.
INSTANTIATE_TEST_SUITE_P(
    Table, IonMemAllocFailure,
    ::testing::Values(
        AllocFailure{"zero_length", 0, 0, true,
                     {"mem_alloc_ion : ION alloc length 0 22\n", "Error : Main ion allocation failed \n"}},
        AllocFailure{"negative_size", -4096, 0, true,
                     {"mem_alloc_ion : ION alloc length 18446744073709547520 12\n",
                      "Error : Main ion allocation failed \n"}},
        AllocFailure{"no_device", 4096, 0, false,
                     {"mem_alloc_ion : Open ion device failed\n", "Error : Main ion allocation failed \n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AprPmemCacheOps, RefusesAMissingBufferAndSkipsAMissingDevice) {
  ovratest::LogCapture log;
  EXPECT_EQ(apr_pmem_cache_ops(nullptr, kIonCacheClean), -1);
  mmap_info_ion empty;
  EXPECT_EQ(apr_pmem_cache_ops(&empty, kIonCacheClean), -1);
  // The extra parentheses are needed because the preprocessor would split the macro argument at
  // the comma inside the braces.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"apr_pmem_cache_ops fail2 1\n",
                                                   "apr_pmem_cache_ops fail2 1\n"}));
  log.clear();
  // A descriptor of 0 counts as no device: no command, success.
  int local = 0;
  mmap_info_ion noDevice;
  // Address and length are the only fields that differ from the refused empty record, so the call
  // gets past the missing-buffer check and reaches the descriptor test.
  noDevice.addr = &local;
  noDevice.length = sizeof(local);
  EXPECT_EQ(apr_pmem_cache_ops(&noDevice, kIonCacheClean), 0);
  EXPECT_TRUE(log.lines().empty());
}

TEST(AprPmemCacheOps, AFailingCommandReportsMinusOne) {
  mmap_info_ion info;
  ASSERT_EQ(ionMemAlloc(4096, 16, 0, 0, &info), 1);
  // Only the copy gets the bad handle. Both records name the same descriptors and mapping, so just
  // the original is freed, with its handle intact.
  mmap_info_ion wrong = info;
  wrong.handle += 1000;  // no such allocation
  ovratest::LogCapture log;
  EXPECT_EQ(apr_pmem_cache_ops(&wrong, kIonCacheInvalidate), -1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"apr_pmem_cache_ops fails 2\n"});
  mem_free_ion(info);
}

}  // namespace
