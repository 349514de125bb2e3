// Record of the registration thread of one panorama and the thread itself: while the
// user is still sweeping, each stored key frame is registered against the previous one
// (and the colour statistics of their overlap recorded) on this thread, so only the
// bundle adjustment and the stitch remain at the last frame.
// The stitching worker posts one message per stored frame; the thread polls the ring
// every 10 ms when it is empty, handles messages first in, first out and ends on an exit
// message (after a one-second pause). Ring: empty when head == tail, full when
// (head + 1) % kRegRingSlots == tail, so it holds at most 109 messages.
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

using RegDecodeCallback = void (*)(void* owner, int index, unsigned char* out);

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
  // Decode ahead: while a frame registers, the frame of the next queued message decodes
  // into `workNext` on a thread of its own. The third buffer (`aheadBlock`, _dorncMalloc)
  // is taken at the first use and freed when the registration thread ends.
  unsigned char* workNext;
  unsigned char* aheadBlock;
  size_t workNextBytes;
  int32_t aheadIndex;    // frame the decode-ahead thread decodes
  uint8_t aheadRunning;  // 1 until that thread is joined
  pthread_t aheadThread;
};

// Stores the working state, then (unless already initialised: 0 and a log line) clears
// the ring, makes its mutex and keeps object and callback. 1 when initialised.
int initializeThreadCR(ThreadInfo* ti, void* object, RegDecodeCallback callback,
                       unsigned char* cur, unsigned char* prev, int w, int h);
// Starts the thread (the integer is not read). 0 when one runs already or creation fails.
int startThreadCR(int, ThreadInfo* ti);
// New working size (the vertical sweep exchanges it at key frame 2).
void updateThreadCR(ThreadInfo* ti, int w, int h);
// Posts one message; 0 when the record is not initialised or the ring is full.
int addMsgCR(ThreadInfo* ti, int kind, int index, int direction, int count);
// Posts a stop notice (logged by the thread, nothing else).
void stopPanoramaRegCR(ThreadInfo* ti);
// Posts the exit message and joins the thread: every message before it is handled first.
// 0 when the record was not initialised, else 1.
int waitforLocalRegistrationFinishedCR(ThreadInfo* ti);
// The same without a result; returns at once when nothing is initialised.
void stopThreadCR(ThreadInfo* ti);
// Thread body; `ti` is the ThreadInfo.
void* threadfunc(void* ti);
// One register message {index, direction, count}.
void handleMsg(ThreadInfo* ti, int* message);
// Colour statistics of the pair (i-1, i): prev is frame i-1, cur frame i; flag 1 (a
// right-to-left sweep) takes cur as the left frame of the pair.
void dornLocalColorMatchingOperation(_PanoStitchData* pd, int i, unsigned char* prev, int w,
                                     int h, unsigned char* cur, int flag);
