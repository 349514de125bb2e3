// Record of the registration thread of one panorama: the message ring it polls and the
// objects it works on. The thread's operations come with the registration stage; this
// header holds the record the panorama state creates.
// Ring: empty when head == tail, full when (head + 1) % kRegRingSlots == tail.
#pragma once
#include <pthread.h>

#include <cstdint>

struct _PanoStitchData;
class dornImageRegister;

constexpr int kRegRingSlots = 110;

struct RegistrationMsg {
  int32_t kind;  // 0 exit, 1 register, 2 stop notice
  int32_t index;
  int32_t direction;
  int32_t count;
};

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
  void (*callback)(void* owner, int index, unsigned char* out);
};
