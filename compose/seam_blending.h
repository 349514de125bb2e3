// Seam blending: every pixel of the current warped frame right of the seam gets an
// additive correction equal to the difference across the seam near it, turning with
// distance into ever broader averages along the seam (a seven-level pyramid of seam
// differences, inverse-distance weights, samples at distances growing by four, linear
// runs between them). Luma on every row, chroma pairs on even rows. Four pool workers
// blend four disjoint bands of rows, each with its own object built on its stack.
#pragma once
#include <cstdint>

#include "compose/blend_kernels.h"

struct _PanoStitchData;

constexpr int kBlendLevels = 7;

class DORNImageBlendingCR {
 public:
  explicit DORNImageBlendingCR(int n);  // n rows (seam entries); valid() tells the arrays exist
  ~DORNImageBlendingCR();               // not virtual: objects die by their exact type
  DORNImageBlendingCR(const DORNImageBlendingCR&) = delete;
  DORNImageBlendingCR& operator=(const DORNImageBlendingCR&) = delete;
  bool valid() const { return valid_; }

  // seam: panorama column per row, position <= seam[r] < position + width; d*: previous
  // minus current frame at the seam. image: the current NV21 frame, width x n (chroma
  // plane of n / 2 rows of width bytes), corrected in place.
  virtual void blendOperation(int* seam, short* dY, short* dV, short* dU, int position,
                              unsigned char* image, int width);
  virtual void constructSeamData(int* seam, short* dY, short* dV, short* dU);
  virtual void computeSubContribution(int k, int R, int nL, short* diffY, short* diffV,
                                      short* diffU, short* posX, short* posRow, int row, int x);
  void colorDiffLevels(short* outY, short* outV, short* outU, short* outX, short* outRow,
                       int nOut, short* inY, short* inV, short* inU, short* inX, short* inRow,
                       int nIn);
  void computeContribution(int k, int row, int x);

  short* diff[kBlendLevels][3];  // Y, V, U per level
  short* pos[kBlendLevels][2];   // panorama column, row per level
  float* contribY;
  float* contribV;
  float* contribU;
  int32_t height;
  int32_t levelSize[kBlendLevels];

 protected:
  // Rows [first, end) clamped to the frame; rows whose seam is outside the frame are skipped.
  void blendRows(int* seam, int position, unsigned char* image, int width, int first, int end);
  void finishSubContribution(int k, bool chroma, const float* sums);

 private:
  bool valid_ = false;
};

class DORNImageBlendingV : public DORNImageBlendingCR {
 public:
  using DORNImageBlendingCR::DORNImageBlendingCR;
  void constructSeamData(int* seam, short* dY, short* dV, short* dU) override;
  void computeSubContribution(int k, int R, int nL, short* diffY, short* diffV, short* diffU,
                              short* posX, short* posRow, int row, int x) override;
  // Seam data from the whole seam, then rows [firstRow, endRow) only.
  virtual void blendOperationV(int* seam, short* dY, short* dV, short* dU, int position,
                               unsigned char* image, int width, int firstRow, int endRow);
};

// Data of one band handed to a pool worker; field order is the call's.
struct BlendTaskRecord {
  int32_t* seam;
  int16_t* dY;
  int16_t* dV;
  int16_t* dU;
  int32_t position;
  unsigned char* image;
  int32_t width;
  int32_t height;
  int32_t firstRow;
  int32_t endRow;
  int32_t band;
  bool failed = false;  // set by the task when its band had no memory
};

// Blends bands [start[k], end[k]) on workers k = 0 .. 3 of pd->taskPool (a band whose
// worker is not running is blended on this thread) and returns when all four are done:
// 0, or -1 (nothing blended) for bad arguments. A band that had no memory for its seam
// data throws std::bad_alloc once all four are done, as an allocation of the stitch does.
int dornMultithreadImageBlendingV(_PanoStitchData* pd, int* seam, short* dY, short* dV,
                                   short* dU, int position, unsigned char* image, int height,
                                   int width, int* start, int* end);
void* mvcBlendCPUThread(void* record);  // pool task: one band
