// Key-frame intake of a sweep: accepts or refuses each numbered key frame, fixes the
// key-frame geometry with frames 1 and 2, stores every accepted frame's JPEG with its
// position in key-frame pixels, and posts one registration message per stored frame. Raw
// NV21 key frames are encoded first (quality 90), so the store holds JPEG only. Runs on
// the stitching worker thread.
#pragma once
#include <cstdint>

struct _PanoStitchData;

// Feed results.
constexpr int kFeedAccepted = 0;
constexpr int kFeedAgainstDirection = 3;  // frames 3 and later running the other way
// Number is not goodKeyFrameNo + 1, or above 100, or the sweep has been closed by a final
// stitch (until a reset or a new key frame 1).
constexpr int kFeedOutOfSequence = 256;
// A buffer of the frame could not be had (key frame 1's buffers or thread, the stored
// copy, a raw frame's work buffers or encoding): nothing of the sweep changed, so the same
// frame can be fed again.
constexpr int kFeedNoBuffers = -1;
// Not an image the store takes (not a JPEG, damaged, CMYK, below 2 x 2 or too large),
// another size than frame 1, or a position beyond 2^24 pixels (viewfinder or key frame).
constexpr int kFeedBadFrame = -2;

// JPEG key frame number n at caller position (X, Y) in viewfinder pixels. direction 1 is
// a vertical sweep; any other value a horizontal one. Any baseline or progressive grey,
// YCbCr or RGB JPEG is taken, at its size cropped to even; the size is checked from the
// header before the whole stream is read through once.
int OVRA_panorama_stitching_feedKeyframe(_PanoStitchData* pd, const unsigned char* jpeg, int n,
                                         unsigned long length, int X, int Y, int rotation,
                                         int direction);
// Raw NV21 key frame: luma rows strideY apart, chroma `gap` bytes after the luma plane,
// rows strideUV apart. Turned upright by `rotation`, encoded and fed. kFeedBadFrame for
// an unusable layout, kFeedNoBuffers when a work buffer or the encoding fails; else the
// feed's result.
int OVRA_panorama_stitching_feedKeyframe_YUV420sp(_PanoStitchData* pd, unsigned char* frame,
                                                  int n, int width, int height, int strideY,
                                                  int strideUV, int gap, int X, int Y,
                                                  int rotation, int direction);
