// The statuses a caller gets back from the exported interface, situation by situation:
// each case drives an instance into one situation and checks the status of the request
// that meets it. The handle layer's codes reach the caller only through the instances'
// code tables, so these are the tables as a caller sees them. Tracking gives no code but
// 0 (its capture state never ends a sweep); no situation gives stitching 2, 4, 18 or 32.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/ion_buffers.h"
#include "ovra/ovraPanoramaStitching.h"
#include "ovra/ovraPanoramaTracking.h"
#include "support/keyframe_sweep.h"
#include "support/opencl_env.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"

namespace {

using namespace OVRA;

// A stitching instance fed JPEG key frames of one rendered sweep through Run_Sync.
class Stitcher {
 public:
  explicit Stitcher(PanoramaStitching* instance) : instance_(instance) {}

  static const ovratest::KeyFrameSweep& sweep() {
    static const ovratest::KeyFrameSweep s = ovratest::makeKeyFrameSweep(3, 300, 320, 180);
    return s;
  }
  // Where the tracker would report key frame i: the scene moves against the camera.
  static int position(int i) {
    return static_cast<int>(std::lround(-sweep().positions[static_cast<size_t>(i)]));
  }

  int feed(std::vector<uint8_t> jpeg, int x) {
    _KeyFrameJPEG data{jpeg.data(), static_cast<uint32_t>(jpeg.size())};
    _KeyFrame frame{};
    frame.type = OVRA_KEYFRAMETYPE_JPEG;
    frame.u.pKeyFrameJPEG = &data;
    StitchingOutput out;
    return instance_->Run_Sync(StitchingInput{&frame, x, 0, 0, OVRA_PANO_DIRECTION_HORIZONTAL},
                               out);
  }
  int feed(int i) { return feed(sweep().jpeg(i), position(i)); }
  int finish() {
    StitchingOutput out;
    return instance_->Run_Sync(StitchingInput{nullptr, 0, 0, OVRA_PANO_FLAG_LAST_FRAME, 0}, out);
  }

 private:
  PanoramaStitching* instance_;
};

struct StitchingCase {
  const char* name;
  int status;
  int (*meet)(Stitcher&);  // status of the request that meets the situation
};

const StitchingCase kStitchingCases[] = {
    {"key_frame_stored", OVRA_SUCCESS, [](Stitcher& s) { return s.feed(0); }},
    {"key_frame_not_a_jpeg", OVRA_ERROR_UNSUPPORTED,
     [](Stitcher& s) {
       EXPECT_EQ(s.feed(0), OVRA_SUCCESS);
       return s.feed(std::vector<uint8_t>(400, 0x11), Stitcher::position(1));
     }},
    {"key_frame_against_the_sweep", OVRA_ERROR_PANO_DIRECTION,
     [](Stitcher& s) {
       EXPECT_EQ(s.feed(0), OVRA_SUCCESS);
       EXPECT_EQ(s.feed(1), OVRA_SUCCESS);
       return s.feed(Stitcher::sweep().jpeg(2), Stitcher::position(0));
     }},
    {"key_frame_beyond_the_hundredth", OVRA_ERROR_PANO_FRAME_LIMIT,
     [](Stitcher& s) {
       // Small frames keep the registration of a hundred of them short.
       static const ovratest::KeyFrameSweep small = ovratest::makeKeyFrameSweep(4, 300, 160, 90);
       for (int i = 0; i < 100; ++i)
         EXPECT_EQ(s.feed(small.jpeg(i % 4), -300 * i), OVRA_SUCCESS) << "frame " << i;
       return s.feed(small.jpeg(0), -300 * 100);
     }},
    {"first_key_frame_without_buffers", OVRA_ERROR_RESOURCE,
     [](Stitcher& s) {
       // The buffer registry is full: key frame 1 gets no rotation buffer.
       std::vector<void*> filler;
       for (void* p; (p = clIonMemAlloc(4096, 128)) != nullptr;) filler.push_back(p);
       EXPECT_FALSE(filler.empty());
       const int status = s.feed(0);
       for (void* p : filler) clIonMemFree(p);
       return status;
     }},
    // Two copies of one frame at one place register as no turn at all: no focal length
    // comes out, and the final stitch has nothing it can place.
    {"final_stitch_that_places_nothing", OVRA_ERROR_RESOURCE,
     [](Stitcher& s) {
       EXPECT_EQ(s.feed(0), OVRA_SUCCESS);
       EXPECT_EQ(s.feed(Stitcher::sweep().jpeg(0), Stitcher::position(0)), OVRA_SUCCESS);
       return s.finish();
     }},
    {"key_frame_after_a_failed_final_stitch", OVRA_ERROR_PANO_ENGINE_6,
     [](Stitcher& s) {
       EXPECT_EQ(s.feed(0), OVRA_SUCCESS);
       EXPECT_EQ(s.feed(Stitcher::sweep().jpeg(0), Stitcher::position(0)), OVRA_SUCCESS);
       EXPECT_EQ(s.finish(), OVRA_ERROR_RESOURCE);
       return s.feed(1);  // the failed sweep takes no more frames until a reset
     }},
    {"final_stitch_of_a_sweep", OVRA_SUCCESS,
     [](Stitcher& s) {
       for (int i = 0; i < 3; ++i) EXPECT_EQ(s.feed(i), OVRA_SUCCESS) << "frame " << i;
       return s.finish();
     }},
};

class StitchingStatus : public ::testing::TestWithParam<StitchingCase> {
 protected:
  void SetUp() override {
    OVRA_REQUIRE_OPENCL();
    if (!Stitcher::sweep().scene) GTEST_SKIP() << "photo missing";
    context = Context::newInstance(static_cast<OperationMode>(0));
    ASSERT_NE(context, nullptr);
    StitchingConfiguration config{};
    config.sDim.nWidth = 1920;
    config.sDim.nHeight = 1080;
    config.projection = OVRA_PANO_PROJECTION_CYLINDRICAL;
    instance = PanoramaStitching::newInstance(context, config, nullptr, nullptr);
    ASSERT_NE(instance, nullptr);
  }
  void TearDown() override {
    PanoramaStitching::deleteInstance(instance);
    Context::deleteInstance(context);
  }

