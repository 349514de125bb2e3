// Registration thread: message ring, thread lifecycle and the per-frame work.
#include "engine/registration_thread.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <utility>

#include "compose/color_matching.h"
#include "engine/pano_stitch_data.h"
#include "engine/engine_log.h"
#include "registration/dornImageRegisterCR.h"

namespace {

// Ends a record whose thread never ran: nothing else would clear it, and a record left
// initialised would keep the registration object of a sweep that is gone.
void retireWithoutThread(ThreadInfo* ti) {
  pthread_mutex_destroy(&ti->ringMutex);
  ti->head = 0;
  ti->tail = 0;
  ti->registration = nullptr;
  ti->initialised = 0;
}

// Column shift of frame a-1's content in frame a that the caller's positions predict, in
// key-frame pixels of the frames as registered (turned for a vertical sweep). The store
// keeps the position along the sweep as a magnitude that grows with the sweep in either
// direction, so the left frame's content lies that much further left in the right frame.
// The cross position is kept without its sign, so no cross motion is predicted.
float predictedShift(const _PanoStitchData* pd, int a, int w) {
  const long long d =
      static_cast<long long>(pd->keyFramePosX[a]) - static_cast<long long>(pd->keyFramePosX[a - 1]);
  // beyond a few widths the frames cannot overlap; the bound keeps the float exact
  const long long bound = 4LL * (w > 0 ? w : 0);
  return -static_cast<float>(d < -bound ? -bound : (d > bound ? bound : d));
}

void* decodeAheadBody(void* arg) {
  ThreadInfo* ti = static_cast<ThreadInfo*>(arg);
  ti->aheadDecoded = ti->callback(ti->owner, ti->aheadIndex, ti->workNext) ? 1 : 0;
  return nullptr;
}

// Joins the decode-ahead thread; true when it decoded frame a, which then becomes the
// current frame.
bool takeDecodedAhead(ThreadInfo* ti, int a) {
  if (ti->aheadRunning == 0) return false;
  pthread_join(ti->aheadThread, nullptr);
  ti->aheadRunning = 0;
  if (ti->aheadIndex != a || ti->aheadDecoded == 0) return false;
  std::swap(ti->workCur, ti->workNext);
  return true;
}

// A decode that fails for want of memory may succeed a moment later; a frame that still
// cannot be read back fails the sweep rather than register stale pixels.
constexpr int kDecodeAttempts = 3;

bool decodeFrame(ThreadInfo* ti, int index, unsigned char* out) {
  for (int attempt = 1; attempt <= kDecodeAttempts; ++attempt) {
    if (ti->callback(ti->owner, index, out)) return true;
    if (attempt < kDecodeAttempts) usleep(10000);
  }
  PANO_LOG("Key frame %d could not be read back for registration\n", index);
  ti->failed = 1;
  return false;
}

// The three buffers take turns; the owner's two are put back in the working pointers
// before the block of our own goes.
void releaseDecodeAhead(ThreadInfo* ti) {
  takeDecodedAhead(ti, -1);
  if (ti->aheadBlock == nullptr) return;
  if (ti->workCur == ti->aheadBlock) ti->workCur = ti->workNext;
  if (ti->workPrev == ti->aheadBlock) ti->workPrev = ti->workNext;
  dorncReleaseField(ti->aheadBlock);
  ti->workNext = nullptr;
  ti->workNextBytes = 0;
}

// A third frame buffer during the sweep is worth its memory up to about 5 MP frames
// (8 MB); larger ones (12 MP: 18 MB) decode in turn, which keeps the sweep's peak below
// the final stitch's budget.
constexpr size_t kMaxAheadBytes = size_t(8) << 20;

// Frame a is decoded and about to register: when the next queued message registers frame
// a + 1, decode that frame meanwhile. One decode at a time, as without the thread (the
// decode may use the panorama's rotation buffer), and in the same order.
void startDecodeAhead(ThreadInfo* ti, int a) {
  if (ti->initialised == 0 || ti->callback == nullptr || ti->workW <= 0 || ti->workH <= 0) return;
  pthread_mutex_lock(&ti->ringMutex);
  const bool queued = ti->head != ti->tail;
  const RegistrationMsg next = ti->ring[ti->tail];
  pthread_mutex_unlock(&ti->ringMutex);
  if (!queued || next.kind != REG_MSG_REGISTER || next.index != a + 1 ||
      next.index >= next.count || next.index >= kMaxKeyFrames)
    return;
  const size_t bytes = static_cast<size_t>(ti->workW) * static_cast<size_t>(ti->workH) * 3 / 2;
  if (bytes > kMaxAheadBytes) return;
  if (ti->aheadBlock == nullptr) {
    ti->aheadBlock = dorncBytes(bytes, 128).release();
    if (ti->aheadBlock == nullptr) return;  // registration goes on without decoding ahead
    ti->workNext = ti->aheadBlock;
    ti->workNextBytes = bytes;
  } else if (ti->workNextBytes != bytes) {
    return;  // the working size changed under a running thread: no third buffer for it
  }
  ti->aheadIndex = next.index;
  ti->aheadDecoded = 0;
  ti->aheadRunning = pthread_create(&ti->aheadThread, nullptr, decodeAheadBody, ti) == 0;
}

void joinThread(ThreadInfo* ti) {
  if (ti->thread != 0) {
    pthread_join(ti->thread, nullptr);
    ti->thread = 0;
  } else if (ti->initialised != 0) {
    retireWithoutThread(ti);
  }
}

}  // namespace

