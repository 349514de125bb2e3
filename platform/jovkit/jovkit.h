// Computer-vision primitives (libjovkitopt): operation mode and aligned memory, 8-bit
// plane scale-down, flips and 3x3 Gaussian smoothing, and homography fit/evaluation over
// point correspondences. Every operation touches only its arguments (plus the mode and
// the memory counters, which are atomics), so any thread may call it.
//
// Results: JOV_OK or a negative jovStatus; bad arguments are logged under tag "jovkit"
// and never written through. Planes are row-major bytes; strides are in bytes.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum jovStatus {
  JOV_OK = 0,
  JOV_ERR_BAD_ARG = -1,     // null pointer, size/stride/mode out of range, index past the set
  JOV_ERR_NO_MEMORY = -2,   // scratch allocation failed
  JOV_ERR_DEGENERATE = -3,  // too few points, collinear/coincident points, non-finite values
};

// Operation modes: JOV_MODE_FAST (3, the default) uses the vector kernels where they
// exist; JOV_MODE_REFERENCE (1) forces the portable loops (same results, for diagnosis).
enum { JOV_MODE_REFERENCE = 1, JOV_MODE_FAST = 3 };
int jovSetOperationMode(int mode);  // JOV_ERR_BAD_ARG (mode unchanged) for other values
int jovGetOperationMode(void);

// Memory services. Init/DeInit nest (one pair per context); CleanUp after the last
// DeInit puts the mode back to its default. Allocation works with or without Init.
int jovMemInit(void);
int jovMemDeInit(void);  // JOV_ERR_BAD_ARG when not initialised
int jovCleanUp(void);
// A block of at least `size` bytes (size 0 gives a valid 1-byte block) whose address is
// a multiple of `alignment` (a power of two); null on failure or a bad alignment.
void* jovMemAlloc(size_t size, size_t alignment);
void jovMemFree(void* p);  // null is ignored
// Blocks from jovMemAlloc not yet freed, process-wide (leak checks in tests).
int64_t jovMemLiveBlocks(void);
// Allocations jovMemAlloc could not make on the calling thread since it started: a step
// that failed can tell running out of memory from its other failures.
uint64_t jovMemFailedAllocations(void);

// Area-averaging scale-down: dst pixel (x, y) is the mean of the source area
// [x*sw/dw, (x+1)*sw/dw) x [y*sh/dh, (y+1)*sh/dh), partial pixels weighted by their
// covered fraction, rounded half up (integer ratios: the rounded k x k block mean).
// Needs 1 <= dw <= sw, 1 <= dh <= sh; src and dst must not overlap.
int jovScaleDownu8_v2(const uint8_t* src, int srcWidth, int srcHeight, int srcStride,
                      uint8_t* dst, int dstWidth, int dstHeight, int dstStride);

// Flips: direction 1 mirrors columns, 2 mirrors rows, 3 both (a half turn). dst may be
// src itself with the same stride (in place); other overlaps are copied through scratch.
int jovFlipu8(const uint8_t* src, int width, int height, int srcStride, uint8_t* dst,
              int dstStride, int direction);
// The same on 16-bit elements (interleaved chroma pairs stay in order): width counts
// elements, strides are bytes; no alignment is required.
int jovFlipu16(const void* src, int width, int height, int srcStride, void* dst, int dstStride,
               int direction);

// 3x3 Gaussian, kernel (1 2 1)^T (1 2 1) / 16 rounded half up. Border mode 1 (the only
// one) replicates the edge rows and columns. dst may be src with the same stride.
int jovFilterGaussian3x3u8_v2(const uint8_t* src, int width, int height, int srcStride,
                              uint8_t* dst, int dstStride, int borderMode);

// Point correspondences: point k of the first image at srcPoints[k*srcStride] (x, y),
// its partner at dstPoints[k*dstStride]; strides count floats (>= 2). `indices`
// (indexCount entries, each < count) selects the points a fit uses.
typedef struct jovCorrespondences {
  const float* srcPoints;
  const float* dstPoints;
  uint32_t srcStride;
  uint32_t dstStride;
  uint32_t count;
  const uint16_t* indices;
  uint32_t indexCount;
} jovCorrespondences;

// Homography H (nine floats, row-major, column-vector form: dst ~ H * (x, y, 1)) fitted
// by normalised DLT to the selected points: exact for 4, least squares for more.
// H[8] is 1 unless the fit puts the origin on the line at infinity (then |H| = 1).
// `flags` must be 0. On any failure H is left unchanged.
int jovGeomHomographyFitf32_v2(const jovCorrespondences* corr, float* H, int flags);

// Lists, in ascending order, every k < count whose squared transfer distance
// |dst_k - H(src_k)|^2 is at most `maxSquaredError`; inliers needs room for `count`
// entries (count <= 65536). Points mapped to infinity are outliers. *inlierCount is
// set (0 on failure) whenever inlierCount is not null.
int jovGeomHomographyEvaluatef32(const jovCorrespondences* corr, const float* H,
                                 float maxSquaredError, uint16_t* inliers,
                                 uint32_t* inlierCount);

#ifdef __cplusplus
}
#endif
