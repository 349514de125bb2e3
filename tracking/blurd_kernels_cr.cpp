// Portable reference of the tracker's descriptor arithmetic (see blurd_kernels.h).
#include "tracking/blurd_kernels.h"

namespace {
constexpr int kLength = 128;
}

float blurdSquaredNormCR(const float* d) {
  float lane[4] = {0, 0, 0, 0};
  // Whole-number elements 0..255 add up exactly, since the total is at most 128 * 255 * 255 =
  // 8323200, below 2^24.
  for (int i = 0; i < kLength; ++i) lane[i % 4] += d[i] * d[i];
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

float blurdSquaredDistanceCR(const float* a, const float* b) {
  float lane[4] = {0, 0, 0, 0};
  for (int i = 0; i < kLength; ++i) {
    const float diff = a[i] - b[i];
    lane[i % 4] += diff * diff;
  }
  // Float addition rounds by order, so regrouping this sum can break equality with addLanes.
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}
