// Shared request runtime with a test kind whose result is a function of the request, so
// every caller can tell its own result from another's: concurrent synchronous callers,
// asynchronous requests between them, the five-request limit, and Stop with every
// record in flight. Real threads throughout.
#include "api/pano_instance_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace {

constexpr auto kSettle = std::chrono::milliseconds(60);

// Holds the worker inside RunTask while closed.
class Latch {
 public:
  void close() {
    std::lock_guard<std::mutex> lock(m);
    open = false;
  }
  void release() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  void waitEntered() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return entered; });
  }

 private:
  std::mutex m;
  std::condition_variable cv;
  bool open = true;
  bool entered = false;
};

// Request id travels in `rotation`; the result is x = id, y = 3 * id, status = id + 1000.
class EchoKind : public PanoTaskRunner<_PRC_TrackingTask> {
 public:
  EchoKind() : runtime("Echo::Echo - ", "Echo::Run - ") {}
  ~EchoKind() { runtime.Stop(); }

  int RunTask(_PRC_TrackingTask* task) override {
    latch.wait();
    task->x = task->rotation;
    task->y = 3 * task->rotation;
    return task->rotation + 1000;
  }
  void StoreResult(const _PRC_TrackingTask* task, int status) override {
    slotStatus = status;
    slotX = task->x;
    slotY = task->y;
  }
  int TakeResult(void* out) override {
    int* xy = static_cast<int*>(out);
    xy[0] = slotX;
    xy[1] = slotY;
    return slotStatus;
  }
  void Deliver(const _PRC_TrackingTask* task, int status) override {
    std::lock_guard<std::mutex> lock(deliveredMutex);
    delivered.push_back(status == task->rotation + 1000 && task->x == task->rotation
                            ? task->rotation
                            : -1);
    EXPECT_EQ(task->pRequestData, &delivered);
    if (onDeliver) onDeliver(task->rotation);
  }

  int submit(int id, uint32_t sync, int* xy) {
    return runtime.Submit(sync, xy, [&](_PRC_TrackingTask* task) {
      task->rotation = id;
      task->pRequestData = &delivered;
    });
  }
  std::vector<int> deliveredIds() {
    std::lock_guard<std::mutex> lock(deliveredMutex);
    return delivered;
  }

  Latch latch;
  PanoInstanceRuntime<_PRC_TrackingTask> runtime;
  std::function<void(int)> onDeliver;

 private:
  int slotStatus = 0, slotX = 0, slotY = 0;
  std::mutex deliveredMutex;
  std::vector<int> delivered;
};

TEST(PanoRuntime, ConcurrentSyncCallersEachGetTheirOwnResult) {
  EchoKind kind;
  ASSERT_TRUE(kind.runtime.Start(&kind));
  constexpr int kThreads = 4, kPerThread = 150;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const int id = t * 10000 + i;
        int xy[2] = {-1, -1};
        int status;
        // The five records are shared with the asynchronous flood: a refusal is allowed.
        while ((status = kind.submit(id, 1, xy)) == OVRA::OVRA_ERROR_PANO_QUEUE_FULL)
          std::this_thread::yield();
        if (status != id + 1000 || xy[0] != id || xy[1] != 3 * id) ++wrong;
      }
    });
  // Asynchronous requests run between the synchronous ones and write the slot too.
  std::thread async([&] {
    for (int i = 0; i < kPerThread; ++i) {
      while (kind.submit(900000 + i, 0, nullptr) != OVRA::OVRA_SUCCESS) std::this_thread::yield();
    }
  });
  for (std::thread& t : threads) t.join();
  async.join();
  EXPECT_EQ(wrong.load(), 0);
  kind.runtime.Stop();
  std::vector<int> ids = kind.deliveredIds();
  ASSERT_EQ(ids.size(), static_cast<size_t>(kPerThread));
  for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(ids[i], 900000 + i);  // in order, intact
}

