// Pairwise registration of consecutive key frames, coarse to fine over the pyramids: an
// NCC translation search at the coarsest level, then per finer level corners in the
// overlap, template matching and RANSAC; the pair's pixel homography and best point pairs
// go to the panorama state.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>
#include <vector>

#include "engine/pano_stitch_data.h"
#include "geometry/ovra_mat.h"
#include "platform/host/android_log.h"
#include "platform/jovkit/jovkit.h"
#include "platform/jovkit/jovkit_internal.h"
#include "platform/util/log_tags.h"
#include "registration/dornImageRegisterCR.h"
#include "registration/ncc_kernels.h"
#include "registration/pair_storage.h"
#include "registration/reg_math.h"

namespace {

// A step during which a scratch buffer could not be allocated (it failed, or went on with
// less, e.g. without a cell's corners) says so as the allocations that throw do, so that
// its caller tells running out of memory from a frame that cannot be registered.
void throwIfMemoryRanOut(uint64_t failedBefore) {
  if (jovMemFailedAllocations() != failedBefore) throw std::bad_alloc();
}

constexpr int kMinCorners = 16;
constexpr int kMinInliers = 17;
// A level's fit is adopted only when its inliers are also a sound share of the matches
// that survived the weak-match filter. Right fits of rendered and hand-held pairs keep 66
// to 100 % of them (parallax and noise included); a fit over a wrong coarse shift gathers
// what falls in by chance (17 of 230, 7 %). A quarter sits well clear of both.
constexpr float kMinInlierShare = 0.25f;

// Round half up for the overlap start of a non-negative shift.
int roundShift(float t) { return static_cast<int>(t + 0.5f); }

// Start rows in A and B and the row count for a shift t of B onto A (likewise columns).
void overlapSpan(float t, int size, int* startA, int* startB, int* length) {
  if (t >= 0.0f) {
    *startA = roundShift(t);
    *startB = 0;
    *length = size - *startA;
  } else {
    *startA = 0;
    *startB = static_cast<int>(0.5f - t);
    *length = 1 + static_cast<int>(
                      std::min(t + static_cast<float>(size), static_cast<float>(size)) - 1.0f);
  }
}

// Integral images of a level image and of its squares: entry (y, x) of sum and sumSq
// holds the sums over the rows above y and the columns left of x, so that the sums over
// any rectangle take four entries (exact: uint64 arithmetic wraps back to the true value).
struct LevelIntegral {
  size_t pitch = 0;  // width + 1
  std::vector<uint64_t> sum, sumSq;
};

void integrate(const uint8_t* img, int stride, int width, int height, LevelIntegral* out) {
  const size_t pitch = static_cast<size_t>(width) + 1;
  out->pitch = pitch;
  out->sum.assign(pitch * (static_cast<size_t>(height) + 1), 0);
  out->sumSq.assign(out->sum.size(), 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = img + static_cast<ptrdiff_t>(y) * stride;
    const size_t above = static_cast<size_t>(y) * pitch, here = above + pitch;
    uint64_t s = 0, ss = 0;
    for (int x = 0; x < width; ++x) {
      const uint32_t v = row[x];
      s += v;
      ss += v * v;
      out->sum[here + x + 1] = out->sum[above + x + 1] + s;
      out->sumSq[here + x + 1] = out->sumSq[above + x + 1] + ss;
    }
  }
}

uint64_t rectSum(const std::vector<uint64_t>& table, size_t pitch, int y, int x, int rows,
                 int cols) {
  const size_t top = static_cast<size_t>(y) * pitch + x;
  const size_t bottom = top + static_cast<size_t>(rows) * pitch;
  return table[bottom + cols] - table[top + cols] - table[bottom] + table[top];
}

}  // namespace

