// Companion runtime services on POSIX threads: mutexes, condition variables, threads
// and device memory, each behind an opaque void* handle.
//
// Handles are created by the *Init / ThreadCreate calls and owned by their caller until
// the matching DeInit / ThreadJoin / ThreadRelease. Results: 0 success, non-zero failure.
#pragma once

namespace OVRA {

int MutexInit(void** mutex);
int MutexDeInit(void* mutex);  // null is ignored
int MutexLock(void* mutex);
int MutexUnlock(void* mutex);

int ConditionInit(void** cond);
int ConditionDeInit(void* cond);  // null is ignored
// Waits with `mutex` held (released while waiting). timeoutMs 0 waits without limit;
// otherwise returns non-zero when the time ran out. Spurious returns happen: callers
// re-test their predicate.
int ConditionWait(void* cond, void* mutex, unsigned int timeoutMs);
int ConditionSet(void* cond);        // wakes one waiter
int ConditionBroadcast(void* cond);  // wakes every waiter

// Starts `entry(arg)` on a new thread. On failure *thread stays null.
int ThreadCreate(int (*entry)(void*), void* arg, void** thread);
// Waits for the thread to end and frees its handle; the entry's result goes to
// *exitValue when it is not null.
int ThreadJoin(void* thread, int* exitValue);
// Frees the handle of a thread that is not joined; the thread runs on detached.
int ThreadRelease(void* thread);

enum _MemOption : int {
  OVRA_MEM_OPTION_HOST = 0,    // plain memory with the alignment asked for
  OVRA_MEM_OPTION_DEVICE = 1,  // also page aligned, so a CPU device can map it in place
};

// A block aligned to `alignment` (a power of two; 0 or below 32 counts as 32); null for
// size 0, an alignment that is not a power of two, or no memory. `device` says the block
// is shared with the device; both kinds are freed alike.
void* MemAlloc(unsigned int size, unsigned int alignment, _MemOption option, bool device);
void MemFree(void* pointer, bool device);  // null is ignored

}  // namespace OVRA
