// Request runtime shared by the tracking and stitching instances: five task records in a
// free pool, a work queue of capacity 4, one worker thread and one result slot.
//
// Flow: Submit takes a record from the pool (none free: refused, queue full), lets the
// instance fill it and appends it to the work queue (waits while four wait; a frozen
// queue refuses). The worker runs each record through the instance's hooks, publishes
// the result in the slot, wakes the synchronous caller or calls the callback, and returns
// the record to the pool. Stop appends the exit record behind every queued request, so
// all of them run (and their callbacks are called) before the worker ends.
//
// Result slot: the worker waits until the previous synchronous result has been taken
// before it publishes the next one, and synchronous callers are served one at a time,
// so each gets the status and outputs of its own request even when several threads call
// at once or asynchronous requests run between.
//
// Not for the worker's own thread: a synchronous request from a callback is refused
// (it would wait for the worker that runs it), and so is deleting the instance from its
// callback (OnOwnWorker tells the factories); Stop there would free the records and
// queues the worker is still using.
#pragma once
#include <cstdint>
#include <mutex>

#include "api/ovra_tasks.h"

// Frames come turned by a whole quarter: 0, 90, 180 or 270 degrees.
inline bool PanoValidRotation(int32_t rotation) {
  return rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
}

// What an instance kind supplies to the runtime. Task is its task record.
template <class Task>
class PanoTaskRunner {
 public:
  // Worker thread: runs one request and returns its status.
  virtual int RunTask(Task* task) = 0;
  // Worker thread, result mutex held: keeps the task's status and outputs in the slot.
  virtual void StoreResult(const Task* task, int status) = 0;
  // Caller's thread, result mutex held: copies the slot to `out` (may be null) and
  // returns the status kept in it.
  virtual int TakeResult(void* out) = 0;
  // Worker thread: hands the result of an asynchronous request to the callback.
  virtual void Deliver(const Task* task, int status) = 0;

 protected:
  ~PanoTaskRunner() = default;
};

template <class Task>
class PanoInstanceRuntime {
 public:
  // ctorPrefix and runPrefix start the construction and request messages, as in
  // "OVRA::PanoramaTrackingImplCpu::PanoramaTrackingImplCpu - ".
  PanoInstanceRuntime(const char* ctorPrefix, const char* runPrefix);
  ~PanoInstanceRuntime();  // Stop()
  PanoInstanceRuntime(const PanoInstanceRuntime&) = delete;
  PanoInstanceRuntime& operator=(const PanoInstanceRuntime&) = delete;

  // Creates the queues, the five records, the result condition and mutex, then starts
  // the worker. False after logging the failed step; Stop releases what was created.
  bool Start(PanoTaskRunner<Task>* runner);
  // Ends the worker after every queued request, then frees records, queues, mutex and
  // condition. Waits for a free record when all five are in flight. Idempotent.
  void Stop();

  // Runs one request. fill(Task*) completes the record taken from the pool. sync 1 waits
  // and returns the request's status (outputs copied to `out`); sync 0 returns
  // OVRA_SUCCESS once queued.
  template <class Fill>
  int Submit(uint32_t sync, void* out, Fill&& fill) {
    if (sync != 0 && OnOwnWorker()) return RefuseFromWorker();
    std::unique_lock<std::mutex> gate(syncGate, std::defer_lock);
    if (sync != 0) gate.lock();
    Task* task = TakeFree();
    if (task == nullptr) return RefuseFull();
    fill(task);
    task->next = nullptr;
    return QueueAndWait(task, sync, out);
  }

  bool Started() const { return threadStarted != 0; }
  // True on this runtime's worker thread, that is inside a callback of its instance.
  bool OnOwnWorker() const;

  // At most one instance of a kind per process (unlocked: creation and deletion come
  // from one thread at a time). Every constructor claims, refused or not; false, logged,
  // when another instance holds the kind.
  bool ClaimSoleInstance();
  // Gives a claim back; true when none is left, so the instance that held the kind goes
  // on to release what it set up.
  bool ReleaseSoleInstance();

 private:
  static int WorkerEntry(void* self);
  int WorkerLoop();
  Task* TakeFree();
  Task* WaitForFreeTask();
  void ReturnToPool(Task* task);
  int RefuseFull();
  int RefuseFromWorker();
  int QueueAndWait(Task* task, uint32_t sync, void* out);
  void FreeChain(OVRA::Queue<_PRC_TargetTask>* queue);

  static uint32_t instanceCount;
  const char* ctorPrefix;
  const char* runPrefix;
  PanoTaskRunner<Task>* runner = nullptr;
  uint32_t threadStarted = 0;
  PanoFreePool* pool = nullptr;
  void* thread = nullptr;
  PanoWorkQueue* workQueue = nullptr;
  void* resultMutex = nullptr;
  void* resultCond = nullptr;
  uint32_t done = 0;      // a synchronous result waits in the slot; guarded by resultMutex
  std::mutex syncGate;    // one synchronous request at a time
};
