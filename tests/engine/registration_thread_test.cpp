// Registration thread: the message ring, the thread's lifecycle and the order in which it
// decodes frames. A null registration object lets the thread run without registering.
#include "engine/registration_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/keyframe_intake.h"
#include "engine/keyframe_store.h"
#include "engine/pano_stitch_data.h"
#include "engine/panorama_lifecycle.h"
#include "registration/dornImageRegisterCR.h"
#include "support/opencl_env.h"
#include "support/registration_fixture.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"

namespace {

// Records which slots the thread decoded and fills each decoded frame with its slot
// number, so the buffers handed to colour matching can be told apart.
struct DecodeLog {
  std::mutex mutex;
  std::vector<int> slots;
  std::vector<pthread_t> threads;
};
DecodeLog* g_decodes = nullptr;
constexpr int kW = 64, kH = 32;

bool recordDecode(void*, int index, unsigned char* out) {
  std::memset(out, 40 + 20 * index, kW * kH * 3 / 2);
  std::lock_guard<std::mutex> lock(g_decodes->mutex);
  g_decodes->slots.push_back(index);
  g_decodes->threads.push_back(pthread_self());
  return true;
}

class RegistrationThread : public ::testing::Test {
 protected:
  void SetUp() override {
    pd = std::make_unique<_PanoStitchData>();
    g_decodes = &decodes;
    cur.assign(kW * kH * 3 / 2, 0);
    prev.assign(kW * kH * 3 / 2, 0);
    for (int i = 0; i < kMaxKeyFrames; ++i) pd->keyFramePosX[i] = 16 * i;
    for (int v = 0; v < 256; ++v) pd->gammaLut[v] = static_cast<int>(std::pow(v, 2.2) + 0.5);
  }
  void TearDown() override {
    stopThreadCR(pd->regThread);
    g_decodes = nullptr;
  }
  ThreadInfo* ti() { return pd->regThread; }
  int init() {
    return initializeThreadCR(ti(), nullptr, recordDecode, cur.data(), prev.data(), kW, kH);
  }

