// Lifecycle of a panorama handle in the engine: one-frame results, the single fetch, reset,
// the final stitch without frames and whole sweeps cut short.
#include "engine/panorama_lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/keyframe_intake.h"
#include "engine/pano_stitch_data.h"
#include "engine/registration_thread.h"
#include "gpu/ion_buffers.h"
#include "imageio/jpeg_nv21_decode.h"
#include "imageio/jpeg_nv21_encode.h"
#include "pool/worker_pool.h"
#include "support/engine_handle.h"
#include "support/keyframe_sweep.h"
#include "support/test_env.h"

namespace {

class PanoramaLifecycle : public ovratest::EngineHandleTest {
 protected:
  void SetUp() override { openHandle({2, 300, 320, 180}); }
};

TEST_F(PanoramaLifecycle, OneFrameGivesItsOwnJpegOnceThroughTheFetch) {
  const auto frame = sweep.jpeg(0);
  ASSERT_EQ(feedNext(frame, 0), 0);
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

TEST_F(PanoramaLifecycle, FinalStitchWithoutFramesFailsAndLeavesNoResult) {
  EXPECT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), kStitchNothing);
  unsigned int size = 7;
  EXPECT_EQ(OVRA_panorama_stitching_getPanoramaResult(pd.get(), nullptr, &size), kFetchNoResult);
  EXPECT_EQ(size, 0u);
}

TEST_F(PanoramaLifecycle, ResetEndsTheThreadAndTheNextSweepStartsAtOne) {
  ASSERT_EQ(feedNext(sweep.jpeg(0), 0), 0);
  ASSERT_EQ(feedNext(sweep.jpeg(1), 300), 0);
  const auto t0 = std::chrono::steady_clock::now();
  pd->goodKeyFrameNo = 0;  // the handle layer clears the counters first
  OVRA_panorama_stitching_reset(pd.get());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
  EXPECT_EQ(pd->regThread->thread, pthread_t(0));
  EXPECT_EQ(pd->regThread->initialised, 0);
  EXPECT_EQ(pd->keyFrameData[0], nullptr);
  EXPECT_EQ(pd->keyFrameData[1], nullptr);
  EXPECT_EQ(pd->camMoveDirection, -1);
  ASSERT_EQ(feedNext(sweep.jpeg(1), 300), 0);
  EXPECT_EQ(pd->goodKeyFrameNo, 1);
  EXPECT_EQ(pd->regThread->initialised, 1);
}

TEST_F(PanoramaLifecycle, ResultNotFetchedIsReplacedByTheNextStitch) {
  ASSERT_EQ(feedNext(sweep.jpeg(0), 0), 0);
  ASSERT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), 0);
  pd->goodKeyFrameNo = 0;
  const auto second = sweep.jpeg(1);
  ASSERT_EQ(feedNext(second, 0), 0);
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

namespace {

// Whole sweeps through the engine's entry points: frames in feed order with the positions
// the tracker reports, then the final stitch and the fetch.
class SweepLifecycle : public ovratest::EngineHandleTest {
 protected:
  static constexpr int kW = 640, kH = 360;

  void SetUp() override {
    // The camera turns left: the reported x grows, a right-to-left sweep.
    if (!openHandle({4, 400, kW, kH, -1})) return;
    std::vector<uint8_t> grey(static_cast<size_t>(kW) * kH * 3 / 2, 128);
    std::vector<uint8_t> work(static_cast<size_t>(kW) * kH);
    uint64_t length = 0;
    unsigned char* jpeg = ovraEncodeJpegYUV420spBuffer(kW, kH, kW, kW, grey.data(), work.data(),
                                                       0, 90, &length);
    ASSERT_NE(jpeg, nullptr);
    featureless.assign(jpeg, jpeg + length);
    free(jpeg);
  }

  // Frame i's JPEG (or a stand-in) at the position the tracker reports for frame i.
  int feedFrame(int i, const std::vector<uint8_t>& jpeg) {
    return feedNext(jpeg, static_cast<int>(std::lround(-sweep.positions[static_cast<size_t>(i)])));
  }
  // Feeds frames 0 .. n-1 of the sweep, those listed in `flat` replaced by the featureless
  // frame.
  void feedSweep(int n, std::vector<int> flat = {}) {
    for (int i = 0; i < n; ++i) {
      const bool isFlat = std::find(flat.begin(), flat.end(), i) != flat.end();
      ASSERT_EQ(feedFrame(i, isFlat ? featureless : sweep.jpeg(i)), kFeedAccepted) << i;
    }
  }
  std::vector<uint8_t> fetch() {
    unsigned int size = 0;
    if (OVRA_panorama_stitching_getPanoramaResult(pd.get(), nullptr, &size) != 0) return {};
    std::vector<uint8_t> out(size);
    OVRA_panorama_stitching_getPanoramaResult(pd.get(), out.data(), &size);
    return out;
  }
  // A fresh sweep on the same handle, as the handle layer starts one.
  void resetSweep() {
    pd->keyFrameNo = 0;
    pd->goodKeyFrameNo = 0;
    OVRA_panorama_stitching_reset(pd.get());
  }
  // The panorama of frames 0 .. n-1 alone, for comparison.
  std::vector<uint8_t> reference(int n) {
    resetSweep();
    feedSweep(n);
    EXPECT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), 0);
    std::vector<uint8_t> out = fetch();
    resetSweep();
    return out;
  }

  std::vector<uint8_t> featureless;
};

