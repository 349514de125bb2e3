// Tracking factory: the context check, one instance at a time, failed set-up, and
// deleteInstance of null.
#include "ovra/ovraPanoramaTracking.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_env.h"

namespace {

OVRA::TrackingConfiguration config(uint32_t w, uint32_t h, uint32_t format = 1) {
  OVRA::TrackingConfiguration c{};
  c.sDim.nWidth = w;
  c.sDim.nHeight = h;
  c.clrFormat = static_cast<OVRA::ColorFormat>(format);
  c.cameraFOV = 60.0f;
  return c;
}

class TrackingFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    context = OVRA::Context::newInstance(static_cast<OVRA::OperationMode>(0));
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override { OVRA::Context::deleteInstance(context); }
  OVRA::Context* context = nullptr;
};

TEST_F(TrackingFactory, NullContextIsRefusedWithoutTouchingTheInstanceCount) {
  ovratest::LogCapture log;
  EXPECT_EQ(OVRA::PanoramaTracking::newInstance(nullptr, config(640, 480), nullptr, nullptr),
            nullptr);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "OVRA::PanoramaTracking::newInstance - Invalid parameter 'pOvraContext'"});
  OVRA::PanoramaTracking* t =
      OVRA::PanoramaTracking::newInstance(context, config(640, 480), nullptr, nullptr);
  EXPECT_NE(t, nullptr);
  OVRA::PanoramaTracking::deleteInstance(t);
}

TEST_F(TrackingFactory, SecondInstanceIsRefusedAndTheFirstKeepsWorking) {
  OVRA::PanoramaTracking* first =
      OVRA::PanoramaTracking::newInstance(context, config(640, 480), nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  {
    ovratest::LogCapture log;
    EXPECT_EQ(OVRA::PanoramaTracking::newInstance(context, config(1920, 1080), nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(log.contains("OVRA::PanoramaTrackingImplCpu::PanoramaTrackingImplCpu - Instance "
                             "number bigger than 1"));
    EXPECT_TRUE(log.contains("OVRA::PanoramaTracking::newInstance - Unable to initialize Panorama (B)"));
  }
  OVRA::TrackingOutput out{};
  OVRA::TrackingInput frameless{nullptr, 0, OVRA::OVRA_PANO_FLAG_RESET};
  EXPECT_EQ(first->Run_Sync(frameless, out), OVRA::OVRA_SUCCESS);
  EXPECT_EQ(OVRA::PanoramaTracking::deleteInstance(first), OVRA::OVRA_SUCCESS);
  OVRA::PanoramaTracking* again =
      OVRA::PanoramaTracking::newInstance(context, config(640, 480), nullptr, nullptr);
  EXPECT_NE(again, nullptr);
  OVRA::PanoramaTracking::deleteInstance(again);
}

struct BadConfig {
  const char* name;
  uint32_t w, h, format;
};

TEST_F(TrackingFactory, FailedHandleSetUpIsReportedAndLeavesNoInstanceBehind) {
  const BadConfig cases[] = {{"gray", 640, 480, 0}, {"two_plane", 640, 480, 2},
                             {"width_zero", 0, 480, 1}, {"too_wide", 10241, 480, 1}};
  for (const BadConfig& c : cases) {
    SCOPED_TRACE(c.name);
    ovratest::LogCapture log;
    EXPECT_EQ(OVRA::PanoramaTracking::newInstance(context, config(c.w, c.h, c.format), nullptr,
                                                  nullptr),
              nullptr);
    EXPECT_TRUE(log.contains(
        "OVRA::PanoramaTrackingImplCpu::PanoramaTrackingImplCpu - create handle fail"));
    EXPECT_TRUE(log.contains("OVRA::PanoramaTracking::newInstance - Unable to initialize Panorama (B)"));
  }
  OVRA::PanoramaTracking* t =
      OVRA::PanoramaTracking::newInstance(context, config(640, 480), nullptr, nullptr);
  EXPECT_NE(t, nullptr);  // the failed attempts released their place
  OVRA::PanoramaTracking::deleteInstance(t);
  EXPECT_EQ(OVRA::PanoramaTracking::deleteInstance(nullptr), OVRA::OVRA_SUCCESS);
}

}  // namespace
