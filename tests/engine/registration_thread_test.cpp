// Registration thread: the message ring, the thread's lifecycle and the order in which it
// decodes frames. A null registration object lets the thread run without registering.
#include "engine/registration_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/pano_stitch_data.h"
#include "support/test_env.h"

namespace {

// Records which slots the thread decoded and fills each decoded frame with its slot
// number, so the buffers handed to colour matching can be told apart.
struct DecodeLog {
  std::mutex mutex;
  std::vector<int> slots;
};
DecodeLog* g_decodes = nullptr;
constexpr int kW = 64, kH = 32;

void recordDecode(void*, int index, unsigned char* out) {
  std::memset(out, 40 + 20 * index, kW * kH * 3 / 2);
  std::lock_guard<std::mutex> lock(g_decodes->mutex);
  g_decodes->slots.push_back(index);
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

}  // namespace
