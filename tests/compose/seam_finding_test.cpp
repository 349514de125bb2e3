// Seam search: known seams on flat and striped frames, chroma gating by row, validity of
// every seam on real photo strips, bad overlaps, and the search on the pool, which must
// give the single task's seam.
#include "compose/seam_finding.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/pano_stitch_data.h"
#include "pool/worker_pool.h"
#include "support/nv21_photo.h"
#include "support/test_env.h"

namespace {

std::vector<unsigned char> nv21(int stride, int h, unsigned char y, unsigned char c) {
  std::vector<unsigned char> f(size_t(stride) * h * 3 / 2, y);
  std::memset(f.data() + size_t(stride) * h, c, size_t(stride) * h / 2);
  return f;
}

void expectValidSeam(const std::vector<int>& seam, int w, const char* what) {
  for (size_t r = 0; r < seam.size(); ++r) {
    ASSERT_GE(seam[r], 0) << what << " row " << r;
    ASSERT_LT(seam[r], w) << what << " row " << r;
    if (r > 0) {
      ASSERT_LE(std::abs(seam[r] - seam[r - 1]), 1) << what << " row " << r;
    }
  }
}

}  // namespace

TEST(SeamFinding, IdenticalFlatFramesGiveColumnOne) {
  for (int h : {1, 2, 5, 40}) {
    auto a = nv21(64, h + (h & 1), 120, 128), b = a;
    std::vector<int> seam(h, -7);
    ASSERT_EQ(dornPanoramaSeamOperationV(a.data(), b.data(), 37, h, seam.data(), 0, 27, 64), 0);
    for (int r = 0; r < h; ++r) EXPECT_EQ(seam[r], 1) << "h " << h << " row " << r;
  }
}

TEST(SeamFinding, FollowsTheColumnsWhereTheFramesAgree) {
  // B is A + 40 except on a band of three columns that moves right by one every 4 rows.
  const int stride = 96, h = 48, w = 60, dx = 30;
  auto a = nv21(stride, h, 0, 128), b = nv21(stride, h, 0, 128);
  std::vector<int> band(h);
  for (int r = 0; r < h; ++r) {
    band[r] = 20 + r / 4;
    for (int x = 0; x < stride; ++x) a[r * stride + x] = static_cast<unsigned char>(60 + (x * 5 + r * 3) % 50);
    for (int x = 0; x < w; ++x) {
      const unsigned char va = a[r * stride + dx + x];
      b[r * stride + x] = static_cast<unsigned char>(std::abs(x - band[r]) <= 1 ? va : va + 40);
    }
  }
  std::vector<int> seam(h);
  ASSERT_EQ(dornPanoramaSeamOperationV(a.data(), b.data(), w, h, seam.data(), 100, 100 + dx, stride), 0);
  expectValidSeam(seam, w, "band");
  for (int r = 0; r < h; ++r) EXPECT_LE(std::abs(seam[r] - band[r]), 1) << "row " << r;
}

TEST(SeamFinding, ChromaCountsOnlyAwayFromTheTopAndBottomRows) {
  // Same luma; chroma differs on the left half of the overlap. Rows 2 .. h-3 must keep the
  // seam on the right half; the two top and bottom rows carry no chroma energy, so with
  // chroma differing only on the right half of those rows the seam is not pushed back.
  const int stride = 64, h = 16, w = 40;
  auto a = nv21(stride, h, 100, 128), b = nv21(stride, h, 100, 128);
  for (int q = 0; q < h / 2; ++q)
    for (int x = 0; x < w / 2; ++x) b[stride * h + q * stride + x] = 200;
  std::vector<int> seam(h);
  ASSERT_EQ(dornPanoramaSeamOperationV(a.data(), b.data(), w, h, seam.data(), 0, 0, stride), 0);
  expectValidSeam(seam, w, "chroma");
  for (int r = 2; r < h - 2; ++r) EXPECT_GE(seam[r], w / 2) << "row " << r;
  // Only the two bottom rows' chroma rows differ: no energy reaches the programme.
  auto c = nv21(stride, h, 100, 128);
  for (int x = 0; x < w; ++x) c[stride * h + (h / 2 - 1) * stride + x] = 250;
  ASSERT_EQ(dornPanoramaSeamOperationV(a.data(), c.data(), w, h, seam.data(), 0, 0, stride), 0);
  for (int r = 0; r < h; ++r) EXPECT_EQ(seam[r], 1) << "row " << r;
}

