// Record of the final stitch's worker pool: ten single-task slots and the counters the
// caller waits on. The pool's operations come with the pool stage; this header holds
// the record the panorama state creates zero-filled.
#pragma once
#include <pthread.h>

#include <cstdint>

constexpr int kPoolSlots = 10;

struct algoriWorkerSlot_s {
  int32_t id;
  int32_t quit;                  // 1 once the worker has been told to end
  void* (*function)(void*);      // posted task, null when none waits
  void* data;
  pthread_mutex_t mutex;  // guards function, data and quit; held while a task runs
  pthread_cond_t cond;    // signalled when a task or the quit order is posted
  int32_t running;        // 1 while the worker exists
  pthread_t thread;
};

struct algoriMultiThread_s {
  algoriWorkerSlot_s slot[kPoolSlots];
  int32_t expected;  // tasks the caller waits for
  int32_t done;      // tasks finished since the count was set
  pthread_mutex_t mutex;
  pthread_cond_t cond;  // signalled when a task has finished
};
