// k-d tree over 128-byte descriptors against an independent brute-force search: random and
// real descriptor sets, forests, the effort bound, excluded rows, exact duplicates and
// refusals.
#include "platform/blob/kdtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/blob/blob_descriptor.h"
#include "platform/jovkit/jovkit.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"

namespace {

// Compares tree searches with a sorted scan over the same rows. Rows come from a seeded generator
// or from rendered photo frames, and carry the inverse norms that both searches use to scale them
// to unit length. Each query's rows, distances and count go through expectSameAnswer, which calls
// the scan. Further tests cover the leaf bound, where answers may be approximate, and then empty
// rows, duplicates and refused arguments. A tree is created from a Rows object that stays alive
// and unchanged until the tree is destroyed.
struct Rows {
  int n = 0;
  std::vector<uint8_t> bytes;
  std::vector<float> inv;
  const uint8_t* row(int i) const { return bytes.data() + static_cast<size_t>(i) * 128; }
};

float inverseNorm(const uint8_t* r) {
  double s = 0;
  for (int d = 0; d < 128; ++d) s += double(r[d]) * r[d];
  // An all-zero row has no direction, so it gets 0 instead of a division by zero; both searches
  // treat 0 as a row to skip. A row with a single bin of 200 gets 1/200.
  return s > 0 ? static_cast<float>(1.0 / std::sqrt(s)) : 0.0f;
}

// Sparse, skewed rows like gradient histograms: most bins small, a few large.
Rows randomRows(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  // The rate 1/25 gives a mean of 25.
  std::exponential_distribution<float> e(1.0f / 25.0f);
  Rows r;
  r.n = n;
  r.bytes.resize(static_cast<size_t>(n) * 128);
  // The cap at 255 must come before the cast, since converting a float outside the range of
  // uint8_t is undefined.
  for (auto& b : r.bytes) b = static_cast<uint8_t>(std::min(255.0f, e(rng)));
  for (int i = 0; i < n; ++i) r.inv.push_back(inverseNorm(r.row(i)));
  return r;
}

// Descriptors of real frames: two views of a photo a few pixels apart (the tracker's case).
Rows photoRows(const char* photo, double pos, uint32_t seed) {
  Rows r;
  // Without the photo the result has n = 0, which the caller turns into a skipped test.
  if (!ovratest::haveData(photo)) return r;
  ovratest::SweepSpec spec;
  ovratest::SweepScene scene(ovratest::loadPhoto(ovratest::dataPath(photo)), spec);
  std::vector<uint8_t> nv21, small(480 * 270);
  scene.renderNv21(pos, 1920, 1080, 0, 2.0, seed, &nv21, false);
  // An NV21 frame starts with its full-size luma plane, so the buffer can be passed as a 1920x1080
  // grey image with stride 1920; the chroma bytes after it are not used.
  jovScaleDownu8_v2(nv21.data(), 1920, 1080, 1920, small.data(), 480, 270, 480);
  // Room for 100 keypoints and 100 descriptors, matching the limit passed to the extractor.
  std::vector<BlobKeypoint> kp(100);
  r.bytes.assign(100 * 128, 0);
  OvraBlobDescriptor* h = ovraBlobDescriptorInitC(480, 270, 480);
  ovraBlobDescriptorFeaturesC(h, small.data(), 100, kp.data(), r.bytes.data(), &r.n);
  ovraBlobDescriptorReleaseC(h);
  // Drops the unused tail once r.n holds the real count, so that bytes and inv describe the same
  // number of rows.
  r.bytes.resize(static_cast<size_t>(r.n) * 128);
  for (int i = 0; i < r.n; ++i) r.inv.push_back(inverseNorm(r.row(i)));
  return r;
}

// Squared distance of the unit-scaled rows, in double, from the floats themselves.
double refDistance(const uint8_t* a, float ia, const uint8_t* b, float ib) {
  double s = 0;
  for (int d = 0; d < 128; ++d) {
    // Entries are never negative, so two unit rows are at most at right angles and the squared
    // distance runs from 0 for equal directions to 2. That is why the tests pass 2.0 to mean no
    // distance limit.
    const double v = double(a[d]) * ia - double(b[d]) * ib;
    s += v * v;
  }
  return s;
}

struct Neighbour {
  int index;
  double dist;
};
std::vector<Neighbour> bruteForce(const Rows& base, const uint8_t* q, float qi, int k,
                                  double maxDist) {
  std::vector<Neighbour> all;
  // Written as a negated comparison so that a NaN norm is refused along with zero and negative
  // ones.
  if (!(qi > 0)) return all;
  for (int i = 0; i < base.n; ++i) {
    if (!(base.inv[i] > 0) || !std::isfinite(base.inv[i])) continue;
    const double d = refDistance(q, qi, base.row(i), base.inv[i]);
    // The limit is inclusive, so a limit of 0 still keeps exact copies of the query.
    if (d <= maxDist) all.push_back({i, d});
  }
  std::sort(all.begin(), all.end(), [](const Neighbour& a, const Neighbour& b) {
    // Equal distances go to the lower index, which gives duplicates one defined order to compare
    // against.
    return a.dist < b.dist || (a.dist == b.dist && a.index < b.index);
  });
  if (static_cast<int>(all.size()) > k) all.resize(k);
  return all;
}

// Compares one query's answer with brute force: same count and rows, except that rows whose
// distances agree to rounding may swap.
void expectSameAnswer(const Rows& base, const uint8_t* q, float qi, int k, const int32_t* idx,
                      const float* dist, int found, const std::string& what) {
  const std::vector<Neighbour> ref = bruteForce(base, q, qi, k, 2.0);
  // Has to be fatal: the loop below reads ref up to found, and a larger count would run past its
  // end.
  ASSERT_EQ(static_cast<int>(ref.size()), found) << what;
  for (int j = 0; j < found; ++j) {
    EXPECT_NEAR(ref[j].dist, dist[j], 1e-5) << what << " rank " << j;
    // A different row is accepted only if its own recomputed distance matches the one expected at
    // this rank. Near ties may swap in float arithmetic, but a truly farther row still fails.
    if (idx[j] != ref[j].index) {
      EXPECT_NEAR(ref[j].dist, refDistance(q, qi, base.row(idx[j]), base.inv[idx[j]]), 1e-5)
          << what << " rank " << j << ": row " << idx[j] << " instead of " << ref[j].index;
    }
  }
}

struct SetCase {
  const char* name;
  int rows, queries;  // queries: the rows of a second set of the same kind
  int trees;
  uint32_t seed;
};
// The sizes run from a single row, through 7 rows that fit in one leaf, to trees with many leaves.
// The forest cases repeat the 100 and 1000 row sizes with several trees, where a row met in more
// than one tree must not be returned twice.
const SetCase kRandomSets[] = {{"n1", 1, 20, 1, 1},        {"n7_one_leaf", 7, 30, 1, 2},
                               {"n100", 100, 100, 1, 3},   {"n100_forest4", 100, 100, 4, 4},
                               {"n1000", 1000, 200, 1, 5}, {"n1000_forest2", 1000, 200, 2, 6}};

class KdTreeRandom : public ::testing::TestWithParam<SetCase> {};

TEST_P(KdTreeRandom, ExhaustiveSearchEqualsBruteForce) {
  const SetCase& c = GetParam();
  // The shifted seed makes the queries new rows instead of copies of the base rows.
  Rows base = randomRows(c.rows, c.seed), queries = randomRows(c.queries, c.seed + 1000);
  KelKDTree* tree = nullptr;
  ASSERT_EQ(0, kelKDTreeCreate128u8f32(c.trees, base.bytes.data(), base.inv.data(), base.n, &tree));
  ASSERT_NE(nullptr, tree);
  // With the one-row set, k = 2 and k = 5 ask for more neighbours than exist, and the count must
  // then be 1.
  for (int k : {1, 2, 5}) {
    for (int q = 0; q < queries.n; ++q) {
      int32_t idx[5];
      float dist[5];
      int found = -1;
      KelKDTreeQueryStats st;
      // A leaf bound of 0 means no bound, so the search must report itself exhaustive and match
      // the scan exactly.
      ASSERT_EQ(0, kelKDTreeQuery128u8f32(tree, queries.row(q), queries.inv[q], k, 2.0f, 0, &st,
                                          &found, idx, dist));
      EXPECT_EQ(1, st.exhaustive);
      expectSameAnswer(base, queries.row(q), queries.inv[q], k, idx, dist, found,
                       std::string(c.name) + " k" + std::to_string(k) + " query " +
                           std::to_string(q) + " seed " + std::to_string(c.seed));
    }
  }
  kelKDTreeDestroy128u8f32(tree);
}

INSTANTIATE_TEST_SUITE_P(Sets, KdTreeRandom, ::testing::ValuesIn(kRandomSets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KdTree, TrackerQueriesOnRealDescriptorsAreExactAndFindTheSameFeature) {
  struct Case { const char* name; const char* photo; };
  const Case cases[] = {{"path", "photos/Path.jpg"}, {"glow", "photos/EveningGlow.jpg"}};
  for (const Case& c : cases) {
    // The second view is rendered at another position and with another seed, so its descriptors
    // resemble the reference ones without being copies.
    Rows ref = photoRows(c.photo, 0.0, 1), cur = photoRows(c.photo, 12.0, 2);
    if (ref.n == 0) GTEST_SKIP() << "no test photo";
    ASSERT_EQ(100, ref.n) << c.name;
    KelKDTree* tree = nullptr;
    ASSERT_EQ(0, kelKDTreeCreate128u8f32(1, ref.bytes.data(), ref.inv.data(), ref.n, &tree));
    int selfFound = 0;
    for (int q = 0; q < cur.n; ++q) {
      int32_t idx[2];
      float dist[2];
      int found = -1;
      KelKDTreeQueryStats st;
      // The tracker's constant arguments: 2 neighbours, no distance limit, 32 leaves.
      ASSERT_EQ(0, kelKDTreeQuery128u8f32(tree, cur.row(q), cur.inv[q], 2, 2.0f, 32, &st, &found,
                                          idx, dist));
      // 100 rows at 4 or more per leaf make at most 25 leaves, so the bound of 32 cannot cut this
      // search short.
      EXPECT_EQ(1, st.exhaustive) << c.name << " query " << q;
      EXPECT_LE(dist[0], dist[1]);
      expectSameAnswer(ref, cur.row(q), cur.inv[q], 2, idx, dist, found,
                       std::string(c.name) + " query " + std::to_string(q));
    }
    // A reference row queried against its own tree comes back first at distance 0.
    for (int q = 0; q < ref.n; ++q) {
      int32_t idx[2];
      float dist[2];
      int found = 0;
      kelKDTreeQuery128u8f32(tree, ref.row(q), ref.inv[q], 2, 2.0f, 32, nullptr, &found, idx, dist);
      // Compares bytes, not indices: if two reference rows are identical, the lower index is
      // returned for both, and that is still a correct answer.
      selfFound += found >= 1 && dist[0] == 0.0f &&
                   std::equal(ref.row(idx[0]), ref.row(idx[0]) + 128, ref.row(q));
    }
    EXPECT_EQ(ref.n, selfFound) << c.name;
    kelKDTreeDestroy128u8f32(tree);
  }
}

// Leaves hold 4 to 8 rows, so 128 rows make at most 32 leaves: the tracker's bound of 32
// leaves never cuts a search of up to 128 rows short.
TEST(KdTree, ThirtyTwoLeavesCoverAHundredAndTwentyEightRows) {
  // 9 is the first size that no longer fits in one leaf of 8, and 128 is the last one covered, as
  // 128 / 4 = 32.
  for (int n : {9, 33, 100, 127, 128}) {
    Rows base = randomRows(n, 50 + n), queries = randomRows(40, 60 + n);
    KelKDTree* tree = nullptr;
    ASSERT_EQ(0, kelKDTreeCreate128u8f32(1, base.bytes.data(), base.inv.data(), base.n, &tree));
    for (int q = 0; q < queries.n; ++q) {
      int32_t idx[2];
      float dist[2];
      int found = 0;
      KelKDTreeQueryStats st;
      ASSERT_EQ(0, kelKDTreeQuery128u8f32(tree, queries.row(q), queries.inv[q], 2, 2.0f, 32, &st,
                                          &found, idx, dist));
      EXPECT_EQ(1, st.exhaustive) << n << " rows, query " << q;
      EXPECT_LE(st.leavesVisited, 32);
      expectSameAnswer(base, queries.row(q), queries.inv[q], 2, idx, dist, found,
                       std::to_string(n) + " rows, query " + std::to_string(q));
    }
    kelKDTreeDestroy128u8f32(tree);
  }
}

TEST(KdTree, LeafBoundLimitsEffortAndStaysCloseToExact) {
  // 2000 rows at no more than 8 per leaf need at least 250 leaves, so 32 leaves reach only a small
  // part of the tree.
  Rows base = randomRows(2000, 21), queries = randomRows(200, 22);
  KelKDTree* tree = nullptr;
  ASSERT_EQ(0, kelKDTreeCreate128u8f32(1, base.bytes.data(), base.inv.data(), base.n, &tree));
  int exactFirst = 0, capped = 0;
  for (int q = 0; q < queries.n; ++q) {
    int32_t idx[2];
    float dist[2];
    int found = 0;
    KelKDTreeQueryStats st;
    ASSERT_EQ(0, kelKDTreeQuery128u8f32(tree, queries.row(q), queries.inv[q], 2, 2.0f, 32, &st,
                                        &found, idx, dist));
    EXPECT_LE(st.leavesVisited, 32);
    // 32 leaves of at most 8 rows allow 256 distances; a higher count would mean that work is done
    // outside the bound.
    EXPECT_LE(st.distancesComputed, 32 * 8);
    EXPECT_EQ(2, found);
    capped += st.exhaustive == 0;
    const std::vector<Neighbour> ref = bruteForce(base, queries.row(q), queries.inv[q], 1, 2.0);
    // A capped search may miss the nearest row, so hits are counted here and not required for each
    // query.
    exactFirst += idx[0] == ref[0].index;
    // whatever it returns is a true row at its true distance, nearest first
    EXPECT_NEAR(refDistance(queries.row(q), queries.inv[q], base.row(idx[0]), base.inv[idx[0]]),
                dist[0], 1e-5);
    EXPECT_LE(dist[0], dist[1]);
  }
  EXPECT_GT(capped, 0) << "2000 rows hold more than 32 leaves";
  EXPECT_GT(exactFirst, 0);
  kelKDTreeDestroy128u8f32(tree);
}

TEST(KdTree, ZeroRowsAreNeverReturnedAndDuplicatesTieByIndex) {
  Rows base = randomRows(34, 31);
  // rows 3 and 17 are empty (the tracker leaves them zero with inverse norm 0); rows 5, 9
  // and 30 are copies of one descriptor; row 12 has a bad inverse norm
  std::fill(base.bytes.begin() + 3 * 128, base.bytes.begin() + 4 * 128, 0);
  base.inv[3] = 0.0f;
  std::fill(base.bytes.begin() + 17 * 128, base.bytes.begin() + 18 * 128, 0);
  base.inv[17] = 0.0f;
  // The source pointer lies in the same vector as the target. This works because nothing is
  // resized and the two rows do not overlap.
  std::copy(base.row(5), base.row(5) + 128, base.bytes.begin() + 9 * 128);
  std::copy(base.row(5), base.row(5) + 128, base.bytes.begin() + 30 * 128);
  // The copies need the same inverse norm as well, otherwise their scaled rows would differ and
  // the distance would not be exactly 0.
  base.inv[9] = base.inv[30] = base.inv[5];
  // The bytes of row 12 stay valid, so its norm alone must keep it out of the answers.
  base.inv[12] = std::nanf("");
  KelKDTree* tree = nullptr;
  ASSERT_EQ(0, kelKDTreeCreate128u8f32(1, base.bytes.data(), base.inv.data(), base.n, &tree));
  int32_t idx[32];
  float dist[32];
  int found = 0;
  // Asking for 32 neighbours without a leaf bound leaves one slot more than the 31 usable rows, so
  // the answer lists every row the tree is willing to return.
  ASSERT_EQ(0, kelKDTreeQuery128u8f32(tree, base.row(9), base.inv[9], 32, 2.0f, 0, nullptr, &found,
                                      idx, dist));
  ASSERT_EQ(31, found);
  // The query is row 9, yet its copy at row 5 comes first because ties are ordered by index.
  EXPECT_EQ(5, idx[0]);
  EXPECT_EQ(9, idx[1]);
  EXPECT_EQ(30, idx[2]);
  EXPECT_EQ(0.0f, dist[0]);
  EXPECT_EQ(0.0f, dist[2]);
  EXPECT_GT(dist[3], 0.0f);
  ASSERT_EQ(0, kelKDTreeQuery128u8f32(tree, base.row(0), base.inv[0], 32, 2.0f, 0, nullptr, &found,
                                      idx, dist));
  EXPECT_EQ(31, found) << "34 rows less two empty ones and one with a bad norm";
  for (int j = 0; j < found; ++j) {
    EXPECT_NE(3, idx[j]);
    EXPECT_NE(17, idx[j]);
    EXPECT_NE(12, idx[j]);
  }
  // An empty query finds nothing; a radius keeps only the near rows.
  const uint8_t zero[128] = {};
  // found and idx still hold the previous answer, so the checks below show that the query
  // overwrites the count and marks an unused slot with -1.
  ASSERT_EQ(0, kelKDTreeQuery128u8f32(tree, zero, 0.0f, 2, 2.0f, 32, nullptr, &found, idx, dist));
  EXPECT_EQ(0, found);
  EXPECT_EQ(-1, idx[0]);
  // With radius 0 the limit has to be inclusive for the copies to be found. 34 rows make at most 8
  // leaves, so the bound of 32 plays no part.
  ASSERT_EQ(0, kelKDTreeQuery128u8f32(tree, base.row(5), base.inv[5], 8, 0.0f, 32, nullptr, &found,
                                      idx, dist));
  EXPECT_EQ(3, found) << "only the three copies lie at distance 0";
  kelKDTreeDestroy128u8f32(tree);
}

TEST(KdTree, EmptyTreeAndRefusals) {
  // Starts from a non-null dummy so that a call which leaves the handle untouched is not mistaken
  // for one that sets it. The dummy is never dereferenced.
  KelKDTree* tree = reinterpret_cast<KelKDTree*>(1);
  // Null row pointers are accepted when the count is 0; the no_rows case below passes them with a
  // count of 1 and is refused.
  ASSERT_EQ(0, kelKDTreeCreate128u8f32(1, nullptr, nullptr, 0, &tree));
  ASSERT_NE(nullptr, tree);
  Rows q = randomRows(1, 41);
  int32_t idx[2] = {7, 7};
  float dist[2];
  // The stale 5 here and the 7s in idx must be replaced, since an empty tree still has to report
  // zero results.
  int found = 5;
  ASSERT_EQ(0, kelKDTreeQuery128u8f32(tree, q.row(0), q.inv[0], 2, 2.0f, 32, nullptr, &found, idx,
                                      dist));
  EXPECT_EQ(0, found);
  EXPECT_EQ(-1, idx[0]);

  ovratest::LogCapture log;
  struct Case { const char* name; int trees; bool rows; int count; bool out; };
  // Each row breaks a single argument. Five trees are refused, while the forest test above uses
  // four.
  const Case creates[] = {{"trees0", 0, true, 1, true},     {"trees5", 5, true, 1, true},
                          {"negative", 1, true, -1, true},  {"no_rows", 1, false, 1, true},
                          {"no_handle", 1, true, 1, false}};
  for (const Case& c : creates) {
    KelKDTree* t = reinterpret_cast<KelKDTree*>(1);
    EXPECT_EQ(-1, kelKDTreeCreate128u8f32(c.trees, c.rows ? q.bytes.data() : nullptr,
                                          c.rows ? q.inv.data() : nullptr, c.count,
                                          c.out ? &t : nullptr))
        << c.name;
    if (c.out) {
      // A refused create must clear the handle, so a caller that ignores the return value is not
      // left with a stale pointer.
      EXPECT_EQ(nullptr, t) << c.name;
    }
  }
  EXPECT_TRUE(log.contains("kelKDTreeCreate128u8f32 - bad arguments"));
  found = 5;
  EXPECT_EQ(-1, kelKDTreeQuery128u8f32(nullptr, q.row(0), q.inv[0], 2, 2.0f, 32, nullptr, &found,
                                       idx, dist));
  // A refused query also resets the count, so code that loops up to found reads no old results.
  EXPECT_EQ(0, found);
  EXPECT_EQ(-1, kelKDTreeQuery128u8f32(tree, q.row(0), q.inv[0], 0, 2.0f, 32, nullptr, &found, idx,
                                       dist));
  // 0 and 33 lie just outside the accepted range of k; 32 is used successfully in the duplicates
  // test.
  EXPECT_EQ(-1, kelKDTreeQuery128u8f32(tree, q.row(0), q.inv[0], 33, 2.0f, 32, nullptr, &found,
                                       idx, dist));
  // Every ordered comparison with NaN is false, so a NaN radius needs its own refusal and would
  // slip through a plain check for a negative value.
  EXPECT_EQ(-1, kelKDTreeQuery128u8f32(tree, q.row(0), q.inv[0], 2, std::nanf(""), 32, nullptr,
                                       &found, idx, dist));
  EXPECT_EQ(-1, kelKDTreeQuery128u8f32(tree, nullptr, q.inv[0], 2, 2.0f, 32, nullptr, &found, idx,
                                       dist));
  // The count pointer is required, unlike the statistics pointer just before it, which may be
  // null.
  EXPECT_EQ(-1, kelKDTreeQuery128u8f32(tree, q.row(0), q.inv[0], 2, 2.0f, 32, nullptr, nullptr,
                                       idx, dist));
  EXPECT_TRUE(log.contains("kelKDTreeQuery128u8f32 - bad arguments"));
  kelKDTreeDestroy128u8f32(tree);
  // Destroying a null handle must do nothing, which lets callers release the result of a refused
  // create without a check.
  kelKDTreeDestroy128u8f32(nullptr);
}

}  // namespace
