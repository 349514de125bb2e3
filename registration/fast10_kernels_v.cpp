// NEON FAST-10: 16 pixels at a time. For every pixel, the minimum and the maximum of each
// of the 16 arcs of 10 contiguous circle pixels come from a tree of byte minima and maxima
// over the circle; d = max(max over arcs of min(arc) - p, p - min over arcs of max(arc)),
// saturated at 0, is one more than the pixel's score, and the pixel passes the segment
// test with threshold t exactly when d > t. A block in which no pixel has two neighbouring
// entries of 0, 4, 8, 12 both brighter or both darker is skipped first (every arc of 10
// holds such a pair). Corners are then listed in scan order; a row's tail is one more
// block flush with its end, and rows under 16 pixels are tested from a padded copy.
#include <cstddef>
#include <cstring>

#include "platform/host/android_log.h"
#include "platform/jovkit/jovkit.h"
#include "platform/util/force_cr.h"
#include "platform/util/log_tags.h"
#include "platform/util/neon.h"
#include "registration/fast10_kernels.h"

namespace {

// Folds the rotations J .. 9 of c into the running minimum and maximum (vextq_u8 needs
// its lane count as a constant).
template <int J>
void arcSteps(uint8x16_t c, uint8x16_t* mn, uint8x16_t* mx) {
  const uint8x16_t r = vextq_u8(c, c, J);
  *mn = vminq_u8(*mn, r);
  *mx = vmaxq_u8(*mx, r);
  if constexpr (J < 9) arcSteps<J + 1>(c, mn, mx);
}

bool anyLane(uint8x16_t v) {
  const uint64x2_t w = vreinterpretq_u64_u8(v);
  return (vgetq_lane_u64(w, 0) | vgetq_lane_u64(w, 1)) != 0;
}

// Largest over the 16 arcs of 10 contiguous circle entries of the arc's minimum (Min) or,
// with the roles swapped, smallest of the arc's maximum: arcs k .. k + 9 as the runs of 8
// and 2 from a tree of runs of 2, 4 and 8 (indices mod 16).
template <uint8x16_t (*Min)(uint8x16_t, uint8x16_t), uint8x16_t (*Max)(uint8x16_t, uint8x16_t)>
uint8x16_t arcExtreme(const uint8_t* p, const int32_t* offsets) {
  // unrolled, so that every index is a constant and the runs stay in registers
  uint8x16_t ring[16], r2[16], r4[16];
#pragma GCC unroll 16
  for (int k = 0; k < 16; ++k) ring[k] = vld1q_u8(p + offsets[k]);
#pragma GCC unroll 16
  for (int k = 0; k < 16; ++k) r2[k] = Min(ring[k], ring[(k + 1) % 16]);
#pragma GCC unroll 16
  for (int k = 0; k < 16; ++k) r4[k] = Min(r2[k], r2[(k + 2) % 16]);
  uint8x16_t best = Min(Min(r4[0], r4[4]), r2[8]);
#pragma GCC unroll 16
  for (int k = 1; k < 16; ++k)
    best = Max(best, Min(Min(r4[k], r4[(k + 4) % 16]), r2[(k + 8) % 16]));
  return best;
}

uint8x16_t minU8(uint8x16_t a, uint8x16_t b) { return vminq_u8(a, b); }
uint8x16_t maxU8(uint8x16_t a, uint8x16_t b) { return vmaxq_u8(a, b); }

// d of the 16 pixels from p where it exceeds t, else 0, into out.
void block(const uint8_t* p, const int32_t* offsets, uint8x16_t vt, uint8_t* out) {
  const uint8x16_t c = vld1q_u8(p);
  // p + t saturated at 255 is never exceeded and p - t saturated at 0 never undercut, as
  // with the unsaturated bounds of the strict test
  const uint8x16_t lo = vqsubq_u8(c, vt), hi = vqaddq_u8(c, vt);
  {
    // a pair is brighter when its minimum exceeds hi, darker when its maximum is below lo
    const uint8x16_t q0 = vld1q_u8(p + offsets[0]), q4 = vld1q_u8(p + offsets[4]);
    const uint8x16_t q8 = vld1q_u8(p + offsets[8]), q12 = vld1q_u8(p + offsets[12]);
    const uint8x16_t pairMin = vmaxq_u8(vmaxq_u8(vminq_u8(q0, q4), vminq_u8(q4, q8)),
                                        vmaxq_u8(vminq_u8(q8, q12), vminq_u8(q12, q0)));
    const uint8x16_t pairMax = vminq_u8(vminq_u8(vmaxq_u8(q0, q4), vmaxq_u8(q4, q8)),
                                        vminq_u8(vmaxq_u8(q8, q12), vmaxq_u8(q12, q0)));
    if (!anyLane(vorrq_u8(vqsubq_u8(pairMin, hi), vqsubq_u8(lo, pairMax)))) {
      vst1q_u8(out, vdupq_n_u8(0));
      return;
    }
  }
  const uint8x16_t maxOfMin = arcExtreme<minU8, maxU8>(p, offsets);
  const uint8x16_t minOfMax = arcExtreme<maxU8, minU8>(p, offsets);
  // saturating differences: an arc that is neither brighter nor darker gives 0
  const uint8x16_t d = vmaxq_u8(vqsubq_u8(maxOfMin, c), vqsubq_u8(c, minOfMax));
  vst1q_u8(out, vandq_u8(d, vcgtq_u8(d, vt)));
}

// Rows under 16 pixels: the pixels their circles reach are copied into rows of this many
// bytes, zero beyond them, so that one vector block covers each row.
constexpr uint32_t kPadStride = 32;

// Detection, with scores when `scores` is not null (the V entries below).
int detect(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride, int32_t barrier,
           uint32_t border, uint32_t* xy, uint32_t* scores, uint32_t maxCorners, uint32_t* count) {
  *count = 0;
  if (height <= 2 * border || width <= 2 * border || maxCorners == 0) return 0;
  const uint32_t x0 = border, x1 = width - border;
  const bool narrow = x1 - x0 < 16;
  // the circles of rows border .. height - border - 1 reach 3 rows and columns further
  const uint32_t padRows = narrow ? height - 2 * border + 6 : 0;
  const size_t markBytes = (static_cast<size_t>(width) + 16 + 15) / 16 * 16;
  uint8_t* marks =
      static_cast<uint8_t*>(jovMemAlloc(markBytes + static_cast<size_t>(padRows) * kPadStride, 16));
  if (marks == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "Error - can not allocate scratch buffer for %s", "_dornCornerFast10u8");
    return -1;
  }
  std::memset(marks, 0, markBytes);  // the listing reads whole runs of eight
  int32_t offsets[16];
  make_offsets(offsets, stride);
  uint8_t* pad = marks + markBytes;
  int32_t padOffsets[16];
  if (narrow) {
    make_offsets(padOffsets, kPadStride);
    std::memset(pad, 0, static_cast<size_t>(padRows) * kPadStride);
    const uint8_t* from = src +
                          (static_cast<ptrdiff_t>(border) - 3) * static_cast<ptrdiff_t>(stride) +
                          (static_cast<ptrdiff_t>(border) - 3);
    for (uint32_t r = 0; r < padRows; ++r)
      std::memcpy(pad + static_cast<size_t>(r) * kPadStride,
                  from + static_cast<ptrdiff_t>(r) * stride, x1 - x0 + 6);
  }
  const int t = barrier < 0 ? 0 : (barrier > 255 ? 255 : barrier);
  const uint8x16_t vt = vdupq_n_u8(static_cast<uint8_t>(t));
  uint32_t n = 0;
  for (uint32_t y = border; y < height - border && n < maxCorners; ++y) {
    if (narrow) {
      // lanes past the row's end test padding and are not listed
      block(pad + static_cast<size_t>(y - border + 3) * kPadStride + 3, padOffsets, vt, marks);
    } else {
      const uint8_t* row = src + static_cast<size_t>(y) * stride;
      uint32_t x = x0;
      for (; x + 16 <= x1; x += 16) block(row + x, offsets, vt, marks + (x - x0));
      // The row ends with one more block flush with its end: it tests some pixels again,
      // with the same outcome, instead of testing the tail one by one.
      if (x < x1) block(row + x1 - 16, offsets, vt, marks + (x1 - 16 - x0));
    }
    // eight marks at a time: many runs of a textured row hold no corner
    const uint32_t len = x1 - x0;
    for (uint32_t k = 0; k < len && n < maxCorners; k += 8) {
      const uint32_t run = len - k < 8 ? len - k : 8;
      uint64_t eight;
      std::memcpy(&eight, marks + k, 8);
      if (eight == 0) continue;
      for (uint32_t b = 0; b < run; ++b) {
        const uint8_t d = marks[k + b];
        if (d == 0) continue;
        xy[2 * n] = x0 + k + b;
        xy[2 * n + 1] = y;
        if (scores != nullptr) scores[n] = d - 1u;
        if (++n == maxCorners) break;
      }
    }
  }
  jovMemFree(marks);
  *count = n;
  return 0;
}

}  // namespace