int initializeThreadCR(ThreadInfo* ti, void* object, RegDecodeCallback callback,
                       unsigned char* cur, unsigned char* prev, int w, int h) {
  ti->workCur = cur;
  ti->workPrev = prev;
  ti->workW = w;
  ti->workH = h;
  if (ti->initialised != 0) {
    PANO_LOG("THE thread already in initialize state \n");
    return 0;
  }
  if (object == nullptr) PANO_LOG(" installed a null registration instance\n");
  ti->head = 0;
  ti->tail = 0;
  std::memset(ti->ring, 0, sizeof(ti->ring));
  if (pthread_mutex_init(&ti->ringMutex, nullptr) != 0) {
    PANO_LOG("THE MUTEX INITIALIZE FAILED \n");
    return 0;
  }
  ti->thread = 0;
  ti->registration = static_cast<dornImageRegister*>(object);
  ti->callback = callback;
  ti->failed = 0;
  ti->initialised = 1;
  return 1;
}

int startThreadCR(int, ThreadInfo* ti) {
  if (ti->thread != 0) {
    PANO_LOG("thread already running !!!");
    return 0;
  }
  PANO_LOG("call start threa !!!");
  pthread_t thread;
  if (pthread_create(&thread, nullptr, threadfunc, ti) != 0) {
    PANO_LOG("Error in pthread_create of startThreadCR\n");
    return 0;
  }
  ti->thread = thread;
  return 1;
}

void updateThreadCR(ThreadInfo* ti, int w, int h) {
  ti->workW = w;
  ti->workH = h;
}

int addMsgCR(ThreadInfo* ti, int kind, int index, int direction, int count) {
  if (ti->initialised == 0) return 0;
  pthread_mutex_lock(&ti->ringMutex);
  const int next = (ti->head + 1) % kRegRingSlots;
  if (next == ti->tail) {
    pthread_mutex_unlock(&ti->ringMutex);
    return 0;
  }
  ti->ring[ti->head] = RegistrationMsg{kind, index, direction, count};
  ti->head = next;
  pthread_mutex_unlock(&ti->ringMutex);
  return 1;
}

void stopPanoramaRegCR(ThreadInfo* ti) {
  if (ti->initialised != 0) addMsgCR(ti, REG_MSG_STOP_NOTICE, 0, 0, 0);
}

int waitforLocalRegistrationFinishedCR(ThreadInfo* ti) {
  if (ti->initialised == 0) return 0;
  addMsgCR(ti, REG_MSG_EXIT, 0, 0, 0);
  joinThread(ti);
  return 1;
}

