// An initialised engine handle over a rendered key-frame sweep, for the engine tests that
// drive the stages through the panorama state: the state made and initialised on the
// OpenCL platform (viewfinder 1920 x 1080), released after the test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/pano_stitch_data.h"
#include "support/keyframe_sweep.h"

namespace ovratest {

struct EngineSweepSettings {
  int frames = 4;
  double step = 300;  // reference-viewfinder pixels between key frames
  int width = 320;    // key-frame size
  int height = 180;
  int direction = +1;  // camera turning right (+1) or left (-1)
  int projection = 1;  // 1 cylindrical, otherwise spherical
};

class EngineHandleTest : public ::testing::Test {
 protected:
  // Called from SetUp. Skips without an OpenCL device or the photo; false when the test
  // cannot go on (skipped or failed), so a longer SetUp returns at once.
  bool openHandle(const EngineSweepSettings& settings);
  void TearDown() override;

  // JPEG key frame number n at (X, Y) through the engine's feed.
  int feed(const std::vector<uint8_t>& jpeg, int n, int X, int Y = 0, int rotation = 0,
           int direction = 0);
  // The same at the number the handle layer would give it (accepted frames + 1).
  int feedNext(const std::vector<uint8_t>& jpeg, int X, int Y = 0, int rotation = 0,
               int direction = 0);

  KeyFrameSweep sweep;
  std::unique_ptr<_PanoStitchData> pd;
  bool started = false;  // initialised: the tear-down releases it
};

}  // namespace ovratest
