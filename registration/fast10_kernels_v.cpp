// NEON FAST-10: the segment test runs on 16 pixels at a time. A block in which no pixel has
// two neighbouring entries of 0, 4, 8, 12 both brighter or both darker is skipped (every
// arc of 10 contiguous circle pixels holds such a pair); otherwise the brighter and darker
// masks of all 16 circle pixels are combined into runs of 10 in every lane. Corners are
// then listed in scan order; a row's tail is one more block flush with its end (rows under
// 16 pixels take the scalar test).
#include <cstddef>

#include "platform/host/android_log.h"
#include "platform/util/force_cr.h"
#include "platform/jovkit/jovkit.h"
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

// Lane mask of the pixels with 10 contiguous set entries among the 16 circle masks m.
uint8x16_t arc10(const uint8x16_t* m) {
  uint8x16_t a2[16], a4[16];
  for (int k = 0; k < 16; ++k) a2[k] = vandq_u8(m[k], m[(k + 1) % 16]);
  for (int k = 0; k < 16; ++k) a4[k] = vandq_u8(a2[k], a2[(k + 2) % 16]);
  uint8x16_t any = vdupq_n_u8(0);
  for (int k = 0; k < 16; ++k) {
    const uint8x16_t a8 = vandq_u8(a4[k], a4[(k + 4) % 16]);
    any = vorrq_u8(any, vandq_u8(a8, a2[(k + 8) % 16]));
  }
  return any;
}

}  // namespace

int fast10DetectV(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                  int32_t barrier, uint32_t border, uint32_t* xy, uint32_t maxCorners,
                  uint32_t* count) {
  if (kForceCR)
    return fast10DetectCR(src, width, height, stride, barrier, border, xy, maxCorners, count);
  *count = 0;
  if (height <= 2 * border || width <= 2 * border || maxCorners == 0) return 0;
  uint8_t* marks = static_cast<uint8_t*>(jovMemAlloc(width + 16, 16));
  if (marks == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "Error - can not allocate scratch buffer for %s", "_dornCornerFast10u8");
    return -1;
  }
  int32_t offsets[16];
  make_offsets(offsets, stride);
  const int t = barrier < 0 ? 0 : (barrier > 255 ? 255 : barrier);
  const uint8x16_t vt = vdupq_n_u8(static_cast<uint8_t>(t));
  // Segment test of the 16 pixels from p into marks (0xFF for a corner).
  auto block = [&](const uint8_t* p, uint8_t* out) {
    const uint8x16_t c = vld1q_u8(p);
    const uint8x16_t lo = vqsubq_u8(c, vt), hi = vqaddq_u8(c, vt);
    // p + t saturated at 255 is never exceeded and p - t saturated at 0 never undercut,
    // as with the unsaturated bounds of the strict test
    uint8x16_t br[16], dk[16];
    for (int q = 0; q < 4; ++q) {
      const uint8x16_t v = vld1q_u8(p + offsets[4 * q]);
      br[4 * q] = vcgtq_u8(v, hi);
      dk[4 * q] = vcltq_u8(v, lo);
    }
    // every arc of 10 holds two neighbouring entries of 0, 4, 8, 12
    uint8x16_t any = vdupq_n_u8(0);
    for (int q = 0; q < 16; q += 4) {
      any = vorrq_u8(any, vandq_u8(br[q], br[(q + 4) % 16]));
      any = vorrq_u8(any, vandq_u8(dk[q], dk[(q + 4) % 16]));
    }
    if (vmaxvq_u8(any) == 0) {
      vst1q_u8(out, vdupq_n_u8(0));
      return;
    }
    for (int k = 0; k < 16; ++k) {
      if (k % 4 == 0) continue;
      const uint8x16_t v = vld1q_u8(p + offsets[k]);
      br[k] = vcgtq_u8(v, hi);
      dk[k] = vcltq_u8(v, lo);
    }
    // the segment test in all 16 lanes: runs of 2, 4, 8 and then 10 contiguous entries
    // (indices mod 16), for both polarities
    vst1q_u8(out, vorrq_u8(arc10(br), arc10(dk)));
  };
  uint32_t n = 0;
  const uint32_t x0 = border, x1 = width - border;
  for (uint32_t y = border; y < height - border && n < maxCorners; ++y) {
    const uint8_t* row = src + static_cast<size_t>(y) * stride;
    uint32_t x = x0;
    for (; x + 16 <= x1; x += 16) block(row + x, marks + (x - x0));
    // A row of at least 16 pixels ends with one more block flush with its end: it tests
    // some pixels again, with the same outcome, instead of testing the tail one by one.
    if (x < x1 && x1 - x0 >= 16) {
      block(row + x1 - 16, marks + (x1 - 16 - x0));
      x = x1;
    }
    for (uint32_t i = x0; i < x; ++i) {
      if (marks[i - x0] == 0) continue;
      xy[2 * n] = i;
      xy[2 * n + 1] = y;
      if (++n == maxCorners) break;
    }
    if (n == maxCorners) break;
    for (uint32_t i = x; i < x1; ++i) {
      if (!fast10Passes(row + i, offsets, t)) continue;
      xy[2 * n] = i;
      xy[2 * n + 1] = y;
      if (++n == maxCorners) break;
    }
  }
  jovMemFree(marks);
  *count = n;
  return 0;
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