struct Decoded {
  unsigned w = 0, h = 0;
  std::vector<uint8_t> nv21;
};

Decoded decode(const std::vector<uint8_t>& jpeg) {
  Decoded d;
  unsigned c = 0;
  if (jpeg.empty()) return d;
  ovraGetJpegImageParam(const_cast<uint8_t*>(jpeg.data()), jpeg.size(), &d.w, &d.h, &c);
  d.nv21.resize(static_cast<size_t>(d.w) * d.h * 3 / 2);
  unsigned char* out = d.nv21.data();
  ovraDecodeJpegYUV420spBuffer(const_cast<uint8_t*>(jpeg.data()), jpeg.size(), &d.w, &d.h, &c,
                               &out);
  return d;
}

// The panorama equals the reference in size and, to coding noise, in every luma value;
// and no panorama column (a JPEG line) is flat, as one from a featureless frame would be.
void expectSamePanorama(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  const Decoded g = decode(got), r = decode(want);
  ASSERT_GT(r.w, 0u);
  ASSERT_EQ(g.w, r.w);
  ASSERT_EQ(g.h, r.h);
  double diff = 0;
  for (size_t k = 0; k < static_cast<size_t>(g.w) * g.h; ++k)
    diff += std::abs(static_cast<int>(g.nv21[k]) - r.nv21[k]);
  EXPECT_LT(diff / (static_cast<double>(g.w) * g.h), 1.0);
  for (unsigned line = 0; line < g.h; line += 4) {
    const uint8_t* p = g.nv21.data() + static_cast<size_t>(line) * g.w;
    double s = 0, q = 0;
    for (unsigned x = 0; x < g.w; ++x) {
      s += p[x];
      q += static_cast<double>(p[x]) * p[x];
    }
    const double mean = s / g.w;
    ASSERT_GT(q / g.w - mean * mean, 25.0) << "flat panorama column " << line;
  }
}

TEST_F(SweepLifecycle, RightToLeftSweepCutByAFeaturelessLastFrameStitchesTheFramesBefore) {
  const std::vector<uint8_t> want = reference(3);
  feedSweep(4, {3});
  ASSERT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), 0);
  EXPECT_EQ(pd->numSrcImages, 3);
  expectSamePanorama(fetch(), want);
}

TEST_F(SweepLifecycle, RightToLeftSweepCutAtItsSecondFrameGivesTheFirstFrame) {
  feedSweep(3, {1});
  ASSERT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), 0);
  EXPECT_EQ(fetch(), sweep.jpeg(0)) << "the one frame that leads the sweep, not the last fed";
}

TEST_F(SweepLifecycle, FailedStitchRefusesFurtherFramesAndCanBeRepeated) {
  const std::vector<uint8_t> want = reference(3);
  feedSweep(3);
  // Leave the buffer registry room for three of the driver's five frames.
  std::vector<void*> filler;
  for (void* p; (p = clIonMemAlloc(4096, 128)) != nullptr;) filler.push_back(p);
  for (int i = 0; i < 3 && !filler.empty(); ++i) {
    clIonMemFree(filler.back());
    filler.pop_back();
  }
  EXPECT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), kStitchNoResult);
  for (void* p : filler) clIonMemFree(p);
  // The handle layer keeps its count after this failure: the next frame is number 4.
  ovratest::LogCapture log;
  EXPECT_EQ(feedFrame(3, sweep.jpeg(3)), kFeedOutOfSequence);
  EXPECT_TRUE(log.contains("The sweep has been stitched"));
  EXPECT_EQ(pd->keyFrameData[3], nullptr);
  // Stitching again uses the frames and placement of the first attempt.
  ASSERT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), 0);
  expectSamePanorama(fetch(), want);
  // The sweep is consumed now: nothing is left to stitch; a reset opens the next one.
  EXPECT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), kStitchNothing);
  EXPECT_TRUE(fetch().empty());
  resetSweep();
  EXPECT_EQ(feedFrame(0, sweep.jpeg(0)), kFeedAccepted);
}

TEST_F(SweepLifecycle, FailedSetUpIsAFailureUntilTheReset) {
  feedSweep(2);
  // Registration is over; a pair homography that gives no focal length makes the
  // adjustment fail.
  waitforLocalRegistrationFinishedCR(pd->regThread);
  ASSERT_EQ(pd->registrationStatus[1], 1);
  for (float& v : pd->pairHomography[0]) v = std::nanf("");
  for (float& v : pd->pairHomography[kMaxKeyFrames - 1]) v = std::nanf("");
  ovratest::LogCapture log;
  EXPECT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), kStitchNoResult);
  EXPECT_TRUE(log.contains("panorama stitching init fail\n"));
  EXPECT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), kStitchNoResult);
  EXPECT_TRUE(fetch().empty());
  EXPECT_EQ(feedFrame(2, sweep.jpeg(2)), kFeedOutOfSequence);
  resetSweep();
  feedSweep(2);
  ASSERT_EQ(OVRA_panorama_stitching_makePanoramaResult(pd.get()), 0);
  EXPECT_FALSE(fetch().empty());
}

}  // namespace
