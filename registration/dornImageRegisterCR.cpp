// Registration object: construction, normalisation, pyramid buffers and the pyramid
// builder, plus the vector overrides of dornImageRegisterTarn.
#include "registration/dornImageRegisterCR.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "geometry/ovra_mat.h"
#include "platform/jovkit/jovkit.h"
#include "registration/fast10_kernels.h"
#include "registration/ncc_kernels.h"
#include "registration/pyramid_kernels.h"

namespace {

constexpr int kBorder = 16;  // zero frame around every level image (template sampling)

// NaN has to be tested by itself because it compares false with every bound. Values below 0.1,
// negative ones included, count as not given; others are clamped. For the focal length 0.05 gives
// 1.708137, 0.5 gives 1 and 7 gives 5.
float clampParam(float v, float fallback, float lo, float hi) {
  if (std::isnan(v) || v < 0.1f) return fallback;
  return std::min(std::max(v, lo), hi);
}

// One decimated level from the level above, both inside their bordered buffers.
void decimateLevel(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst,
                   int dstStride, int dstWidth, int dstHeight, uint16_t* sums) {
  (void)srcHeight;  // 2 y + 1 < srcHeight for every output row: the level is half as tall
  for (int y = 0; y < dstHeight; ++y) {
    const uint8_t* mid = src + static_cast<size_t>(2 * y) * srcStride;
    // In the buffer, row -1 belongs to the zero border; summing it would darken the top row of the
    // next level.
    const uint8_t* above = y == 0 ? mid : mid - srcStride;  // row -1 repeats row 0
    const uint8_t* below = mid + srcStride;
    // The sums of three source rows around row 2y go into the shared scratch row, which the
    // horizontal pass then reduces to dstWidth pixels. The vector names are called directly, so
    // the object's type has no influence on the kernel used here.
    pyramidVSumV(above, mid, below, sums, srcWidth);
    pyramidHDecimateV(sums, dst + static_cast<size_t>(y) * dstStride, dstWidth);
  }
}

}  // namespace

dornImageRegister::dornImageRegister(_PanoStitchData* pd, int32_t height, int32_t width,
                                     int32_t channels, float focal, float pixelSizeIn,
                                     int32_t boxModeIn) {
  static const int32_t kNeighbours[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                            {0, 1},   {1, -1}, {1, 0},  {1, 1}};
  std::memcpy(neighbourOffsets, kNeighbours, sizeof(neighbourOffsets));
  // Later code writes only entries 0, 4, 6 and 7 of this matrix; the others keep the values set
  // here.
  _dornInitTransMatrix(baseNormMatrix);
  for (auto& h : frameNormHomography) _dornInitTransMatrix(h);
  for (auto& h : frameNormHomographyCopy) _dornInitTransMatrix(h);
  std::memset(sortKey, 0, sizeof(sortKey));
  std::memset(sortIndex, 0, sizeof(sortIndex));
  boxMode = boxModeIn;
  // Both parameters must be set before the initialisation call below, which derives the
  // normalising scale from them.
  focalLength = clampParam(focal, 1.708137f, 1.0f, 5.0f);
  pixelSize = clampParam(pixelSizeIn, 1.0f, 1.0f, 2.0f);
  dornRegistrationInitializationCR(height, width, channels);
  medianFocal = 0.0f;
  // Release, also run by the destructor and at the start of allocation, frees every pointer that
  // is not null, so the slots must be cleared before either can happen.
  for (int l = 0; l < kRegLevelSlots; ++l) pyramidA[l] = pyramidB[l] = nullptr;
  panoData = pd;
}

dornImageRegister::~dornImageRegister() { dornRegistPyramidReleaseCR(); }

