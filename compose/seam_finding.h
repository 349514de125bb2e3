// Seam through the overlap of two neighbouring warped frames (A the previous, B the
// current, both NV21 with one row stride): one overlap column per row, moving by at most
// one column between rows, along which luma, chroma and the curvature of both frames
// differ least. Dynamic programme from the bottom row up with 2-bit back pointers, spread
// over the stitching pool's workers and the calling driver thread.
#pragma once
#include <cstdint>

struct _PanoStitchData;

// Data of one search handed to the pool worker; field order is the call's.
struct SeamTaskRecord {
  unsigned char* imageA;  // first byte of A's luma plane
  unsigned char* imageB;
  int32_t width;          // overlap columns w
  int32_t height;         // overlap rows h (= frame rows)
  int32_t* seam;          // h entries, overlap columns
  int32_t xA;             // panorama x offsets, xB >= xA
  int32_t xB;
  int32_t stride;
  int32_t result;  // set by the task: dornPanoramaSeamOperationV's
};

// Seam of the pair (i-1, i) on workers 0-3 of pd->taskPool and this thread; an overlap
// that search refuses goes to the single task on worker 0 (run on this thread when the
// worker is not running). images[i-1], images[i], widths[i-1], heights[i-1] and
// seams[i-1] give the overlap; xOffsets the frames' panorama offsets. On return
// seams[i-1][0 .. h-1] hold the seam.
// 0 when the seam was found; -1 (after a log line) for bad arguments, an overlap that does
// not fit or no memory for the search: the seam is then straight or untouched.
int dornMultithreadSeamFindingSingleV(_PanoStitchData* pd, int i, unsigned char** images,
                                      int* widths, int* heights, int** seams, int* xOffsets,
                                      int stride);
// Pool task body: the search with the record's fields. Returns null.
void* imageseamfindingCPUThread(void* record);
// Overlap column x is column x of B and column (xB - xA) + x of A. 0 with the seam in
// seam[0 .. h-1]. -1 after a log line when the overlap is narrower than 5 columns, lies
// outside the frames or the working memory is not there; seam then holds a valid
// straight seam (column (w-1)/2, or 0 for w < 1) in every row.
int dornPanoramaSeamOperationV(unsigned char* A, unsigned char* B, int w, int h, int* seam,
                               int xA, int xB, int stride);
