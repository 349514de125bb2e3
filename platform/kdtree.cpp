// k-d tree over 128-byte descriptors: see kdtree.h.
#include "platform/kdtree.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/android_log.h"

namespace {
constexpr int kDims = 128;
constexpr int kMaxK = 32;
constexpr int kMaxTrees = 4;
}  // namespace

// Parallel arrays indexed by descriptor: row i is the kDims bytes from i * kDims, with its scale
// in invNorms[i] and its squared length in sqNorms[i]. The vectors own copies, so the caller's
// buffers need not outlive creation.
struct KelKDTree {
  int count = 0;
  std::vector<uint8_t> rows;
  std::vector<float> invNorms;
  std::vector<uint32_t> sqNorms;
};

namespace {

// Squared distance between the scaled vectors, expanded as a^2*|q|^2 + b^2*|r|^2 - 2ab*(q.r), so
// each row costs one integer dot product. When the scales bring both to unit length, equal
// directions give 1 + 1 - 2 = 0 and orthogonal ones give 2.
float rowDistance(const KelKDTree& t, int i, const uint8_t* q, float qInv, uint32_t qSq) {
  const uint8_t* r = t.rows.data() + static_cast<size_t>(i) * kDims;
  uint32_t dot = 0;  // 128 * 255 * 255 < 2^24: exact
  for (int d = 0; d < kDims; ++d) dot += static_cast<uint32_t>(r[d]) * q[d];
  const double a = static_cast<double>(qInv), b = static_cast<double>(t.invNorms[i]);
  double dist = a * a * qSq + b * b * t.sqNorms[i] - 2.0 * a * b * dot;
  // Rounding can push the difference of nearly equal terms slightly below zero.
  return static_cast<float>(dist < 0.0 ? 0.0 : dist);
}

bool usableNorm(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

int kelKDTreeCreate128u8f32(int trees, const uint8_t* descriptors, const float* invNorms,
                            int count, KelKDTree** tree) {
  // Cleared before the checks, so a rejected call leaves the caller with null.
  if (tree != nullptr) *tree = nullptr;
  if (tree == nullptr || trees < 1 || trees > kMaxTrees || count < 0 ||
      (count > 0 && (descriptors == nullptr || invNorms == nullptr))) {
    __android_log_print(ANDROID_LOG_ERROR, "OVRA", "kelKDTreeCreate128u8f32 - bad arguments\n");
    return -1;
  }
  KelKDTree* t = new (std::nothrow) KelKDTree;
  if (t == nullptr) return -1;
  t->count = count;
  t->rows.assign(descriptors, descriptors + static_cast<size_t>(count) * kDims);
  t->invNorms.assign(invNorms, invNorms + count);
  t->sqNorms.resize(count);
  for (int i = 0; i < count; ++i) {
    uint32_t s = 0;
    for (int d = 0; d < kDims; ++d) s += static_cast<uint32_t>(descriptors[i * kDims + d]) * descriptors[i * kDims + d];
    t->sqNorms[i] = s;
  }
  *tree = t;
  return 0;
}

int kelKDTreeQuery128u8f32(const KelKDTree* tree, const uint8_t* descriptor, float invNorm, int k,
                           float maxDistance, int maxLeaves, KelKDTreeQueryStats* stats,
                           int* found, int32_t* indices, float* distances) {
  (void)maxLeaves;
  if (found != nullptr) *found = 0;
  // Writing the test as !(maxDistance >= 0) rejects NaN as well as negative limits.
  if (tree == nullptr || descriptor == nullptr || found == nullptr || indices == nullptr ||
      distances == nullptr || k < 1 || k > kMaxK || !(maxDistance >= 0.0f)) {
    __android_log_print(ANDROID_LOG_ERROR, "OVRA", "kelKDTreeQuery128u8f32 - bad arguments\n");
    return -1;
  }
  for (int i = 0; i < k; ++i) { indices[i] = -1; distances[i] = 0.0f; }
  if (stats != nullptr) *stats = KelKDTreeQueryStats{};
  // An unusable query scale counts as success with nothing found; the outputs already hold their
  // empty values.
  if (!usableNorm(invNorm)) return 0;
  uint32_t qSq = 0;
  for (int d = 0; d < kDims; ++d) qSq += static_cast<uint32_t>(descriptor[d]) * descriptor[d];
  int n = 0;
  for (int i = 0; i < tree->count; ++i) {
    if (!usableNorm(tree->invNorms[i])) continue;
    float dist = rowDistance(*tree, i, descriptor, invNorm, qSq);
    // The limit is inclusive and is compared with a squared distance.
    if (dist > maxDistance) continue;
    // Once k results are held, a newcomer must be strictly closer than the last, so ties keep the
    // lower index.
    if (n == k && !(dist < distances[k - 1])) continue;
    // Insertion keeps distances ascending. With k = 2 and 1, 4 held, a distance of 2 takes the
    // slot of 4 and stops behind 1, leaving 1, 2.
    int pos = n < k ? n++ : k - 1;
    while (pos > 0 && dist < distances[pos - 1]) {
      distances[pos] = distances[pos - 1];
      indices[pos] = indices[pos - 1];
      --pos;
    }
    distances[pos] = dist;
    indices[pos] = i;
  }
  *found = n;
  if (stats != nullptr) stats->exhaustive = 1;
  return 0;
}

void kelKDTreeDestroy128u8f32(KelKDTree* tree) { delete tree; }
