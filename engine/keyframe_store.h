// The key-frame store of a sweep: a heap copy of every accepted frame's JPEG with its
// position in key-frame pixels (slots 0 .. 99), the source size with its rotation buffer,
// and the decode callback, which the registration thread and the final stitch use to
// read frames back as NV21 turned by finalAngle (one at a time when turned).
#pragma once

struct _PanoStitchData;

// Heap copy of `length` bytes of a key frame's stream, for storeKeyFrameforStitching;
// null after a log line when it cannot be made.
unsigned char* dornCopyKeyFrame(const unsigned char* jpeg, unsigned int length);
// Puts `copy` (from dornCopyKeyFrame; the slot owns it from now on) into `slot` with |x|,
// |y|; a copy held there is freed first.
void storeKeyFrameforStitching(_PanoStitchData* pd, int slot, unsigned char* copy,
                               unsigned int length, int x, int y);
// Quarter turn of the slot's position: (x, y) becomes (-y, x).
void updateKeyFrameforStitching(_PanoStitchData* pd, int slot);
// Decode callback: slot `index` into `out` as NV21 turned by finalAngle. `out` holds
// srcW * srcH * 3 / 2 bytes. False, after a log line, when the slot is empty, larger or
// could not be decoded (out is then not a picture of the frame).
bool dornDecodeJpegStream2ImageData(void* owner, int index, unsigned char* out);
// True when the callback turns frames through the one rotation buffer (finalAngle 90, 180
// or 270): two decodes must not overlap then. Otherwise it keeps no state between calls.
bool decodeUsesRotationBuffer(const _PanoStitchData* pd);
// srcW, srcH and a zero-filled ION rotation buffer of width*height*3/2 bytes (one held
// from an earlier sweep is freed first). 0, or -1 after a log line.
int dornSetSourceImageSz(_PanoStitchData* pd, int width, int height, int channels, int rotation);
// Reverses slots 0 .. n-1 (data and sizes, not positions); nothing for n < 2.
void dornChangeImageSequenceOrderM(_PanoStitchData* pd, int n);
// Frees every stored copy (slots become null, 0).
void dornFreeKeyFrameStore(_PanoStitchData* pd);