TEST(PanoRuntime, FiveInFlightThenRefusedAndStopWaitsForAFreeRecord) {
  EchoKind kind;
  ASSERT_TRUE(kind.runtime.Start(&kind));
  kind.latch.close();
  for (int id = 1; id <= 5; ++id) ASSERT_EQ(kind.submit(id, 0, nullptr), OVRA::OVRA_SUCCESS);
  kind.latch.waitEntered();
  {
    ovratest::LogCapture log;
    EXPECT_EQ(kind.submit(6, 0, nullptr), OVRA::OVRA_ERROR_PANO_QUEUE_FULL);
    EXPECT_TRUE(log.contains("Echo::Run - Too many concurrent requests. Panorama queue is full."));
  }
  std::atomic<int> stopped{0};
  std::thread stopper([&] {
    kind.runtime.Stop();
    stopped = 1;
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(stopped.load(), 0);  // every record is in flight: Stop must wait for one
  kind.latch.release();
  stopper.join();
  EXPECT_EQ(kind.deliveredIds(), (std::vector<int>{1, 2, 3, 4, 5}));  // all ran before the end
}

TEST(PanoRuntime, RequestMeetingAFrozenQueueIsRefusedAndItsRecordComesBack) {
  EchoKind kind;
  ASSERT_TRUE(kind.runtime.Start(&kind));
  kind.latch.close();
  ASSERT_EQ(kind.submit(1, 0, nullptr), OVRA::OVRA_SUCCESS);
  kind.latch.waitEntered();
  std::thread stopper([&] { kind.runtime.Stop(); });
  std::this_thread::sleep_for(kSettle);  // Stop has queued its exit record and froze the queue
  ovratest::LogCapture log;
  EXPECT_EQ(kind.submit(2, 0, nullptr), OVRA::OVRA_ERROR_PANO_QUEUE_FULL);
  EXPECT_EQ(kind.submit(3, 0, nullptr), OVRA::OVRA_ERROR_PANO_QUEUE_FULL);  // record returned
  EXPECT_TRUE(log.contains("Echo::Run - Too many concurrent requests. Panorama queue is full."));
  kind.latch.release();
  stopper.join();
  EXPECT_EQ(kind.deliveredIds(), (std::vector<int>{1}));
}

TEST(PanoRuntime, CallbackMayQueueFurtherAsyncRequests) {
  EchoKind kind;
  std::atomic<int> chained{0};
  kind.onDeliver = [&](int id) {
    if (id < 20) {
      EXPECT_EQ(kind.submit(id + 1, 0, nullptr), OVRA::OVRA_SUCCESS);
      ++chained;
    }
  };
  ASSERT_TRUE(kind.runtime.Start(&kind));
  ASSERT_EQ(kind.submit(1, 0, nullptr), OVRA::OVRA_SUCCESS);
  int xy[2];
  // A synchronous request queued behind the chain still gets its own result.
  EXPECT_EQ(kind.submit(500, 1, xy), 1500);
  EXPECT_EQ(xy[0], 500);
  // Requests queued after Stop has begun are refused, so let the chain finish first.
  for (int i = 0; i < 5000 && kind.deliveredIds().size() < 20; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kind.runtime.Stop();
  EXPECT_EQ(chained.load(), 19);
  EXPECT_EQ(kind.deliveredIds().size(), 20u);
}

TEST(PanoRuntime, SyncRequestFromTheCallbackIsRefusedInsteadOfHanging) {
  EchoKind kind;
  std::atomic<int> inner{0};
  kind.onDeliver = [&](int) {
    int xy[2];
    ovratest::LogCapture log;
    inner = kind.submit(77, 1, xy);
    EXPECT_TRUE(log.contains("Echo::Run - Synchronous request from the result callback refused"));
  };
  ASSERT_TRUE(kind.runtime.Start(&kind));
  ASSERT_EQ(kind.submit(1, 0, nullptr), OVRA::OVRA_SUCCESS);
  int xy[2];
  EXPECT_EQ(kind.submit(2, 1, xy), 1002);  // runs after the callback of request 1
  EXPECT_EQ(inner.load(), OVRA::OVRA_ERROR_INTERNAL);
}

TEST(PanoRuntime, StopOfARuntimeNeverStartedAndTwiceIsHarmless) {
  PanoInstanceRuntime<_PRC_StitchingTask> runtime("S - ", "R - ");
  runtime.Stop();
  runtime.Stop();
  EXPECT_FALSE(runtime.Started());
}

// One instance per kind: a second claim of the same kind is refused and logged, the
// other kind keeps its own gate, and the kind is free again once every claim is back.
TEST(PanoRuntime, EachKindAdmitsOneInstanceAtATime) {
  PanoInstanceRuntime<_PRC_TrackingTask> first("First::First - ", "First::Run - ");
  PanoInstanceRuntime<_PRC_TrackingTask> second("Second::Second - ", "Second::Run - ");
  PanoInstanceRuntime<_PRC_StitchingTask> other("Other::Other - ", "Other::Run - ");
  ovratest::LogCapture log;
  ASSERT_TRUE(first.ClaimSoleInstance());
  EXPECT_TRUE(other.ClaimSoleInstance());
  EXPECT_FALSE(second.ClaimSoleInstance());
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"Second::Second - Instance number bigger than 1"});
  EXPECT_FALSE(second.ReleaseSoleInstance());  // the refused claim goes back first
  EXPECT_TRUE(first.ReleaseSoleInstance());
  EXPECT_TRUE(other.ReleaseSoleInstance());
  EXPECT_TRUE(second.ClaimSoleInstance());
  EXPECT_TRUE(second.ReleaseSoleInstance());
}

}  // namespace
