// Key-frame intake: numbering, the geometry of frames 1 and 2, positions and direction,
// raw frames turned and encoded.
#include "engine/keyframe_intake.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "engine/engine_log.h"
#include "engine/keyframe_store.h"
#include "engine/pano_stitch_data.h"
#include "engine/registration_thread.h"
#include "imageio/image_rotation_kernels.h"
#include "imageio/jpeg_nv21_decode.h"
#include "imageio/jpeg_nv21_encode.h"
#include "platform/jovkit/jovkit.h"
#include "platform/util/c_buffer.h"
#include "registration/dornImageRegisterCR.h"

namespace {

// Largest key frame in pixels: its NV21 size must fit the int sizes of the ION layer.
constexpr int64_t kMaxKeyFramePixels = 64ll * 1024 * 1024;

// Largest caller position, in viewfinder and in key-frame pixels. 100 frames of the widest
// JPEG (65,500 pixels) fit in it, and every whole number up to it is exact in single
// precision, so the scaled products, their absolute values and the difference of any two
// positions stay far from the int range.
constexpr int kMaxPosition = 1 << 24;

bool positionInRange(float scale, int v) {
  if (v < -kMaxPosition || v > kMaxPosition) return false;
  const float p = scale * static_cast<float>(v);
  return p >= -static_cast<float>(kMaxPosition) && p <= static_cast<float>(kMaxPosition);
}

int truncScaled(float scale, int v) { return static_cast<int>(scale * static_cast<float>(v)); }

using KeyFrameCopy = ovramem::CBuffer<unsigned char>;

// Stores the frame's copy in slot `slot` with the position the sweep's angle gives, posts
// its message and counts it.
void storeAndPost(_PanoStitchData* pd, int slot, KeyFrameCopy copy, unsigned long length, int x,
                  int y) {
  storeKeyFrameforStitching(pd, slot, copy.release(), static_cast<unsigned int>(length), x, y);
  pd->numSrcImages += 1;
  addMsgCR(pd->regThread, REG_MSG_REGISTER, pd->savedKeyFrame, pd->camMoveDirection,
           pd->numSrcImages);
  pd->savedKeyFrame += 1;
}

void sweepPosition(const _PanoStitchData* pd, int X, int Y, int* x, int* y) {
  if (pd->directionAngle == 270) {
    *x = truncScaled(pd->positionScale, -Y);
    *y = truncScaled(pd->positionScale, X);
  } else {
    *x = truncScaled(pd->positionScale, X);
    *y = truncScaled(pd->positionScale, Y);
  }
}

// Key frame 1: geometry, buffers, registration object and thread, slot 0.
int feedFirst(_PanoStitchData* pd, KeyFrameCopy copy, unsigned long length, int X, int Y,
              int rotation, int angle, unsigned int w, unsigned int h, unsigned int c) {
  dornImageRegister* previous = pd->imageRegister;
  int W = static_cast<int>(w);
  int H = static_cast<int>(h);
  const int C = static_cast<int>(c);
  pd->sweepClosed = 0;  // a new sweep replaces whatever an earlier one left
  pd->placedFrames = 0;
  pd->keyFrameHeaderW = W;
  pd->keyFrameHeaderH = H;
  pd->directionAngle = 0;
  if (rotation == 90 || rotation == 270) {
    W = static_cast<int>(h);
    H = static_cast<int>(w);
  }
  pd->g_zslImageWidth = W;
  pd->g_zslImageHeight = H;
  pd->g_zslImageChannels = C;
  PANO_LOG(
      "imgNo = %d, g_zslImageWidth = %d, g_zslImageHeight = %d, g_zslImageChannels = %d, "
      "rotateAngle = %d, direction = %d\n",
      1, W, H, C, rotation, angle);
  pd->positionScale = static_cast<float>(W) / static_cast<float>(pd->viewFinderWidth);
  if (dornSetSourceImageSz(pd, W, H, C, rotation) != 0) return kFeedNoBuffers;
  dornSetAngle(pd, rotation);
  const int S = (W * H * C) / 2;
  // The old pair goes before the new one is made, so the two never coexist.
  dorncReleaseField(pd->decodeBufCur);
  dorncReleaseField(pd->decodeBufPrev);
  DorncBuffer<uint8_t> cur = dorncBytes(static_cast<size_t>(S), 128);
  DorncBuffer<uint8_t> prev = dorncBytes(static_cast<size_t>(S), 128);
  if (cur == nullptr || prev == nullptr) {
    PANO_LOG("Failed to allocate memory for current source images.\n");
    return kFeedNoBuffers;
  }
  // The registration object with its pyramids is ready before the thread starts; its
  // thread does nothing until the message of key frame 2.
  std::unique_ptr<dornImageRegister> reg;
  try {
    reg.reset(new dornImageRegisterTarn(pd, H, W, C, pd->fCameraFocalLength,
                                        pd->fCameraPixelSize, pd->projection));
    reg->dornRegistPyramidReleaseCR();
    reg->dornRegistPyramidAllocationCR();
    reg->dornRegistrationResetCR();
  } catch (const std::bad_alloc&) {
    PANO_LOG("Failed to allocate memory for current source images.\n");
    return kFeedNoBuffers;
  }
  if (previous != nullptr) {
    delete previous;
    pd->imageRegister = nullptr;
  }
  pd->decodeBufCur = cur.release();
  pd->decodeBufPrev = prev.release();
  // Without its thread the sweep could not be registered: the frame is refused, and the
  // record is left as a reset leaves it, so that the frame can be fed again.
  if (initializeThreadCR(pd->regThread, reg.get(), dornDecodeJpegStream2ImageData,
                         pd->decodeBufCur, pd->decodeBufPrev, W, H) == 0 ||
      startThreadCR(S, pd->regThread) == 0) {
    stopThreadCR(pd->regThread);
    PANO_LOG("Can not start the registration thread, key frame 1 ignored\n");
    return kFeedNoBuffers;
  }
  pd->imageRegister = reg.release();
  pd->lastX = X;
  pd->lastY = Y;
  pd->camMoveDirection = -1;
  PANO_LOG("COMPLETED INITIALIZATION\n");
  pd->numSrcImages = 0;
  pd->savedKeyFrame = 0;
  PANO_LOG("imgNo = %d, complete initialization for horizontal panorama\n", 1);
  storeAndPost(pd, 0, std::move(copy), length, truncScaled(pd->positionScale, X),
               truncScaled(pd->positionScale, Y));
  return kFeedAccepted;
}

// Key frame 2: decode angle, sweep angle and direction.
void feedSecond(_PanoStitchData* pd, KeyFrameCopy copy, unsigned long length, int X, int Y,
                int rotation, int angle, unsigned int w, unsigned int h, unsigned int c) {
  int W = static_cast<int>(w);
  int H = static_cast<int>(h);
  const int C = static_cast<int>(c);
  pd->directionAngle = angle;
  const int decodeAngle = (angle + rotation) % 360;
  if (decodeAngle == 90 || decodeAngle == 270) {
    W = static_cast<int>(h);
    H = static_cast<int>(w);
  }
  pd->g_zslImageWidth = W;
  pd->g_zslImageHeight = H;
  pd->g_zslImageChannels = C;
  dornSetAngle(pd, decodeAngle);
  PANO_LOG(
      "imgNo = %d, g_zslImageWidth = %d, g_zslImageHeight = %d, g_zslImageChannels = %d, "
      "rotateAngle = %d, directionAngle = %d finalAngle = %d\n",
      2, W, H, C, rotation, angle, decodeAngle);
  int d;
  if (angle == 270) {
    PANO_LOG("imgNo = %d, update Registration initialization for vertical panorama", 2);
    // The frames are decoded turned from now on: the principal point follows the turn.
    pd->srcW = W;
    pd->srcH = H;
    dornImageRegister* reg = pd->imageRegister;
    if (reg != nullptr) {
      reg->dornRegistrationReinitCR(H, W, C);
      updateThreadCR(pd->regThread, W, H);
      reg->dornRegistPyramidReleaseCR();
      reg->dornRegistPyramidAllocationCR();
      reg->dornRegistrationResetCR();
    } else {
      updateThreadCR(pd->regThread, W, H);
    }
    PANO_LOG("imgNo = %d, complete Registration initialization update for vertical panorama",
             2);
    d = pd->lastY < Y ? 1 : 0;
  } else {
    d = pd->lastX < X ? 1 : 0;
  }
  pd->lastX = X;
  pd->lastY = Y;
  pd->camMoveDirection = d;
  int x, y;
  sweepPosition(pd, X, Y, &x, &y);
  storeKeyFrameforStitching(pd, 1, copy.release(), static_cast<unsigned int>(length), x, y);
  if (angle == 270) updateKeyFrameforStitching(pd, 0);
  pd->numSrcImages += 1;
  addMsgCR(pd->regThread, REG_MSG_REGISTER, pd->savedKeyFrame, pd->camMoveDirection,
           pd->numSrcImages);
  pd->savedKeyFrame += 1;
}

// JPEG key frame n. `ownStream` is a JPEG this intake encoded itself from a raw frame,
// which needs no whole-stream check.
int feedJpeg(_PanoStitchData* pd, const unsigned char* jpeg, int n, unsigned long length, int X,
             int Y, int rotation, int direction, bool ownStream) {
  // Only 1 asks for a vertical sweep; an undecided direction sweeps horizontally.
  const int angle = direction == 1 ? 270 : 0;
  PANO_LOG("FEED key frame no %d, goodKeyFrameNo %d\n", n, pd->goodKeyFrameNo);
  if (n != pd->goodKeyFrameNo + 1) {
    PANO_LOG("Something wrong with feeded keyframe data! Would ignore current keyframe!\n");
    return kFeedOutOfSequence;
  }
  if (n > kMaxKeyFrames) {
    PANO_LOG("Key frame store is full, key frame %d ignored\n", n);
    return kFeedOutOfSequence;
  }
  if (n > 1 && pd->sweepClosed != 0) {
    PANO_LOG("The sweep has been stitched, key frame %d ignored until a reset\n", n);
    return kFeedOutOfSequence;
  }
  // The size comes from the header alone; it is checked before anything is allocated by
  // it, and only then is the whole stream read (a multi-scan stream holds a frame's
  // coefficients while it is read).
  unsigned int w = 0, h = 0, c = 0;
  if (jpeg != nullptr && length != 0)
    ovraGetJpegImageParam(const_cast<unsigned char*>(jpeg), length, &w, &h, &c);
  if (w < 2 || h < 2 || c != 3 || static_cast<int64_t>(w) * h > kMaxKeyFramePixels) {
    PANO_LOG("Key frame %d is not a JPEG image the store takes (%ux%u), ignored\n", n, w, h);
    return kFeedBadFrame;
  }
  {
    // Key frame 1 fixes the scale from its width after the sensor turn.
    const unsigned int W = n == 1 && (rotation == 90 || rotation == 270) ? h : w;
    const float scale = n == 1 ? static_cast<float>(W) / static_cast<float>(pd->viewFinderWidth)
                               : pd->positionScale;
    if (!positionInRange(scale, X) || !positionInRange(scale, Y)) {
      PANO_LOG("Key frame %d position (%d, %d) is out of range, ignored\n", n, X, Y);
      return kFeedBadFrame;
    }
  }
  // Every buffer of the sweep is sized by key frame 1.
  if (n > 1 && (static_cast<int>(w) != pd->keyFrameHeaderW ||
                static_cast<int>(h) != pd->keyFrameHeaderH)) {
    PANO_LOG("Key frame %d (%ux%u) is not a JPEG of key frame 1's size (%dx%d), ignored\n", n, w,
             h, pd->keyFrameHeaderW, pd->keyFrameHeaderH);
    return kFeedBadFrame;
  }
  if (!ownStream && !ovraCheckJpegStream(jpeg, length)) {
    PANO_LOG("Key frame %d is a damaged JPEG stream, ignored\n", n);
    return kFeedBadFrame;
  }
  // The copy is made before anything of the sweep changes: a frame that cannot be stored
  // is refused as if it had never come.
  KeyFrameCopy copy(dornCopyKeyFrame(jpeg, static_cast<unsigned int>(length)));
  if (copy == nullptr) return kFeedNoBuffers;
  if (n == 1) {
    int r = feedFirst(pd, std::move(copy), length, X, Y, rotation, angle, w, h, c);
    if (r != kFeedAccepted) return r;
  } else {
    if (n == 2) {
      feedSecond(pd, std::move(copy), length, X, Y, rotation, angle, w, h, c);
    } else {
      const int f = (angle == 0 && pd->lastX < X) || (angle == 270 && pd->lastY < Y) ? 1 : 0;
      if ((f == 1 && pd->camMoveDirection == 0) || (f == 0 && pd->camMoveDirection == 1))
        return kFeedAgainstDirection;
      pd->lastX = X;
      pd->lastY = Y;
      pd->camMoveDirection = f;
      int x, y;
      sweepPosition(pd, X, Y, &x, &y);
      storeAndPost(pd, n - 1, std::move(copy), length, x, y);
      PANO_LOG("savedKeyFrame number = %d\n", pd->savedKeyFrame);
    }
  }
  pd->goodKeyFrameNo += 1;
  PANO_LOG("goodKeyFrameNo = %d\n", pd->goodKeyFrameNo);
  return kFeedAccepted;
}

// Encodes the packed or strided NV21 frame into the work buffer at quality 90. A frame of
// high entropy can outgrow a buffer of width * height bytes: the buffer is then grown
// (doubling, up to the bound no JPEG of the frame can exceed) and the frame encoded again,
// so no frame is lost for want of it. Null only when memory runs out.
unsigned char* encodeRawFrame(_PanoStitchData* pd, int width, int height, int strideY,
                              int strideUV, unsigned char* src, int gap, uint64_t* length) {
  const size_t bound = static_cast<size_t>(jpegWorstCaseSize(width, height));
  for (;;) {
    unsigned char* jpeg = ovraEncodeJpegYUV420spBuffer(width, height, strideY, strideUV, src,
                                                       pd->rawJpegBuf, pd->rawJpegBytes, gap, 90,
                                                       length);
    if (jpeg != nullptr || pd->rawJpegBytes >= bound) return jpeg;
    const size_t grown = pd->rawJpegBytes * 2 < bound ? pd->rawJpegBytes * 2 : bound;
    PANO_LOG("Key frame JPEG outgrew its %zu-byte work buffer, encoding again in %zu bytes\n",
             pd->rawJpegBytes, grown);
    DorncBuffer<uint8_t> bigger = dorncBytes(grown, 16);
    if (bigger == nullptr) return nullptr;
    dorncReleaseField(pd->rawJpegBuf);
    pd->rawJpegBuf = bigger.release();
    pd->rawJpegBytes = grown;
  }
}

}  // namespace

