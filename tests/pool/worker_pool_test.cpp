// Worker pool with real threads: start limits, batches that complete only when every
// task has, refused posts, the quit order and restarts.
#include "pool/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/test_env.h"

namespace {

// The destructor body runs before the pool member is destroyed, so the workers are ended while
// their record still exists. Looping to 100 covers any slot a test started; indexes without a
// running worker are ignored.
struct PoolOwner {
  std::unique_ptr<algoriMultiThread_s> pool{new algoriMultiThread_s()};  // zero-filled
  ~PoolOwner() {
    for (int i = 0; i < 100; ++i) dornQuitTaskCR(pool.get(), i);
  }
};

// One per task, with arrived shared by the whole batch. output and sawAllAtOnce are plain fields,
// so the test reads them only after the batch wait.
struct SlowTask {
  std::atomic<int>* arrived = nullptr;
  int input = 0;
  int output = 0;
  bool sawAllAtOnce = false;
};

// Waits (bounded) until every task of the batch has started: proves they run at once.
void* slowSquare(void* p) {
  auto* t = static_cast<SlowTask*>(p);
  t->arrived->fetch_add(1);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // 4 matches the batch size. The time bound turns a pool that runs tasks one after another into a
  // failed check instead of a hang.
  while (t->arrived->load() < 4 && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  t->sawAllAtOnce = t->arrived->load() >= 4;
  // Holds the result back, so a batch wait that returned too early would find output still 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  t->output = t->input * t->input;
  return nullptr;
}

// The increment is not atomic, so tasks that share an int must go to the same worker or be
// separated by a batch wait.
void* increment(void* p) {
  ++*static_cast<int*>(p);
  return nullptr;
}

}  // namespace

TEST(WorkerPool, StartLimitsAndSlots) {
  PoolOwner o;
  // A refused start must leave no worker behind, which the loop over the slots checks.
  EXPECT_EQ(dornInitializeThreadListCR(o.pool.get(), 11), -1);
  for (int i = 0; i < kPoolSlots; ++i) EXPECT_EQ(o.pool->slot[i].running, 0);
  EXPECT_EQ(dornInitializeThreadListCR(o.pool.get(), 0), 0);
  EXPECT_EQ(dornInitializeThreadListCR(o.pool.get(), 4), 0);
  for (int i = 0; i < kPoolSlots; ++i) {
    EXPECT_EQ(o.pool->slot[i].running, i < 4 ? 1 : 0) << i;
    if (i < 4) {
      EXPECT_EQ(o.pool->slot[i].id, i);
    }
  }
}

TEST(WorkerPool, BatchOfFourRunsConcurrentlyAndWaitSeesEveryResult) {
  PoolOwner o;
  ASSERT_EQ(dornInitializeThreadListCR(o.pool.get(), 4), 0);
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> arrived{0};
    SlowTask tasks[4];
    // The batch size is set before the first post, so completions are counted against 4.
    dornInitTaskNoCR(o.pool.get(), 4);
    for (int k = 0; k < 4; ++k) {
      tasks[k].arrived = &arrived;
      tasks[k].input = k + 10 * round;
      ASSERT_EQ(dornSetNewCustomFuncAndDataCR(o.pool.get(), slowSquare, &tasks[k], k), 0);
    }
    // Workers hold pointers to arrived and tasks, so the wait must return before this round's
    // locals go out of scope.
    dornWaitTasksfinishedCR(o.pool.get());
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(tasks[k].output, tasks[k].input * tasks[k].input) << "round " << round;
      EXPECT_TRUE(tasks[k].sawAllAtOnce) << "task " << k << " ran alone";
    }
  }
}

TEST(WorkerPool, ManySmallBatchesLoseNoTask) {
  PoolOwner o;
  ASSERT_EQ(dornInitializeThreadListCR(o.pool.get(), 4), 0);
  int counters[4] = {0, 0, 0, 0};
  for (int round = 0; round < 500; ++round) {
    // k cycles through 1, 2, 3, 4 and worker w gets a task only when w < k. Over 500 rounds worker
    // 0 runs 500 tasks, worker 1 three in four (375), worker 2 half (250) and worker 3 a quarter
    // (125).
    const int k = 1 + round % 4;
    dornInitTaskNoCR(o.pool.get(), k);
    for (int w = 0; w < k; ++w)
      ASSERT_EQ(dornSetNewCustomFuncAndDataCR(o.pool.get(), increment, &counters[w], w), 0);
    dornWaitTasksfinishedCR(o.pool.get());
  }
  EXPECT_EQ(counters[0], 500);
  EXPECT_EQ(counters[1], 375);
  EXPECT_EQ(counters[2], 250);
  EXPECT_EQ(counters[3], 125);
}

