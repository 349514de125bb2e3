// k-d tree over 128-byte descriptors: see kdtree.h. Splits at the median of the axis of
// largest spread of the unit-scaled rows; the search descends best bin first and bounds
// every branch by the incremental distance to its cell (exact for an exhaustive search).
#include "platform/blob/kdtree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "platform/host/android_log.h"
#include "platform/blob/kdtree_kernels.h"
#include "platform/util/log_tags.h"

namespace {

constexpr int kDims = 128;
constexpr int kMaxK = 32;
constexpr int kMaxTrees = 4;
constexpr int kLeafRows = 8;      // a node of more rows splits in halves of at least 4
constexpr int kRandomAxes = 5;    // further trees split on one of the 5 widest axes
constexpr int kStackHeap = 256;   // heap entries kept on the stack by a query

struct Node {
  int32_t dim = -1;      // split axis; -1 for a leaf
  float split = 0.0f;    // left holds values <= split, right values >= split
  float lo = 0.0f;       // the node's cell along dim, from its ancestors' splits
  float hi = 0.0f;
  int32_t left = 0;      // children (internal) or [begin, end) into order (leaf)
  int32_t right = 0;
};

struct Tree {
  std::vector<Node> nodes;    // nodes[0] is the root
  std::vector<int32_t> order; // row indices, grouped by leaf
};

struct QueryRow {
  uint32_t sqNorm = 0;
  double norm = 0.0;
  double inv = 0.0;
  double scaledNorm = 0.0;  // computed as the rows' scaledNorms are
};

struct HeapEntry {
  float bound;
  int32_t tree;
  int32_t node;
};

bool usableNorm(float v) { return std::isfinite(v) && v > 0.0f; }

float cellOffset(float q, float lo, float hi) {
  if (q < lo) return lo - q;
  if (q > hi) return q - hi;
  return 0.0f;
}

uint32_t dot128(const uint8_t* a, const uint8_t* b) { return kdDot128V(a, b); }

}  // namespace

struct KelKDTree {
  int count = 0;
  std::vector<uint8_t> rows;     // count x 128, as given
  std::vector<float> invNorms;   // as given
  std::vector<uint32_t> sqNorms; // exact squared byte norms
  std::vector<double> norms;     // their square roots
  std::vector<double> scaledNorms;  // norms times inverse norms (about 1)
  std::vector<float> scaled;     // count x 128, rows times inverse norms (splits and bounds)
  std::vector<Tree> trees;
  int leaves = 0;                // over the whole forest
  int internals = 0;
};

namespace {

class Builder {
 public:
  Builder(KelKDTree& t, Tree& tree, int treeIndex)
      : t_(t), tree_(tree), rng_(static_cast<uint32_t>(0x9E3779B9u * (treeIndex + 1))),
        randomAxis_(treeIndex > 0) {
    std::fill(lo_, lo_ + kDims, -std::numeric_limits<float>::infinity());
    std::fill(hi_, hi_ + kDims, std::numeric_limits<float>::infinity());
  }

  // Builds the subtree over order[begin, end) into nodes[index].
  void build(int index, int begin, int end) {
    if (end - begin <= kLeafRows) {
      tree_.nodes[index].left = begin;
      tree_.nodes[index].right = end;
      ++t_.leaves;
      return;
    }
    const int dim = chooseAxis(begin, end);
    const int mid = begin + (end - begin) / 2;
    const float* s = t_.scaled.data();
    int32_t* o = tree_.order.data();
    std::nth_element(o + begin, o + mid, o + end, [&](int32_t a, int32_t b) {
      const float va = s[a * kDims + dim], vb = s[b * kDims + dim];
      return va < vb || (va == vb && a < b);
    });
    const float split = s[o[mid] * kDims + dim];
    Node node;
    node.dim = dim;
    node.split = split;
    node.lo = lo_[dim];
    node.hi = hi_[dim];
    node.left = static_cast<int32_t>(tree_.nodes.size());
    node.right = node.left + 1;
    tree_.nodes.resize(tree_.nodes.size() + 2);
    tree_.nodes[index] = node;
    ++t_.internals;
    const float oldHi = hi_[dim], oldLo = lo_[dim];
    hi_[dim] = split;
    build(node.left, begin, mid);
    hi_[dim] = oldHi;
    lo_[dim] = split;
    build(node.right, mid, end);
    lo_[dim] = oldLo;
  }

