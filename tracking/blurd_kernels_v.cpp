// NEON version of the tracker's descriptor arithmetic (see blurd_kernels.h): one q-register
// of four lanes accumulates 32 steps; multiply and add stay separate instructions so each
// lane rounds exactly as the reference does.
#include "platform/util/force_cr.h"
#include "platform/util/neon.h"
#include "tracking/blurd_kernels.h"

namespace {

constexpr int kLength = 128;

float addLanes(float32x4_t acc) {
  return (vgetq_lane_f32(acc, 0) + vgetq_lane_f32(acc, 1)) +
         (vgetq_lane_f32(acc, 2) + vgetq_lane_f32(acc, 3));
}

}  // namespace

float blurdSquaredNormV(const float* d) {
  if (kForceCR) return blurdSquaredNormCR(d);
  float32x4_t acc = vdupq_n_f32(0.0f);
  for (int i = 0; i < kLength; i += 4) {
    const float32x4_t v = vld1q_f32(d + i);
    acc = vaddq_f32(acc, vmulq_f32(v, v));
  }
  return addLanes(acc);
}

float blurdSquaredDistanceV(const float* a, const float* b) {
  if (kForceCR) return blurdSquaredDistanceCR(a, b);
  float32x4_t acc = vdupq_n_f32(0.0f);
  for (int i = 0; i < kLength; i += 4) {
    const float32x4_t diff = vsubq_f32(vld1q_f32(a + i), vld1q_f32(b + i));
    acc = vaddq_f32(acc, vmulq_f32(diff, diff));
  }
  return addLanes(acc);
}