int fast10DetectV(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                  int32_t barrier, uint32_t border, uint32_t* xy, uint32_t maxCorners,
                  uint32_t* count) {
  if (kForceCR)
    return fast10DetectCR(src, width, height, stride, barrier, border, xy, maxCorners, count);
  return detect(src, width, height, stride, barrier, border, xy, nullptr, maxCorners, count);
}

int fast10DetectScoredV(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                        int32_t barrier, uint32_t border, uint32_t* xy, uint32_t* scores,
                        uint32_t maxCorners, uint32_t* count) {
  if (kForceCR)
    return fast10DetectScoredCR(src, width, height, stride, barrier, border, xy, scores, maxCorners,
                                count);
  return detect(src, width, height, stride, barrier, border, xy, scores, maxCorners, count);
}

uint32_t fast10ScoreV(const uint8_t* p, const int32_t* offsets, int32_t barrier) {
  if (kForceCR) return fast10ScoreCR(p, offsets, barrier);
  (void)barrier;
  uint8_t ring[16];
  for (int k = 0; k < 16; ++k) ring[k] = p[offsets[k]];
  const uint8x16_t c = vld1q_u8(ring);
  // lane k of the rotation by j is ring[(k + j) % 16]: the running min/max over j < 10 is
  // the min/max of the arc that starts at k
  uint8x16_t mn = c, mx = c;
  arcSteps<1>(c, &mn, &mx);
  const uint8x16_t vp = vdupq_n_u8(*p);
  // saturating differences: an arc that is neither brighter nor darker gives 0
  const uint8x16_t best = vmaxq_u8(vqsubq_u8(mn, vp), vqsubq_u8(vp, mx));
  const uint32_t m = vmaxvq_u8(best);
  return m > 0 ? m - 1 : 0;
}
