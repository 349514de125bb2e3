// Stitching handle functions: size checks, key-frame numbering, the request flags and
// the codes passed up from the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/ovraLLPanorama_api.h"
#include "engine/pano_stitch_data.h"
#include "support/keyframe_sweep.h"
#include "support/opencl_env.h"
#include "support/test_env.h"

namespace {

TEST(StitchingHandleInit, RefusesSizesAndFloatsOutsideTheirRange) {
  struct Case {
    int w, h;
    float focal, pixel;
    bool made;
  };
  const Case cases[] = {
      {1920, 1080, 0.0f, 0.0f, true},    {1920, 1080, -0.5f, 1.0f, false},
      {1920, 1080, 4.0f, NAN, false},    {0, 1080, 4.0f, 1.0f, false},
      {10241, 1080, 4.0f, 1.0f, false},  {10240, 1, 4.0f, 1.0f, true},
      {1920, -1, 4.0f, 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.focal << " " << c.pixel);
    ovratest::LogCapture log;
    _PanoStitchData* h = ovraPanoStitchingInit(c.w, c.h, 0, c.focal, c.pixel);
    EXPECT_EQ(h != nullptr, c.made);
    EXPECT_TRUE(log.contains("ovraPanoStitchingInit ++ viewFinderWidth="));
    if (h != nullptr) {
      EXPECT_EQ(h->keyFrameNo, 0u);
      EXPECT_EQ(h->goodKeyFrameNo, 0);
      EXPECT_TRUE(log.contains("ovraPanoStitchingInit -- handle="));
    }
    ovraPanoStitchingRelease(h);
  }
}

TEST(StitchingHandle, NullHandleAndNullSize) {
  unsigned int size = 0;
  EXPECT_EQ(ovraPanoStitchingFeedKeyframeJPEG(nullptr, nullptr, 0, 0, 0, 0, 0, 0),
            kPanoCodeNullHandle);
  EXPECT_EQ(ovraPanoStitchingFeedKeyframeRaw(nullptr, nullptr, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0),
            kPanoCodeNullHandle);
  EXPECT_EQ(ovraPanoStitchingGetResult(nullptr, nullptr, &size), kPanoCodeNullHandle);
  _PanoStitchData* h = ovraPanoStitchingInit(1920, 1080, 0, 0, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ovraPanoStitchingGetResult(h, nullptr, nullptr), kPanoCodeNullSize);
  EXPECT_EQ(ovraPanoStitchingGetResult(h, nullptr, &size), kPanoCodeNoResult);
  ovratest::LogCapture log;
  ovraPanoStitchingRelease(nullptr);
  EXPECT_TRUE(log.contains("ovraPanoStitchingRelease ++ h="));
  EXPECT_FALSE(log.contains("ovraPanoStitchingRelease --\n"));
  ovraPanoStitchingRelease(h);
}

class StitchingHandleSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    OVRA_REQUIRE_OPENCL();
    sweep = ovratest::makeKeyFrameSweep(4, 300, 320, 180);
    if (!sweep.scene) GTEST_SKIP() << "photo missing";
    for (int i = 0; i < 4; ++i) frames.push_back(sweep.jpeg(i));
    h = ovraPanoStitchingInit(1920, 1080, 0, 0, 0);
    ASSERT_NE(h, nullptr);
  }
  void TearDown() override { ovraPanoStitchingRelease(h); }
  int feed(int i, int flags, int X) {
    std::vector<uint8_t>& f = frames[static_cast<size_t>(i)];
    return ovraPanoStitchingFeedKeyframeJPEG(h, f.data(), static_cast<uint32_t>(f.size()), 0,
                                             flags, X, 0, 0);
  }

  ovratest::KeyFrameSweep sweep;
  std::vector<std::vector<uint8_t>> frames;
  _PanoStitchData* h = nullptr;
};

