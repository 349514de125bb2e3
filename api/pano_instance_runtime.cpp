// The shared request runtime, instantiated for both task records.
#include "api/pano_instance_runtime.h"

#include <new>

#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"
#include "platform/host/ovra_common.h"

namespace {

// Implements the request path that both instance kinds share. Start builds the pool, the work
// queue and the result condition and mutex before it creates the worker, which uses all of them. A
// request's record goes from the pool through QueueAndWait to WorkerLoop and back through
// ReturnToPool. The flag done, guarded by resultMutex, hands each synchronous result from the
// worker to its caller. Stop joins the worker before it frees anything.
constexpr int kTaskCount = 5;
// One less than kTaskCount: while the worker holds one record, the other four can all wait here,
// and a sixth request finds the pool empty.
constexpr uint32_t kWorkQueueCapacity = 4;

// The runtime whose worker this thread is, if any.
thread_local const void* t_workerOf = nullptr;

}  // namespace

template <class Task>
PanoInstanceRuntime<Task>::PanoInstanceRuntime(const char* ctorPrefix, const char* runPrefix)
    : ctorPrefix(ctorPrefix), runPrefix(runPrefix) {}

template <class Task>
PanoInstanceRuntime<Task>::~PanoInstanceRuntime() {
  Stop();
}

// A static of a template exists once per Task, so tracking and stitching instances are counted
// apart.
template <class Task>
uint32_t PanoInstanceRuntime<Task>::instanceCount = 0;

// A refused claim stays counted. With A alive (1), B raises the count to 2 and gets false;
// releasing B gives 1 and false, releasing A gives 0 and true.
template <class Task>
bool PanoInstanceRuntime<Task>::ClaimSoleInstance() {
  if (++instanceCount < 2) return true;
  __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%sInstance number bigger than 1",
                      ctorPrefix);
  return false;
}

template <class Task>
bool PanoInstanceRuntime<Task>::ReleaseSoleInstance() {
  return --instanceCount == 0;
}

// A failed step returns at once and leaves the members made so far set; Stop tests each one before
// releasing it.
template <class Task>
bool PanoInstanceRuntime<Task>::Start(PanoTaskRunner<Task>* taskRunner) {
  runner = taskRunner;
  pool = new (std::nothrow) PanoFreePool();
  workQueue = new (std::nothrow) PanoWorkQueue(kWorkQueueCapacity);
  if (pool == nullptr || workQueue == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%sOut of memory (queues)", ctorPrefix);
    return false;
  }
  for (int i = 0; i < kTaskCount; ++i) {
    Task* task = new (std::nothrow) Task();
    if (task == nullptr) {
      __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%sOut of memory (queues)", ctorPrefix);
      return false;
    }
    pool->Enqueue(task, 0);
  }
  if (OVRA::ConditionInit(&resultCond) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%sCondition initializations failed",
                        ctorPrefix);
    return false;
  }
  if (OVRA::MutexInit(&resultMutex) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%sMutex initializations failed",
                        ctorPrefix);
    return false;
  }
  // Without a worker every synchronous request would wait forever.
  if (OVRA::ThreadCreate(WorkerEntry, this, &thread) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag, "%sThread creation failed", ctorPrefix);
    return false;
  }
  threadStarted = 1;
  return true;
}

template <class Task>
void PanoInstanceRuntime<Task>::Stop() {
  if (threadStarted != 0) {
    // The exit record comes from the pool too, so ending the worker needs no allocation but may
    // wait for a request to finish.
    Task* exitTask = WaitForFreeTask();
    exitTask->kind = PANO_TASK_EXIT;
    exitTask->next = nullptr;
    workQueue->Enqueue(exitTask, 1);  // freezes the queue: later requests are refused
    // The worker still touches the pool, mutex and condition after it takes the exit record, so
    // they may be freed only after the join.
    OVRA::ThreadJoin(thread, nullptr);
    thread = nullptr;
    threadStarted = 0;
  } else if (thread != nullptr) {
    OVRA::ThreadRelease(thread);
    thread = nullptr;
  }
  if (workQueue != nullptr) {
    FreeChain(workQueue);
    delete workQueue;
    workQueue = nullptr;
  }
  if (pool != nullptr) {
    FreeChain(pool);
    delete pool;
    pool = nullptr;
  }
  if (resultMutex != nullptr) {
    OVRA::MutexDeInit(resultMutex);
    resultMutex = nullptr;
  }
  if (resultCond != nullptr) {
    OVRA::ConditionDeInit(resultCond);
    resultCond = nullptr;
  }
}