TEST(WorkerPool, RefusedPostIsLoggedAndPostOrRunStillCompletesTheBatch) {
  PoolOwner o;
  ASSERT_EQ(dornInitializeThreadListCR(o.pool.get(), 4), 0);
  int value = 0;
  {
    ovratest::LogCapture log;
    // Only workers 0 to 3 were started, so 5 has none; -3 and 40 are refused as well, and value
    // stays 0.
    EXPECT_EQ(dornSetNewCustomFuncAndDataCR(o.pool.get(), increment, &value, 5), -1);
    EXPECT_TRUE(log.contains("set cust func data error, task not running 5"));
    EXPECT_EQ(dornSetNewCustomFuncAndDataCR(o.pool.get(), increment, &value, -3), -1);
    EXPECT_EQ(dornSetNewCustomFuncAndDataCR(o.pool.get(), increment, &value, 40), -1);
  }
  EXPECT_EQ(value, 0);
  int a = 0, b = 0;
  dornInitTaskNoCR(o.pool.get(), 2);
  EXPECT_EQ(dornPostOrRunTask(o.pool.get(), increment, &a, 0), 0);
  // Worker 7 was not started, so the result is 1 instead of 0, yet the task still runs and counts
  // towards the batch of 2.
  EXPECT_EQ(dornPostOrRunTask(o.pool.get(), increment, &b, 7), 1);
  dornWaitTasksfinishedCR(o.pool.get());  // would block for ever if the refusal went uncounted
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
}

TEST(WorkerPool, QuitEndsOneWorkerAndIgnoresOtherIndexes) {
  PoolOwner o;
  ASSERT_EQ(dornInitializeThreadListCR(o.pool.get(), 4), 0);
  dornQuitTaskCR(o.pool.get(), 12);
  dornQuitTaskCR(o.pool.get(), -1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(o.pool->slot[i].running, 1);
  dornQuitTaskCR(o.pool.get(), 2);
  EXPECT_EQ(o.pool->slot[2].running, 0);
  dornQuitTaskCR(o.pool.get(), 2);  // already ended: nothing
  int v = 0;
  // This refused post leaves v at 0, so the final 1 comes from worker 3 alone.
  EXPECT_EQ(dornSetNewCustomFuncAndDataCR(o.pool.get(), increment, &v, 2), -1);
  // The other workers still serve.
  dornInitTaskNoCR(o.pool.get(), 1);
  EXPECT_EQ(dornSetNewCustomFuncAndDataCR(o.pool.get(), increment, &v, 3), 0);
  dornWaitTasksfinishedCR(o.pool.get());
  EXPECT_EQ(v, 1);
}

TEST(WorkerPool, SecondPostToOneWorkerRunsBothAndQuitRunsThePendingTask) {
  PoolOwner o;
  ASSERT_EQ(dornInitializeThreadListCR(o.pool.get(), 1), 0);
  int v = 0;
  // All three tasks go to worker 0, which runs them one at a time, so v needs no lock.
  dornInitTaskNoCR(o.pool.get(), 3);
  for (int k = 0; k < 3; ++k)
    ASSERT_EQ(dornSetNewCustomFuncAndDataCR(o.pool.get(), increment, &v, 0), 0);
  dornWaitTasksfinishedCR(o.pool.get());  // three completions, none replaced
  EXPECT_EQ(v, 3);
  // Posted with no batch wait after it, so only the quit below can guarantee that v has gone from
  // 3 to 4.
  ASSERT_EQ(dornSetNewCustomFuncAndDataCR(o.pool.get(), increment, &v, 0), 0);
  dornQuitTaskCR(o.pool.get(), 0);
  EXPECT_EQ(v, 4);
}

TEST(WorkerPool, QuitWaitsForTheRunningTask) {
  PoolOwner o;
  ASSERT_EQ(dornInitializeThreadListCR(o.pool.get(), 1), 0);
  struct Slow {
    static void* run(void* p) {
      // Long enough that the quit normally arrives before the task ends; a quit that did not wait
      // would then read finished as 0.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      static_cast<std::atomic<int>*>(p)->store(1);
      return nullptr;
    }
  };
  std::atomic<int> finished{0};
  dornInitTaskNoCR(o.pool.get(), 1);
  ASSERT_EQ(dornSetNewCustomFuncAndDataCR(o.pool.get(), Slow::run, &finished, 0), 0);
  dornQuitTaskCR(o.pool.get(), 0);  // joins after the task
  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(o.pool->slot[0].running, 0);
}

TEST(WorkerPool, RestartsAfterQuitAndOverRunningWorkers) {
  PoolOwner o;
  // Start 0 begins with an empty pool, start 1 after a full quit, and start 2 over live workers.
  for (int start = 0; start < 3; ++start) {
    ASSERT_EQ(dornInitializeThreadListCR(o.pool.get(), 4), 0);
    // Fresh zeros for each start, so exactly 1 in every entry shows that no task was lost or run
    // twice.
    int v[4] = {0, 0, 0, 0};
    dornInitTaskNoCR(o.pool.get(), 4);
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(dornSetNewCustomFuncAndDataCR(o.pool.get(), increment, &v[k], k), 0);
    dornWaitTasksfinishedCR(o.pool.get());
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v[k], 1);
    if (start == 1) continue;  // the next start finds four workers still running
    for (int i = 0; i < 100; ++i) dornQuitTaskCR(o.pool.get(), i);
    for (int i = 0; i < kPoolSlots; ++i) EXPECT_EQ(o.pool->slot[i].running, 0);
  }
}

TEST(WorkerPool, NullRecordEndsTheWorkerWithALogLine) {
  ovratest::LogCapture log;
  // Called directly on the test thread, so the log line and the null result can be checked without
  // a pool.
  EXPECT_EQ(mainThreadFunc(nullptr), nullptr);
  EXPECT_TRUE(log.contains("mainThreadFunc invalid parameter!"));
}
