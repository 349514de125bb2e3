// Registration fixtures: see registration_fixture.h.
#include "tests/support/registration_fixture.h"

#include <algorithm>
#include <cmath>

#include "tests/support/test_env.h"

namespace ovratest {

// The state and the registration object point at each other through raw pointers, while the rig
// owns both. Both live on the heap, so moving the rig out of this function leaves those pointers
// valid. The constructors take height before width, the reverse of this function's order.
RegistrationRig makeRegistrationRig(int width, int height, bool reference, int boxMode) {
  RegistrationRig rig;
  rig.pano = std::make_unique<_PanoStitchData>();
  if (reference)
    rig.reg =
        std::make_unique<dornImageRegister>(rig.pano.get(), height, width, 1, 0.0f, 0.0f, boxMode);
  else
    rig.reg = std::make_unique<dornImageRegisterTarn>(rig.pano.get(), height, width, 1, 0.0f, 0.0f,
                                                      boxMode);
  rig.reg->dornRegistPyramidReleaseCR();
  rig.reg->dornRegistPyramidAllocationCR();
  rig.reg->dornRegistrationResetCR();
  rig.pano->imageRegister = rig.reg.get();
  return rig;
}

std::vector<uint8_t> TurnSweep::luma(double pos, uint32_t seed) const {
  std::vector<uint8_t> nv21;
  scene->renderNv21(pos, width, height, 0, 1.5, seed, &nv21, false);
  // NV21 stores the full-size luma plane first, so cutting the buffer to width * height bytes
  // drops the chroma.
  nv21.resize(static_cast<size_t>(width) * height);
  return nv21;
}

void TurnSweep::truePoint(double posFrom, double posTo, double x, double y, double* outX,
                          double* outY) const {
  // A pure turn about the vertical axis: pixel rays rotate by (posFrom - posTo) / focal.
  const double k = 1920.0 / width;
  // Focal length in frame pixels: at width 480, k is 4 and a focal of 1500 becomes 375.
  const double F = focal / k;
  const double cx = 0.5 * (width - 1), cy = 0.5 * (height - 1);
  // Positions are in reference pixels, so the angle divides by the unscaled focal. Going from 0 to
  // 150 gives -0.1 rad, which moves the centre point of a 480-wide frame about 37.6 pixels left.
  const double phi = (posFrom - posTo) / focal;
  const double xr = x - cx, yr = y - cy;
  const double a = xr * std::cos(phi) + F * std::sin(phi);
  const double c = -xr * std::sin(phi) + F * std::cos(phi);
  *outX = cx + F * a / c;
  *outY = cy + F * yr / c;
}

TurnSweep makeTurnSweep(const char* photo, int width, int height, int direction, double focal) {
  TurnSweep s;
  s.width = width;
  s.height = height;
  s.focal = focal;
  auto p = loadPhoto(dataPath(std::string("photos/") + photo));
  // Size and focal are already set here, so truePoint still works without a photo, but luma needs
  // the scene.
  if (!p) return s;
  SweepSpec spec;
  spec.motion = SweepMotion::kTurn;
  spec.focal = focal;
  spec.photoPerPixel = 0.6;
  spec.sweepLength = 2000;
  spec.direction = direction;
  s.scene = std::make_unique<SweepScene>(p, spec);
  return s;
}

double maxHomographyError(const TurnSweep& sweep, const float* P, double posFrom, double posTo) {
  double worst = 0;
  for (int gy = 0; gy <= 10; ++gy) {
    for (int gx = 0; gx <= 10; ++gx) {
      const double x = (sweep.width - 1) * gx / 10.0, y = (sweep.height - 1) * gy / 10.0;
      double tx, ty;
      sweep.truePoint(posFrom, posTo, x, y, &tx, &ty);
      // Points that leave the target frame do not count. If none lands inside, the result stays 0.
      if (tx < 0 || tx > sweep.width - 1 || ty < 0 || ty > sweep.height - 1) continue;
      // Dividing by the third row's value makes the comparison independent of the overall scale of
      // P.
      const double w = P[6] * x + P[7] * y + P[8];
      const double px = (P[0] * x + P[1] * y + P[2]) / w, py = (P[3] * x + P[4] * y + P[5]) / w;
      worst = std::max(worst, std::hypot(px - tx, py - ty));
    }
  }
  return worst;
}

void TurnTruth::map(double posFrom, double posTo, double x, double y, double* outX,
                    double* outY) const {
  const bool vertical = spec.axis == SweepAxis::kVertical;
  // upright coordinates: along the sweep (a) and across it (b)
  double a = x, b = y;
  // The turn formula below works along the sweep, so turned coordinates are first brought to
  // upright ones. With width 480, turned row 0 is upright column 479; the last lines undo this for
  // the result.
  if (vertical) {
    a = x;                // turned column = upright row
    b = width - 1 - y;    // turned row = width - 1 - upright column
  }
  const double k = static_cast<double>(spec.viewWidth) / width;
  const double F = spec.focal / k;
  // Along a vertical sweep the upright frame is height pixels long, so the two centres swap their
  // sizes.
  const double ca = 0.5 * ((vertical ? height : width) - 1);
  const double cb = 0.5 * ((vertical ? width : height) - 1);
  const double phi = (posFrom - posTo) / spec.focal;
  const double ar = a - ca, br = b - cb;
  const double num = ar * std::cos(phi) + F * std::sin(phi);
  const double den = -ar * std::sin(phi) + F * std::cos(phi);
  const double a2 = ca + F * num / den, b2 = cb + F * br / den;
  if (vertical) {
    *outX = a2;
    *outY = width - 1 - b2;
  } else {
    *outX = a2;
    *outY = b2;
  }
}

double TurnTruth::maxError(const float* P, double posFrom, double posTo) const {
  const bool vertical = spec.axis == SweepAxis::kVertical;
  // P works on the turned key frame, whose width is the upright height, so the grid and the inside
  // test swap the sizes too.
  const int w = vertical ? height : width, h = vertical ? width : height;
  double worst = 0;
  for (int gy = 0; gy <= 10; ++gy) {
    for (int gx = 0; gx <= 10; ++gx) {
      const double x = (w - 1) * gx / 10.0, y = (h - 1) * gy / 10.0;
      double tx, ty;
      map(posFrom, posTo, x, y, &tx, &ty);
      if (tx < 0 || tx > w - 1 || ty < 0 || ty > h - 1) continue;
      const double d = P[6] * x + P[7] * y + P[8];
      const double px = (P[0] * x + P[1] * y + P[2]) / d, py = (P[3] * x + P[4] * y + P[5]) / d;
      worst = std::max(worst, std::hypot(px - tx, py - ty));
    }
  }
  return worst;
}

}  // namespace ovratest
