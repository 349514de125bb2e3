// The engine handle fixture: set-up, feed helpers, release.
#include "support/engine_handle.h"

#include "engine/keyframe_intake.h"
#include "engine/panorama_lifecycle.h"
#include "support/opencl_env.h"

namespace ovratest {

// Gives engine tests a live panorama state over a rendered sweep and hands JPEG frames to it.
// Set-up fills sweep, pd and started in that order; feeds need pd initialised, and tear-down looks
// only at started.
bool EngineHandleTest::openHandle(const EngineSweepSettings& s) {
  // GTEST_SKIP and ASSERT_EQ leave by a plain return, which a bool function cannot hold, so a void
  // lambda takes them and the outcome is read afterwards.
  [&] {
    OVRA_REQUIRE_OPENCL();
    sweep = makeKeyFrameSweep(s.frames, s.step, s.width, s.height, s.direction);
    if (!sweep.scene) GTEST_SKIP() << "photo missing";
    pd = std::make_unique<_PanoStitchData>();
    ASSERT_EQ(OVRA_panorama_stitching_init(pd.get(), 1920, 1080, 0.0f, 0.0f, s.projection), 0);
    started = true;
  }();
  return started && !IsSkipped() && !HasFatalFailure();
}

void EngineHandleTest::TearDown() {
  // An initialisation that skipped or returned non-zero leaves started false, so no release is
  // called for it.
  if (started) OVRA_panorama_stitching_release(pd.get());
}

int EngineHandleTest::feed(const std::vector<uint8_t>& jpeg, int n, int X, int Y, int rotation,
                           int direction) {
  return OVRA_panorama_stitching_feedKeyframe(pd.get(), jpeg.data(), n, jpeg.size(), X, Y,
                                              rotation, direction);
}

int EngineHandleTest::feedNext(const std::vector<uint8_t>& jpeg, int X, int Y, int rotation,
                               int direction) {
  return feed(jpeg, pd->goodKeyFrameNo + 1, X, Y, rotation, direction);
}

}  // namespace ovratest
