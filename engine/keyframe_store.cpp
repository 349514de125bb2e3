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

int safeAbs(int v) { return v < -INT_MAX ? INT_MAX : (v < 0 ? -v : v); }

}  // namespace

void storeKeyFrameforStitching(_PanoStitchData* pd, int slot, const unsigned char* jpeg,
                               unsigned int length, int x, int y) {
  PANO_LOG("storeKeyFrameforStitching imgNo = %d\n", slot);
  if (slot < 0 || slot >= kMaxKeyFrames) return;
  free(pd->keyFrameData[slot]);
  pd->keyFrameData[slot] = nullptr;
  pd->keyFrameSize[slot] = 0;
  pd->keyFramePosX[slot] = 0;
  pd->keyFramePosY[slot] = 0;
  unsigned char* copy = length != 0 ? static_cast<unsigned char*>(malloc(length)) : nullptr;
  if (copy == nullptr || jpeg == nullptr) {
    free(copy);
    PANO_LOG("Can not allocate memory for storing key frames\n");
    return;
  }
  std::memcpy(copy, jpeg, length);
  pd->keyFrameData[slot] = copy;
  pd->keyFrameSize[slot] = length;
  pd->keyFramePosX[slot] = safeAbs(x);
  pd->keyFramePosY[slot] = safeAbs(y);
}

void updateKeyFrameforStitching(_PanoStitchData* pd, int slot) {
  PANO_LOG("updateKeyFrameforStitching imgNo = %d\n", slot);
  const int x = pd->keyFramePosX[slot];
  pd->keyFramePosX[slot] = -pd->keyFramePosY[slot];
  pd->keyFramePosY[slot] = x;
}

bool decodeUsesRotationBuffer(const _PanoStitchData* pd) {
  return pd->finalAngle == 90 || pd->finalAngle == 270 || pd->finalAngle == 180;
}

void dornDecodeJpegStream2ImageData(void* owner, int index, unsigned char* out) {
  _PanoStitchData* pd = static_cast<_PanoStitchData*>(owner);
  if (pd == nullptr || out == nullptr || index < 0 || index >= kMaxKeyFrames) return;
  unsigned char* data = pd->keyFrameData[index];
  const uint32_t length = pd->keyFrameSize[index];
  if (data == nullptr || length == 0) return;
  unsigned int w = 0, h = 0, c = 0;
  ovraGetJpegImageParam(data, length, &w, &h, &c);
  if (w == 0 || static_cast<int64_t>(w) * h > static_cast<int64_t>(pd->srcW) * pd->srcH) return;
  const int A = pd->finalAngle;
  if (decodeUsesRotationBuffer(pd)) {
    unsigned char* rot = pd->rotationBuffer;
    if (rot == nullptr) return;
    ovraDecodeJpegYUV420spBuffer(data, length, &w, &h, &c, &rot);
    if (w == 0) return;
    if (A == 180) {
      jovFlipu8(rot, static_cast<int>(w), static_cast<int>(h), static_cast<int>(w), out,
                static_cast<int>(w), 3);
      jovFlipu16(rot + static_cast<size_t>(w) * h, static_cast<int>(w) >> 1,
                 static_cast<int>(h) >> 1, static_cast<int>(w), out + static_cast<size_t>(w) * h,
                 static_cast<int>(w), 3);
    } else {
      ImageRotationYUV420SV(rot, w, h, w, 0, out, h, static_cast<unsigned int>(A));
    }
    return;
  }
  ovraDecodeJpegYUV420spBuffer(data, length, &w, &h, &c, &out);
}

int dornSetSourceImageSz(_PanoStitchData* pd, int width, int height, int, int) {
  pd->srcW = width;
  pd->srcH = height;
  if (pd->rotationBuffer != nullptr) {
    clIonMemFree(pd->rotationBuffer);
    pd->rotationBuffer = nullptr;
  }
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
    pd->keyFrameData[i] = nullptr;
    pd->keyFrameSize[i] = 0;
  }
}