void stopThreadCR(ThreadInfo* ti) {
  if (ti->initialised != 0) addMsgCR(ti, REG_MSG_EXIT, 0, 0, 0);
  joinThread(ti);
}

void* threadfunc(void* arg) {
  ThreadInfo* ti = static_cast<ThreadInfo*>(arg);
  while (ti->initialised == 0) usleep(10000);
  for (;;) {
    pthread_mutex_lock(&ti->ringMutex);
    if (ti->head == ti->tail) {
      pthread_mutex_unlock(&ti->ringMutex);
      do {
        usleep(10000);
      } while (ti->initialised == 0);
      continue;
    }
    RegistrationMsg msg = ti->ring[ti->tail];
    ti->tail = (ti->tail + 1) % kRegRingSlots;
    pthread_mutex_unlock(&ti->ringMutex);
    if (msg.kind == REG_MSG_EXIT) break;
    if (msg.kind != REG_MSG_REGISTER) takeDecodedAhead(ti, -1);
    if (msg.kind == REG_MSG_REGISTER) {
      int values[3] = {msg.index, msg.direction, msg.count};
      handleMsg(ti, values);
    } else if (msg.kind == REG_MSG_STOP_NOTICE) {
      PANO_LOG(" stop the panorama \n");
    } else {
      PANO_LOG("unknow msg %d\n", msg.kind);
    }
  }
  releaseDecodeAhead(ti);
  // before the pause: the final stitch needs the memory
  sleep(1);
  pthread_mutex_destroy(&ti->ringMutex);
  ti->head = 0;
  ti->tail = 0;
  ti->registration = nullptr;
  ti->initialised = 0;
  return nullptr;
}

void handleMsg(ThreadInfo* ti, int* message) {
  const int a = message[0];
  const int d = message[1];
  const int c = message[2];
  const bool decoded = takeDecodedAhead(ti, a);
  if (a == 0 || a >= c || a >= kMaxKeyFrames) return;
  // Once a frame is missing the rest of the sweep cannot register against it.
  if (ti->failed != 0) return;
  dornImageRegister* reg = ti->registration;
  _PanoStitchData* owner = ti->owner;
  const ENUM_CAM_MOVE_DIRECTION dir = d != 0 ? CAM_MOVE_RIGHT_TO_LEFT : CAM_MOVE_LEFT_TO_RIGHT;
  try {
    if (a == 1) {
      if (!decodeFrame(ti, 0, ti->workCur)) return;
      if (reg != nullptr) reg->zelRegistFirstImageCR(ti->workCur, dir);
      unsigned char* t = ti->workCur;
      ti->workCur = ti->workPrev;
      ti->workPrev = t;
    }
    if (!decoded && !decodeFrame(ti, a, ti->workCur)) return;
    startDecodeAhead(ti, a);
    if (reg != nullptr)
      reg->zelLocalRegistrationCR(a, ti->workCur, dir, predictedShift(owner, a, ti->workW), 0.0f);
    PANO_LOG(d != 0 ? "%s, r2l, srcH = %d, srcW = %d\n" : "%s, l2r, srcH = %d, srcW = %d\n",
             "handleMsg", ti->workH, ti->workW);
    dornLocalColorMatchingOperation(owner, a, ti->workPrev, ti->workW, ti->workH, ti->workCur,
                                    d != 0 ? 1 : 0);
  } catch (const std::bad_alloc&) {
    PANO_LOG("Out of memory registering key frame %d\n", a);
    ti->failed = 1;
    return;
  }
  unsigned char* t = ti->workCur;
  ti->workCur = ti->workPrev;
  ti->workPrev = t;
}

void dornLocalColorMatchingOperation(_PanoStitchData* pd, int i, unsigned char* prev, int w,
                                     int h, unsigned char* cur, int flag) {
  unsigned char* a = flag == 0 ? prev : cur;
  unsigned char* b = flag == 0 ? cur : prev;
  dornLocalColorMatchingV(i, a, w, h, b, w, h, pd->keyFramePosX[i - 1], pd->keyFramePosX[i],
                          pd->overlapColorLeft, pd->overlapColorRight, pd->gammaLut);
  pd->colorMatchDirection = flag;
}
