// Tracking factory: the context check, one instance at a time, failed set-up, and
// deleteInstance of null.
#include "ovra/ovraPanoramaTracking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace {

OVRA::TrackingConfiguration config(uint32_t w, uint32_t h, uint32_t format = 1,
                                   uint32_t strideY = 0) {
  OVRA::TrackingConfiguration c{};
  c.sDim.nWidth = w;
  c.sDim.nHeight = h;
  c.sDim.nStrides[0] = strideY;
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
  uint32_t w, h, format, strideY;
};

TEST_F(TrackingFactory, FailedHandleSetUpIsReportedAndLeavesNoInstanceBehind) {
  const BadConfig cases[] = {{"gray", 640, 480, 0, 0},       {"two_plane", 640, 480, 2, 0},
                             {"width_zero", 0, 480, 1, 0},    {"too_wide", 10241, 480, 1, 0},
                             {"stride_below_width", 640, 480, 1, 600}};
  for (const BadConfig& c : cases) {
    SCOPED_TRACE(c.name);
    ovratest::LogCapture log;
    EXPECT_EQ(OVRA::PanoramaTracking::newInstance(context, config(c.w, c.h, c.format, c.strideY),
                                                  nullptr, nullptr),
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

std::atomic<int> g_deleteStatus{1};
std::atomic<int> g_callbacks{0};
OVRA::PanoramaTracking* g_instance = nullptr;

int deleteSelf(int, OVRA::TrackingOutput, void*, void*) {
  ovratest::LogCapture log;
  g_deleteStatus = OVRA::PanoramaTracking::deleteInstance(g_instance);
  EXPECT_TRUE(log.contains("OVRA::PanoramaTracking::deleteInstance - Cannot delete the "
                           "instance from its own result callback"));
  g_callbacks++;
  return 0;
}

TEST_F(TrackingFactory, DeleteFromItsOwnCallbackIsRefusedAndTheInstanceGoesOn) {
  g_instance = OVRA::PanoramaTracking::newInstance(context, config(640, 480), deleteSelf, nullptr);
  ASSERT_NE(g_instance, nullptr);
  const OVRA::TrackingInput reset{nullptr, 0, OVRA::OVRA_PANO_FLAG_RESET};
  ASSERT_EQ(g_instance->Run_Async(reset, nullptr), OVRA::OVRA_SUCCESS);
  for (int i = 0; i < 5000 && g_callbacks.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(g_callbacks.load(), 1);
  EXPECT_EQ(g_deleteStatus.load(), OVRA::OVRA_ERROR_INTERNAL);
  OVRA::TrackingOutput out{};
  EXPECT_EQ(g_instance->Run_Sync(reset, out), OVRA::OVRA_SUCCESS);
  EXPECT_EQ(OVRA::PanoramaTracking::deleteInstance(g_instance), OVRA::OVRA_SUCCESS);
}

}  // namespace
