// Fixtures for registration tests and benches: a panorama state with its registration
// object ready for a sweep, luma key frames of a camera turning in front of a photo, and
// the true pixel mapping between two such frames.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/pano_stitch_data.h"
#include "registration/dornImageRegisterCR.h"
#include "tests/support/sweep_renderer.h"

namespace ovratest {

// A heap panorama state and a registration object (vector class unless `reference`)
// for width x height luma frames, pyramids allocated and reset as key-frame intake does.
struct RegistrationRig {
  std::unique_ptr<_PanoStitchData> pano;
  std::unique_ptr<dornImageRegister> reg;
};
RegistrationRig makeRegistrationRig(int width, int height, bool reference = false, int boxMode = 1);

// A turning camera (horizontal sweep) in front of a photo; frames are rendered at
// width x height from a 1920-wide reference view with focal `focal` reference pixels.
struct TurnSweep {
  std::unique_ptr<SweepScene> scene;
  int width = 0, height = 0;
  double focal = 1500;
  // Luma plane of the frame at camera position pos (reference pixels), noise sigma 1.5.
  std::vector<uint8_t> luma(double pos, uint32_t seed = 7) const;
  // Where pixel (x, y) of the frame at posFrom lands in the frame at posTo.
  void truePoint(double posFrom, double posTo, double x, double y, double* outX,
                 double* outY) const;
};
// Null scene when the photo is missing.
// direction +1 turns right (positions 0 .. 2000), -1 left (0 .. -2000).
TurnSweep makeTurnSweep(const char* photo, int width, int height, int direction = +1,
                        double focal = 1500);

// Largest distance in pixels between P (column-vector form, x = column) and the truth
// over a grid of points of the frame at posFrom that land inside the frame at posTo.
double maxHomographyError(const TurnSweep& sweep, const float* P, double posFrom, double posTo);

// Truth of a turning-camera SweepScene (SweepMotion::kTurn, either axis) for key frames of
// width x height as registration sees them: upright for a horizontal sweep, turned by 270
// degrees for a vertical one (turned pixel (x, y) is upright pixel (width-1-y, x)).
struct TurnTruth {
  SweepSpec spec;
  int width = 0, height = 0;  // upright key-frame size
  // Where pixel (x, y) of the frame at posFrom lands in the frame at posTo.
  void map(double posFrom, double posTo, double x, double y, double* outX, double* outY) const;
  // Largest distance between P (column-vector form, x = column) and the truth over a grid
  // of points of the frame at posFrom that land inside the frame at posTo.
  double maxError(const float* P, double posFrom, double posTo) const;
};

}  // namespace ovratest
