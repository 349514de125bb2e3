// Blob features of an 8-bit gray frame: a multi-scale determinant-of-Hessian detector with
// a per-cell cap (features spread over the frame) and an upright 128-byte gradient-histogram
// descriptor (4 x 4 cells x 8 orientations). Coordinates are frame pixels, x the column and
// y the row, pixel centres at integers. A handle serves one thread at a time.
#pragma once
#include <cstdint>

// One keypoint, 24 bytes; x and y always come first.
struct BlobKeypoint {
  float x = 0.0f;         // column
  float y = 0.0f;         // row
  float scale = 0.0f;     // blob scale (Gaussian sigma) in frame pixels
  float response = 0.0f;  // scale-normalised determinant of the Hessian, > 0
  int32_t level = 0;      // scale level the blob was found on, 0 the finest
  int32_t laplacian = 0;  // +1 dark blob on bright ground, -1 bright blob on dark ground
};
static_assert(sizeof(BlobKeypoint) == 24, "keypoints are 24 bytes");

constexpr int kBlobDescriptorBytes = 128;

struct OvraBlobDescriptor;  // owns the scale space and scratch of one frame geometry

// A handle for frames of width x height pixels with rows `stride` bytes apart, or null
// (logged) when the geometry is unusable (below 16 x 16, above 8192 on a side, stride <
// width) or memory runs out. Free it with ovraBlobDescriptorReleaseC.
OvraBlobDescriptor* ovraBlobDescriptorInitC(int width, int height, int stride);

// Detects up to maxCount blobs on `image` (the handle's geometry) and writes their keypoints
// to keypoints[0..count) and their descriptors to descriptors[128 * i ..]; *count receives
// the number written. Order: the frame is cut into cells of about 80 x 80 pixels; first the
// strongest blob of every cell, then every cell's second, and so on, stronger first within
// a round (a function of the pixels alone; a smaller maxCount gives a prefix). The detection
// threshold follows the frame's contrast down (a low-contrast, out-of-focus view still gives
// features) but stays above what the frame's own noise answers: a flat or noise-only frame
// gives none. Blobs come from the central 60 % of each axis (where a turning camera's
// image moves least unevenly) while that holds at least 60 of them, else from the whole frame. Returns 0, or -1 (logged, *count 0 when count is not null)
// on a null argument or maxCount < 1. Allocates nothing.
int ovraBlobDescriptorFeaturesC(OvraBlobDescriptor* handle, const uint8_t* image, int maxCount,
                                BlobKeypoint* keypoints, uint8_t* descriptors, int* count);

// Releases the handle; null is ignored. The last released handle is kept (one per process)
// and handed out again by the next ovraBlobDescriptorInitC of the same width and height.
void ovraBlobDescriptorReleaseC(OvraBlobDescriptor* handle);

// Frees the kept handle, if any (a user of the descriptors ends: its memory goes back).
void ovraBlobDescriptorTrimC();
