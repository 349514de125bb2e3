// Handle layer between the instances and the engines: plain functions over opaque
// handles that check sizes, act on the request flags and return small codes, which the
// instances turn into status values. No locks: a handle is used by its instance's worker
// and by the thread that creates or deletes the instance.
//
// Tracking codes: 0 success, 1 the capture state ended the sweep, 4 null handle.
#pragma once
#include <cstdint>

#include "ovra/ovraTypes.h"

// Tracking handle; both words 0 when made.
struct _PanoTrackData {
  uint32_t captureStarted;  // 1 from the first frame of a sweep until the sweep stops
  uint32_t keyFrameCount;   // key frames reported in this sweep; only logged
};

// Null when srcStrideY > 10240, a size is outside 1..10240 (all tested unsigned), or
// clrFormat is not NV21. Sets up the capture state for the viewfinder size.
_PanoTrackData* ovraPanoTrackingInit(int srcWidth, int srcHeight, int srcStrideY,
                                     int srcStrideUV, OVRA::ColorFormat clrFormat,
                                     float cameraFOV);
// Tracks the frame at src (null: none) and acts on flags 1 (reset) and 2 (last frame);
// writes the five outputs through the pointers.
int ovraPanoTracking(_PanoTrackData* handle, unsigned char* src, int rotation, int flags,
                     int* isKeyFrame, int* pX, int* pY, int* pSpeed, int* pDirection);
// Releases the capture state and frees the handle; null is ignored.
void ovraPanoTrackingRelease(_PanoTrackData* handle);