TEST(SeamFinding, PhotoStripsGiveValidSeamsForEveryShape) {
  if (!ovratest::haveData("photos/Path.jpg")) GTEST_SKIP() << "no test data";
  const auto photo = ovratest::loadPhotoYcc("photos/Path.jpg");
  ASSERT_GT(photo.width, 0);
  struct Shape { const char* name; int stride, h, dx; };
  const Shape shapes[] = {{"even", 320, 160, 200}, {"oddOverlap", 320, 160, 201},
                          {"narrow", 320, 64, 315}, {"wide", 640, 240, 16}, {"tall", 96, 480, 41}};
  for (const Shape& s : shapes) {
    const int W = s.stride + s.dx;
    const auto pano = ovratest::nv21FromYcc(photo, W, s.h);
    std::vector<unsigned char> a(size_t(s.stride) * s.h * 3 / 2), b(a.size());
    for (int r = 0; r < s.h * 3 / 2; ++r) {
      std::memcpy(&a[size_t(r) * s.stride], &pano[size_t(r) * W], s.stride);
      std::memcpy(&b[size_t(r) * s.stride], &pano[size_t(r) * W + s.dx], s.stride);
    }
    const int w = s.stride - s.dx;
    std::vector<int> seam(s.h);
    ASSERT_EQ(dornPanoramaSeamOperationV(a.data(), b.data(), w, s.h, seam.data(), 0, s.dx, s.stride), 0) << s.name;
    expectValidSeam(seam, w, s.name);
    // Identical overlaps: a valid seam that never sits on a border column after row 0.
    for (int r = 1; r < s.h; ++r) {
      EXPECT_GT(seam[r], 0) << s.name << " row " << r;
      EXPECT_LT(seam[r], w - 1) << s.name << " row " << r;
    }
    // A brightened B: still valid.
    for (int k = 0; k < s.stride * s.h; ++k) b[k] = static_cast<unsigned char>(std::min(255, b[k] + 25));
    ASSERT_EQ(dornPanoramaSeamOperationV(a.data(), b.data(), w, s.h, seam.data(), 0, s.dx, s.stride), 0) << s.name;
    expectValidSeam(seam, w, s.name);
  }
}

TEST(SeamFinding, BadOverlapsFailWithAValidStraightSeam) {
  struct Case { const char* name; int w, h, xA, xB, stride; int want; };
  const Case cases[] = {{"w4", 4, 6, 0, 0, 32, 1}, {"w1", 1, 6, 0, 0, 32, 0},
                        {"w0", 0, 6, 0, 0, 32, 0}, {"backwards", 10, 6, 5, 0, 32, 4},
                        {"pastStride", 30, 6, 0, 5, 32, 14}, {"oddPastRow", 31, 6, 0, 0, 31, 15}};
  auto a = nv21(32, 6, 10, 128), b = a;
  for (const Case& c : cases) {
    ovratest::LogCapture log;
    std::vector<int> seam(c.h, -9);
    EXPECT_EQ(dornPanoramaSeamOperationV(a.data(), b.data(), c.w, c.h, seam.data(), c.xA, c.xB, c.stride), -1) << c.name;
    EXPECT_TRUE(log.contains("dornPanoramaSeamOperationV - ")) << c.name;
    for (int r = 0; r < c.h; ++r) EXPECT_EQ(seam[r], c.want) << c.name;
  }
  std::vector<int> seam(1, -9);
  EXPECT_EQ(dornPanoramaSeamOperationV(a.data(), b.data(), 10, 0, seam.data(), 0, 0, 32), -1);
  EXPECT_EQ(seam[0], -9);
}