TEST_F(StitchingHandleSweep, NullDataDoesNotAdvanceTheNumbering) {
  ovratest::LogCapture log;
  EXPECT_EQ(ovraPanoStitchingFeedKeyframeJPEG(h, nullptr, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(log.contains("Key frame data is empty\n"));
  EXPECT_TRUE(log.contains("ovraPanoStitchingFeedKeyframe --\n"));
  EXPECT_EQ(h->keyFrameNo, 0u);
  EXPECT_EQ(feed(0, 0, 0), 0);
  EXPECT_EQ(h->keyFrameNo, 1u);
  EXPECT_EQ(h->goodKeyFrameNo, 1);
}

// A refused key frame gets its own code and uses up no number: the next good frame is
// stored as the next one, whatever went wrong before it.
TEST_F(StitchingHandleSweep, RefusedFrameGetsItsCodeAndTheNextFrameFollows) {
  auto small = ovratest::makeKeyFrameSweep(1, 0, 160, 90);
  std::vector<uint8_t> damaged = frames[2];
  damaged.resize(2);  // the start-of-image marker, then junk in place of the header
  damaged.insert(damaged.end(), 200, 0x5A);
  const std::vector<uint8_t> notJpeg(400, 0x11);
  const std::vector<uint8_t> otherSize = small.jpeg(0);
  std::vector<uint8_t> nv21 = sweep.nv21(2);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* jpeg;  // null: the raw frame below
    int strideY;                       // raw frame's luma stride
    int X;
    int code;
  };
  const Case cases[] = {
      {"against_direction", &frames[2], 0, 100, kPanoCodeAgainstDirection},
      {"damaged_header", &damaged, 0, 600, kPanoCodeBadFrame},
      {"not_a_jpeg", &notJpeg, 0, 600, kPanoCodeBadFrame},
      {"other_size", &otherSize, 0, 600, kPanoCodeBadFrame},
      {"raw_stride_below_width", nullptr, 318, 600, kPanoCodeBadFrame},
      {"raw_odd_width", nullptr, 320, 600, kPanoCodeBadFrame},
  };
  ASSERT_EQ(feed(0, 0, 0), 0);
  ASSERT_EQ(feed(1, 0, 300), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int code;
    if (c.jpeg != nullptr) {
      code = ovraPanoStitchingFeedKeyframeJPEG(h, const_cast<uint8_t*>(c.jpeg->data()),
                                               static_cast<uint32_t>(c.jpeg->size()), 0, 0, c.X,
                                               0, 0);
    } else {
      const int width = std::string(c.name) == "raw_odd_width" ? 319 : 320;
      code = ovraPanoStitchingFeedKeyframeRaw(h, nv21.data(), width, 180, c.strideY, 320, 0, 1,
                                              0, 0, c.X, 0, 0);
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(h->keyFrameNo, 2u);
    EXPECT_EQ(h->goodKeyFrameNo, 2);
    EXPECT_EQ(h->keyFrameData[2], nullptr);
  }
  ovratest::LogCapture log;
  EXPECT_EQ(feed(2, 0, 600), 0);
  EXPECT_TRUE(log.contains("FEED key frame no 3, goodKeyFrameNo 2\n"));
  EXPECT_EQ(h->keyFrameNo, 3u);
  EXPECT_EQ(h->goodKeyFrameNo, 3);
  EXPECT_NE(h->keyFrameData[2], nullptr);
  // A reset starts the count again.
  EXPECT_EQ(feed(3, 1, 0), 0);
  EXPECT_EQ(h->keyFrameNo, 0u);
  EXPECT_EQ(h->keyFrameData[0], nullptr);
  EXPECT_EQ(feed(3, 0, 0), 0);
  EXPECT_EQ(h->goodKeyFrameNo, 1);
}

// The store holds a hundred key frames: the next one is refused as beyond the limit and
// the numbering stays at the hundredth.
TEST_F(StitchingHandleSweep, FrameBeyondTheHundredthIsRefusedAsTheLimit) {
  // Small frames: every stored one is registered before the reset below returns.
  auto small = ovratest::makeKeyFrameSweep(4, 300, 160, 90);
  for (int i = 0; i < 4; ++i) frames[static_cast<size_t>(i)] = small.jpeg(i);
  for (int i = 0; i < kMaxKeyFrames; ++i)
    ASSERT_EQ(feed(i % 4, 0, 300 * i), 0) << "frame " << i;
  EXPECT_EQ(feed(0, 0, 300 * kMaxKeyFrames), kPanoCodeSweepEnded);
  EXPECT_EQ(h->keyFrameNo, static_cast<uint32_t>(kMaxKeyFrames));
  EXPECT_EQ(h->goodKeyFrameNo, kMaxKeyFrames);
  EXPECT_EQ(feed(0, 1, 0), 0);
}

// The last frame is fed first; when it is refused the panorama of the frames before is
// made all the same, and the request reports the refusal.
TEST_F(StitchingHandleSweep, RefusedLastFrameReportsItselfAndTheRestIsStitched) {
  ASSERT_EQ(feed(0, 0, 0), 0);
  ASSERT_EQ(feed(1, 0, 300), 0);
  ASSERT_EQ(feed(2, 0, 600), 0);
  EXPECT_EQ(feed(3, 2, 100), kPanoCodeAgainstDirection);
  EXPECT_EQ(h->keyFrameNo, 0u);
  unsigned int size = 0;
  EXPECT_EQ(ovraPanoStitchingGetResult(h, nullptr, &size), kPanoCodeOk);
  EXPECT_GT(size, 0u);
}

// Two copies of one frame at one position register as no turn at all: no focal length
// comes out of them and the bundle adjustment fails. That is a failure, not a success, and
// the failed sweep takes no further frame until a reset.
TEST_F(StitchingHandleSweep, FailedSetUpOfTheFinalStitchIsReported) {
  ASSERT_EQ(feed(0, 0, 0), 0);
  ASSERT_EQ(feed(0, 0, 0), 0);
  ovratest::LogCapture log;
  EXPECT_EQ(ovraPanoStitchingFeedKeyframeJPEG(h, nullptr, 0, 0, 2, 0, 0, 0), kPanoCodeNoPanorama);
  EXPECT_TRUE(log.contains("panorama stitching init fail\n"));
  EXPECT_EQ(h->keyFrameNo, 2u) << "the counters stay until a reset";
  unsigned int size = 7;
  EXPECT_EQ(ovraPanoStitchingGetResult(h, nullptr, &size), kPanoCodeNoResult);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(feed(1, 0, 300), kPanoCodeOutOfSequence);
  EXPECT_EQ(h->keyFrameNo, 2u);
  EXPECT_EQ(feed(0, 1, 0), 0);
  EXPECT_EQ(feed(0, 0, 0), 0);
  EXPECT_EQ(h->keyFrameNo, 1u);
}

// A last-frame request with nothing to stitch is a failure: with no frame at all, and
// again after a sweep whose panorama has been made.
TEST_F(StitchingHandleSweep, LastFrameWithNothingToStitchFails) {
  EXPECT_EQ(ovraPanoStitchingFeedKeyframeJPEG(h, nullptr, 0, 0, 2, 0, 0, 0),
            kPanoCodeStitchFailed);
  unsigned int size = 7;
  EXPECT_EQ(ovraPanoStitchingGetResult(h, nullptr, &size), kPanoCodeNoResult);
  ASSERT_EQ(feed(0, 2, 0), kPanoCodeOk);
  EXPECT_EQ(ovraPanoStitchingGetResult(h, nullptr, &size), kPanoCodeOk);
  EXPECT_EQ(ovraPanoStitchingFeedKeyframeJPEG(h, nullptr, 0, 0, 2, 0, 0, 0),
            kPanoCodeStitchFailed);
  EXPECT_EQ(feed(0, 0, 0), kPanoCodeOk) << "the next sweep starts at key frame 1";
}

TEST_F(StitchingHandleSweep, LastFrameFeedsItsFrameFirstThenStitches) {
  // Without data: the final stitch of what was fed (one frame: its own JPEG).
  ASSERT_EQ(feed(0, 0, 0), 0);
  ovratest::LogCapture log;
  EXPECT_EQ(ovraPanoStitchingFeedKeyframeJPEG(h, nullptr, 0, 0, 2, 0, 0, 0), 0);
  EXPECT_TRUE(log.contains(" make panorama result now"));
  EXPECT_EQ(h->keyFrameNo, 0u);
  unsigned int size = 0;
  ASSERT_EQ(ovraPanoStitchingGetResult(h, nullptr, &size), 0);
  EXPECT_EQ(size, frames[0].size());
  std::vector<uint8_t> out(size);
  ASSERT_EQ(ovraPanoStitchingGetResult(h, out.data(), &size), 0);
  EXPECT_EQ(out, frames[0]);
  // With data: the frame is fed as number keyFrameNo + 1 = 1 before the stitch.
  log.clear();
  EXPECT_EQ(feed(1, 2, 0), 0);
  EXPECT_TRUE(log.contains("FEED key frame no 1, goodKeyFrameNo 0\n"));
  ASSERT_EQ(ovraPanoStitchingGetResult(h, nullptr, &size), 0);
  EXPECT_EQ(size, frames[1].size());
}

TEST_F(StitchingHandleSweep, RawFramesGoThroughTheEncoder) {
  auto nv21 = sweep.nv21(0);
  ovratest::LogCapture log;
  EXPECT_EQ(ovraPanoStitchingFeedKeyframeRaw(h, nv21.data(), 320, 180, 320, 320, 0, 1, 0, 0, 0,
                                             0, 0),
            0);
  EXPECT_TRUE(log.contains("ovraPanoStitchingFeedKeyframeRaw --\n"));
  EXPECT_EQ(h->goodKeyFrameNo, 1);
  ASSERT_NE(h->keyFrameData[0], nullptr);
  EXPECT_EQ(h->keyFrameData[0][0], 0xFF);
  EXPECT_EQ(h->keyFrameData[0][1], 0xD8);
}

}  // namespace
