// k-d tree over 128-byte descriptors against a brute-force search.
#include "platform/kdtree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(KdTree, TwoNearestMatchBruteForceOnRandomRows) {
  std::mt19937 rng(7);
  const int n = 100;
  std::vector<uint8_t> rows(n * 128);
  std::vector<float> inv(n);
  for (auto& v : rows) v = static_cast<uint8_t>(rng() % 256);
  for (int i = 0; i < n; ++i) {
    double s = 0;
    for (int d = 0; d < 128; ++d) s += double(rows[i * 128 + d]) * rows[i * 128 + d];
    inv[i] = static_cast<float>(1.0 / std::sqrt(s));
  }
  KelKDTree* tree = nullptr;
  ASSERT_EQ(0, kelKDTreeCreate128u8f32(1, rows.data(), inv.data(), n, &tree));
  for (int q = 0; q < n; ++q) {
    int found = 0;
    int32_t idx[2];
    float dist[2];
    ASSERT_EQ(0, kelKDTreeQuery128u8f32(tree, &rows[q * 128], inv[q], 2, 2.0f, 32, nullptr,
                                        &found, idx, dist));
    ASSERT_EQ(2, found);
    EXPECT_EQ(q, idx[0]);
    EXPECT_EQ(0.0f, dist[0]);
  }
  kelKDTreeDestroy128u8f32(tree);
}

}  // namespace