// Sets the image size, resets the frame homographies and rebuilds the matrices of all levels. The
// pyramid buffers and their level sizes are left alone.
int32_t dornImageRegister::dornRegistrationInitializationCR(int32_t height, int32_t width,
                                                            int32_t channels) {
  imageWidth = width;
  imageHeight = height;
  imageChannels = channels;
  for (int i = 0; i < 100; ++i) _dornInitTransMatrix(frameNormHomography[i]);
  const float s = pixelSize * focalLength * static_cast<float>(std::max(width, height));
  // Maps the image centre to the origin, with the same scale for rows and columns. For 640 x 480,
  // focal length 2 and pixel size 1, s is 1280, the scale is 0.0015625 and the offsets are -0.375
  // (row) and -0.5 (column), so row 240 maps to 0.
  baseNormMatrix[0] = baseNormMatrix[4] = 2.0f / s;
  baseNormMatrix[6] = -static_cast<float>(height) * (1.0f / s);
  baseNormMatrix[7] = -static_cast<float>(width) * (1.0f / s);
  std::memcpy(levelNormMatrix[0], baseNormMatrix, sizeof(baseNormMatrix));
  // A pixel step on one level covers two on the level above, so the scale doubles while the offset
  // stays. In the example above, row 120 of level 1 maps to 0 just like row 240 of level 0.
  for (int l = 1; l < kRegLevelSlots; ++l) {
    std::memcpy(levelNormMatrix[l], levelNormMatrix[l - 1], sizeof(levelNormMatrix[l]));
    levelNormMatrix[l][0] *= 2.0f;
    levelNormMatrix[l][4] *= 2.0f;
  }
  // The inversion works in place, hence the copy first.
  for (int l = 0; l < kRegLevelSlots; ++l) {
    std::memcpy(levelDenormMatrix[l], levelNormMatrix[l], sizeof(levelDenormMatrix[l]));
    _dornInvTransMatrix(levelDenormMatrix[l]);
  }
  return 0;
}

// Returns the object to its starting state for another sweep of the same size, keeping the buffers
// allocated.
void dornImageRegister::dornRegistrationResetCR() {
  dornRegistrationInitializationCR(imageHeight, imageWidth, imageChannels);
  for (int l = 0; l < levelCount; ++l) {
    // This equals the allocated size, border included. It comes from the stored level sizes, not
    // from imageWidth and imageHeight, which a reinitialisation may have changed since the
    // allocation.
    const size_t bytes = static_cast<size_t>(levelRows[l]) * levelStride[l] * levelChannels[l];
    for (uint8_t* p : {pyramidA[l], pyramidB[l]})
      if (p != nullptr) std::memset(p - levelBorderOffset[l], 0, bytes);
  }
}

// Existing pyramids keep their old dimensions, so a new size needs a fresh
// dornRegistPyramidAllocationCR before images are built.
void dornImageRegister::dornRegistrationReinitCR(int32_t height, int32_t width, int32_t channels) {
  dornRegistrationInitializationCR(height, width, channels);
}

int32_t dornImageRegister::dornRegistPyramidAllocationCR() {
  // This must also come before the level arrays are rewritten, because freeing needs the old
  // border offsets.
  dornRegistPyramidReleaseCR();  // buffers still held would otherwise be lost
  levelCount = 0;
  const int m = std::min(imageWidth, imageHeight);
  // The return value is 0 here too; a caller recognises the missing pyramid by levelCount being 0.
  if (m < 41) return 0;
  for (int l = 0; l < kRegMaxLevels; ++l) {
    const int stride = (imageWidth >> l) + 2 * kBorder, rows = (imageHeight >> l) + 2 * kBorder;
    const size_t bytes = static_cast<size_t>(stride) * rows;
    levelStride[l] = stride;
    levelRows[l] = rows;
    levelChannels[l] = 1;
    // Set before the buffers are made: if an allocation throws, the pointers already stored can
    // still be released with it.
    levelBorderOffset[l] = kBorder * stride + kBorder;
    levelWidth[l] = imageWidth >> l;
    levelHeight[l] = imageHeight >> l;
    for (uint8_t** slot : {&pyramidA[l], &pyramidB[l]}) {
      uint8_t* buf = new uint8_t[bytes]();
      *slot = buf + levelBorderOffset[l];
    }
    // Counted only after both pyramids have their buffer for this level.
    levelCount = l + 1;
    // Stops when the next level's shorter side would fall below 41, or after seven levels. A
    // shorter side of 480 gives 480, 240, 120 and 60, so four levels.
    if (l >= 6 || (m >> l) < 82) break;
  }
  return 0;
}

// Walks all slots rather than levelCount, which also frees a level whose second buffer could not
// be allocated. The level sizes and levelCount are not reset.
int32_t dornImageRegister::dornRegistPyramidReleaseCR() {
  for (int l = 0; l < kRegLevelSlots; ++l) {
    for (uint8_t** slot : {&pyramidA[l], &pyramidB[l]}) {
      if (*slot == nullptr) continue;
      // The slot points at the first image pixel, but delete[] needs the address that new[]
      // returned.
      delete[](*slot - levelBorderOffset[l]);
      *slot = nullptr;
    }
  }
  return 0;
}

