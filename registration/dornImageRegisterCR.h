// Registration object of one panorama: two image pyramids (previous and current key
// frame), the per-level normalising matrices, the normalised homography of every key-frame
// pair, and the operations that register key frames pairwise and place them after the
// sweep. Used by one thread at a time (intake, then the registration thread, then the
// final stitch); no lock. Always instantiated as dornImageRegisterTarn (vector kernels).
//
// Conventions inside the object: points are (row, column) of a pyramid level; homographies
// are row-major, row-vector form: (r, c) -> (r M0 + c M3 + M6, r M1 + c M4 + M7) /
// (r M2 + c M5 + M8). T_l = levelNormMatrix[l] maps level-l pixels to coordinates shared by
// all levels. Pair results in _PanoStitchData use column-vector form on (x, y) = (column,
// row) of level 0, carrying the left frame of a pair into the right one.
#pragma once
#include <cstdint>

struct _PanoStitchData;
struct jovCorrespondences;

enum ENUM_CAM_MOVE_DIRECTION { CAM_MOVE_LEFT_TO_RIGHT = 0, CAM_MOVE_RIGHT_TO_LEFT = 1 };

constexpr int kRegLevelSlots = 10;  // room for levels; at most 7 are allocated
constexpr int kRegMaxLevels = 7;
constexpr int kRegMaxCorners = 432;  // 24 x 18 blocks, one corner each
constexpr int kRegPairSlots = 101;

class dornImageRegister {
 public:
  // Clamps focal to [1, 5] (1.708137 when below 0.1 or NaN) and pixelSize to [1, 2] (1 when
  // below 0.1 or NaN), then initialises for height x width. No pyramid is allocated yet.
  dornImageRegister(_PanoStitchData* pd, int32_t height, int32_t width, int32_t channels,
                    float focal, float pixelSize, int32_t boxMode);
  // Frees the pyramid buffers still held (releasing is idempotent).
  virtual ~dornImageRegister();
  dornImageRegister(const dornImageRegister&) = delete;
  dornImageRegister& operator=(const dornImageRegister&) = delete;

  // Correlation of two centred patches of n floats. Template matching scores from the
  // exact sums of templateWindowSums instead, which give the same correlation.
  virtual float _dornMatchingScore(float varA, const float* a, float varB, const float* b,
                                   int32_t n);
  // Centres v in place; sum of squares, or -1 when below 1e-15.
  virtual float _dornZeroMean(float* v, int32_t n);
  // Pyramid of a luma image (row stride = width) into one slot; 0, or -1 without levels.
  virtual int32_t _dornBuildPyramidOfIntensity(int32_t height, int32_t width, int32_t channels,
                                               const uint8_t* luma, int32_t levels, uint8_t** slot,
                                               const int32_t* strides, const int32_t* rows,
                                               const int32_t* bytesPerPixel, const int32_t* widths,
                                               const int32_t* heights);
  // Brute-force NCC translation search at one level; updates H's translation in place.
  virtual void _dornImageMatching(float* H, int32_t maxShift, int32_t level, const uint8_t* imgA,
                                  int32_t stride, int32_t width, int32_t height,
                                  const uint8_t* imgB, int32_t areaWidth, int32_t areaHeight);
  // At most one corner per grid block inside [top, bottom] x [left, right]; 0, or -1 (count
  // 0) when the region is too small. Outputs hold kRegMaxCorners entries.
  virtual int32_t _dornFeatExtractCorners(const uint8_t* img, int32_t stride, int32_t rows,
                                          int32_t width, int32_t height, int32_t top,
                                          int32_t bottom, int32_t left, int32_t right,
                                          float* cornerRow, float* cornerCol, float* cornerScore,
                                          int32_t* count);
  // Every corner of the rectangle, up to kRegMaxCorners, in scan order; 0.
  virtual int32_t _dornFeatExtractAllCorners(const uint8_t* img, int32_t stride, int32_t rows,
                                             int32_t width, int32_t height, int32_t top,
                                             int32_t bottom, int32_t left, int32_t right,
                                             float* cornerRow, float* cornerCol, float* cornerScore,
                                             int32_t* count);
  // FAST-10 detection in a window (see fast10_kernels.h).
  virtual void _dornCornerFast10u8(const uint8_t* src, uint32_t width, uint32_t height,
                                   uint32_t stride, int32_t barrier, uint32_t border, uint32_t* xy,
                                   uint32_t maxCorners, uint32_t* count);
  virtual uint32_t fast10_corner_score(const uint8_t* p, const int32_t* offsets, int32_t barrier);
  // FAST-10 detection with the score of every corner, as _dornCornerFast10u8 followed by
  // fast10_corner_score on each corner (see fast10_kernels.h); used by both selectors.
  virtual void fast10DetectScored(const uint8_t* src, uint32_t width, uint32_t height,
                                  uint32_t stride, int32_t barrier, uint32_t border, uint32_t* xy,
                                  uint32_t* scores, uint32_t maxCorners, uint32_t* count);
  // Integer sums of every 7 x 7 patch of a search window against a 7 x 7 byte template
  // (template matching; see nccWindowSums7x7CR in ncc_kernels.h).
  virtual void templateWindowSums(const uint8_t* tmpl, const uint8_t* topLeft, int32_t stride,
                                  int32_t rows, int32_t cols, int32_t* sumP, int32_t* sumPP,
                                  int32_t* sumTP);

