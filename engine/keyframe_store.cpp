// The key-frame store: heap copies of the accepted frames' JPEG with their positions,
// the rotation buffer and the decode callback that reads a slot back as NV21.
#include "engine/keyframe_store.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/engine_log.h"
#include "engine/pano_stitch_data.h"
#include "gpu/ion_buffers.h"
#include "imageio/image_rotation_kernels.h"
#include "imageio/jpeg_nv21_decode.h"
#include "platform/jovkit/jovkit.h"

namespace {

// Negating INT_MIN overflows int, so that one value maps to INT_MAX; -7 gives 7 and -INT_MAX still
// negates normally.
int safeAbs(int v) { return v < -INT_MAX ? INT_MAX : (v < 0 ? -v : v); }

}  // namespace

// The block comes from malloc because the store later releases it with free. A null stream or zero
// length takes the same path as an exhausted heap: one log line and null.
unsigned char* dornCopyKeyFrame(const unsigned char* jpeg, unsigned int length) {
  unsigned char* copy = jpeg != nullptr && length != 0
                            ? static_cast<unsigned char*>(malloc(length))
                            : nullptr;
  if (copy == nullptr) {
    PANO_LOG("Can not allocate memory for storing key frames\n");
    return nullptr;
  }
  std::memcpy(copy, jpeg, length);
  return copy;
}

void storeKeyFrameforStitching(_PanoStitchData* pd, int slot, unsigned char* copy,
                               unsigned int length, int x, int y) {
  PANO_LOG("storeKeyFrameforStitching imgNo = %d\n", slot);
  // Ownership of the copy has already passed to this function, so a refused slot must free it here
  // or it would leak.
  if (slot < 0 || slot >= kMaxKeyFrames) {
    free(copy);
    return;
  }
  // Needs the slot to hold null or a malloc'ed block, which dornInitializePanoStitching
  // establishes before the first store.
  free(pd->keyFrameData[slot]);
  pd->keyFrameData[slot] = copy;
  pd->keyFrameSize[slot] = copy != nullptr ? length : 0;
  pd->keyFramePosX[slot] = copy != nullptr ? safeAbs(x) : 0;
  pd->keyFramePosY[slot] = copy != nullptr ? safeAbs(y) : 0;
}

// Frame 1 is stored before the sweep direction is known; when frame 2 makes the sweep vertical,
// this brings slot 0 into the turned axes. A stored (12, 5) becomes (-5, 12), so x may be negative
// here although storing keeps absolute values.
void updateKeyFrameforStitching(_PanoStitchData* pd, int slot) {
  PANO_LOG("updateKeyFrameforStitching imgNo = %d\n", slot);
  const int x = pd->keyFramePosX[slot];
  pd->keyFramePosX[slot] = -pd->keyFramePosY[slot];
  pd->keyFramePosY[slot] = x;
}

bool decodeUsesRotationBuffer(const _PanoStitchData* pd) {
  return pd->finalAngle == 90 || pd->finalAngle == 270 || pd->finalAngle == 180;
}

