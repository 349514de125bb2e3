// Companion runtime on pthreads. Every handle is a small heap record so that callers
// only ever see void*.
#include "platform/host/ovra_common.h"

#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <new>

namespace OVRA {
namespace {

// The handle holds only the thread id; the entry and argument travel in a start block
// that the new thread frees, so releasing the handle early cannot pull them away.
struct ThreadRecord {
  pthread_t id;
};

struct ThreadStart {
  int (*entry)(void*);
  void* arg;
};

void* threadTrampoline(void* raw) {
  // Copied to the stack and freed before entry runs, so the block does not leak if entry ends the
  // thread without returning.
  ThreadStart start = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  int result = start.entry(start.arg);
  return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

// v & (v - 1) clears the lowest set bit: 64 & 63 is 0, while 48 & 47 leaves 32.
bool isPowerOfTwo(unsigned int v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

int MutexInit(void** mutex) {
  if (mutex == nullptr) return -1;
  *mutex = nullptr;
  pthread_mutex_t* m = new (std::nothrow) pthread_mutex_t;
  if (m == nullptr) return -1;
  if (pthread_mutex_init(m, nullptr) != 0) {
    delete m;
    return -1;
  }
  *mutex = m;
  return 0;
}

int MutexDeInit(void* mutex) {
  if (mutex == nullptr) return 0;
  pthread_mutex_t* m = static_cast<pthread_mutex_t*>(mutex);
  // The record is deleted whatever destroy returns, so the handle is dead even after a non-zero
  // result.
  int rc = pthread_mutex_destroy(m);
  delete m;
  return rc;
}

int MutexLock(void* mutex) {
  if (mutex == nullptr) return -1;
  return pthread_mutex_lock(static_cast<pthread_mutex_t*>(mutex));
}

int MutexUnlock(void* mutex) {
  if (mutex == nullptr) return -1;
  return pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex));
}

int ConditionInit(void** cond) {
  if (cond == nullptr) return -1;
  *cond = nullptr;
  pthread_cond_t* c = new (std::nothrow) pthread_cond_t;
  if (c == nullptr) return -1;
  // Timed waits measure against the monotonic clock so a clock change cannot stall them.
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  int rc = pthread_cond_init(c, &attr);
  pthread_condattr_destroy(&attr);
  if (rc != 0) {
    delete c;
    return -1;
  }
  *cond = c;
  return 0;
}

int ConditionDeInit(void* cond) {
  if (cond == nullptr) return 0;
  pthread_cond_t* c = static_cast<pthread_cond_t*>(cond);
  int rc = pthread_cond_destroy(c);
  delete c;
  return rc;
}

int ConditionWait(void* cond, void* mutex, unsigned int timeoutMs) {
  if (cond == nullptr || mutex == nullptr) return -1;
  pthread_cond_t* c = static_cast<pthread_cond_t*>(cond);
  pthread_mutex_t* m = static_cast<pthread_mutex_t*>(mutex);
  if (timeoutMs == 0) return pthread_cond_wait(c, m);
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  // Both parts are below one second, so a single carry is enough: 1500 ms added to 700000000 ns
  // gives 1200000000 ns, which becomes one more second and 200000000 ns. pthread_cond_timedwait
  // rejects a nanosecond field of 1000000000 or more.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // The deadline is absolute and must come from the clock that ConditionInit set on the condition.
  return pthread_cond_timedwait(c, m, &deadline);
}

int ConditionSet(void* cond) {
  if (cond == nullptr) return -1;
  return pthread_cond_signal(static_cast<pthread_cond_t*>(cond));
}

int ConditionBroadcast(void* cond) {
  if (cond == nullptr) return -1;
  return pthread_cond_broadcast(static_cast<pthread_cond_t*>(cond));
}

int ThreadCreate(int (*entry)(void*), void* arg, void** thread) {
  if (thread == nullptr) return -1;
  *thread = nullptr;
  if (entry == nullptr) return -1;
  // Both blocks are obtained before the thread starts, so a failed allocation leaves no running
  // thread to undo; deleting the null one is harmless.
  ThreadRecord* record = new (std::nothrow) ThreadRecord{};
  ThreadStart* start = new (std::nothrow) ThreadStart{entry, arg};
  if (record == nullptr || start == nullptr) {
    delete record;
    delete start;
    return -1;
  }
  // Once this succeeds, start belongs to threadTrampoline and may already be freed; only the
  // failure path may delete it here.
  if (pthread_create(&record->id, nullptr, threadTrampoline, start) != 0) {
    delete record;
    delete start;
    return -1;
  }
  *thread = record;
  return 0;
}

int ThreadJoin(void* thread, int* exitValue) {
  if (thread == nullptr) return -1;
  ThreadRecord* record = static_cast<ThreadRecord*>(thread);
  void* result = nullptr;
  // The exit value comes back as the pointer threadTrampoline made from an int, so narrowing
  // restores it, negative values included. If the join fails, *exitValue is left untouched, but
  // the record is still deleted.
  int rc = pthread_join(record->id, &result);
  if (rc == 0 && exitValue != nullptr)
    *exitValue = static_cast<int>(reinterpret_cast<intptr_t>(result));
  delete record;
  return rc;
}

int ThreadRelease(void* thread) {
  if (thread == nullptr) return 0;
  ThreadRecord* record = static_cast<ThreadRecord*>(thread);
  // Detaching lets the system reclaim the thread when it ends. A handle goes either here or to
  // ThreadJoin, not both, since each deletes the record.
  int rc = pthread_detach(record->id);
  delete record;
  return rc;
}

void* MemAlloc(unsigned int size, unsigned int alignment, _MemOption option, bool device) {
  (void)device;
  if (size == 0) return nullptr;
  // Raised before the power-of-two test, so 3 becomes 32 and passes while 48 is refused. The
  // minimum also meets posix_memalign's need for a multiple of the pointer size.
  if (alignment < 32) alignment = 32;
  if (!isPowerOfTwo(alignment)) return nullptr;
  if (option == OVRA_MEM_OPTION_DEVICE) {
    // Alignment only ever grows here: with 4096-byte pages 64 becomes 4096, and 8192 stays.
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0 && static_cast<unsigned long>(page) > alignment)
      alignment = static_cast<unsigned int>(page);
  }
  void* block = nullptr;
  if (posix_memalign(&block, alignment, size) != 0) return nullptr;
  return block;
}

void MemFree(void* pointer, bool device) {
  (void)device;
  free(pointer);
}

}  // namespace OVRA
