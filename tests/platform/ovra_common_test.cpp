// Companion runtime: mutual exclusion, condition hand-over between threads, thread exit
// values, detached threads, and the alignment and failure results of device memory.
#include "platform/host/ovra_common.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

// value is a plain long shared by four threads, so each increment has to happen while mutex is
// held.
struct Counter {
  void* mutex = nullptr;
  long value = 0;
};

int addMany(void* raw) {
  Counter* c = static_cast<Counter*>(raw);
  for (int i = 0; i < 20000; ++i) {
    OVRA::MutexLock(c->mutex);
    ++c->value;
    OVRA::MutexUnlock(c->mutex);
  }
  // Differs from the 0 that exitValue starts with, so a join that never wrote the result would
  // fail the check.
  return 7;
}

TEST(OvraCommonThreads, MutexSerialisesThreadsAndJoinReturnsTheExitValue) {
  Counter counter;
  ASSERT_EQ(OVRA::MutexInit(&counter.mutex), 0);
  ASSERT_NE(counter.mutex, nullptr);
  void* threads[4] = {};
  for (void*& t : threads) {
    ASSERT_EQ(OVRA::ThreadCreate(addMany, &counter, &t), 0);
    ASSERT_NE(t, nullptr);
  }
  for (void* t : threads) {
    int exitValue = 0;
    EXPECT_EQ(OVRA::ThreadJoin(t, &exitValue), 0);
    EXPECT_EQ(exitValue, 7);
  }
  // Read without the mutex, which is sound only because every thread has been joined. A lost
  // update would leave less than 80000.
  EXPECT_EQ(counter.value, 4 * 20000);
  EXPECT_EQ(OVRA::MutexDeInit(counter.mutex), 0);
}

// stage is the state both threads wait on, read and written under mutex; the condition only says
// that it may have changed.
struct Handover {
  void* mutex = nullptr;
  void* cond = nullptr;
  int stage = 0;  // 0 waiting, 1 sent, 2 answered
};

// If the test sets stage to 1 before this thread gets the mutex, the loop is skipped, so an early
// signal does no harm.
int answer(void* raw) {
  Handover* h = static_cast<Handover*>(raw);
  OVRA::MutexLock(h->mutex);
  while (h->stage != 1) OVRA::ConditionWait(h->cond, h->mutex, 0);
  h->stage = 2;
  OVRA::ConditionBroadcast(h->cond);
  OVRA::MutexUnlock(h->mutex);
  return 0;
}

TEST(OvraCommonThreads, ConditionHandsOverBothWays) {
  Handover h;
  ASSERT_EQ(OVRA::MutexInit(&h.mutex), 0);
  ASSERT_EQ(OVRA::ConditionInit(&h.cond), 0);
  void* thread = nullptr;
  ASSERT_EQ(OVRA::ThreadCreate(answer, &h, &thread), 0);
  OVRA::MutexLock(h.mutex);
  h.stage = 1;
  // Only the answering thread can be waiting here, so waking a single waiter is enough.
  OVRA::ConditionSet(h.cond);
  while (h.stage != 2) OVRA::ConditionWait(h.cond, h.mutex, 0);
  OVRA::MutexUnlock(h.mutex);
  // Joining first keeps h, which lives on this stack, valid until the thread has finished with it,
  // and only then are its condition and mutex released.
  EXPECT_EQ(OVRA::ThreadJoin(thread, nullptr), 0);
  OVRA::ConditionDeInit(h.cond);
  OVRA::MutexDeInit(h.mutex);
}

TEST(OvraCommonThreads, TimedWaitReturnsNonZeroWhenNobodySignals) {
  void* mutex = nullptr;
  void* cond = nullptr;
  ASSERT_EQ(OVRA::MutexInit(&mutex), 0);
  ASSERT_EQ(OVRA::ConditionInit(&cond), 0);
  OVRA::MutexLock(mutex);
  int rc = 0;
  // A condition wait may wake without a signal and return 0, so one 0 proves nothing; the loop
  // retries up to 100 times and stops at the first non-zero result.
  for (int i = 0; i < 100 && rc == 0; ++i) rc = OVRA::ConditionWait(cond, mutex, 5);
  OVRA::MutexUnlock(mutex);
  EXPECT_NE(rc, 0);
  OVRA::ConditionDeInit(cond);
  OVRA::MutexDeInit(mutex);
}