// Level 0 is a smoothed copy of the luma image, and each further level is decimated from the one
// before it, so the levels must be built in ascending order.
int32_t dornImageRegister::_dornBuildPyramidOfIntensity(
    int32_t height, int32_t width, int32_t channels, const uint8_t* luma, int32_t levels,
    uint8_t** slot, const int32_t* strides, const int32_t* rows, const int32_t* bytesPerPixel,
    const int32_t* widths, const int32_t* heights) {
  (void)height;
  (void)channels;
  (void)rows;
  (void)bytesPerPixel;
  // Only slot[0] is tested for null; the caller must pass no more levels than were allocated.
  if (levels <= 0 || levels > kRegMaxLevels || luma == nullptr || slot[0] == nullptr) return -1;
  jovFilterGaussian3x3u8_v2(luma, widths[0], heights[0], width, slot[0], strides[0], 1);
  // One scratch row serves all levels because level 0 is the widest.
  std::unique_ptr<uint16_t[]> sums(new uint16_t[static_cast<size_t>(widths[0]) + 1]);
  for (int l = 0; l + 1 < levels; ++l)
    decimateLevel(slot[l], strides[l], widths[l], heights[l], slot[l + 1], strides[l + 1],
                  widths[l + 1], heights[l + 1], sums.get());
  return 0;
}

// This and the following base versions forward to the reference kernels. Shared code such as the
// corner selectors calls them virtually, so the derived class changes the kernel without changing
// the algorithm.
float dornImageRegister::_dornMatchingScore(float varA, const float* a, float varB, const float* b,
                                            int32_t n) {
  return matchingScoreCR(varA, a, varB, b, n);
}

float dornImageRegister::_dornZeroMean(float* v, int32_t n) { return zeroMeanCR(v, n); }

void dornImageRegister::_dornCornerFast10u8(const uint8_t* src, uint32_t width, uint32_t height,
                                            uint32_t stride, int32_t barrier, uint32_t border,
                                            uint32_t* xy, uint32_t maxCorners, uint32_t* count) {
  fast10DetectCR(src, width, height, stride, barrier, border, xy, maxCorners, count);
}

uint32_t dornImageRegister::fast10_corner_score(const uint8_t* p, const int32_t* offsets,
                                                int32_t barrier) {
  return fast10ScoreCR(p, offsets, barrier);
}

void dornImageRegister::fast10DetectScored(const uint8_t* src, uint32_t width, uint32_t height,
                                           uint32_t stride, int32_t barrier, uint32_t border,
                                           uint32_t* xy, uint32_t* scores, uint32_t maxCorners,
                                           uint32_t* count) {
  fast10DetectScoredCR(src, width, height, stride, barrier, border, xy, scores, maxCorners, count);
}

void dornImageRegister::templateWindowSums(const uint8_t* tmpl, const uint8_t* topLeft,
                                           int32_t stride, int32_t rows, int32_t cols,
                                           int32_t* sumP, int32_t* sumPP, int32_t* sumTP) {
  nccWindowSums7x7CR(tmpl, topLeft, stride, rows, cols, sumP, sumPP, sumTP);
}

// The overrides from here on differ from the base versions only in calling the vector kernels,
// which themselves fall back to the reference when kForceCR is set.
float dornImageRegisterTarn::_dornMatchingScore(float varA, const float* a, float varB,
                                                const float* b, int32_t n) {
  return matchingScoreV(varA, a, varB, b, n);
}

float dornImageRegisterTarn::_dornZeroMean(float* v, int32_t n) { return zeroMeanV(v, n); }

void dornImageRegisterTarn::_dornCornerFast10u8(const uint8_t* src, uint32_t width, uint32_t height,
                                                uint32_t stride, int32_t barrier, uint32_t border,
                                                uint32_t* xy, uint32_t maxCorners,
                                                uint32_t* count) {
  fast10DetectV(src, width, height, stride, barrier, border, xy, maxCorners, count);
}

uint32_t dornImageRegisterTarn::fast10_corner_score(const uint8_t* p, const int32_t* offsets,
                                                    int32_t barrier) {
  return fast10ScoreV(p, offsets, barrier);
}

// The corner selectors inherited from the base class reach the vector detector through this
// override.
void dornImageRegisterTarn::fast10DetectScored(const uint8_t* src, uint32_t width, uint32_t height,
                                               uint32_t stride, int32_t barrier, uint32_t border,
                                               uint32_t* xy, uint32_t* scores, uint32_t maxCorners,
                                               uint32_t* count) {
  fast10DetectScoredV(src, width, height, stride, barrier, border, xy, scores, maxCorners, count);
}

void dornImageRegisterTarn::templateWindowSums(const uint8_t* tmpl, const uint8_t* topLeft,
                                               int32_t stride, int32_t rows, int32_t cols,
                                               int32_t* sumP, int32_t* sumPP, int32_t* sumTP) {
  nccWindowSums7x7V(tmpl, topLeft, stride, rows, cols, sumP, sumPP, sumTP);
}