 private:
  int chooseAxis(int begin, int end) {
    double mean[kDims] = {}, sq[kDims] = {};
    const float* s = t_.scaled.data();
    for (int i = begin; i < end; ++i) {
      const float* r = s + static_cast<size_t>(tree_.order[i]) * kDims;
      for (int d = 0; d < kDims; ++d) {
        mean[d] += r[d];
        sq[d] += static_cast<double>(r[d]) * r[d];
      }
    }
    const double n = end - begin;
    int best[kRandomAxes];
    double bestVar[kRandomAxes];
    int kept = 0;
    for (int d = 0; d < kDims; ++d) {
      const double var = sq[d] / n - (mean[d] / n) * (mean[d] / n);
      int pos = kept < kRandomAxes ? kept++ : kRandomAxes;
      if (pos == kRandomAxes && !(var > bestVar[kRandomAxes - 1])) continue;
      if (pos == kRandomAxes) pos = kRandomAxes - 1;
      while (pos > 0 && var > bestVar[pos - 1]) {
        best[pos] = best[pos - 1];
        bestVar[pos] = bestVar[pos - 1];
        --pos;
      }
      best[pos] = d;
      bestVar[pos] = var;
    }
    if (!randomAxis_) return best[0];
    return best[rng_() % static_cast<uint32_t>(kept)];
  }

  KelKDTree& t_;
  Tree& tree_;
  std::minstd_rand rng_;
  bool randomAxis_;
  float lo_[kDims];
  float hi_[kDims];
};

// |qa * q - rb * r|^2 for byte rows q, r with scales qa, rb, as
//   (qa |q| - rb |r|)^2 + 2 qa rb (|q|^2 |r|^2 - (q.r)^2) / (|q| |r| + q.r),
// whose second numerator is an exact integer (0 exactly when the rows are parallel) and
// whose first term subtracts two stored products: equal rows with equal scales are at
// exactly 0, whether or not the compiler fuses multiplies and adds.
float rowDistance(const KelKDTree& t, int row, const uint8_t* q, const QueryRow& qr) {
  const uint8_t* r = t.rows.data() + static_cast<size_t>(row) * kDims;
  const uint32_t dot = dot128(q, r);
  const double diff = qr.scaledNorm - t.scaledNorms[row];
  // |q|^2 |r|^2 <= (128 * 255^2)^2 < 2^47: exact in 64 bits, and never below dot^2
  const int64_t cross = static_cast<int64_t>(qr.sqNorm) * t.sqNorms[row] -
                        static_cast<int64_t>(dot) * dot;
  const double denom = qr.norm * t.norms[row] + dot;
  const double tail = denom > 0.0 ? 2.0 * qr.inv * t.invNorms[row] * static_cast<double>(cross) / denom : 0.0;
  return static_cast<float>(diff * diff + tail);
}

// Best-k list ordered by (distance, row).
struct Best {
  int k = 0, n = 0;
  int32_t* idx = nullptr;
  float* dist = nullptr;
  bool has(int32_t row) const {
    for (int i = 0; i < n; ++i)
      if (idx[i] == row) return true;
    return false;
  }
  void offer(int32_t row, float d) {
    if (n == k && !(d < dist[k - 1] || (d == dist[k - 1] && row < idx[k - 1]))) return;
    int pos = n < k ? n++ : k - 1;
    while (pos > 0 && (d < dist[pos - 1] || (d == dist[pos - 1] && row < idx[pos - 1]))) {
      dist[pos] = dist[pos - 1];
      idx[pos] = idx[pos - 1];
      --pos;
    }
    dist[pos] = d;
    idx[pos] = row;
  }
};

struct HeapLess {  // min-heap on the bound
  bool operator()(const HeapEntry& a, const HeapEntry& b) const { return a.bound > b.bound; }
};

}  // namespace

int kelKDTreeCreate128u8f32(int trees, const uint8_t* descriptors, const float* invNorms,
                            int count, KelKDTree** tree) {
  if (tree != nullptr) *tree = nullptr;
  if (tree == nullptr || trees < 1 || trees > kMaxTrees || count < 0 ||
      (count > 0 && (descriptors == nullptr || invNorms == nullptr))) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "kelKDTreeCreate128u8f32 - bad arguments (trees %d, count %d)\n", trees,
                        count);
    return -1;
  }
  KelKDTree* t = new (std::nothrow) KelKDTree;
  if (t == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "kelKDTreeCreate128u8f32 - out of memory\n");
    return -1;
  }
  const size_t cells = static_cast<size_t>(count) * kDims;
  t->count = count;
  t->rows.assign(descriptors, descriptors + cells);
  t->invNorms.assign(invNorms, invNorms + count);
  t->sqNorms.resize(count);
  t->norms.resize(count);
  t->scaledNorms.resize(count);
  t->scaled.resize(cells);
  std::vector<int32_t> usable;
  usable.reserve(count);
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = descriptors + static_cast<size_t>(i) * kDims;
    t->sqNorms[i] = dot128(r, r);
    t->norms[i] = std::sqrt(static_cast<double>(t->sqNorms[i]));
    t->scaledNorms[i] = static_cast<double>(invNorms[i]) * t->norms[i];
    const float inv = usableNorm(invNorms[i]) ? invNorms[i] : 0.0f;
    for (int d = 0; d < kDims; ++d) t->scaled[i * kDims + d] = r[d] * inv;
    if (inv > 0.0f) usable.push_back(i);
  }
  t->trees.resize(trees);
  for (int k = 0; k < trees; ++k) {
    Tree& tr = t->trees[k];
    tr.order = usable;
    tr.nodes.reserve(2 * (usable.size() / 4 + 1));
    tr.nodes.resize(1);
    if (usable.empty()) {
      ++t->leaves;  // an empty leaf
      continue;
    }
    Builder(*t, tr, k).build(0, 0, static_cast<int>(usable.size()));
  }
  *tree = t;
  return 0;
}

