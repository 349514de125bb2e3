// Lifecycle of a panorama handle in the engine: the result file with its orientation
// segment, one-frame results, the single fetch, reset and the final stitch without frames.
#include "engine/panorama_lifecycle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/keyframe_store.h"
#include "engine/pano_stitch_data.h"
#include "support/keyframe_sweep.h"
#include "support/opencl_env.h"
#include "support/test_env.h"

namespace {

TEST(PanoramaResultFile, OrientationSegmentFollowsTheStartMarker) {
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x11, 0x22, 0xFF, 0xD9};
  const uint8_t segment[kExifSegmentBytes] = {
      0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0x00, 0x00, 'M',  'M',
      0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00, 0x03,
      0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (int angle : {0, 270}) {
    std::vector<uint8_t> out(jpeg.size() + kExifSegmentBytes, 0);
    dornInsertExifOrientation(jpeg.data(), jpeg.size(), angle, out.data());
    std::vector<uint8_t> expected = {0xFF, 0xD8};
    expected.insert(expected.end(), segment, segment + kExifSegmentBytes);
    expected[31] = angle == 270 ? 0x01 : 0x08;
    expected.insert(expected.end(), jpeg.begin() + 2, jpeg.end());
    EXPECT_EQ(out, expected) << angle;
  }
}

class PanoramaLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    OVRA_REQUIRE_OPENCL();
    sweep = ovratest::makeKeyFrameSweep(2, 300, 320, 180);
    if (!sweep.scene) GTEST_SKIP() << "photo missing";
    pd = std::make_unique<_PanoStitchData>();
    ASSERT_EQ(OVRA_panorama_stitching_init(pd.get(), 1920, 1080, 0.0f, 0.0f, 1), 0);
    started = true;
  }
  void TearDown() override {
    if (started) OVRA_panorama_stitching_release(pd.get());
  }
  int feed(const std::vector<uint8_t>& jpeg, int X) {
    return OVRA_panorama_stitching_feedKeyframe(pd.get(), jpeg.data(), pd->goodKeyFrameNo + 1,
                                                jpeg.size(), X, 0, 0, 0);
  }

  ovratest::KeyFrameSweep sweep;
  std::unique_ptr<_PanoStitchData> pd;
  bool started = false;
};

TEST_F(PanoramaLifecycle, OneFrameGivesItsOwnJpegOnceThroughTheFetch) {
  const auto frame = sweep.jpeg(0);
  ASSERT_EQ(feed(frame, 0), 0);
  ovratest::LogCapture log;
  ASSERT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), 0);
  EXPECT_TRUE(log.contains(" stop the panorama \n"));
  EXPECT_EQ(pd->imageRegister, nullptr);
  EXPECT_EQ(pd->decodeBufCur, nullptr);
  EXPECT_EQ(pd->keyFrameData[0], nullptr) << "the stitch consumes the store";
  EXPECT_EQ(pd->rotationBuffer, nullptr);
  EXPECT_EQ(pd->camMoveDirection, -1);
  EXPECT_EQ(pd->taskPool->slot[0].running, 0) << "workers joined";

  unsigned int size = 0;
  ASSERT_EQ(OVRA_panorama_stitching_getPanoramaResult(pd.get(), nullptr, &size), 0);
  ASSERT_EQ(size, frame.size());
  ASSERT_EQ(OVRA_panorama_stitching_getPanoramaResult(pd.get(), nullptr, &size), 0)
      << "a size query keeps the result";
  std::vector<uint8_t> out(size);
  ASSERT_EQ(OVRA_panorama_stitching_getPanoramaResult(pd.get(), out.data(), &size), 0);
  EXPECT_EQ(out, frame);
  EXPECT_EQ(OVRA_panorama_stitching_getPanoramaResult(pd.get(), out.data(), &size),
            kFetchNoResult);
  EXPECT_EQ(size, 0u);
}

TEST_F(PanoramaLifecycle, FinalStitchWithoutFramesLeavesNoResult) {
  EXPECT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), 0);
  unsigned int size = 7;
  EXPECT_EQ(OVRA_panorama_stitching_getPanoramaResult(pd.get(), nullptr, &size), kFetchNoResult);
  EXPECT_EQ(size, 0u);
}

TEST_F(PanoramaLifecycle, ResetEndsTheThreadAndTheNextSweepStartsAtOne) {
  ASSERT_EQ(feed(sweep.jpeg(0), 0), 0);
  ASSERT_EQ(feed(sweep.jpeg(1), 300), 0);
  const auto t0 = std::chrono::steady_clock::now();
  pd->goodKeyFrameNo = 0;  // the handle layer clears the counters first
  OVRA_panorama_stitching_reset(pd.get());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
  EXPECT_EQ(pd->regThread->thread, pthread_t(0));
  EXPECT_EQ(pd->regThread->initialised, 0);
  EXPECT_EQ(pd->keyFrameData[0], nullptr);
  EXPECT_EQ(pd->keyFrameData[1], nullptr);
  EXPECT_EQ(pd->camMoveDirection, -1);
  ASSERT_EQ(feed(sweep.jpeg(1), 300), 0);
  EXPECT_EQ(pd->goodKeyFrameNo, 1);
  EXPECT_EQ(pd->regThread->initialised, 1);
}

TEST_F(PanoramaLifecycle, ResultNotFetchedIsReplacedByTheNextStitch) {
  ASSERT_EQ(feed(sweep.jpeg(0), 0), 0);
  ASSERT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), 0);
  pd->goodKeyFrameNo = 0;
  const auto second = sweep.jpeg(1);
  ASSERT_EQ(feed(second, 0), 0);
  ASSERT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), 0);
  unsigned int size = 0;
  ASSERT_EQ(OVRA_panorama_stitching_getPanoramaResult(pd.get(), nullptr, &size), 0);
  std::vector<uint8_t> out(size);
  ASSERT_EQ(OVRA_panorama_stitching_getPanoramaResult(pd.get(), out.data(), &size), 0);
  EXPECT_EQ(out, second);
}

TEST(PanoramaLifecycleNoPlatform, StoreIsEmptyEvenWhenThePlatformFails) {
  // Without a device the platform fails, but the handle must still be safe to feed and
  // release: the store is initialised before the platform is tried.
  auto pd = std::make_unique<_PanoStitchData>();
  for (auto& p : pd->keyFrameData) p = reinterpret_cast<uint8_t*>(0x1);  // stale garbage
  OVRA_panorama_stitching_init(pd.get(), 1920, 1080, 0, 0, 0);
  for (int i = 0; i < kMaxKeyFrames; ++i) ASSERT_EQ(pd->keyFrameData[i], nullptr);
  OVRA_panorama_stitching_release(pd.get());
}

}  // namespace
