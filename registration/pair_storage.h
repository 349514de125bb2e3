// Stored point pairs of one key-frame pair: the inliers of the last RANSAC run ordered by
// their squared residual under the pair's pixel homography, at least the 80 best, then
// those within 8 squared pixels, at most 160. Level-0 pixels, whole numbers.
#pragma once
#include <cstdint>

// Corner positions (left frame) and their matches (right frame), indexed by correspondence.
struct PairPointArrays {
  const float* cornerRow;
  const float* cornerCol;
  const float* matchRow;
  const float* matchCol;
};

// P: column-vector form on (x, y) = (column, row). inliers: m correspondence indices (at
// most 432 are ranked). sortKey and sortIndex: scratch of 432 entries. points: the 640
// int32 of the pair (160 left points, then their partners). Returns the number stored.
int32_t storeBestPairs(const float* P, const uint16_t* inliers, int32_t m,
                       const PairPointArrays& arrays, float* sortKey, int32_t* sortIndex,
                       int32_t* points);
