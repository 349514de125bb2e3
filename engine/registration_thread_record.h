// Record of the registration thread of one panorama: the message ring the stitching
// worker posts to, and the thread's working state. The panorama state makes and deletes
// it; the thread's functions are in engine/registration_thread.h. Ring: empty when
// head == tail, full when (head + 1) % kRegRingSlots == tail, so it holds at most 109
// messages.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>

struct _PanoStitchData;
class dornImageRegister;

constexpr int kRegRingSlots = 110;

enum RegistrationMsgKind : int32_t {
  REG_MSG_EXIT = 0,
  REG_MSG_REGISTER = 1,
  REG_MSG_STOP_NOTICE = 2,
};

struct RegistrationMsg {
  int32_t kind;  // RegistrationMsgKind
  int32_t index;
  int32_t direction;
  int32_t count;
};

// True when slot `index` was decoded into `out`.
using RegDecodeCallback = bool (*)(void* owner, int index, unsigned char* out);

// Zero-filled by its owner; no constructor of its own.
struct ThreadInfo {
  RegistrationMsg ring[kRegRingSlots];
  int32_t head;  // next slot to write
  int32_t tail;  // next slot to read
  pthread_mutex_t ringMutex;  // guards ring, head and tail
  uint8_t initialised;
  pthread_t thread;  // 0 when none was started
  dornImageRegister* registration;
  _PanoStitchData* owner;
  RegDecodeCallback callback;
  // Working state: the two decode buffers (w*h*3/2 bytes each, exchanged after every
  // frame so `workPrev` holds the last registered frame) and the key-frame size.
  unsigned char* workCur;
  unsigned char* workPrev;
  int32_t workW;
  int32_t workH;
  // Decode ahead (frames up to 8 MB): while a frame registers, the next queued one decodes
  // into `workNext` on a thread of its own. The third buffer (`aheadBlock`, _dorncMalloc)
  // is taken at the first use and freed when the registration thread ends.
  unsigned char* workNext;
  unsigned char* aheadBlock;
  size_t workNextBytes;
  int32_t aheadIndex;    // frame the decode-ahead thread decodes
  uint8_t aheadRunning;  // 1 until that thread is joined
  uint8_t aheadDecoded;  // the decode-ahead thread's result
  pthread_t aheadThread;
  // 1 once a frame of the sweep could not be read back or registered for want of memory:
  // the sweep's placement cannot be trusted, so its final stitch fails. Cleared by
  // initializeThreadCR.
  uint8_t failed;
};
