// Worker pool of the final stitch: up to ten persistent threads, each with one task slot.
// States of a slot: not running -> running and waiting -> running a task -> waiting ...
// -> told to quit -> ended (joined, running 0). A caller announces k tasks
// (dornInitTaskNoCR), posts at most one task per worker, then waits for k completions;
// task data must stay valid until the wait returns. Posters and waiters are one thread
// (the stitching driver); a worker holds its slot mutex while it runs a task and takes
// the pool mutex only inside it, never the other way round.
#pragma once
#include <pthread.h>

#include <cstdint>

constexpr int kPoolSlots = 10;

struct WorkerSlot {
  int32_t id;
  int32_t quit;                  // 1 once the worker has been told to end
  void* (*function)(void*);      // posted task, null when none waits
  void* data;
  pthread_mutex_t mutex;  // guards function, data and quit; held while a task runs
  pthread_cond_t cond;    // signalled when a task or the quit order is posted
  int32_t running;        // 1 while the worker exists
  pthread_t thread;
};

// Zero-filled by its owner (the panorama state).
struct algoriMultiThread_s {
  WorkerSlot slot[kPoolSlots];
  int32_t expected;  // tasks the caller waits for
  int32_t done;      // tasks finished since the count was set
  pthread_mutex_t mutex;
  pthread_cond_t cond;  // signalled when a task has finished
};

// Starts workers 0 .. n-1 (workers still running from an earlier start are told to quit
// and joined first). -1 when n > 10, -2 when a mutex or condition cannot be made, else 0;
// a worker that failed to start keeps running = 0.
int dornInitializeThreadListCR(algoriMultiThread_s* pool, int n);
// Worker body; `record` is a malloc'ed {pool, index} that the worker frees.
void* mainThreadFunc(void* record);
// Announces n tasks and clears the count of finished ones. Always 0.
int dornInitTaskNoCR(algoriMultiThread_s* pool, int n);
// Posts function(data) to worker i; waits while i runs or has not yet taken its previous
// task. -1 when the worker is not running (or i is not a slot), else 0.
int dornSetNewCustomFuncAndDataCR(algoriMultiThread_s* pool, void* (*function)(void*),
                                  void* data, int i);
// Counts one announced task as finished without a worker (for a task whose post was
// refused and that the caller ran itself).
void dornCountTaskDone(algoriMultiThread_s* pool);
// Posts function(data) to worker i, or runs it on the calling thread and counts it when
// the post is refused, so an announced batch always completes. 0 posted, 1 ran here.
int dornPostOrRunTask(algoriMultiThread_s* pool, void* (*function)(void*), void* data,
                      int i);
// Blocks until as many tasks have finished as were announced.
void dornWaitTasksfinishedCR(algoriMultiThread_s* pool);
// Tells worker i to end after its running and pending task and joins it; nothing for a slot that is
// not running or an index outside 0 .. 9.
void dornQuitTaskCR(algoriMultiThread_s* pool, int i);
