// Operation mode and aligned memory of the primitives layer. The mode and the counters
// are process-wide atomics: contexts on different threads may set them up and tear them
// down at any time, and every primitive reads the mode.
#include "platform/jovkit/jovkit.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "platform/host/android_log.h"
#include "platform/jovkit/jovkit_internal.h"

namespace {

struct JovState {
  std::atomic<int> mode{JOV_MODE_FAST};
  std::atomic<int> initCount{0};
  std::atomic<int64_t> liveBlocks{0};
};

JovState& jovState() {
  static JovState state;  // trivially destructible atomics: nothing runs at exit
  return state;
}

bool isPowerOfTwo(size_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Allocations jovMemAlloc could not make on this thread.
thread_local uint64_t t_failedAllocations = 0;

}  // namespace

namespace jovkit {

bool useVectorKernels() {
  return jovState().mode.load(std::memory_order_relaxed) == JOV_MODE_FAST;
}

}  // namespace jovkit

extern "C" {

int jovSetOperationMode(int mode) {
  if (mode != JOV_MODE_REFERENCE && mode != JOV_MODE_FAST) {
    __android_log_print(ANDROID_LOG_ERROR, jovkit::kLogTag,
                        "jovSetOperationMode - unknown mode %d", mode);
    return JOV_ERR_BAD_ARG;
  }
  jovState().mode.store(mode, std::memory_order_relaxed);
  return JOV_OK;
}

int jovGetOperationMode(void) { return jovState().mode.load(std::memory_order_relaxed); }

int jovMemInit(void) {
  jovState().initCount.fetch_add(1, std::memory_order_acq_rel);
  return JOV_OK;
}

int jovMemDeInit(void) {
  int count = jovState().initCount.load(std::memory_order_acquire);
  while (count > 0 &&
         !jovState().initCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
  }
  if (count <= 0) {
    __android_log_print(ANDROID_LOG_ERROR, jovkit::kLogTag,
                        "jovMemDeInit - memory services not initialised");
    return JOV_ERR_BAD_ARG;
  }
  return JOV_OK;
}

int jovCleanUp(void) {
  // Another context still running keeps the mode it asked for.
  if (jovState().initCount.load(std::memory_order_acquire) == 0)
    jovState().mode.store(JOV_MODE_FAST, std::memory_order_relaxed);
  return JOV_OK;
}

void* jovMemAlloc(size_t size, size_t alignment) {
  if (!isPowerOfTwo(alignment)) {
    __android_log_print(ANDROID_LOG_ERROR, jovkit::kLogTag,
                        "jovMemAlloc - alignment %zu is not a power of two", alignment);
    return nullptr;
  }
  if (size > (SIZE_MAX >> 1)) {  // no address space holds it; refuse before the allocator
    ++t_failedAllocations;
    __android_log_print(ANDROID_LOG_ERROR, jovkit::kLogTag,
                        "jovMemAlloc - cannot allocate %zu bytes", size);
    return nullptr;
  }
  // posix_memalign wants a multiple of sizeof(void*); a stricter alignment is still met.
  size_t align = alignment < sizeof(void*) ? sizeof(void*) : alignment;
  void* p = nullptr;
  if (posix_memalign(&p, align, size == 0 ? 1 : size) != 0) {
    ++t_failedAllocations;
    __android_log_print(ANDROID_LOG_ERROR, jovkit::kLogTag,
                        "jovMemAlloc - cannot allocate %zu bytes", size);
    return nullptr;
  }
  jovState().liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void jovMemFree(void* p) {
  if (p == nullptr) return;
  jovState().liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  free(p);
}

int64_t jovMemLiveBlocks(void) { return jovState().liveBlocks.load(std::memory_order_relaxed); }

uint64_t jovMemFailedAllocations(void) { return t_failedAllocations; }

}  // extern "C"