  std::unique_ptr<_PanoStitchData> pd;
  DecodeLog decodes;
  std::vector<unsigned char> cur, prev;
};

TEST_F(RegistrationThread, RingHoldsOneMessageLessThanItsSlots) {
  EXPECT_EQ(addMsgCR(ti(), 1, 0, 0, 1), 0) << "posts before initialisation are refused";
  ASSERT_EQ(init(), 1);
  for (int i = 0; i < kRegRingSlots - 1; ++i) ASSERT_EQ(addMsgCR(ti(), 1, i, 0, i + 1), 1) << i;
  EXPECT_EQ(addMsgCR(ti(), 1, 109, 0, 110), 0);
  EXPECT_EQ(ti()->ring[108].index, 108);
  EXPECT_EQ(ti()->head, 109);
  EXPECT_EQ(ti()->tail, 0);
}

TEST_F(RegistrationThread, SecondInitialisationKeepsTheRecordButTakesTheWorkingState) {
  ovratest::LogCapture log;
  ASSERT_EQ(init(), 1);
  std::vector<unsigned char> other(16);
  EXPECT_EQ(initializeThreadCR(ti(), nullptr, recordDecode, other.data(), other.data(), 8, 2), 0);
  EXPECT_TRUE(log.contains("THE thread already in initialize state \n"));
  EXPECT_TRUE(log.contains(" installed a null registration instance\n"));
  EXPECT_EQ(ti()->workW, 8);
  EXPECT_EQ(ti()->workCur, other.data());
}

TEST_F(RegistrationThread, StopWithoutThreadReturnsAtOnceAndFreesTheRecordForTheNextSweep) {
  ASSERT_EQ(init(), 1);
  ASSERT_EQ(addMsgCR(ti(), 1, 0, -1, 1), 1);
  const auto t0 = std::chrono::steady_clock::now();
  stopThreadCR(ti());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  // A record left initialised would keep the old sweep's registration object.
  EXPECT_EQ(ti()->initialised, 0);
  int marker = 0;
  EXPECT_EQ(initializeThreadCR(ti(), &marker, recordDecode, cur.data(), prev.data(), kW, kH), 1);
  EXPECT_EQ(static_cast<void*>(ti()->registration), static_cast<void*>(&marker));
  ti()->registration = nullptr;
  EXPECT_EQ(waitforLocalRegistrationFinishedCR(ti()), 1);
  EXPECT_EQ(waitforLocalRegistrationFinishedCR(ti()), 0) << "nothing initialised any more";
}

// Frames 1 to 3 of a sweep, a message of an unknown kind, the stop notice, then the exit:
// everything queued is handled in order before the thread ends.
TEST_F(RegistrationThread, HandlesQueuedFramesInOrderBeforeItEnds) {
  ovratest::LogCapture log;
  ASSERT_EQ(init(), 1);
  ASSERT_EQ(startThreadCR(0, ti()), 1);
  EXPECT_EQ(startThreadCR(0, ti()), 0);
  EXPECT_TRUE(log.contains("thread already running !!!"));
  ASSERT_EQ(addMsgCR(ti(), 1, 0, -1, 1), 1);  // key frame 1: nothing to do
  ASSERT_EQ(addMsgCR(ti(), 1, 1, 0, 2), 1);   // frames 0 and 1
  ASSERT_EQ(addMsgCR(ti(), 7, 0, 0, 0), 1);
  ASSERT_EQ(addMsgCR(ti(), 1, 2, 0, 3), 1);   // frame 2
  ASSERT_EQ(addMsgCR(ti(), 1, 3, 0, 3), 1);   // index not below the count: ignored
  stopPanoramaRegCR(ti());
  EXPECT_EQ(waitforLocalRegistrationFinishedCR(ti()), 1);
  EXPECT_EQ(ti()->thread, pthread_t(0));
  EXPECT_EQ(ti()->initialised, 0);
  EXPECT_EQ(decodes.slots, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(log.contains("unknow msg 7\n"));
  EXPECT_TRUE(log.contains(" stop the panorama \n"));
  EXPECT_TRUE(log.contains("handleMsg, l2r, srcH = 32, srcW = 64\n"));
  // Pair (1, 2): frame 1 (value 60) left, frame 2 (value 80) right, after the gamma table.
  EXPECT_NEAR(pd->overlapColorLeft[1][2][0], std::log(pd->gammaLut[60]), 1e-3);
  EXPECT_NEAR(pd->overlapColorRight[2][1][0], std::log(pd->gammaLut[80]), 1e-3);
  EXPECT_EQ(pd->colorMatchDirection, 0);
}

// Frames queued back to back: while one registers, the next decodes on a thread of its
// own. Decodes stay one at a time and in order, and every pair gets the statistics of its
// own two frames, as when the frames come one by one.
TEST_F(RegistrationThread, QueuedFramesDecodeAheadInOrderWithTheSameStatistics) {
  constexpr int kFrames = 6;
  ASSERT_EQ(init(), 1);
  ASSERT_EQ(addMsgCR(ti(), 1, 0, -1, 1), 1);
  for (int a = 1; a < kFrames; ++a) ASSERT_EQ(addMsgCR(ti(), 1, a, 0, a + 1), 1);
  ASSERT_EQ(startThreadCR(0, ti()), 1);
  EXPECT_EQ(waitforLocalRegistrationFinishedCR(ti()), 1);
  std::vector<int> order;
  for (int a = 0; a < kFrames; ++a) order.push_back(a);
  EXPECT_EQ(decodes.slots, order);
  bool elsewhere = false;
  for (size_t k = 1; k < decodes.threads.size(); ++k)
    elsewhere = elsewhere || !pthread_equal(decodes.threads[k], decodes.threads[1]);
  EXPECT_TRUE(elsewhere) << "no frame was decoded ahead";
  for (int a = 1; a < kFrames; ++a) {
    // frame k holds 40 + 20 k everywhere
    EXPECT_NEAR(pd->overlapColorLeft[a - 1][a][0], std::log(pd->gammaLut[40 + 20 * (a - 1)]), 1e-3)
        << a;
    EXPECT_NEAR(pd->overlapColorRight[a][a - 1][0], std::log(pd->gammaLut[40 + 20 * a]), 1e-3)
        << a;
  }
  EXPECT_TRUE(ti()->workCur == cur.data() || ti()->workCur == prev.data());
  EXPECT_TRUE(ti()->workPrev == cur.data() || ti()->workPrev == prev.data());
  EXPECT_NE(ti()->workCur, ti()->workPrev);
}

TEST_F(RegistrationThread, RightToLeftMessagesTakeTheCurrentFrameAsTheLeftOne) {
  ASSERT_EQ(init(), 1);
  int one[3] = {1, 1, 2};
  handleMsg(ti(), one);
  EXPECT_EQ(decodes.slots, (std::vector<int>{0, 1}));
  EXPECT_EQ(pd->colorMatchDirection, 1);
  EXPECT_NEAR(pd->overlapColorLeft[0][1][0], std::log(pd->gammaLut[60]), 1e-3);
  EXPECT_NEAR(pd->overlapColorRight[1][0][0], std::log(pd->gammaLut[40]), 1e-3);
  EXPECT_EQ(ti()->workPrev[0], 60) << "the previous buffer holds the frame just handled";
}

// Rendered turning-camera sweeps fed as key frames with the positions a tracker reports:
// every pair registers within a pixel of the truth, also when neighbours lie further apart
// than the coarse search reaches from the identity (about a quarter of the width).
enum class Layout { kLeftToRight, kRightToLeft, kDown, kUp };
struct TruthCase {
  Layout layout;
  int width, height;  // upright key frames
  double spacing;     // fraction of the frame's extent along the sweep between neighbours
  bool raw;           // NV21 key frames instead of JPEG
};

std::string truthName(const ::testing::TestParamInfo<TruthCase>& info) {
  const TruthCase& c = info.param;
  const char* layout[] = {"l2r", "r2l", "down", "up"};
  return std::string(layout[static_cast<int>(c.layout)]) + "_" + std::to_string(c.width) + "x" +
         std::to_string(c.height) + "_" + std::to_string(std::lround(c.spacing * 100)) +
         (c.raw ? "_nv21" : "_jpeg");
}

class RegistrationSweepTruth : public ::testing::TestWithParam<TruthCase> {};

TEST_P(RegistrationSweepTruth, EveryPairLiesWithinAPixelOfTheTruth) {
  OVRA_REQUIRE_OPENCL();
  const TruthCase& c = GetParam();
  const bool vertical = c.layout == Layout::kDown || c.layout == Layout::kUp;
  const bool forward = c.layout == Layout::kLeftToRight || c.layout == Layout::kDown;
  auto photo = ovratest::loadPhoto(ovratest::dataPath(c.raw ? "photos/EveningGlow.jpg"
                                                            : "photos/Path.jpg"));
  if (!photo) GTEST_SKIP() << "photo missing";
  constexpr int kFrames = 3;
  ovratest::TurnTruth truth;
  truth.width = c.width;
  truth.height = c.height;
  ovratest::SweepSpec& spec = truth.spec;
  spec.motion = ovratest::SweepMotion::kTurn;
  spec.axis = vertical ? ovratest::SweepAxis::kVertical : ovratest::SweepAxis::kHorizontal;
  spec.viewWidth = 1920;
  spec.viewHeight = 1920 * c.height / c.width;
  spec.focal = 1500;
  spec.direction = forward ? +1 : -1;
  spec.photoPerPixel = 0.5;
  spec.blur = 0;
  const double extent = vertical ? spec.viewHeight : spec.viewWidth;  // reference pixels
  const double step = c.spacing * extent;
  spec.sweepLength = step * (kFrames - 1);
  const ovratest::SweepScene scene(photo, spec);

  auto pd = std::make_unique<_PanoStitchData>();
  ASSERT_EQ(OVRA_panorama_stitching_init(pd.get(), spec.viewWidth, spec.viewHeight, 0.0f, 0.0f, 1),
            0);
  std::vector<double> pos;
  for (int i = 0; i < kFrames; ++i) {
    pos.push_back(spec.direction * step * i);
    // the tracker reports the scene's motion: against the camera's
    const int p = static_cast<int>(std::lround(-pos.back()));
    const int X = vertical ? 0 : p, Y = vertical ? p : 0, dir = vertical ? 1 : 0;
    std::vector<uint8_t> bytes;
    int r;
    if (c.raw) {
      scene.renderNv21(pos.back(), c.width, c.height, 0, 0.0, 1, &bytes, true);
      r = OVRA_panorama_stitching_feedKeyframe_YUV420sp(pd.get(), bytes.data(), i + 1, c.width,
                                                        c.height, c.width, c.width, 0, X, Y, 0,
                                                        dir);
    } else {
      bytes = scene.renderJpeg(pos.back(), c.width, c.height, 92);
      r = OVRA_panorama_stitching_feedKeyframe(pd.get(), bytes.data(), i + 1, bytes.size(), X, Y,
                                               0, dir);
    }
    ASSERT_EQ(r, kFeedAccepted) << "frame " << i;
  }
  ASSERT_EQ(pd->goodKeyFrameNo, kFrames);
  EXPECT_EQ(pd->camMoveDirection, forward ? 0 : 1);
  EXPECT_EQ(waitforLocalRegistrationFinishedCR(pd->regThread), 1);
  for (int i = 1; i < kFrames; ++i) {
    ASSERT_EQ(pd->registrationStatus[i], 1) << "pair " << i;
    // the left frame of a pair as the scene is seen, and its slot
    const int slot = forward ? i - 1 : kMaxKeyFrames - i;
    const double left = forward ? pos[i - 1] : pos[i], right = forward ? pos[i] : pos[i - 1];
    const float* P = pd->pairHomography[slot];
    EXPECT_LT(truth.maxError(P, left, right), 1.0) << "pair " << i;
    EXPECT_GE(pd->matchCount[slot], 80) << "pair " << i;
  }
  OVRA_panorama_stitching_release(pd.get());
}

std::vector<TruthCase> truthCases() {
  std::vector<TruthCase> cases;
  const double spacings[] = {0.15, 0.22, 0.29, 0.32, 0.38, 0.45};
  const Layout layouts[] = {Layout::kLeftToRight, Layout::kRightToLeft, Layout::kDown,
                            Layout::kUp};
  const std::pair<int, int> sizes[] = {{960, 540}, {960, 720}};  // 16:9 and 4:3
  // JPEG and NV21 alternate so that each spacing and layout sees both
  for (int l = 0; l < 4; ++l)
    for (int z = 0; z < 2; ++z)
      for (int k = 0; k < 6; ++k)
        cases.push_back({layouts[l], sizes[z].first, sizes[z].second, spacings[k],
                         (l + z + k) % 2 == 1});
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Table, RegistrationSweepTruth, ::testing::ValuesIn(truthCases()),
                         truthName);

}  // namespace
