// Best point pairs of a key-frame pair: see pair_storage.h.
#include "registration/pair_storage.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kRanked = 432;             // RANSAC's inlier lists hold at most this many
constexpr int kStored = 160;             // pairs kept per key-frame pair
constexpr int kAlwaysStored = 80;        // kept whatever their residual
constexpr float kStoredResidual = 8.0f;  // squared level-0 pixels

}  // namespace

int32_t storeBestPairs(const float* P, const uint16_t* inliers, int32_t m, const PairPointArrays& a,
                       float* sortKey, int32_t* sortIndex, int32_t* points) {
  const int count = std::min<int>(std::max<int>(m, 0), kRanked);
  for (int k = 0; k < count; ++k) {
    const int j = inliers[k];
    const float x = a.cornerCol[j], y = a.cornerRow[j];
    const float d = P[6] * x + P[7] * y + P[8];
    const float X = (P[0] * x + P[1] * y + P[2]) / d, Y = (P[3] * x + P[4] * y + P[5]) / d;
    const float ex = a.matchCol[j] - X, ey = a.matchRow[j] - Y;
    sortKey[k] = ex * ex + ey * ey;
    sortIndex[k] = k;
  }
  // exchange sort: a later entry moves in front only when strictly smaller
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j)
      if (sortKey[j] < sortKey[i]) {
        std::swap(sortKey[i], sortKey[j]);
        std::swap(sortIndex[i], sortIndex[j]);
      }
  int stored = std::min(count, kStored);
  for (int k = 0; k < stored; ++k) {
    // a NaN residual (degenerate P) fails the test as well and ends the list
    if (k >= kAlwaysStored && !(sortKey[k] <= kStoredResidual)) {
      stored = k;
      break;
    }
    const int j = inliers[sortIndex[k]];
    points[2 * k] = static_cast<int32_t>(a.cornerCol[j]);
    points[2 * k + 1] = static_cast<int32_t>(a.cornerRow[j]);
    points[2 * kStored + 2 * k] = static_cast<int32_t>(a.matchCol[j]);
    points[2 * kStored + 2 * k + 1] = static_cast<int32_t>(a.matchRow[j]);
  }
  return stored;
}