void dornImageRegister::_dornImageMatching(float* H, int32_t maxShift, int32_t level,
                                           const uint8_t* imgA, int32_t stride, int32_t width,
                                           int32_t height, const uint8_t* imgB, int32_t areaWidth,
                                           int32_t areaHeight) {
  const float* T = levelNormMatrix[level];
  const float* Ti = levelDenormMatrix[level];
  float P[9];
  regmath::mul3x3(T, H, Ti, P);
  const float t0 = P[6], u0 = P[7];
  if (!std::isfinite(t0) || !std::isfinite(u0)) return;
  const int sy = std::min(height / 2, maxShift), sx = std::min(width / 2, maxShift);
  const long minArea = (static_cast<long>(areaWidth) * areaHeight) >> 2;
  float best = 0.0f, bestT = t0, bestU = u0;
  LevelIntegral intA, intB;
  integrate(imgA, stride, width, height, &intA);
  integrate(imgB, stride, width, height, &intB);
  for (int dy = -sy; dy <= sy; ++dy) {
    const float t = t0 + static_cast<float>(dy);
    // a prediction far outside the image leaves no overlap at any shift
    if (std::fabs(t) > static_cast<float>(height)) continue;
    int rA, rB, rows;
    overlapSpan(t, height, &rA, &rB, &rows);
    if (rows <= 0) continue;
    for (int dx = -sx; dx <= sx; ++dx) {
      const float u = u0 + static_cast<float>(dx);
      if (std::fabs(u) > static_cast<float>(width)) continue;
      int cA, cB, cols;
      overlapSpan(u, width, &cA, &cB, &cols);
      if (static_cast<long>(rows) * std::max(cols, 0) < minArea || cols <= 0) continue;
      // A span of one row or column can start at the image's end and lie in the zero
      // frame; flat, it would be skipped below anyway.
      if (rA + rows > height || rB + rows > height || cA + cols > width || cB + cols > width)
        continue;
      const uint64_t sums[5] = {
          rectSum(intA.sum, intA.pitch, rA, cA, rows, cols),
          rectSum(intB.sum, intB.pitch, rB, cB, rows, cols),
          rectSum(intA.sumSq, intA.pitch, rA, cA, rows, cols),
          rectSum(intB.sumSq, intB.pitch, rB, cB, rows, cols),
          nccDotV(imgA + static_cast<ptrdiff_t>(rA) * stride + cA,
                  imgB + static_cast<ptrdiff_t>(rB) * stride + cB, stride, cols, rows)};
      const float N = static_cast<float>(rows) * static_cast<float>(cols);
      const float ma = static_cast<float>(sums[0]) / N, mb = static_cast<float>(sums[1]) / N;
      const float va = static_cast<float>(sums[2]) / N - ma * ma;
      if (va < 1e-15f) continue;
      const float vb = static_cast<float>(sums[3]) / N - mb * mb;
      if (vb < 1e-15f) continue;
      const float cov = static_cast<float>(sums[4]) / N - ma * mb;
      const float prod = va * vb;
      const float ncc =
          static_cast<float>(static_cast<double>(cov) / std::sqrt(static_cast<double>(prod)));
      if (ncc > best) {  // strictly: the first of equal scores stays
        best = ncc;
        bestT = t;
        bestU = u;
      }
    }
  }
  P[6] = bestT;
  P[7] = bestU;
  regmath::mul3x3(Ti, P, T, H);
}