// Atomic because the test polls it while the thread may be writing, with no join to order the two.
std::atomic<int> g_detachedRan{0};
int markRan(void*) {
  g_detachedRan.store(1);
  return 0;
}

TEST(OvraCommonThreads, ReleasedThreadStillRunsItsEntry) {
  void* thread = nullptr;
  ASSERT_EQ(OVRA::ThreadCreate(markRan, nullptr, &thread), 0);
  EXPECT_EQ(OVRA::ThreadRelease(thread), 0);
  // A released thread is not joined, so the flag is the only evidence. Polling gives it at least 5
  // seconds (5000 sleeps of 1 ms) and ends as soon as it is set.
  for (int i = 0; i < 5000 && g_detachedRan.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(g_detachedRan.load(), 1);
}

TEST(OvraCommonThreads, BadArgumentsFailWithoutCrashing) {
  EXPECT_NE(OVRA::MutexInit(nullptr), 0);
  EXPECT_NE(OVRA::ConditionInit(nullptr), 0);
  EXPECT_EQ(OVRA::MutexDeInit(nullptr), 0);
  EXPECT_EQ(OVRA::ConditionDeInit(nullptr), 0);
  // Starts non-null so that the check below shows the failed create reset the handle.
  void* thread = reinterpret_cast<void*>(1);
  EXPECT_NE(OVRA::ThreadCreate(nullptr, nullptr, &thread), 0);
  EXPECT_EQ(thread, nullptr);
  EXPECT_NE(OVRA::ThreadJoin(nullptr, nullptr), 0);
  EXPECT_NE(OVRA::MutexLock(nullptr), 0);
  EXPECT_NE(OVRA::ConditionWait(nullptr, nullptr, 0), 0);
}

struct MemCase {
  unsigned int size, alignment;
  OVRA::_MemOption option;
  unsigned int expectAlign;  // 0: expect null
};

TEST(OvraCommonMemory, AlignmentAndRefusals) {
  const long page = sysconf(_SC_PAGESIZE);
  // Host requests for 0 and 16 both expect 32, while 128 is kept, so 32 acts as a minimum. Size 0
  // and alignment 48, not a power of two, expect null.
  const MemCase cases[] = {
      {1, 32, OVRA::OVRA_MEM_OPTION_DEVICE, static_cast<unsigned int>(page)},
      {100, 32, OVRA::OVRA_MEM_OPTION_HOST, 32},
      {100, 0, OVRA::OVRA_MEM_OPTION_HOST, 32},
      {100, 16, OVRA::OVRA_MEM_OPTION_HOST, 32},
      {100, 128, OVRA::OVRA_MEM_OPTION_HOST, 128},
      {3 << 20, 32, OVRA::OVRA_MEM_OPTION_DEVICE, static_cast<unsigned int>(page)},
      {0, 32, OVRA::OVRA_MEM_OPTION_DEVICE, 0},
      {100, 48, OVRA::OVRA_MEM_OPTION_HOST, 0},
  };
  for (const MemCase& c : cases) {
    void* p = OVRA::MemAlloc(c.size, c.alignment, c.option, true);
    SCOPED_TRACE(::testing::Message() << "size " << c.size << " alignment " << c.alignment);
    // Has to come before the modulo below, which would otherwise divide by 0.
    if (c.expectAlign == 0) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.expectAlign, 0u);
    memset(p, 0xA5, c.size);  // the whole block is writable (ASan checks the end)
    OVRA::MemFree(p, true);
  }
  OVRA::MemFree(nullptr, true);
}

}  // namespace
