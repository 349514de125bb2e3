// Blob-descriptor tracker: the matching rules on hand-made features (ratio test, spatial
// gate, track ids, ambiguity, distance threshold, median and the 2-pixel rule) and whole
// frames of a real scene.
#include "tracking/BlurdTracker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/host/android_log.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"
#include "tracking/blurd_match.h"

namespace {

// Distinct random descriptors (bytes 0..200, far apart in 128 dimensions).
std::vector<std::vector<float>> randomDescriptors(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<float>> d(n, std::vector<float>(128));
  for (auto& v : d)
    for (auto& x : v) x = static_cast<float>(rng() % 200);
  return d;
}

struct Feat {
  float x, y;
  std::vector<float> desc;
};

BlurDTracker_feature* makeFeatures(const std::vector<Feat>& fs) {
  auto* out = static_cast<BlurDTracker_feature*>(calloc(fs.size(), sizeof(BlurDTracker_feature)));
  for (size_t i = 0; i < fs.size(); ++i) {
    out[i].x = fs[i].x;
    out[i].y = fs[i].y;
    out[i].trackId = 12345;  // the tracker must set it
    memcpy(out[i].descriptor, fs[i].desc.data(), sizeof(out[i].descriptor));
  }
  return out;
}

struct Tracker {
  BlurDTracker_data* d = BlurDTracker_CreateTrack(0);
  ~Tracker() { BlurDTracker_ReleaseTrack(&d); }
};

// Reference of n features on a grid; the frame is the same features moved by per-feature
// displacements.
std::vector<Feat> grid(const std::vector<std::vector<float>>& desc) {
  std::vector<Feat> fs;
  for (size_t i = 0; i < desc.size(); ++i)
    fs.push_back({40.0f + 30.0f * (i % 10), 30.0f + 25.0f * (i / 10), desc[i]});
  return fs;
}
std::vector<Feat> moved(std::vector<Feat> fs, const std::vector<std::pair<float, float>>& d) {
  for (size_t i = 0; i < fs.size(); ++i) {
    fs[i].x += d[i % d.size()].first;
    fs[i].y += d[i % d.size()].second;
  }
  return fs;
}

TEST(BlurdTracker, InstallResetsIdsAndOffsets) {
  Tracker t;
  ASSERT_NE(t.d, nullptr);
  EXPECT_EQ(t.d->kdTree, nullptr);
  auto ref = grid(randomDescriptors(20, 1));
  t.d->offsetX = 5;
  ASSERT_EQ(blurDInstallFeatures(makeFeatures(ref), 20, t.d), 0);
  EXPECT_EQ(t.d->refCount, 20);
  EXPECT_EQ(t.d->offsetX, 0.0f);
  EXPECT_EQ(t.d->nextTrackId, 0);
  EXPECT_NE(t.d->kdTree, nullptr);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(t.d->refFeatures[i].trackId, -1);
  EXPECT_EQ(t.d->refDescriptors[5 * 128 + 7], static_cast<unsigned char>(ref[5].desc[7]));
}

// The median rule: above 2 pixels on either axis adds both medians and replaces the
// reference; within 2 pixels keeps it. With an even count the upper middle entry counts.
struct MedianCase {
  const char* name;
  std::vector<std::pair<float, float>> disp;  // cycled over the features
  int count;
  bool replaced;
  float ox, oy;
  int code = 0;
};
void PrintTo(const MedianCase& c, std::ostream* os) { *os << c.name; }
const MedianCase kMedians[] = {
    {"identical", {{0, 0}}, 20, false, 0, 0},
    {"exactly_two", {{2, -2}}, 20, false, 0, 0},
    {"two_and_a_half_on_x", {{2.5f, 1}}, 20, true, 2.5f, 1},
    {"two_and_a_half_on_y", {{-0.5f, -2.5f}}, 20, true, -0.5f, -2.5f},
    {"two_matches_take_the_larger", {{3, -2}, {5, -1}}, 2, true, 5, -1},
    // Chance matches: a lone match, or a median that no majority agrees with, moves nothing.
    {"lone_match_moves_nothing", {{-69, 73}}, 1, false, 0, 0, 4},
    {"two_disagreeing_move_nothing", {{3, -4}, {9, -1}}, 2, false, 0, 0, 4},
    {"scattered_matches_move_nothing",
     {{74, 30}, {83, 17}, {77, 6}, {-40, 2}, {10, -60}, {30, 30}, {-5, 90}},
     7,
     false,
     0,
     0,
     4},
    {"turn_spread_still_moves",
     {{-20, 0},
      {-21, 0},
      {-22, 1},
      {-24, 0},
      {-26, 1},
      {-20, 0},
      {-23, 0},
      {-25, 1},
      {-21, 0},
      {-22, 0},
      {-20, 0}},
     11,
     true,
     -22,
     0},
    {"median_of_eleven_resists_outliers",
     {{4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}, {90, 60}, {-80, -50}, {4, 0}},
     20,
     true,
     4,
     0},
};
class BlurdMedian : public ::testing::TestWithParam<MedianCase> {};

TEST_P(BlurdMedian, OffsetsAndReference) {
  const MedianCase& c = GetParam();
  Tracker t;
  auto ref = grid(randomDescriptors(c.count, 7));
  ASSERT_EQ(blurDInstallFeatures(makeFeatures(ref), c.count, t.d), 0);
  BlurDTracker_feature* oldRef = t.d->refFeatures;
  EXPECT_EQ(blurDTrackFeatures(makeFeatures(moved(ref, c.disp)), c.count, 480, 270, t.d), c.code);
  EXPECT_FLOAT_EQ(t.d->offsetX, c.ox);
  EXPECT_FLOAT_EQ(t.d->offsetY, c.oy);
  EXPECT_EQ(t.d->refFeatures != oldRef, c.replaced);
  EXPECT_EQ(t.d->refCount, c.count) << "a tracked frame leaves the initialisation count";
  EXPECT_EQ(t.d->lastCount, c.count);
}
INSTANTIATE_TEST_SUITE_P(Table, BlurdMedian, ::testing::ValuesIn(kMedians),
                         [](const auto& info) { return std::string(info.param.name); });

// Exact descriptor matches (distance 0) are selected like any other: an identical frame
// shifted by whole pixels is measured.
TEST(BlurdTracker, ExactMatchesCount) {
  Tracker t;
  auto ref = grid(randomDescriptors(30, 3));
  ASSERT_EQ(blurDInstallFeatures(makeFeatures(ref), 30, t.d), 0);
  ASSERT_EQ(blurDTrackFeatures(makeFeatures(moved(ref, {{-6, 3}})), 30, 480, 270, t.d), 0);
  EXPECT_FLOAT_EQ(t.d->offsetX, -6);
  EXPECT_FLOAT_EQ(t.d->offsetY, 3);
  // At most 11 were taken and got fresh ids 0..10 in detector order.
  int withId = 0;
  for (int i = 0; i < 30; ++i)
    if (t.d->refFeatures[i].trackId != -1) {
      EXPECT_EQ(t.d->refFeatures[i].trackId, withId++);
    }
  EXPECT_EQ(withId, 11);
  EXPECT_EQ(t.d->nextTrackId, 11);
}

// With 15 recorded matches only those within the eleventh smallest distance are taken,
// in detector order; on the next frame tracked features pass and keep their ids.
TEST(BlurdTracker, ThresholdPicksTheElevenClosestAndIdsCarryOver) {
  Tracker t;
  auto desc = randomDescriptors(15, 11);
  auto ref = grid(desc);
  ASSERT_EQ(blurDInstallFeatures(makeFeatures(ref), 15, t.d), 0);
  // Frame feature i is perturbed by a noise growing with a shuffled rank.
  const int rank[15] = {14, 3, 7, 0, 12, 5, 9, 1, 13, 2, 10, 6, 11, 4, 8};
  auto frame = moved(ref, {{5, 0}});
  for (int i = 0; i < 15; ++i)
    for (int j = 0; j < 128; j += 8) frame[i].desc[j] += 1.0f + rank[i];
  ASSERT_EQ(blurDTrackFeatures(makeFeatures(frame), 15, 480, 270, t.d), 0);
  int next = 0;
  for (int i = 0; i < 15; ++i) {
    if (rank[i] <= 10)
      EXPECT_EQ(t.d->refFeatures[i].trackId, next++) << "feature " << i;
    else
      EXPECT_EQ(t.d->refFeatures[i].trackId, -1) << "feature " << i;
  }
  // Next frame: the tracked features continue their tracks (distance -1 sorts first).
  auto frame2 = moved(frame, {{4, 0}});
  ASSERT_EQ(blurDTrackFeatures(makeFeatures(frame2), 15, 480, 270, t.d), 0);
  EXPECT_FLOAT_EQ(t.d->offsetX, 9);
  for (int i = 0; i < 15; ++i)
    if (rank[i] <= 10) {
      EXPECT_LE(t.d->refFeatures[i].trackId, 10) << i;
    }
}

// A feature whose only neighbour gives no ratio passes only when that reference feature is
// already tracked; two features claiming one track make that reference ambiguous.
TEST(BlurdTracker, RatioTestTrackIdsAndAmbiguity) {
  Tracker t;
  auto desc = randomDescriptors(3, 5);
  std::vector<Feat> ref = {{100, 100, desc[0]}, {300, 150, desc[1]}, {200, 220, desc[2]}};
  ASSERT_EQ(blurDInstallFeatures(makeFeatures(ref), 3, t.d), 0);
  // Both frame features look alike half-way between the two references: ratio fails.
  std::vector<float> mid(128);
  for (int j = 0; j < 128; ++j) mid[j] = 0.5f * (desc[0][j] + desc[1][j]);
  EXPECT_EQ(blurDTrackFeatures(makeFeatures({{110, 100, mid}, {310, 150, mid}}), 2, 480, 270, t.d),
            4);
  EXPECT_EQ(t.d->offsetX, 0.0f);
  // Track the references (shift 10), then the half-way features pass on track ids.
  ASSERT_EQ(blurDTrackFeatures(makeFeatures(moved(ref, {{10, 0}})), 3, 480, 270, t.d), 0);
  EXPECT_FLOAT_EQ(t.d->offsetX, 10);
  ASSERT_NE(t.d->refFeatures[0].trackId, -1);
  ASSERT_NE(t.d->refFeatures[1].trackId, -1);
  // Two features both nearest to reference 0 (which carries a track): neither is taken,
  // nor is a third that also matches it; the features on references 1 and 2 decide.
  std::vector<float> near0 = desc[0];
  near0[0] += 3;
  std::vector<float> near0b = desc[0];
  near0b[1] += 4;
  auto frame = makeFeatures({{120, 100, desc[0]},
                             {121, 101, near0},
                             {315, 150, desc[1]},
                             {119, 99, near0b},
                             {215, 220, desc[2]}});
  ASSERT_EQ(blurDTrackFeatures(frame, 5, 480, 270, t.d), 0);
  EXPECT_FLOAT_EQ(t.d->offsetX, 15);  // 10, then 5 from references 1 and 2
  EXPECT_EQ(t.d->refFeatures[0].trackId, -1);
  EXPECT_EQ(t.d->refFeatures[1].trackId, -1);
  EXPECT_NE(t.d->refFeatures[2].trackId, -1);
  EXPECT_EQ(t.d->refFeatures[3].trackId, -1);
  EXPECT_NE(t.d->refFeatures[4].trackId, -1);
}

// Matches further than half the frame on an axis are no matches.
TEST(BlurdTracker, SpatialGateRefusesLongJumps) {
  Tracker t;
  auto ref = grid(randomDescriptors(12, 9));
  ASSERT_EQ(blurDInstallFeatures(makeFeatures(ref), 12, t.d), 0);
  EXPECT_EQ(blurDTrackFeatures(makeFeatures(moved(ref, {{241, 0}})), 12, 480, 270, t.d), 4);
  EXPECT_EQ(blurDTrackFeatures(makeFeatures(moved(ref, {{0, -136}})), 12, 480, 270, t.d), 4);
  EXPECT_EQ(t.d->offsetX, 0.0f);
  EXPECT_EQ(t.d->offsetY, 0.0f);
  EXPECT_EQ(blurDTrackFeatures(makeFeatures(moved(ref, {{240, -135}})), 12, 480, 270, t.d), 0);
  EXPECT_FLOAT_EQ(t.d->offsetX, 240);
}

int failingTree(int, const uint8_t*, const float*, int, KelKDTree** tree) {
  *tree = nullptr;
  return -1;
}

// A tree that cannot be built: a tracked frame keeps the old reference, its tree and the
// offsets (the next frame is measured against it); a failed initialisation leaves no
// reference, so the next frame initialises again.
TEST(BlurdTracker, FailedTreeBuildKeepsAUsableState) {
  Tracker t;
  auto ref = grid(randomDescriptors(20, 21));
  ASSERT_EQ(blurDInstallFeatures(makeFeatures(ref), 20, t.d), 0);
  void* tree = t.d->kdTree;
  BlurDTracker_feature* oldRef = t.d->refFeatures;
  EXPECT_EQ(blurDTrackFeatures(makeFeatures(moved(ref, {{6, 0}})), 20, 480, 270, t.d,
                               failingTree),
            1);
  EXPECT_EQ(t.d->kdTree, tree);
  EXPECT_EQ(t.d->refFeatures, oldRef);
  EXPECT_EQ(t.d->offsetX, 0.0f) << "an unrecorded move is not counted";
  ASSERT_EQ(blurDTrackFeatures(makeFeatures(moved(ref, {{7, 0}})), 20, 480, 270, t.d), 0);
  EXPECT_FLOAT_EQ(t.d->offsetX, 7);
  // Initialisation that fails at the tree: no reference, the old one still intact.
  EXPECT_EQ(blurDInstallFeatures(makeFeatures(ref), 20, t.d, failingTree), 1);
  EXPECT_EQ(t.d->refCount, 0);
  EXPECT_NE(t.d->kdTree, nullptr);
  EXPECT_FLOAT_EQ(t.d->offsetX, 7);
}

// All-zero descriptors take no part: no tree entry is ever returned for them.
TEST(BlurdTracker, ZeroDescriptorsNeverMatch) {
  Tracker t;
  auto desc = randomDescriptors(6, 4);
  std::vector<Feat> ref = grid(desc);
  ref[2].desc.assign(128, 0.0f);
  ASSERT_EQ(blurDInstallFeatures(makeFeatures(ref), 6, t.d), 0);
  EXPECT_EQ(t.d->refInvNorms[2], 0.0f);
  std::vector<Feat> zero = {{60, 50, std::vector<float>(128, 0.0f)}};
  EXPECT_EQ(blurDTrackFeatures(makeFeatures(zero), 1, 480, 270, t.d), 4);
}

// Whole frames: a flat frame has no blobs (3) and changes nothing; an initialisation on one
// leaves no reference so the next textured frame initialises; shifts of a real scene are
// measured in frame pixels with the scene's sign.
TEST(BlurdTracker, RealFramesFlatFramesAndRelease) {
  const int w = 320, h = 240;
  ovratest::SweepSpec spec;
  spec.viewWidth = w;
  spec.viewHeight = h;
  spec.photoPerPixel = 2.0;
  spec.sweepLength = 200;
  ovratest::SweepScene scene(ovratest::loadPhoto(ovratest::dataPath("photos/Path.jpg")), spec);
  std::vector<uint8_t> f0, f1, flat(static_cast<size_t>(w) * h * 3 / 2, 90);
  scene.renderNv21(0, w, h, 0, 1.5, 1, &f0, false);
  scene.renderNv21(7.5, w, h, 0, 1.5, 2, &f1, false);
  Tracker t;
  EXPECT_EQ(BlurDTracker_InitTrack(flat.data(), w, h, w, t.d), 3);
  EXPECT_EQ(t.d->refCount, 0);
  EXPECT_EQ(BlurDTracker_TrackOneFrame(f0.data(), w, h, w, t.d), 0) << "initialises";
  EXPECT_GT(t.d->refCount, 20);
  const int refCount = t.d->refCount;
  BlurDTracker_feature* ref = t.d->refFeatures;
  EXPECT_EQ(BlurDTracker_TrackOneFrame(flat.data(), w, h, w, t.d), 3);
  EXPECT_EQ(t.d->refFeatures, ref);
  EXPECT_EQ(t.d->refCount, refCount);
  EXPECT_EQ(t.d->lastCount, 0);
  EXPECT_EQ(BlurDTracker_TrackOneFrame(f1.data(), w, h, w, t.d), 0);
  EXPECT_NEAR(t.d->offsetX, -7.5, 0.5);
  EXPECT_NEAR(t.d->offsetY, 0.0, 0.5);
  EXPECT_EQ(BlurDTracker_InitTrack(nullptr, w, h, w, nullptr), 1);
  BlurDTracker_ReleaseTrack(nullptr);
  BlurDTracker_data* none = nullptr;
  BlurDTracker_ReleaseTrack(&none);
  // The DSP mode falls back to the CPU path and says so.
  ovratest::LogCapture log;
  BlurDTracker_data* dsp = BlurDTracker_CreateTrack(2);
  EXPECT_EQ(BlurDTracker_InitTrack(f0.data(), w, h, w, dsp), 0);
  bool fallbackLogged = false;
  for (const ovratest::LogEntry& e : log.entries()) {
    if (e.message != "BlurD DSP Handle acquisition failed. Falling back to NEON version") continue;
    fallbackLogged = true;
    EXPECT_EQ(e.priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(e.tag, "OVRA");
  }
  EXPECT_TRUE(fallbackLogged);
  BlurDTracker_ReleaseTrack(&dsp);
}

}  // namespace