int kelKDTreeQuery128u8f32(const KelKDTree* tree, const uint8_t* descriptor, float invNorm, int k,
                           float maxDistance, int maxLeaves, KelKDTreeQueryStats* stats,
                           int* found, int32_t* indices, float* distances) {
  if (found != nullptr) *found = 0;
  if (tree == nullptr || descriptor == nullptr || found == nullptr || indices == nullptr ||
      distances == nullptr || k < 1 || k > kMaxK || !(maxDistance >= 0.0f)) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "kelKDTreeQuery128u8f32 - bad arguments (k %d, maxDistance %f)\n", k,
                        static_cast<double>(maxDistance));
    return -1;
  }
  for (int i = 0; i < k; ++i) {
    indices[i] = -1;
    distances[i] = 0.0f;
  }
  KelKDTreeQueryStats st;
  if (!usableNorm(invNorm)) {
    st.exhaustive = 1;
    if (stats != nullptr) *stats = st;
    return 0;
  }
  float q[kDims];
  for (int d = 0; d < kDims; ++d) q[d] = descriptor[d] * invNorm;
  QueryRow qr;
  qr.sqNorm = dot128(descriptor, descriptor);
  qr.norm = std::sqrt(static_cast<double>(qr.sqNorm));
  qr.inv = invNorm;
  qr.scaledNorm = static_cast<double>(invNorm) * qr.norm;

  HeapEntry local[kStackHeap];
  std::vector<HeapEntry> spill;
  // Every internal node pushes at most one branch, every tree its root.
  const size_t heapCap = static_cast<size_t>(tree->internals) + tree->trees.size();
  HeapEntry* heap = local;
  if (heapCap > kStackHeap) {
    spill.resize(heapCap);
    heap = spill.data();
  }
  size_t heapSize = 0;
  for (size_t i = 0; i < tree->trees.size(); ++i) heap[heapSize++] = {0.0f, int32_t(i), 0};
  std::make_heap(heap, heap + heapSize, HeapLess());

  Best best;
  best.k = k;
  best.idx = indices;
  best.dist = distances;
  const bool forest = tree->trees.size() > 1;
  // Bounds and distances come from different float sums: a margin far above their rounding
  // keeps a branch holding an equally near row from being pruned.
  auto limit = [&]() {
    const float l = best.n == k ? std::min(maxDistance, distances[k - 1]) : maxDistance;
    return l * (1.0f + 1e-5f) + 1e-6f;
  };
  bool capped = false;
  while (heapSize > 0) {
    std::pop_heap(heap, heap + heapSize, HeapLess());
    const HeapEntry e = heap[--heapSize];
    if (e.bound > limit()) {
      heapSize = 0;  // every other branch is at least as far
      break;
    }
    if (maxLeaves > 0 && st.leavesVisited >= maxLeaves) {
      capped = true;
      break;
    }
    const Tree& tr = tree->trees[e.tree];
    int32_t ni = e.node;
    float bound = e.bound;
    bool pruned = false;
    while (tr.nodes[ni].dim >= 0) {
      const Node& nd = tr.nodes[ni];
      const float qd = q[nd.dim];
      const float old = cellOffset(qd, nd.lo, nd.hi);
      const float offL = cellOffset(qd, nd.lo, nd.split);
      const float offR = cellOffset(qd, nd.split, nd.hi);
      const float bL = bound - old * old + offL * offL;
      const float bR = bound - old * old + offR * offR;
      const bool goLeft = qd <= nd.split;
      const int32_t nearN = goLeft ? nd.left : nd.right, farN = goLeft ? nd.right : nd.left;
      const float nearB = goLeft ? bL : bR, farB = goLeft ? bR : bL;
      if (farB <= limit()) {
        heap[heapSize++] = {farB, e.tree, farN};
        std::push_heap(heap, heap + heapSize, HeapLess());
      }
      if (nearB > limit()) {
        pruned = true;
        break;
      }
      ni = nearN;
      bound = nearB;
    }
    if (pruned) continue;
    ++st.leavesVisited;
    const Node& leaf = tr.nodes[ni];
    for (int32_t i = leaf.left; i < leaf.right; ++i) {
      const int32_t row = tr.order[i];
      if (forest && best.has(row)) continue;
      ++st.distancesComputed;
      const float d = rowDistance(*tree, row, descriptor, qr);
      if (d <= maxDistance) best.offer(row, d);
    }
  }
  st.exhaustive = capped ? 0 : 1;  // the cap stopped a search with a branch still in reach
  *found = best.n;
  if (stats != nullptr) *stats = st;
  return 0;
}

void kelKDTreeDestroy128u8f32(KelKDTree* tree) { delete tree; }
