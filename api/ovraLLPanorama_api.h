// Handle layer between the instances and the engines: plain functions over opaque
// handles that check sizes, act on the request flags and return small codes, which the
// instances turn into status values. No locks: a handle is used by its instance's worker
// and by the thread that creates or deletes the instance.
//
#pragma once
#include <cstdint>

#include "ovra/ovraTypes.h"

// Result codes of the handle layer; the instances map them to status values by their
// code tables (a code without an entry of its own is OVRA_ERROR_INTERNAL).
constexpr int kPanoCodeOk = 0;
constexpr int kPanoCodeSweepEnded = 1;  // tracking: the capture state ended the sweep;
                                        // stitching: the key-frame store is full
constexpr int kPanoCodeStitchFailed = 2;      // final stitch failed without a code of its own
constexpr int kPanoCodeAgainstDirection = 3;  // key frame runs against the sweep; not used
constexpr int kPanoCodeNullHandle = 4;
constexpr int kPanoCodeBadFrame = 5;       // key frame not decodable, of another size or layout
constexpr int kPanoCodeOutOfSequence = 6;  // another number expected, or the sweep is closed
constexpr int kPanoCodeNoPanorama = 16;    // final stitch: set-up or stitch failed, no JPEG
constexpr int kPanoCodeNoBuffers = 17;     // key frame 1 did not get its buffers
constexpr int kPanoCodeNoResult = 19;      // fetch: no panorama waits
constexpr int kPanoCodeNullSize = 20;      // fetch: null size pointer
constexpr int kPanoCodeBufferTooSmall = 21;  // fetch: *pSize below the panorama's size
constexpr int kPanoCodeEngineFailed = 32;    // any other refusal of the engine

// Tracking handle; both words 0 when made.
struct _PanoTrackData {
  uint32_t captureStarted;  // 1 from the first frame of a sweep until the sweep stops
  uint32_t keyFrameCount;   // key frames reported in this sweep; only logged
};

// Null when srcStrideY > 10240, a size is outside 1..10240 (all tested unsigned), a
// given srcStrideY (not 0) is below srcWidth, or clrFormat is not NV21. Sets up the capture state for the viewfinder size.
_PanoTrackData* ovraPanoTrackingInit(int srcWidth, int srcHeight, int srcStrideY,
                                     int srcStrideUV, OVRA::ColorFormat clrFormat,
                                     float cameraFOV);
// Tracks the frame at src (null: none) and acts on flags 1 (reset) and 2 (last frame);
// writes the five outputs through the pointers. kPanoCodeOk, kPanoCodeSweepEnded or
// kPanoCodeNullHandle.
int ovraPanoTracking(_PanoTrackData* handle, unsigned char* src, int rotation, int flags,
                     int* isKeyFrame, int* pX, int* pY, int* pSpeed, int* pDirection);
// Releases the capture state and frees the handle; null is ignored.
void ovraPanoTrackingRelease(_PanoTrackData* handle);

// Stitching handle: the engine's panorama state; its first two members are the key-frame
// counters of this layer. keyFrameNo counts the frames the engine stored in this sweep,
// so a refused key frame does not use up a number and the next one follows on.
struct _PanoStitchData;

// Null when a size is outside 1..10240, a float is negative or not a number, or the
// state cannot be allocated. The handle is returned even when the engine's GPU platform
// did not come up.
_PanoStitchData* ovraPanoStitchingInit(int viewFinderWidth, int viewFinderHeight, int projection,
                                       float fCameraFocalLength, float fCameraPixelSize);
// Feeds one JPEG key frame (pData may be null) and acts on flags 1 (reset: the frame is
// not used) and 2 (last frame: the frame, if any, is fed first, then the final stitch).
// A refused key frame returns its refusal code (3, 1, 5, 6, 17 or 32). A last-frame
// request returns the final stitch's failure (2, 3 or 16; the counters then stay until a
// reset), else the refusal of its own frame (the panorama of the frames before is made
// all the same), else 0.
int ovraPanoStitchingFeedKeyframeJPEG(_PanoStitchData* handle, unsigned char* pData,
                                      uint32_t size, int rotation, int flags, int X, int Y,
                                      int direction);
// The same for an NV21 key frame; clrFormat is only logged.
int ovraPanoStitchingFeedKeyframeRaw(_PanoStitchData* handle, unsigned char* pData, int srcWidth,
                                     int srcHeight, int srcStrideY, int srcStrideUV,
                                     int srcPlanePadding, int clrFormat, int rotation, int flags,
                                     int X, int Y, int direction);
// Fetches the panorama. A null pDst asks for the size only and keeps the panorama; else
// *pSize is the capacity of pDst: when it is below the panorama's size nothing is written,
// *pSize is set to the size needed and the panorama stays (kPanoCodeBufferTooSmall).
// kPanoCodeNoResult with *pSize 0 when none waits.
int ovraPanoStitchingGetResult(_PanoStitchData* handle, unsigned char* pDst, unsigned int* pSize);
// Ends the engine's work and frees the handle; null is ignored.
void ovraPanoStitchingRelease(_PanoStitchData* handle);