void dornImageRegister::_dornImageOverlap(int32_t* top, int32_t* bottom, int32_t* left,
                                          int32_t* right, int32_t height, int32_t width,
                                          int32_t level, const float* G) {
  float Gi[9];
  std::copy(G, G + 9, Gi);
  _dornInvTransMatrix(Gi);
  float M[9];
  regmath::mul3x3(levelNormMatrix[level], Gi, levelDenormMatrix[level], M);
  struct Pt {
    float r, c;
  };
  const float h = static_cast<float>(height), w = static_cast<float>(width);
  Pt tl, tr, br, bl;
  regmath::mapRow(M, 0.0f, 0.0f, &tl.r, &tl.c);
  regmath::mapRow(M, 0.0f, w, &tr.r, &tr.c);
  regmath::mapRow(M, h, w, &br.r, &br.c);
  regmath::mapRow(M, h, 0.0f, &bl.r, &bl.c);
  auto clipLeft = [](Pt* a, const Pt& b) {
    if ((a->c < 0.0f || std::isnan(a->c)) && a->c != b.c) {
      a->r += (a->r - b.r) * a->c / (b.c - a->c);
      a->c = 0.0f;
    }
  };
  auto clipRight = [w](Pt* a, const Pt& b) {
    if (a->c > w - 1.0f && a->c != b.c) {
      a->r += (b.r - a->r) * (w - 1.0f - a->c) / (b.c - a->c);
      a->c = w - 1.0f;
    }
  };
  clipLeft(&tl, tr);
  clipLeft(&bl, br);
  clipRight(&br, bl);
  clipRight(&tr, tl);
  // Vertically the outer extent of the mapped image, horizontally the inner one; a NaN
  // edge (degenerate G) falls back to the image edge.
  constexpr int32_t kWide = 1 << 30;
  *top = std::max(0, regmath::clampTrunc(std::min(tl.r, tr.r), -kWide, kWide, 0));
  *bottom = std::min(height - 1, regmath::clampTrunc(std::max(bl.r, br.r), -kWide, kWide, kWide));
  *left = std::max(0, regmath::clampTrunc(std::max(tl.c, bl.c), -kWide, kWide, 0));
  *right = std::min(width - 1, regmath::clampTrunc(std::min(tr.c, br.c), -kWide, kWide, kWide));
}

int32_t dornImageRegister::zelRegistFirstImageCR(const uint8_t* luma, ENUM_CAM_MOVE_DIRECTION d) {
  if (panoData == nullptr) return -1;
  sweepDirection = d;
  std::fill(panoData->registrationStatus, panoData->registrationStatus + kMaxKeyFrames, 0);
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "CPU-C IMAGE REGISTRATION\n");
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "%s, srcH = %d, srcW = %d",
                      "zelRegistFirstImageCR", imageHeight, imageWidth);
  // The first frame sits where the earlier frame of the next pair is expected: B (left)
  // for a left-to-right sweep, A (right) for a right-to-left one.
  uint8_t** slot = d != 0 ? pyramidA : pyramidB;
  const uint64_t failedBefore = jovMemFailedAllocations();
  const int32_t r =
      _dornBuildPyramidOfIntensity(imageHeight, imageWidth, imageChannels, luma, levelCount, slot,
                                   levelStride, levelRows, levelChannels, levelWidth, levelHeight);
  if (r == 0 && jovMemFailedAllocations() == failedBefore) {
    panoData->registrationStatus[0] = 1;
  } else {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "\nFailed to build pyramids in registration for first image.\n");
    panoData->registrationStatus[0] = 0;
    throwIfMemoryRanOut(failedBefore);
  }
  return r;
}