  int32_t dornRegistrationInitializationCR(int32_t height, int32_t width, int32_t channels);
  void dornRegistrationResetCR();
  void dornRegistrationReinitCR(int32_t height, int32_t width, int32_t channels);
  float zelGetCamSensPixelSz() const { return pixelSize; }
  float zelGetFocalLengthCR() const { return focalLength; }
  int32_t dornRegistPyramidAllocationCR();
  int32_t dornRegistPyramidReleaseCR();

  // Key frame 0 of a sweep (pyramid only); key frame i (1..99) against frame i-1. Results
  // go to panoData: registrationStatus, pairHomography, matchCount, matchPoints.
  // (predictedX, predictedY): where the caller expects the left frame's content in the
  // right frame, as a shift in level-0 pixels (column, row); the coarse search is centred
  // there. A pair that no finer level can fit with enough inliers is not registered.
  // Memory running out throws std::bad_alloc (the frame's status is 0 by then).
  int32_t zelRegistFirstImageCR(const uint8_t* luma, ENUM_CAM_MOVE_DIRECTION d);
  int32_t zelLocalRegistrationCR(int32_t i, const uint8_t* luma, ENUM_CAM_MOVE_DIRECTION d,
                                 float predictedX = 0.0f, float predictedY = 0.0f);
  int32_t _dornEstTransformHomography(int32_t i, int32_t levels);
  // Rectangle of B (level-l pixels, inclusive) that A covers under G (B to A).
  void _dornImageOverlap(int32_t* top, int32_t* bottom, int32_t* left, int32_t* right,
                         int32_t height, int32_t width, int32_t level, const float* G);
  // Template matching of `count` corners of B in A around their predicted positions, then
  // the weak-match filter; all seven arrays are compacted in place.
  void _dornFeatureMatchingHomography(float* normRow, float* normCol, float* matchRow,
                                      float* matchCol, float* matchScore, float* cornerRow,
                                      float* cornerCol, int32_t& count, const float* G,
                                      int32_t radius, int32_t level, const uint8_t* imgA,
                                      int32_t stride, int32_t width, int32_t height,
                                      const uint8_t* imgB);
  // RANSAC over n correspondences; H (column-vector form on the set's points) must be the
  // identity on entry. inliers, listA and listB hold kRegMaxCorners entries.
  void _dornRansacHomography(float* H, uint16_t* inliers, int32_t* inlierCount,
                             const jovCorrespondences* set, const float* scores, int32_t n,
                             uint16_t* listA, uint16_t* listB);

  // After the sweep (registration thread joined): count is the number of stored key frames
  // on entry and of frames kept on return; fills the cameras, warpScale, medianFocal,
  // homographies[0 .. count-1] and boxes[0 .. count] ({top, bottom, left, right} in
  // panorama pixels, entry count the common box). 0, or -1 when the adjustment fails.
  int32_t zelRegistrationBundleAdjustment(int32_t& count, float homographies[][9], float boxes[][4],
                                          int32_t flag);
  int32_t _dornBundleAdjustment(float boxes[][4], int32_t& count);

  float levelNormMatrix[kRegLevelSlots][9];
  float levelDenormMatrix[kRegLevelSlots][9];
  float frameNormHomography[kRegPairSlots][9];
  float frameNormHomographyCopy[kRegPairSlots][9];
  int32_t neighbourOffsets[8][2];
  float sortKey[kRegMaxCorners];
  int32_t sortIndex[kRegMaxCorners];
  uint8_t* pyramidA[kRegLevelSlots];  // level image inside its zero-bordered buffer
  uint8_t* pyramidB[kRegLevelSlots];
  int32_t levelStride[kRegLevelSlots] = {};  // level width + 32
  int32_t levelRows[kRegLevelSlots] = {};    // level height + 32
  int32_t levelChannels[kRegLevelSlots] = {};
  int32_t levelBorderOffset[kRegLevelSlots] = {};  // 16 * stride + 16
  int32_t levelWidth[kRegLevelSlots] = {};
  int32_t levelHeight[kRegLevelSlots] = {};
  int32_t imageWidth = 0;
  int32_t imageHeight = 0;
  int32_t imageChannels = 0;
  int32_t levelCount = 0;
  float focalLength = 0.0f;
  float pixelSize = 0.0f;
  int32_t boxMode = 0;         // 1 cylindrical, 0 spherical frame boxes
  int32_t sweepDirection = 0;  // ENUM_CAM_MOVE_DIRECTION
  float baseNormMatrix[9];
  _PanoStitchData* panoData = nullptr;  // not owned
  float medianFocal = 0.0f;
};

// The same object with the vector correlation, window-sum and FAST-10 kernels.
class dornImageRegisterTarn : public dornImageRegister {
 public:
  using dornImageRegister::dornImageRegister;
  ~dornImageRegisterTarn() override = default;
  float _dornMatchingScore(float varA, const float* a, float varB, const float* b,
                           int32_t n) override;
  float _dornZeroMean(float* v, int32_t n) override;
  void _dornCornerFast10u8(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                           int32_t barrier, uint32_t border, uint32_t* xy, uint32_t maxCorners,
                           uint32_t* count) override;
  uint32_t fast10_corner_score(const uint8_t* p, const int32_t* offsets, int32_t barrier) override;
  void fast10DetectScored(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                          int32_t barrier, uint32_t border, uint32_t* xy, uint32_t* scores,
                          uint32_t maxCorners, uint32_t* count) override;
  void templateWindowSums(const uint8_t* tmpl, const uint8_t* topLeft, int32_t stride, int32_t rows,
                          int32_t cols, int32_t* sumP, int32_t* sumPP, int32_t* sumTP) override;
};
