// Capture state machine: turns the viewfinder frames of one sweep into the camera position
// (preview pixels), speed, sweep direction and key-frame moments, by scaling each luma
// plane down to a small tracking image, turning it upright and tracking it.
//
// One process-wide record, unlocked on purpose: at most one tracking instance exists, its
// worker runs start/update/stop, and initialisation/release run before the worker starts
// and after it was joined, so no two calls overlap.
#pragma once
#include <cstdint>

#include "tracking/BlurdTracker.h"

typedef int PanoColorFormat;  // only NV21 (1) is tracked; the value is not used here

struct CaptureVec2i {
  int32_t x, y;
};
struct CaptureVec2f {
  float x, y;
};

struct CaptureState {
  BlurDTracker_data* tracker;
  unsigned char* trackImg;    // alignedTrackBufSz.x x .y, stride .x: the tracker's input
  unsigned char* rotateImg;   // scaled frame before a quarter turn, .y wide, .x high
  CaptureVec2i previewImgSz;  // configured preview size
  int32_t previewStrideY;
  int32_t previewStrideUV;  // stored, not used
  CaptureVec2i alignedTrackBufSz;
  int32_t trackBufSize;
  int32_t trackedFrameCount;     // never advanced: sweeps have no frame limit
  CaptureVec2f scale;            // preview size / tracking size per axis
  CaptureVec2i lastKeyFramePos;  // tracking pixels; 0 on an axis: none yet
  CaptureVec2i prevKeyFramePos;
  int32_t moveDirection;  // -1 undecided; 0 -x, 1 +x, 2 -y, 3 +y (scene offset signs)
  uint8_t needInit;
  uint8_t capturing;
  uint8_t initialized;
  int32_t speedRefTime;  // 0 until the first tracked frame after a start
  CaptureVec2i lastPos;  // tracking position of the previous tracked frame
  CaptureVec2i directionThreshold;
  CaptureVec2i keyFrameStep;
};

// The process's capture record (tests read it; only the operations below change it).
CaptureState& captureState();

int OVRA_panorama_capture_initialization(int previewWidth, int previewHeight, int strideY,
                                         int strideUV, PanoColorFormat format, float fov);
int OVRA_panorama_capture_start();
// frame: NV21 preview frame (luma read only), w x h at rotation 0/180, h x w at 90/270.
// Always returns 0; writes nothing before initialisation.
int OVRA_panorama_capture_update(unsigned char* frame, bool firstFrame, double* unused,
                                 int rotation, int* done, int* pIsKeyFrame, int* pX, int* pY,
                                 int* pSpeed, int* pDirection);
int OVRA_panorama_capture_stop();
int OVRA_panorama_capture_release();