bool dornDecodeJpegStream2ImageData(void* owner, int index, unsigned char* out) {
  _PanoStitchData* pd = static_cast<_PanoStitchData*>(owner);
  if (pd == nullptr || out == nullptr || index < 0 || index >= kMaxKeyFrames) return false;
  unsigned char* data = pd->keyFrameData[index];
  const uint32_t length = pd->keyFrameSize[index];
  if (data == nullptr || length == 0) {
    PANO_LOG("Key frame %d is not stored, it cannot be decoded\n", index);
    return false;
  }
  unsigned int w = 0, h = 0, c = 0;
  ovraGetJpegImageParam(data, length, &w, &h, &c);
  // Areas are compared, not sides, because srcW and srcH describe the turned frame while the
  // header gives the unturned one: a 4000x3000 JPEG fits a 3000x4000 source. The 64-bit products
  // cannot overflow.
  if (w == 0 || static_cast<int64_t>(w) * h > static_cast<int64_t>(pd->srcW) * pd->srcH) {
    PANO_LOG("Key frame %d does not fit the sweep's frames (%ux%u), not decoded\n", index, w, h);
    return false;
  }
  const int A = pd->finalAngle;
  unsigned char* target = out;
  if (decodeUsesRotationBuffer(pd)) {
    target = pd->rotationBuffer;
    if (target == nullptr) {
      PANO_LOG("Key frame %d cannot be turned: no rotation buffer\n", index);
      return false;
    }
  }
  // Both start at zero, so a decode that never sets them fails the size comparison below.
  unsigned int dw = 0, dh = 0;
  ovraDecodeJpegYUV420spBuffer(data, length, &dw, &dh, &c, &target);
  if (dw != w || dh != h) {
    PANO_LOG("Failed to decode key frame %d\n", index);
    return false;
  }
  if (target == out) return true;
  if (A == 180) {
    jovFlipu8(target, static_cast<int>(w), static_cast<int>(h), static_cast<int>(w), out,
              static_cast<int>(w), 3);
    // Chroma is flipped as 16-bit units, w/2 per row, so each V, U pair moves whole and keeps its
    // byte order; a bytewise flip would swap the two colours.
    jovFlipu16(target + static_cast<size_t>(w) * h, static_cast<int>(w) >> 1,
               static_cast<int>(h) >> 1, static_cast<int>(w), out + static_cast<size_t>(w) * h,
               static_cast<int>(w), 3);
    return true;
  }
  // Only 90 and 270 get here. The turned frame is h pixels wide, hence h as the output stride.
  if (ImageRotationYUV420SV(target, w, h, w, 0, out, h, static_cast<unsigned int>(A)) != 0) {
    PANO_LOG("Failed to turn key frame %d\n", index);
    return false;
  }
  return true;
}

int dornSetSourceImageSz(_PanoStitchData* pd, int width, int height, int, int) {
  pd->srcW = width;
  pd->srcH = height;
  // The old buffer goes first, and the null keeps a failed allocation from leaving a dangling
  // pointer; turned decodes then return false.
  if (pd->rotationBuffer != nullptr) {
    clIonMemFree(pd->rotationBuffer);
    pd->rotationBuffer = nullptr;
  }
  // The int product relies on the intake's limit of 64 Mi pixels, which gives about 201 million
  // before halving.
  const int bytes = (width * height * 3) / 2;
  pd->rotationBuffer = static_cast<uint8_t*>(clIonMemAlloc(bytes, 128));
  if (pd->rotationBuffer == nullptr) {
    PANO_LOG("Can not allocate memory space for image rotation\n");
    return -1;
  }
  std::memset(pd->rotationBuffer, 0, static_cast<size_t>(bytes));
  return 0;
}

void dornChangeImageSequenceOrderM(_PanoStitchData* pd, int n) {
  if (n < 2) return;
  // Swaps from both ends inwards: n = 5 exchanges 0 with 4 and 1 with 3, and slot 2 stays.
  for (int k = 0; k < n / 2; ++k) {
    uint8_t* d = pd->keyFrameData[k];
    pd->keyFrameData[k] = pd->keyFrameData[n - 1 - k];
    pd->keyFrameData[n - 1 - k] = d;
    uint32_t s = pd->keyFrameSize[k];
    pd->keyFrameSize[k] = pd->keyFrameSize[n - 1 - k];
    pd->keyFrameSize[n - 1 - k] = s;
  }
}

void dornFreeKeyFrameStore(_PanoStitchData* pd) {
  for (int i = 0; i < kMaxKeyFrames; ++i) {
    if (pd->keyFrameSize[i] != 0 && pd->keyFrameData[i] != nullptr) free(pd->keyFrameData[i]);
    // Clearing the slot makes a second call harmless and lets a later sweep store into it.
    pd->keyFrameData[i] = nullptr;
    pd->keyFrameSize[i] = 0;
  }
}