int OVRA_panorama_stitching_feedKeyframe(_PanoStitchData* pd, const unsigned char* jpeg, int n,
                                         unsigned long length, int X, int Y, int rotation,
                                         int direction) {
  return feedJpeg(pd, jpeg, n, length, X, Y, rotation, direction, false);
}

int OVRA_panorama_stitching_feedKeyframe_YUV420sp(_PanoStitchData* pd, unsigned char* frame,
                                                  int n, int width, int height, int strideY,
                                                  int strideUV, int gap, int X, int Y,
                                                  int rotation, int direction) {
  PANO_LOG(" FEED raw buf  %d ", n);
  if (frame == nullptr || width < 2 || height < 2 || (width & 1) != 0 || (height & 1) != 0 ||
      strideY < width || strideUV < width || gap < 0 ||
      static_cast<int64_t>(strideY) * height > kMaxKeyFramePixels) {
    PANO_LOG("Raw key frame %d has an unusable layout, ignored\n", n);
    return kFeedBadFrame;
  }
  // Exactly the caller's frame: luma plane, gap, height/2 chroma rows.
  const size_t frameBytes = static_cast<size_t>(strideY) * height + static_cast<size_t>(gap) +
                            static_cast<size_t>(strideUV) * (height / 2);
  const size_t packedBytes = static_cast<size_t>(width) * height * 3 / 2;
  if (n == 1) {
    dorncReleaseField(pd->rawCopyBuf);
    dorncReleaseField(pd->rawJpegBuf);
    pd->rawCopyBytes = frameBytes > packedBytes ? frameBytes : packedBytes;
    pd->rawJpegBytes = static_cast<size_t>(width) * height;
    DorncBuffer<uint8_t> copyBuf = dorncBytes(pd->rawCopyBytes, 16);
    DorncBuffer<uint8_t> jpegBuf = dorncBytes(pd->rawJpegBytes, 16);
    if (copyBuf != nullptr && jpegBuf != nullptr) {
      pd->rawCopyBuf = copyBuf.release();
      pd->rawJpegBuf = jpegBuf.release();
    }
  }
  if (pd->rawCopyBuf == nullptr || pd->rawJpegBuf == nullptr) {
    PANO_LOG("No work buffers for raw key frame %d, ignored\n", n);
    return kFeedNoBuffers;
  }
  if (frameBytes > pd->rawCopyBytes || packedBytes > pd->rawCopyBytes) {
    PANO_LOG("Raw key frame %d is larger than raw key frame 1, ignored\n", n);
    return kFeedBadFrame;
  }
  uint64_t length = 0;
  unsigned char* jpeg = nullptr;
  unsigned char* copy = pd->rawCopyBuf;
  unsigned char* chroma = frame + static_cast<size_t>(strideY) * height + gap;
  if (rotation == 90 || rotation == 270) {
    if (strideUV != strideY ||  // the turn reads both planes with one stride
        ImageRotationYUV420SV(frame, width, height, strideY, gap, copy, height, rotation) != 0) {
      PANO_LOG("Raw key frame %d cannot be turned, ignored\n", n);
      return kFeedBadFrame;
    }
    jpeg = encodeRawFrame(pd, height, width, height, height, copy, 0, &length);
  } else if (rotation == 180) {
    jovFlipu8(frame, width, height, strideY, copy, width, 3);
    jovFlipu16(chroma, width / 2, height / 2, strideUV, copy + static_cast<size_t>(width) * height,
               width, 3);
    jpeg = encodeRawFrame(pd, width, height, width, width, copy, 0, &length);
  } else {
    std::memcpy(copy, frame, frameBytes);
    jpeg = encodeRawFrame(pd, width, height, strideY, strideUV, copy, gap, &length);
  }
  if (jpeg == nullptr) {
    PANO_LOG("Raw key frame %d could not be encoded, ignored\n", n);
    return kFeedNoBuffers;
  }
  int r = feedJpeg(pd, jpeg, n, length, X, Y, 0, direction, true);
  free(jpeg);
  return r;
}
