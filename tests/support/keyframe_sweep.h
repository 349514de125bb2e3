// Key frames of a rendered sweep for the stitching tests: a camera turning across one of
// the shared photographs, JPEG or NV21 frames of a chosen size, with the positions the
// tracker would report (reference-viewfinder pixels).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "support/sweep_renderer.h"

namespace ovratest {

struct KeyFrameSweep {
  std::unique_ptr<SweepScene> scene;
  std::vector<double> positions;  // per key frame
  int width = 0, height = 0;      // key-frame size
  // JPEG of key frame i (quality 92).
  std::vector<uint8_t> jpeg(int i) const;
  // Packed NV21 of key frame i as a sensor turned by `rotation` delivers it.
  std::vector<uint8_t> nv21(int i, int rotation = 0) const;
};

// `frames` key frames `step` reference pixels apart (the reference viewfinder is 1920 wide,
// focal 1500), turning right (direction +1) or left (-1) across photos/Path.jpg. Null scene
// when the photo is missing.
KeyFrameSweep makeKeyFrameSweep(int frames, double step, int width, int height,
                                int direction = +1, SweepAxis axis = SweepAxis::kHorizontal);

}  // namespace ovratest
