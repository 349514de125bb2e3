// Panorama state construction, its aligned allocator and key-frame store set-up.
#include "engine/pano_stitch_data.h"

#include <cstring>
#include <memory>

#include "engine/registration_thread_record.h"
#include "platform/host/android_log.h"
#include "platform/jovkit/jovkit.h"
#include "platform/util/log_tags.h"
#include "pool/worker_pool.h"

_PanoStitchData::_PanoStitchData() {
  // Both records stay in smart pointers until the second allocation has succeeded. If that one
  // throws, the destructor of this object does not run, so the pointers must do the freeing.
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

// The angle is stored unchecked; the decode callback compares it with exactly 90, 180 and 270, and
// any other value means no turn.
void dornSetAngle(_PanoStitchData* pd, int angle) {
  if (pd == nullptr) return;
  pd->finalAngle = angle;
}

void* _dorncMalloc(size_t size, size_t alignment) {
  void* p = jovMemAlloc(size, alignment);  // null for an alignment that is no power of two
  if (p == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "Failed to allocate memory space.\n");
    return nullptr;
  }
  std::memset(p, 0, size);
  return p;
}

void _dorncfree(void* p) {
  if (p == nullptr) return;
  jovMemFree(p);
}

DorncBuffer<uint8_t> dorncBytes(size_t size, size_t alignment) {
  return DorncBuffer<uint8_t>(static_cast<uint8_t*>(_dorncMalloc(size, alignment)));
}

// Taking the pointer by reference lets the caller's own field be nulled, so releasing it twice is
// harmless.
void dorncReleaseField(uint8_t*& field) {
  _dorncfree(field);
  field = nullptr;
}

int dornInitializePanoStitching(_PanoStitchData* pd) {
  if (pd == nullptr) return 0;
  // These arrays have no initialiser, so this must run before anything stores into or frees a
  // slot. Pointers are overwritten without being freed.
  for (int i = 0; i < kMaxKeyFrames; ++i) {
    pd->keyFrameData[i] = nullptr;
    pd->keyFrameSize[i] = 0;
  }
  return 0;
}