int32_t dornImageRegister::zelLocalRegistrationCR(int32_t i, const uint8_t* luma,
                                                  ENUM_CAM_MOVE_DIRECTION d, float predictedX,
                                                  float predictedY) {
  if (panoData == nullptr) return -1;
  if (i < 1 || i >= kMaxKeyFrames) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "zelLocalRegistrationCR - frame index %d out of range\n", i);
    return -1;
  }
  sweepDirection = d;
  int32_t* status = panoData->registrationStatus;
  if (status[i - 1] == 0) {
    status[i] = 0;
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "Image registration fail for previous image, skip the coming one [%d]!\n",
                        i);
    return -1;
  }
  const clock_t t1 = clock();
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                      "%s, srcH = %d, srcW = %d mDirection = %d\n", "zelLocalRegistrationCR",
                      imageHeight, imageWidth, static_cast<int>(d));
  // The coarse search starts from the predicted motion (level-0 pixels, row-vector form).
  const float shiftR = std::isfinite(predictedY) ? predictedY : 0.0f;
  const float shiftC = std::isfinite(predictedX) ? predictedX : 0.0f;
  const float shift[9] = {1, 0, 0, 0, 1, 0, shiftR, shiftC, 1};
  regmath::mul3x3(levelDenormMatrix[0], shift, levelNormMatrix[0], frameNormHomography[i]);
  // The new frame is the left image of a right-to-left pair, the right one otherwise.
  uint8_t** slot = d != 0 ? pyramidB : pyramidA;
  const uint64_t failedBefore = jovMemFailedAllocations();
  const int32_t built =
      _dornBuildPyramidOfIntensity(imageHeight, imageWidth, imageChannels, luma, levelCount, slot,
                                   levelStride, levelRows, levelChannels, levelWidth, levelHeight);
  if (built != 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "\nFailed to build pyramids in registration.\n");
    status[i] = 0;
    throwIfMemoryRanOut(failedBefore);
    return built;
  }
  const int32_t r = _dornEstTransformHomography(i, levelCount);
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                      "\nzelLocalRegistrationCR, pyramid registration, time: %.2f millisecs\n",
                      static_cast<double>(clock() - t1) * 0.001);
  if (r != 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "\nFailed to estimate trasform in registration.\n");
    status[i] = 0;
    throwIfMemoryRanOut(failedBefore);
    return r;
  }
  if (jovMemFailedAllocations() != failedBefore) {
    status[i] = 0;
    throwIfMemoryRanOut(failedBefore);
  }
  for (int l = 0; l < levelCount; ++l) std::swap(pyramidA[l], pyramidB[l]);
  status[i] = 1;
  return 0;
}

