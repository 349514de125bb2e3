// Worker pool of the final stitch: thread start, task posting, completion counting and
// the quit order, which reaches a worker as an ordinary no-op task.
#include "pool/worker_pool.h"

#include <cstdlib>
#include <cstring>

#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

namespace {

struct WorkerRecord {
  algoriMultiThread_s* pool;
  int64_t index;
};

// RAII lock for the pthread mutexes the pool record holds in place.
class PoolLock {
 public:
  explicit PoolLock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
  ~PoolLock() { pthread_mutex_unlock(m_); }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;

 private:
  pthread_mutex_t* m_;
};

bool validSlot(int i) { return static_cast<unsigned>(i) < static_cast<unsigned>(kPoolSlots); }

}  // namespace

static void* _dornNULLFunc(void*) { return nullptr; }

int dornInitializeThreadListCR(algoriMultiThread_s* pool, int n) {
  if (pool == nullptr || n > kPoolSlots) return -1;
  // Clearing a slot whose thread still waits on its mutex would leave that thread on
  // freed synchronisation objects: end such workers first.
  for (int i = 0; i < kPoolSlots; ++i) dornQuitTaskCR(pool, i);
  std::memset(pool->slot, 0, sizeof(pool->slot));
  pool->expected = 0;
  pool->done = 0;
  if (pthread_mutex_init(&pool->mutex, nullptr) != 0 ||
      pthread_cond_init(&pool->cond, nullptr) != 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "THE MUTEX/cond INITIALIZE global FAILED \n");
    return -2;
  }
  for (int i = 0; i < n; ++i) {
    WorkerSlot& s = pool->slot[i];
    if (pthread_mutex_init(&s.mutex, nullptr) != 0) {
      __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "THE MUTEX INITIALIZE i FAILED \n");
      return -2;
    }
    if (pthread_cond_init(&s.cond, nullptr) != 0) {
      pthread_mutex_destroy(&s.mutex);
      __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "THE MUTEX INITIALIZE i FAILED \n");
      return -2;
    }
    s.id = i;
    s.running = 1;
    auto* record = static_cast<WorkerRecord*>(std::malloc(sizeof(WorkerRecord)));
    bool started = false;
    if (record == nullptr) {
      __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "malloc for thread id %d failed \n",
                          i);
    } else {
      record->pool = pool;
      record->index = i;
      if (pthread_create(&s.thread, nullptr, mainThreadFunc, record) == 0) {
        started = true;
      } else {
        __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "Create thread id %d failed \n", i);
        std::free(record);
      }
    }
    if (!started) {
      s.running = 0;
      pthread_mutex_destroy(&s.mutex);
      pthread_cond_destroy(&s.cond);
    }
  }
  return 0;
}

void* mainThreadFunc(void* arg) {
  if (arg == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "mainThreadFunc invalid parameter!\n");
    return nullptr;
  }
  auto* record = static_cast<WorkerRecord*>(arg);
  algoriMultiThread_s* pool = record->pool;
  const int i = static_cast<int>(record->index);
  std::free(record);
  WorkerSlot& s = pool->slot[i];
  pthread_mutex_lock(&s.mutex);
  while (s.quit == 0) {
    // The slot is tested before every wait, so a task posted before the first wait runs.
    while (s.function == nullptr) pthread_cond_wait(&s.cond, &s.mutex);
    s.function(s.data);
    s.function = nullptr;
    s.data = nullptr;
    pthread_cond_broadcast(&s.cond);  // a poster may wait for the slot to empty
    PoolLock lock(&pool->mutex);
    ++pool->done;
    pthread_cond_signal(&pool->cond);
  }
  pthread_mutex_unlock(&s.mutex);
  // The quitting thread joins this one before it reuses or destroys the condition.
  pthread_mutex_destroy(&s.mutex);
  return nullptr;
}

int dornInitTaskNoCR(algoriMultiThread_s* pool, int n) {
  if (pool == nullptr) return 0;
  PoolLock lock(&pool->mutex);
  pool->expected = n;
  pool->done = 0;
  return 0;
}

int dornSetNewCustomFuncAndDataCR(algoriMultiThread_s* pool, void* (*function)(void*),
                                  void* data, int i) {
  if (pool == nullptr || !validSlot(i) || pool->slot[i].running == 0 || function == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "set cust func data error, task not running %d ", i);
    return -1;
  }
  WorkerSlot& s = pool->slot[i];
  PoolLock lock(&s.mutex);
  // A task not yet taken is never replaced: the batch count would then never be reached.
  while (s.function != nullptr) pthread_cond_wait(&s.cond, &s.mutex);
  s.function = function;
  s.data = data;
  pthread_cond_broadcast(&s.cond);
  return 0;
}

void dornCountTaskDone(algoriMultiThread_s* pool) {
  PoolLock lock(&pool->mutex);
  ++pool->done;
  pthread_cond_signal(&pool->cond);
}

int dornPostOrRunTask(algoriMultiThread_s* pool, void* (*function)(void*), void* data,
                      int i) {
  if (dornSetNewCustomFuncAndDataCR(pool, function, data, i) == 0) return 0;
  function(data);
  dornCountTaskDone(pool);
  return 1;
}

void dornWaitTasksfinishedCR(algoriMultiThread_s* pool) {
  PoolLock lock(&pool->mutex);
  while (pool->expected > pool->done) pthread_cond_wait(&pool->cond, &pool->mutex);
}

void dornQuitTaskCR(algoriMultiThread_s* pool, int i) {
  if (pool == nullptr || !validSlot(i) || pool->slot[i].running != 1) return;
  WorkerSlot& s = pool->slot[i];
  {
    PoolLock lock(&s.mutex);
    while (s.function != nullptr) pthread_cond_wait(&s.cond, &s.mutex);  // let it run first
    s.quit = 1;
    s.function = _dornNULLFunc;
    s.data = nullptr;
  }
  pthread_cond_broadcast(&s.cond);
  pthread_join(s.thread, nullptr);
  pthread_cond_destroy(&s.cond);
  s.running = 0;
}