  Context* context = nullptr;
  PanoramaStitching* instance = nullptr;
};

TEST_P(StitchingStatus, OfTheRequestThatMeetsTheSituation) {
  Stitcher stitcher(instance);
  EXPECT_EQ(GetParam().meet(stitcher), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Situations, StitchingStatus, ::testing::ValuesIn(kStitchingCases),
                         [](const auto& info) { return std::string(info.param.name); });

class TrackingStatus : public ::testing::Test {
 protected:
  static constexpr uint32_t kW = 640, kH = 480;
  void SetUp() override {
    context = Context::newInstance(static_cast<OperationMode>(0));
    ASSERT_NE(context, nullptr);
    TrackingConfiguration config{};
    config.sDim.nWidth = kW;
    config.sDim.nHeight = kH;
    config.clrFormat = OVRA_COLORFORMAT_YUV_NV21;
    config.cameraFOV = 60.0f;
    tracking = PanoramaTracking::newInstance(context, config, nullptr, nullptr);
    ASSERT_NE(tracking, nullptr);
  }
  void TearDown() override {
    PanoramaTracking::deleteInstance(tracking);
    Context::deleteInstance(context);
  }

  Context* context = nullptr;
  PanoramaTracking* tracking = nullptr;
};

// The capture state never ends a sweep by itself: past a hundred frames every request
// still succeeds, and no frame limit comes back.
TEST_F(TrackingStatus, SweepOfMoreThanAHundredFramesGoesOn) {
  ovratest::SweepSpec spec;
  spec.viewWidth = kW;
  spec.viewHeight = kH;
  ovratest::SweepScene scene(ovratest::loadPhoto(ovratest::dataPath("photos/Path.jpg")), spec);
  std::vector<uint8_t> pixels;
  _Image image{};
  image.sDim.nWidth = kW;
  image.sDim.nHeight = kH;
  image.clrFormat = OVRA_COLORFORMAT_YUV_NV21;
  for (int i = 0; i < 110; ++i) {
    scene.renderNv21(i * 3.0, kW, kH, 0, 1.0, 10 + i, &pixels, false);
    image.pPtr = pixels.data();
    TrackingOutput out{};
    ASSERT_EQ(tracking->Run_Sync(TrackingInput{&image, 0, 0}, out), OVRA_SUCCESS) << "frame " << i;
  }
  TrackingOutput out{};
  EXPECT_EQ(tracking->Run_Sync(TrackingInput{nullptr, 0, OVRA_PANO_FLAG_LAST_FRAME}, out),
            OVRA_SUCCESS);
}

}  // namespace