template <class Task>
void PanoInstanceRuntime<Task>::FreeChain(OVRA::Queue<_PRC_TargetTask>* queue) {
  queue->Lock();
  _PRC_TargetTask* node = queue->Head();
  queue->Reset(1);
  queue->Unlock();
  while (node != nullptr) {
    _PRC_TargetTask* next = node->next;
    // The cast makes delete run Task's own destructor; next was read first because it lives in the
    // freed record.
    delete static_cast<Task*>(node);
    node = next;
  }
}

template <class Task>
Task* PanoInstanceRuntime<Task>::TakeFree() {
  return static_cast<Task*>(pool->Dequeue());
}

// All five records may be in flight when the instance is deleted; the worker returns
// each to the pool and then signals resultCond.
template <class Task>
Task* PanoInstanceRuntime<Task>::WaitForFreeTask() {
  // Another thread can take the record between the count test and TakeFree, hence the retry.
  for (;;) {
    Task* task = TakeFree();
    if (task != nullptr) return task;
    OVRA::MutexLock(resultMutex);
    while (pool->Count() == 0) OVRA::ConditionWait(resultCond, resultMutex, 0);
    OVRA::MutexUnlock(resultMutex);
  }
}

template <class Task>
void PanoInstanceRuntime<Task>::ReturnToPool(Task* task) {
  task->next = nullptr;
  // The record goes in before the mutex is taken, so a waiter that has just seen an empty pool is
  // already waiting when the broadcast comes.
  pool->Enqueue(task, 0);
  OVRA::MutexLock(resultMutex);
  // Threads wait on this one condition for a free record, for done to be set and for done to be
  // cleared; waking just one could pick the wrong waiter.
  OVRA::ConditionBroadcast(resultCond);
  OVRA::MutexUnlock(resultMutex);
}

template <class Task>
int PanoInstanceRuntime<Task>::RefuseFull() {
  __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                      "%sToo many concurrent requests. Panorama queue is full.", runPrefix);
  return OVRA::OVRA_ERROR_PANO_QUEUE_FULL;
}

template <class Task>
bool PanoInstanceRuntime<Task>::OnOwnWorker() const {
  return t_workerOf == this;
}

template <class Task>
int PanoInstanceRuntime<Task>::RefuseFromWorker() {
  __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                      "%sSynchronous request from the result callback refused", runPrefix);
  return OVRA::OVRA_ERROR_INTERNAL;
}

template <class Task>
int PanoInstanceRuntime<Task>::QueueAndWait(Task* task, uint32_t sync, void* out) {
  task->kind = PANO_TASK_RUN;
  task->sync = sync;
  // Once queued, the record belongs to the worker and may already be reused, so the code below
  // reads the parameter sync and not the task.
  if (workQueue->Enqueue(task, 0) != 0) {
    ReturnToPool(task);
    return RefuseFull();
  }
  if (sync == 0) return OVRA::OVRA_SUCCESS;
  OVRA::MutexLock(resultMutex);
  while (done == 0) OVRA::ConditionWait(resultCond, resultMutex, 0);
  // The slot is copied before done is cleared, since the worker may overwrite it from then on.
  int status = runner->TakeResult(out);
  done = 0;
  OVRA::ConditionBroadcast(resultCond);  // the worker may wait to publish the next result
  OVRA::MutexUnlock(resultMutex);
  return status;
}

template <class Task>
int PanoInstanceRuntime<Task>::WorkerEntry(void* self) {
  return static_cast<PanoInstanceRuntime<Task>*>(self)->WorkerLoop();
}

template <class Task>
int PanoInstanceRuntime<Task>::WorkerLoop() {
  t_workerOf = this;
  for (;;) {
    Task* task = static_cast<Task*>(workQueue->Dequeue());
    if (task == nullptr) continue;  // the work queue waits for an element; never null
    if (task->kind == PANO_TASK_EXIT) {
      ReturnToPool(task);
      return 0;
    }
    int status = runner->RunTask(task);
    const uint32_t sync = task->sync;
    OVRA::MutexLock(resultMutex);
    while (done != 0) OVRA::ConditionWait(resultCond, resultMutex, 0);
    runner->StoreResult(task, status);
    // An asynchronous result leaves done at 0, so it never holds up the next one; Deliver passes
    // it on from the record, outside the mutex and before the record is returned.
    if (sync != 0) {
      done = 1;
      OVRA::ConditionBroadcast(resultCond);
    }
    OVRA::MutexUnlock(resultMutex);
    if (sync == 0) runner->Deliver(task, status);
    ReturnToPool(task);
  }
}

// The method bodies are visible only here, so another task type needs its own line to link.
template class PanoInstanceRuntime<_PRC_TrackingTask>;
template class PanoInstanceRuntime<_PRC_StitchingTask>;