int32_t dornImageRegister::_dornEstTransformHomography(int32_t i, int32_t L) {
  if (L < 1 || L > kRegMaxLevels || i < 1 || i >= kMaxKeyFrames) return -1;
  // Per-level working arrays (level pixels and normalised coordinates).
  float cornerRow[kRegMaxCorners], cornerCol[kRegMaxCorners], cornerScore[kRegMaxCorners];
  float normRow[kRegMaxCorners], normCol[kRegMaxCorners];
  float matchRow[kRegMaxCorners] = {}, matchCol[kRegMaxCorners] = {};
  float matchScore[kRegMaxCorners] = {};
  float normMatchRow[kRegMaxCorners], normMatchCol[kRegMaxCorners];
  uint16_t inliers[kRegMaxCorners], listA[kRegMaxCorners], listB[kRegMaxCorners];
  int32_t n = 0, m = 0;
  int32_t radius = 4;
  bool adopted = false;  // some level's fit replaced the coarse estimate
  // Correspondence arrays of the last processed level, kept for the stored point pairs.
  jovkit::JovBuffer<float> srcPts, dstPts;

  _dornImageMatching(frameNormHomography[i], 30, L - 1, pyramidA[L - 1], levelStride[L - 1],
                     levelWidth[L - 1], levelHeight[L - 1], pyramidB[L - 1], levelWidth[L - 1],
                     levelHeight[L - 1]);
  float G[9];
  std::copy(frameNormHomography[i], frameNormHomography[i] + 9, G);
  for (int l = L - 2; l >= 0; --l) {
    int32_t top, bottom, left, right;
    _dornImageOverlap(&top, &bottom, &left, &right, levelHeight[l], levelWidth[l], l, G);
    int32_t found = 0;
    _dornFeatExtractCorners(pyramidB[l], levelStride[l], levelRows[l], levelWidth[l],
                            levelHeight[l], top, bottom, left, right, cornerRow, cornerCol,
                            cornerScore, &found);
    if (found < kMinCorners) {
      if (l == 0) {
        __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "No minimum features found!\n");
        return -1;
      }
      _dornFeatExtractAllCorners(pyramidB[l], levelStride[l], levelRows[l], levelWidth[l],
                                 levelHeight[l], top, bottom, left, right, cornerRow, cornerCol,
                                 cornerScore, &found);
      if (found < kMinCorners) continue;
    }
    const float* T = levelNormMatrix[l];
    for (int k = 0; k < found; ++k) {
      normRow[k] = T[0] * cornerRow[k] + T[6];
      normCol[k] = T[4] * cornerCol[k] + T[7];
    }
    const int32_t searchRadius = l == 0 ? 2 * radius : radius;
    _dornFeatureMatchingHomography(normRow, normCol, matchRow, matchCol, matchScore, cornerRow,
                                   cornerCol, found, G, searchRadius, l, pyramidA[l],
                                   levelStride[l], levelWidth[l], levelHeight[l], pyramidB[l]);
    // A corner without any positive correlation kept its predicted position: it is no
    // match, and as a perfect "inlier" of the current estimate it would only pull the fit
    // toward it and fill the stored pairs with invented points.
    float* const perCorner[] = {normRow,  normCol,  cornerRow, cornerCol,
                                matchRow, matchCol, matchScore};
    n = regmath::keepWhere(perCorner, found, [&](int32_t k) { return matchScore[k] > 0.0f; });
    for (int k = 0; k < n; ++k) {
      normMatchRow[k] = T[0] * matchRow[k] + T[6];
      normMatchCol[k] = T[4] * matchCol[k] + T[7];
    }
    srcPts.reset(static_cast<float*>(jovMemAlloc(8 * static_cast<size_t>(n), 16)));
    dstPts.reset(static_cast<float*>(jovMemAlloc(8 * static_cast<size_t>(n), 16)));
    jovkit::JovBuffer<uint16_t> idx(
        static_cast<uint16_t*>(jovMemAlloc(2 * static_cast<size_t>(n), 16)));
    if (!srcPts || !dstPts || !idx) {
      __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                          "_dornEstTransformHomography - out of memory\n");
      return -1;
    }
    for (int k = 0; k < n; ++k) {
      srcPts[2 * k] = normCol[k];
      srcPts[2 * k + 1] = normRow[k];
      dstPts[2 * k] = normMatchCol[k];
      dstPts[2 * k + 1] = normMatchRow[k];
      idx[k] = static_cast<uint16_t>(k);
    }
    const jovCorrespondences set = {srcPts.get(),
                                    dstPts.get(),
                                    2,
                                    2,
                                    static_cast<uint32_t>(n),
                                    idx.get(),
                                    static_cast<uint32_t>(n)};
    float R[9];
    _dornInitTransMatrix(R);
    _dornRansacHomography(R, inliers, &m, &set, matchScore, n, listA, listB);
    if (m >= kMinInliers && static_cast<float>(m) >= kMinInlierShare * static_cast<float>(n)) {
      regmath::swapForm(R, G);
      adopted = true;
    }
    radius = 2 * radius >= 9 ? 8 : 2 * radius;
  }
  std::copy(G, G + 9, frameNormHomography[i]);
  // Only a single-level pyramid rests on the coarse search alone; otherwise a pair that no
  // level could fit is not registered, so that the panorama is cut there instead of being
  // stitched with an unchecked translation.
  if (L >= 2 && !adopted) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "No level found a homography backed by its matches!\n");
    return -1;
  }

  _PanoStitchData* pd = panoData;
  const int slot = sweepDirection == 1 ? kMaxKeyFrames - i : i - 1;
  float M[9], P[9];
  regmath::mul3x3(levelNormMatrix[0], G, levelDenormMatrix[0], M);
  regmath::swapForm(M, P);
  const float w = P[8];
  for (float& v : P) v /= w;
  P[8] = 1.0f;
  std::copy(P, P + 9, pd->pairHomography[slot]);
  pd->matchCount[slot] = 0;
  if (L < 2 || !srcPts) return 0;

  // Best point pairs of the last processed level, also when its fit was not adopted.
  const PairPointArrays arrays = {cornerRow, cornerCol, matchRow, matchCol};
  pd->matchCount[slot] =
      storeBestPairs(P, inliers, m, arrays, sortKey, sortIndex, pd->matchPoints[slot]);
  return 0;
}
