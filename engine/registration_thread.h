// The registration thread of one panorama: while the user is still sweeping, each stored
// key frame is registered against the previous one (and the colour statistics of their
// overlap recorded) on this thread, so only the bundle adjustment and the stitch remain at
// the last frame.
// The stitching worker posts one message per stored frame; the thread polls the ring
// every 10 ms when it is empty, handles messages first in, first out and ends on an exit
// message (after a one-second pause).
#pragma once
#include "engine/registration_thread_record.h"

struct _PanoStitchData;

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
