// State of one panorama in the making, one per stitching handle (its address is the
// handle), and the small helpers that set up parts of it. Fixed room for 100 key frames
// (over half a megabyte): always allocate it on the heap.
// Fields without an initialiser hold indeterminate values until their first writer sets
// them. Pixels of key frames are NV21, as decoded and turned by finalAngle. Homographies
// are row-major, column-vector form on pixel (x, y), element 8 equal to 1, carrying the
// left frame of a pair into the right one. No lock of its own: fields are divided
// between threads by stage.
#pragma once
#include <CL/cl.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/camera.h"
#include "platform/util/c_buffer.h"

struct ThreadInfo;
class dornImageRegister;
struct algoriMultiThread_s;

constexpr int kMaxKeyFrames = 100;
constexpr int kMaxMatches = 160;  // point pairs stored per key-frame pair

struct _PanoStitchData {
  uint32_t keyFrameNo = 0;     // cleared by the handle layer after construction
  int32_t goodKeyFrameNo = 0;  // accepted key frames of the sweep
  float warpTransMatrix[9];
  float frameHomography[kMaxKeyFrames + 1][9];
  float boundingBoxes[kMaxKeyFrames + 1][4];  // {top, bottom, left, right}, panorama pixels
  int32_t warpOffsetX[kMaxKeyFrames];
  int32_t registrationStatus[kMaxKeyFrames];  // 1: frame i registered against i-1
  int32_t overlapStartX[kMaxKeyFrames][kMaxKeyFrames];
  int32_t overlapEndX[kMaxKeyFrames][kMaxKeyFrames];  // exclusive
  cl_device_id* clDevices = nullptr;
  cl_context clContext = nullptr;
  cl_command_queue clCmdQueue = nullptr;
  cl_program clProgram = nullptr;
  int32_t finalAngle;                      // degrees every stored key frame is turned by
  uint8_t* keyFrameData[kMaxKeyFrames];    // malloc'ed JPEG copies (see initialisation)
  uint32_t keyFrameSize[kMaxKeyFrames];
  float overlapColorLeft[kMaxKeyFrames][kMaxKeyFrames][3];   // ln mean (Y, V, U)
  float overlapColorRight[kMaxKeyFrames][kMaxKeyFrames][3];
  int32_t gammaLut[256];
  float colorGamma[kMaxKeyFrames][3];
  int32_t keyFramePosX[kMaxKeyFrames];  // key-frame pixels
  int32_t keyFramePosY[kMaxKeyFrames];
  int32_t colorMatchDirection = 0;  // 1 right to left
  uint8_t* rotationBuffer = nullptr;  // ION, w*h*3/2 bytes
  pthread_mutex_t readMutex;          // initialised by the stitch
  pthread_mutex_t writeMutex;
  int32_t readBusy = 0;
  int32_t writeBusy = 0;
  int32_t srcW = 0;  // key-frame size fixed by key frame 1
  int32_t srcH = 0;
  int32_t camMoveDirection = -1;  // -1 undecided, 0 left to right, 1 right to left
  int32_t projection = 0;         // 1 cylindrical, otherwise spherical
  int32_t viewFinderWidth;
  float positionScale;
  float fCameraFocalLength = 0.0f;
  float fCameraPixelSize = 0.0f;
  uint8_t resultReady = 0;
  uint8_t* resultData = nullptr;  // malloc'ed panorama JPEG
  uint32_t resultSize = 0;
  uint8_t* decodeBufCur = nullptr;   // _dorncMalloc, alignment 128
  uint8_t* decodeBufPrev = nullptr;
  uint8_t* rawCopyBuf = nullptr;     // _dorncMalloc, alignment 16
  uint8_t* rawJpegBuf = nullptr;
  size_t rawCopyBytes = 0;  // sizes of the two raw buffers, fixed by raw key frame 1
  size_t rawJpegBytes = 0;
  int32_t keyFrameHeaderW = 0;  // JPEG header size of key frame 1 (before any turn)
  int32_t keyFrameHeaderH = 0;
  int32_t savedKeyFrame = 0;
  // Set by the final stitch once it has stopped registration and put the sweep in scene
  // order; cleared by key frame 1 and by a reset. A closed sweep takes no more frames.
  int32_t sweepClosed = 0;
  // Frames the closed sweep's geometry places (0: none left to stitch; -1: the set-up
  // failed, so no panorama can be made from this sweep).
  int32_t placedFrames = 0;
  int32_t directionAngle = 0;  // 0 horizontal, 270 vertical
  int32_t g_zslImageWidth;
  int32_t g_zslImageHeight;
  int32_t g_zslImageChannels;
  int32_t warpW;  // multiple of 16
  int32_t warpH;
  int32_t panoW = 1920;
  int32_t panoH = 1080;  // multiple of 16: the width of the streamed JPEG
  int32_t panoOriginX;
  int32_t panoOriginY;
  int32_t numSrcImages;
  int32_t lastX;
  int32_t lastY;
  float warpScale = 0.0f;  // median focal after bundle adjustment
  float pairHomography[kMaxKeyFrames][9] = {};
  std::vector<CameraParams_> cameras;
  int32_t matchCount[kMaxKeyFrames] = {};
  // Per pair 160 (x, y) points of the left frame, then their 160 partners in the right.
  int32_t matchPoints[kMaxKeyFrames][4 * kMaxMatches] = {};
  ThreadInfo* regThread = nullptr;
  dornImageRegister* imageRegister = nullptr;
  algoriMultiThread_s* taskPool = nullptr;

  // Throws the standard allocation exception when a record cannot be made.
  _PanoStitchData();
  // Deletes regThread, taskPool and the cameras only; the release has freed the rest.
  ~_PanoStitchData();
  _PanoStitchData(const _PanoStitchData&) = delete;
  _PanoStitchData& operator=(const _PanoStitchData&) = delete;
};

void dornSetAngle(_PanoStitchData* pd, int angle);
// jovMemAlloc'ed, zero-filled block; null (and a log line) on failure. alignment: a
// power of two (callers pass 16 or 128).
void* _dorncMalloc(size_t size, size_t alignment);
void _dorncfree(void* p);  // null is ignored
// A _dorncMalloc block, freed with _dorncfree.
template <class T>
using DorncBuffer = ovramem::Owned<T[], _dorncfree>;
// size zero-filled bytes from _dorncMalloc; null (and its log line) on failure.
DorncBuffer<uint8_t> dorncBytes(size_t size, size_t alignment);
// Frees the _dorncMalloc block a field holds (the state's decodeBufCur, decodeBufPrev,
// rawCopyBuf and rawJpegBuf, the registration thread's aheadBlock) and nulls the field:
// the one place those fields are freed. They are filled by release() from a DorncBuffer
// once nothing else can fail.
void dorncReleaseField(uint8_t*& field);
// Clears the key-frame store; always 0.
int dornInitializePanoStitching(_PanoStitchData* pd);
