// Rendered key-frame sweeps for the stitching tests.
#include "support/keyframe_sweep.h"

#include "support/test_env.h"

namespace ovratest {

// Sets up a simulated turn over a photo and renders its frames on demand, each at its entry in
// positions. The scene and positions come from the same spec. Callers must check scene before
// asking for a frame, as both renderers dereference it.
std::vector<uint8_t> KeyFrameSweep::jpeg(int i) const {
  return scene->renderJpeg(positions[static_cast<size_t>(i)], width, height, 92);
}

std::vector<uint8_t> KeyFrameSweep::nv21(int i, int rotation) const {
  std::vector<uint8_t> out;
  scene->renderNv21(positions[static_cast<size_t>(i)], width, height, rotation, 0.0,
                    static_cast<uint32_t>(i + 1), &out);
  return out;
}

KeyFrameSweep makeKeyFrameSweep(int frames, double step, int width, int height, int direction,
                                SweepAxis axis) {
  KeyFrameSweep sweep;
  sweep.width = width;
  sweep.height = height;
  auto photo = loadPhoto(dataPath("photos/Path.jpg"));
  // Only the frame size is set here; scene stays null and positions empty.
  if (!photo) return sweep;
  SweepSpec spec;
  spec.motion = SweepMotion::kTurn;
  spec.axis = axis;
  spec.viewWidth = 1920;
  spec.viewHeight = 1080;
  spec.focal = 1500;
  spec.direction = direction;
  // There is one gap fewer than frames: 4 frames 300 apart span 900.
  spec.sweepLength = step * (frames - 1);
  spec.photoPerPixel = axis == SweepAxis::kHorizontal ? 0.5 : 0.9;
  spec.blur = 0.0;
  sweep.scene = std::make_unique<SweepScene>(photo, spec);
  sweep.positions = sweepPositions(spec, frames, step);
  return sweep;
}

}  // namespace ovratest
