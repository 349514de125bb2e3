// A hand-held sweep as a phone sees it: a pinhole camera turning about its own centre inside
// a cylinder papered with a real photo. The turn along the sweep runs at a set speed with
// optional speed swings and a stop; hand shake of yaw, pitch and roll is laid on top. Each
// viewfinder frame carries the exposure blur of the motion during its exposure, sensor
// noise and an optional exposure step; stretches of the wall can be sky or blank paint.
// The true turn along the sweep axis (focal length x angle) is known for every frame.
//
// Any frame size can be rendered at any pose (key frames: a multiple of the viewfinder
// size gives the same field of view). Thread-safe: a sweep is immutable once made.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "support/sweep_renderer.h"

namespace ovratest {

// Camera orientation in radians: yaw > 0 looks right, pitch > 0 looks down, roll > 0
// turns the image clockwise. Applied as yaw, then pitch, then roll about the view axis.
struct CameraPose {
  double yaw = 0, pitch = 0, roll = 0;
};

struct RotatingSweepSpec {
  SweepAxis axis = SweepAxis::kHorizontal;  // horizontal: yaw sweep, vertical: pitch sweep
  int direction = +1;                       // +1 turns right/down, -1 left/up
  int width = 640, height = 480;            // viewfinder
  double hfovDeg = 60;                      // horizontal field of view of the viewfinder
  double fps = 30;
  double degPerSec = 30;  // steady speed of the turn along the sweep
  double sweepDeg = 0;    // total turn along the sweep; 0: one frame length of view
  double speedSwing = 0;  // speed swings by +-this fraction (0.35 Hz)
  double stopAt = -1;     // fraction of the sweep at which the camera holds still (< 0: none)
  double stopSec = 0.6;   // for this long
  double shakeDeg = 0;    // hand shake amplitude of yaw and pitch
  double rollDeg = 0;     // hand shake amplitude of roll
  double shakeHz = 2;     // main shake frequency (a second component at 1.9 times it)
  double exposureSec = 1.0 / 60;  // motion blur: the pose change over this time
  double noiseSigma = 2;          // luma noise in code values
  double exposureStepSec = -1;    // from this time on, luma is scaled by exposureGain
  double exposureGain = 1.3;
  // A stretch of the wall without texture, as turn angles (degrees from the start of the
  // sweep, along its direction) between which the paper is sky (a smooth gradient) or a
  // blank wall (one flat grey). blankTo <= blankFrom: none.
  double blankFromDeg = 0, blankToDeg = 0;
  bool blankIsSky = true;
  // An out-of-focus background: the paper blurred by this Gaussian sigma (degrees of view)
  // and its luma contrast about the mean scaled by `contrast`.
  double defocusDeg = 0;
  double contrast = 1;
  uint32_t seed = 1;  // shake phases and noise
};

class RotatingSweep {
 public:
  RotatingSweep(std::shared_ptr<const Photo> photo, const RotatingSweepSpec& spec);
  const RotatingSweepSpec& spec() const { return spec_; }
  int frames() const { return static_cast<int>(poses_.size()); }
  double focal() const { return focal_; }  // viewfinder pixels
  const CameraPose& pose(int frame) const { return poses_[frame]; }
  // The true camera turn along the sweep axis at a frame, times the focal length: where
  // tracking should put the frame (viewfinder pixels; the scene moves by minus this).
  double trueShift(int frame) const;
  // Photo pixels per viewfinder pixel at the view centre.
  double photoPerPixel() const { return radius_ / focal_; }

  // The viewfinder frame with its blur, noise and exposure (packed NV21, stride = width,
  // chroma grey unless withChroma).
  void renderFrame(int frame, std::vector<uint8_t>* out, bool withChroma = false) const;
  // A width x height view (even sizes; the field of view of the viewfinder) at `pose`,
  // blurred over the motion to `poseEnd` when given, luma scaled by gain, with noise.
  void renderView(const CameraPose& pose, int width, int height, std::vector<uint8_t>* out,
                  bool withChroma = true, const CameraPose* poseEnd = nullptr, double gain = 1.0,
                  double noiseSigma = 0.0, uint32_t seed = 1) const;

 private:
  struct Level {
    int w = 0, h = 0;
    std::vector<uint8_t> y, cb, cr;
  };
  CameraPose poseAt(double t) const;
  double alongAt(double t) const;  // sweep turn without shake, radians, unsigned

  RotatingSweepSpec spec_;
  std::vector<Level> levels_;  // the photo, then halvings
  double focal_ = 0, radius_ = 0;
  double pcx_ = 0, pcy_ = 0;  // photo point of the sweep's middle
  double mid_ = 0;            // turn (signed) at the middle of the sweep
  std::vector<double> alongTable_;  // unsigned sweep turn every millisecond
  std::vector<CameraPose> poses_;
  std::vector<double> times_;
  double shakePhase_[6] = {};
};

}  // namespace ovratest