// The pool spreads the search over row groups; it must give the single task's seam for
// heights around the group size, odd and even widths, photo and random content.
struct PoolCase {
  const char* name;
  int stride, h, dx;
  bool photo;
};
const PoolCase kPoolCases[] = {{"h1", 64, 1, 20, false},         {"h3_odd", 64, 3, 21, false},
                               {"h31", 128, 31, 40, false},      {"h32", 128, 32, 40, true},
                               {"h33_odd", 128, 33, 39, true},   {"h64", 128, 64, 40, false},
                               {"h257", 200, 257, 60, true},     {"h896", 640, 896, 160, true},
                               {"h300_w5", 64, 300, 59, false}};

class SeamOnThePool : public ::testing::TestWithParam<PoolCase> {};

TEST_P(SeamOnThePool, GivesTheDirectResultWithOrWithoutWorkers) {
  const PoolCase& c = GetParam();
  const int rows = c.h + (c.h & 1);
  auto a = nv21(c.stride, rows, 0, 0), b = a;
  if (c.photo) {
    if (!ovratest::haveData("photos/Path.jpg")) GTEST_SKIP() << "no test data";
    const auto photo = ovratest::loadPhotoYcc("photos/Path.jpg");
    const int W = c.stride + c.dx;
    const auto pano = ovratest::nv21FromYcc(photo, W, rows);
    for (int r = 0; r < rows * 3 / 2; ++r) {
      std::memcpy(&a[size_t(r) * c.stride], &pano[size_t(r) * W], c.stride);
      std::memcpy(&b[size_t(r) * c.stride], &pano[size_t(r) * W + c.dx], c.stride);
    }
    for (size_t k = 0; k < b.size(); k += 7) b[k] = static_cast<unsigned char>(b[k] ^ 0x10);
  } else {
    std::mt19937 rng(31 + c.h);
    for (auto& v : a) v = static_cast<unsigned char>(rng());
    for (auto& v : b) v = static_cast<unsigned char>(rng());
  }
  const int off[2] = {100, 100 + c.dx};
  const int w = c.stride - c.dx;
  std::vector<int> direct(c.h);
  ASSERT_EQ(dornPanoramaSeamOperationV(a.data(), b.data(), w, c.h, direct.data(), off[0], off[1], c.stride), 0);
  auto pd = std::make_unique<_PanoStitchData>();
  for (int workers : {4, 1, 0}) {
    if (workers > 0) {
      ASSERT_EQ(dornInitializeThreadListCR(pd->taskPool, workers), 0);
    }
    std::vector<int> seam(c.h, -1);
    unsigned char* images[2] = {a.data(), b.data()};
    int widths[2] = {w, 0}, heights[2] = {c.h, 0};
    int* seams[2] = {seam.data(), nullptr};
    int offsets[2] = {off[0], off[1]};
    EXPECT_EQ(dornMultithreadSeamFindingSingleV(pd.get(), 1, images, widths, heights, seams,
                                                offsets, c.stride),
              0);
    EXPECT_EQ(seam, direct) << c.name << ", " << workers << " workers (seed " << 31 + c.h << ")";
    // An overlap wider than the frames leaves no seam to find: a failure, not a seam.
    int tooWide[2] = {c.stride, 0};
    EXPECT_EQ(dornMultithreadSeamFindingSingleV(pd.get(), 1, images, tooWide, heights, seams,
                                                offsets, c.stride),
              -1);
    for (int i = 0; i < kPoolSlots; ++i) dornQuitTaskCR(pd->taskPool, i);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SeamOnThePool, ::testing::ValuesIn(kPoolCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The pooled search hands the programme from thread to thread and lets the caller repeat a
// group a worker still holds; which path a run takes depends on timing. Many runs of one
// tall overlap must all give the single task's seam.
TEST(SeamOnThePoolRepeated, EveryRunGivesTheDirectResult) {
  const int stride = 640, h = 896, dx = 160, w = stride - dx;
  std::mt19937 rng(77);
  auto a = nv21(stride, h, 0, 0), b = a;
  for (auto& v : a) v = static_cast<unsigned char>(rng() % 40 + 100);
  for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<unsigned char>(a[k] + rng() % 9);
  std::vector<int> direct(h);
  ASSERT_EQ(dornPanoramaSeamOperationV(a.data(), b.data(), w, h, direct.data(), 0, dx, stride), 0);
  auto pd = std::make_unique<_PanoStitchData>();
  ASSERT_EQ(dornInitializeThreadListCR(pd->taskPool, 4), 0);
  unsigned char* images[2] = {a.data(), b.data()};
  int widths[2] = {w, 0}, heights[2] = {h, 0}, offsets[2] = {0, dx};
  for (int run = 0; run < 24; ++run) {
    std::vector<int> seam(h, -1);
    int* seams[2] = {seam.data(), nullptr};
    dornMultithreadSeamFindingSingleV(pd.get(), 1, images, widths, heights, seams, offsets, stride);
    ASSERT_EQ(seam, direct) << "run " << run;
  }
  for (int i = 0; i < kPoolSlots; ++i) dornQuitTaskCR(pd->taskPool, i);
}

// Pool and caller squeezed onto two cores make late wakes and preemptions common, which is
// where the timing-dependent paths of the pooled search go wrong: an earlier version, whose
// late workers overwrote a ring slot the programme was reading, gave another seam in
// several searches of a hundred here.
TEST(SeamOnThePoolTwoCores, LateWorkersNeverChangeTheSeam) {
  constexpr int kStride = 1920, kH = 896, kDx = 200, kRuns = 100;
  std::mt19937 rng(77);
  auto a = nv21(kStride, kH, 0, 0), b = a;
  for (auto& v : a) v = static_cast<unsigned char>(rng());
  for (size_t k = 0; k < b.size(); ++k) {  // B: A shifted by kDx, with a little noise
    const bool inside = k % kStride + kDx < size_t(kStride);
    b[k] = static_cast<unsigned char>(inside ? a[k + kDx] + rng() % 8 : 0);
  }
  const int w = kStride - kDx;
  std::vector<int> direct(kH);
  ASSERT_EQ(
      dornPanoramaSeamOperationV(a.data(), b.data(), w, kH, direct.data(), 0, kDx, kStride), 0);
  cpu_set_t saved, two;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  CPU_ZERO(&two);
  for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
    if (CPU_ISSET(c, &saved)) {
      CPU_SET(c, &two);
      ++n;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);  // the workers inherit it
  auto pd = std::make_unique<_PanoStitchData>();
  ASSERT_EQ(dornInitializeThreadListCR(pd->taskPool, 4), 0);
  int wrong = 0, firstWrong = -1;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<int> seam(kH, -1);
    unsigned char* images[2] = {a.data(), b.data()};
    int widths[2] = {w, 0}, heights[2] = {kH, 0};
    int* seams[2] = {seam.data(), nullptr};
    int offsets[2] = {0, kDx};
    dornMultithreadSeamFindingSingleV(pd.get(), 1, images, widths, heights, seams, offsets,
                                      kStride);
    if (seam != direct && wrong++ == 0) firstWrong = run;
  }
  for (int i = 0; i < kPoolSlots; ++i) dornQuitTaskCR(pd->taskPool, i);
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(wrong, 0) << "of " << kRuns << " searches, the first at run " << firstWrong
                      << " (seed 77)";
}
