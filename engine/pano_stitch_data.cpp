// Panorama state construction, its aligned allocator and key-frame store set-up.
#include "engine/pano_stitch_data.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/android_log.h"

namespace {

const char kTag[] = "Panorama";

// Stand-in for the primitives library's allocator until it is available here.
void* memAllocAligned(size_t size, size_t alignment) {
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* p = nullptr;
  if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) return nullptr;
  return p;
}

void memFreeAligned(void* p) { free(p); }

}  // namespace

_PanoStitchData::_PanoStitchData() {
  std::unique_ptr<ThreadInfo> thread(new ThreadInfo());  // value-initialised: all zero
  thread->initialised = 0;
  thread->thread = 0;
  thread->owner = this;
  std::unique_ptr<algoriMultiThread_s> pool(new algoriMultiThread_s());
  regThread = thread.release();
  imageRegister = nullptr;
  taskPool = pool.release();
}

_PanoStitchData::~_PanoStitchData() {
  delete regThread;
  delete taskPool;
}

void dornSetAngle(_PanoStitchData* pd, int angle) {
  if (pd == nullptr) return;
  pd->finalAngle = angle;
}

void* _dorncMalloc(size_t size, size_t alignment) {
  void* p = nullptr;
  if (alignment != 0 && (alignment & (alignment - 1)) == 0) p = memAllocAligned(size, alignment);
  if (p == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "Failed to allocate memory space.\n");
    return nullptr;
  }
  std::memset(p, 0, size);
  return p;
}

void _dorncfree(void* p) {
  if (p == nullptr) return;
  memFreeAligned(p);
}

int dornInitializePanoStitching(_PanoStitchData* pd) {
  if (pd == nullptr) return 0;
  for (int i = 0; i < kMaxKeyFrames; ++i) {
    pd->keyFrameData[i] = nullptr;
    pd->keyFrameSize[i] = 0;
  }
  return 0;
}
