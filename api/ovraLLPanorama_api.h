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

// Stitching handle: the engine's panorama state; its first two members are the key-frame
// counters of this layer. Stitching codes: 0 success, 3 the key frame runs against the
// sweep direction, 4 null handle, 20 null size pointer; the final stitch passes up 2, 3
// and 16, the fetch 19.
struct _PanoStitchData;

// Null when a size is outside 1..10240 or a float is negative or not a number. The
// handle is returned even when the engine's GPU platform did not come up.
_PanoStitchData* ovraPanoStitchingInit(int viewFinderWidth, int viewFinderHeight, int projection,
                                       float fCameraFocalLength, float fCameraPixelSize);
// Feeds one JPEG key frame (pData may be null) and acts on flags 1 (reset: the frame is
// not used) and 2 (last frame: the frame, if any, is fed first, then the final stitch).
int ovraPanoStitchingFeedKeyframeJPEG(_PanoStitchData* handle, unsigned char* pData,
                                      uint32_t size, int rotation, int flags, int X, int Y,
                                      int direction);
// The same for an NV21 key frame; clrFormat is only logged.
int ovraPanoStitchingFeedKeyframeRaw(_PanoStitchData* handle, unsigned char* pData, int srcWidth,
                                     int srcHeight, int srcStrideY, int srcStrideUV,
                                     int srcPlanePadding, int clrFormat, int rotation, int flags,
                                     int X, int Y, int direction);
// Fetches the panorama (a null pDst asks for the size only).
int ovraPanoStitchingGetResult(_PanoStitchData* handle, unsigned char* pDst, unsigned int* pSize);
// Ends the engine's work and frees the handle; null is ignored.
void ovraPanoStitchingRelease(_PanoStitchData* handle);
