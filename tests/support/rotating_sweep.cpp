// Rotating-camera sweeps: rays of a turning pinhole camera meet a cylinder papered with a
// photo; exposure blur averages views over the exposure's poses.
#include "support/rotating_sweep.h"

#include <algorithm>
#include <cmath>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Keeps the cost of sanitizer checks out of the per-pixel loops that carry this attribute.
#define OVRA_RENDER_LOOP __attribute__((no_sanitize("address", "thread")))
#else
#define OVRA_RENDER_LOOP
#endif

namespace ovratest {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kTableStep = 1e-3;  // seconds between entries of the turn table
constexpr int kGrid = 8;             // ray map computed every 8 pixels, bilinear between
// Upper bound on the views averaged per frame, which limits the cost of fast motion.
constexpr int kMaxBlurSamples = 16;

// Halves a plane by 2 x 2 averages (odd sizes drop the last row or column).
std::vector<uint8_t> halve(const std::vector<uint8_t>& src, int w, int h) {
  const int hw = w / 2, hh = h / 2;
  std::vector<uint8_t> dst(static_cast<size_t>(hw) * hh);
  for (int y = 0; y < hh; ++y)
    for (int x = 0; x < hw; ++x) {
      const uint8_t* p = src.data() + static_cast<size_t>(2 * y) * w + 2 * x;
      // Adding 2 before the division rounds to nearest: 1, 1, 2, 2 gives 2, not 1.
      dst[static_cast<size_t>(y) * hw + x] = static_cast<uint8_t>((p[0] + p[1] + p[w] + p[w + 1] + 2) / 4);
    }
  return dst;
}

// Mirrors a coordinate into [0, n - 1) (the paper repeats mirrored beyond the photo).
inline float reflect(float v, int n) {
  // Stopping just short of n - 1 lets sample read the next texel to the right and below without
  // leaving the plane. With n = 100, last is 98.999, so the highest index is 98 and its neighbour
  // 99.
  const float last = static_cast<float>(n - 1) - 1e-3f;
  const float period = 2.0f * last;
  // fmod keeps the sign of v, hence the added period for negatives. With n = 100, -2 comes back as
  // 2 and 100 as 97.998.
  v = std::fmod(v, period);
  if (v < 0) v += period;
  return v > last ? period - v : v;
}

// Bilinear value at a point of any position, since both coordinates are mirrored into the plane
// first.
OVRA_RENDER_LOOP inline float sample(const uint8_t* plane, int w, int h, float x, float y) {
  x = reflect(x, w);
  y = reflect(y, h);
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  const float fx = x - ix, fy = y - iy;
  const uint8_t* p = plane + static_cast<size_t>(iy) * w + ix;
  const float top = p[0] + fx * (p[1] - p[0]);
  const float bot = p[w] + fx * (p[w + 1] - p[w]);
  return top + fy * (bot - top);
}

// One box pass of half width r along rows (step 1) or columns (step w), edges replicated.
void boxPass(const std::vector<float>& src, std::vector<float>* dst, int w, int h, int r, bool rows) {
  // src and dst must be different buffers, because the running sum reads source values again after
  // their positions have been written in dst.
  const int n = rows ? w : h, lines = rows ? h : w;
  const size_t step = rows ? 1 : static_cast<size_t>(w);
  const float norm = 1.0f / (2 * r + 1);
  for (int l = 0; l < lines; ++l) {
    const size_t base = rows ? static_cast<size_t>(l) * w : static_cast<size_t>(l);
    auto at = [&](int i) { return src[base + std::clamp(i, 0, n - 1) * step]; };
    float acc = 0;
    for (int i = -r; i <= r; ++i) acc += at(i);
    for (int i = 0; i < n; ++i) {
      (*dst)[base + i * step] = acc * norm;
      // Slides the window by one: the entering value is added and the leaving one removed, so the
      // cost per pixel does not grow with r.
      acc += at(i + r + 1) - at(i - r);
    }
  }
}

// About a Gaussian blur of sigma photo pixels (three box passes each way), then the
// contrast scaled about the mean.
OVRA_RENDER_LOOP void defocus(std::vector<uint8_t>* plane, int w, int h, double sigma, double contrast) {
  std::vector<float> a(plane->begin(), plane->end()), b(a.size());
  // A box of width 2r + 1 has variance ((2r + 1)^2 - 1) / 12. Three passes add up to a quarter of
  // (2r + 1)^2 - 1, which is set equal to sigma^2 and solved for r. Sigma 2 gives 1.56, rounded to
  // 2; below about 0.87 r is 0 and only the contrast changes.
  const int r = static_cast<int>(std::lround(0.5 * (std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0)));
  if (r > 0)
    for (int pass = 0; pass < 3; ++pass) {
      // Rows go from a to b and columns back to a, so the result is in a after every pass.
      boxPass(a, &b, w, h, r, true);
      boxPass(b, &a, w, h, r, false);
    }
  double mean = 0;
  for (float v : a) mean += v;
  mean /= static_cast<double>(a.size());
  for (size_t i = 0; i < a.size(); ++i)
    (*plane)[i] = static_cast<uint8_t>(std::clamp(mean + contrast * (a[i] - mean) + 0.5, 0.0, 255.0));
}

// A 3 x 3 matrix stored row by row.
struct Rot {
  double m[9];
};
// Turns camera rays into room directions. Roll acts on the ray first and yaw last; the view axis
// (0, 0, 1) under yaw alone becomes (sin, 0, cos), which is a look to the right.
Rot rotation(const CameraPose& p) {
  const double ca = std::cos(p.yaw), sa = std::sin(p.yaw);
  const double cp = std::cos(p.pitch), sp = std::sin(p.pitch);
  const double cr = std::cos(p.roll), sr = std::sin(p.roll);
  // Ryaw * Rpitch * Rroll, camera x right, y down, z forward.
  const double Ry[9] = {ca, 0, sa, 0, 1, 0, -sa, 0, ca};
  const double Rp[9] = {1, 0, 0, 0, cp, sp, 0, -sp, cp};
  const double Rr[9] = {cr, -sr, 0, sr, cr, 0, 0, 0, 1};
  double t[9];
  Rot r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      t[i * 3 + j] = 0;
      for (int k = 0; k < 3; ++k) t[i * 3 + j] += Ry[i * 3 + k] * Rp[k * 3 + j];
    }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      r.m[i * 3 + j] = 0;
      for (int k = 0; k < 3; ++k) r.m[i * 3 + j] += t[i * 3 + k] * Rr[k * 3 + j];
    }
  return r;
}

}  // namespace

// Prepares everything rendering needs, in dependent order: focal length and sweep angle fix the
// cylinder radius, the radius places the blank stretch and sizes the defocus, and the finished
// paper is then halved into levels. Shake phases and the turn table must exist before the pose
// loop, since poseAt reads both.
RotatingSweep::RotatingSweep(std::shared_ptr<const Photo> photo, const RotatingSweepSpec& spec)
    : spec_(spec) {
  const bool horiz = spec_.axis == SweepAxis::kHorizontal;
  // Half the width over the tangent of half the view angle: 640 pixels at 60 degrees give about
  // 554.
  focal_ = 0.5 * spec_.width / std::tan(0.5 * spec_.hfovDeg * kDeg);
  if (spec_.sweepDeg <= 0) {
    const double len = horiz ? spec_.width : spec_.height;
    // The default sweep is the view angle along the sweep: with the default viewfinder, 60 degrees
    // horizontally and about 46.8 vertically.
    spec_.sweepDeg = 2.0 * std::atan(0.5 * len / focal_) / kDeg;
  }
  const double sweep = spec_.sweepDeg * kDeg;
  // The two sines in poseAt add up to at most 1.0 times the amplitude, so the factor 1.3 leaves a
  // margin.
  const double shake = std::max(spec_.shakeDeg, 0.0) * 1.3 * kDeg;
  // The corner ray is the furthest from the view axis, so the half diagonal bounds the view in
  // both directions.
  const double halfDiag =
      std::atan(0.5 * std::hypot(spec_.width, spec_.height) / focal_) + std::fabs(spec_.rollDeg) * kDeg;
  const int pw = photo->width, ph = photo->height;
  // Radius of the cylinder in photo pixels: the sweep's whole view fits along the photo,
  // the view's height across it.
  const double alongRoom = (horiz ? pw : ph) - 8.0, crossRoom = 0.5 * (horiz ? ph : pw) - 4.0;
  const double spanAlong = sweep + 2.0 * (halfDiag + shake) + 4.0 * kDeg;
  // Along the sweep, paper length is radius times angle; across it, height on the cylinder is
  // radius times tangent. The smaller radius satisfies both limits.
  radius_ = std::min(alongRoom / spanAlong, crossRoom / std::tan(halfDiag + shake + 2.0 * kDeg));
  pcx_ = 0.5 * (pw - 1);
  pcy_ = 0.5 * (ph - 1);
  // Angle 0 is the start of the sweep. Subtracting mid_ puts the middle of the sweep on the
  // photo's centre: a 60 degree sweep to the left has mid_ at -30 degrees.
  mid_ = spec_.direction * 0.5 * sweep;

  Level base;
  base.w = pw;
  base.h = ph;
  base.y = photo->y;
  base.cb = photo->cb;
  base.cr = photo->cr;
  if (spec_.blankToDeg > spec_.blankFromDeg) {
    // Paint the stretch: sky brightens toward the top, a wall is one grey.
    const double a1 = spec_.direction * spec_.blankFromDeg * kDeg - mid_;
    const double a2 = spec_.direction * spec_.blankToDeg * kDeg - mid_;
    const double c = horiz ? pcx_ : pcy_;
    const int lo = std::max(0, static_cast<int>(std::floor(c + radius_ * std::min(a1, a2))));
    const int hi = std::min((horiz ? pw : ph) - 1, static_cast<int>(std::ceil(c + radius_ * std::max(a1, a2))));
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const int u = horiz ? x : y;
        if (u < lo || u > hi) continue;
        const size_t i = static_cast<size_t>(y) * pw + x;
        // The sky runs from 205 in the top row to about 156 in the bottom one, always down the
        // photo, whichever axis is swept. The wall's chroma of 128 is neutral.
        base.y[i] = spec_.blankIsSky ? static_cast<uint8_t>(205 - 50 * y / ph) : 120;
        base.cb[i] = spec_.blankIsSky ? 150 : 128;
        base.cr[i] = spec_.blankIsSky ? 118 : 128;
      }
  }
  // Runs after the painting, so the edges of a blank stretch are blurred too. Angle in radians
  // times radius gives sigma in photo pixels. Chroma keeps its sharpness.
  if (spec_.defocusDeg > 0 || spec_.contrast != 1) defocus(&base.y, pw, ph, spec_.defocusDeg * kDeg * radius_, spec_.contrast);
  levels_.push_back(std::move(base));
  while (levels_.back().w >= 64 && levels_.back().h >= 64 && levels_.size() < 5) {
    // This reference is valid only until the push_back below, which may move the levels, so the
    // new level is completed first.
    const Level& l = levels_.back();
    Level n;
    n.w = l.w / 2;
    n.h = l.h / 2;
    n.y = halve(l.y, l.w, l.h);
    n.cb = halve(l.cb, l.w, l.h);
    n.cr = halve(l.cr, l.w, l.h);
    levels_.push_back(std::move(n));
  }

  // Unsigned arithmetic wraps, so a given seed yields the same six phases on every run. The upper
  // 24 bits of each step are scaled to an angle from 0 up to, but excluding, 2 pi.
  uint32_t s = spec_.seed * 2654435761u + 7u;
  for (double& p : shakePhase_) {
    s = s * 1664525u + 1013904223u;
    p = (s >> 8) / static_cast<double>(1u << 24) * 2.0 * kPi;
  }

  // The turn along the sweep, integrated every millisecond.
  double along = 0, t = 0, stopLeft = spec_.stopAt >= 0 ? spec_.stopSec : 0;
  // The floor of 0.1 degrees per second keeps a zero or negative speed from leaving the sweep
  // standing still.
  const double speed = std::max(spec_.degPerSec, 0.1) * kDeg;
  alongTable_.push_back(0);
  // The limit of 600 seconds ends the table even if the sweep has not reached its full angle.
  while (along < sweep && t < 600) {
    double v = speed * (1.0 + spec_.speedSwing * std::sin(2 * kPi * 0.35 * t));
    // While the stop lasts, equal entries are written: 0.6 seconds make about 600 of them. Time
    // goes on, so the speed swing continues from its later phase.
    if (stopLeft > 0 && along >= spec_.stopAt * sweep) {
      v = 0;
      stopLeft -= kTableStep;
    }
    along = std::min(sweep, along + v * kTableStep);
    t += kTableStep;
    alongTable_.push_back(along);
  }
  const double end = t;
  for (int i = 0;; ++i) {
    // Computed from the index rather than summed, so rounding does not build up. 60 degrees at 30
    // degrees per second and 30 fps give 61 frames, both ends included.
    const double ti = i / spec_.fps;
    if (ti > end + 1e-9) break;
    times_.push_back(ti);
    poses_.push_back(poseAt(ti));
  }
}

// Linear between table entries: 0.0125 s lies halfway between entries 12 and 13. Times outside the
// table hold the first or last angle, which exposures reaching past either end of the sweep rely
// on.
double RotatingSweep::alongAt(double t) const {
  if (t <= 0) return 0;
  const double k = t / kTableStep;
  const size_t i = static_cast<size_t>(k);
  if (i + 1 >= alongTable_.size()) return alongTable_.back();
  const double f = k - i;
  return alongTable_[i] + f * (alongTable_[i + 1] - alongTable_[i]);
}

// Each shake channel uses two phases, k and k + 3: 0 is along the sweep, 1 across it, 2 roll. The
// result depends on the time alone, so frames and exposure ends can be asked for in any order.
CameraPose RotatingSweep::poseAt(double t) const {
  auto shake = [&](double amp, int k) {
    const double w = 2 * kPi * spec_.shakeHz;
    return amp * kDeg *
           (0.7 * std::sin(w * t + shakePhase_[k]) + 0.3 * std::sin(1.9 * w * t + shakePhase_[k + 3]));
  };
  const double along = spec_.direction * alongAt(t) + shake(spec_.shakeDeg, 0);
  const double cross = shake(spec_.shakeDeg, 1);
  CameraPose p;
  if (spec_.axis == SweepAxis::kHorizontal) {
    p.yaw = along;
    p.pitch = cross;
  } else {
    p.pitch = along;
    p.yaw = cross;
  }
  p.roll = shake(spec_.rollDeg, 2);
  return p;
}

// Shake is usually not zero at time 0, so the angle of frame 0 is subtracted and frame 0 gives
// exactly 0. A 10 degree turn at focal 554.3 is about 96.7 pixels; the sign follows the turn.
double RotatingSweep::trueShift(int frame) const {
  const bool horiz = spec_.axis == SweepAxis::kHorizontal;
  const double a = horiz ? poses_[frame].yaw : poses_[frame].pitch;
  const double a0 = horiz ? poses_[0].yaw : poses_[0].pitch;
  return focal_ * (a - a0);
}

void RotatingSweep::renderFrame(int frame, std::vector<uint8_t>* out, bool withChroma) const {
  const double t = times_[frame], e = 0.5 * spec_.exposureSec;
  // The exposure is centred on the frame time, so the pose stored for the frame is the middle of
  // the blur rather than its start.
  const CameraPose a = poseAt(t - e), b = poseAt(t + e);
  const double gain = spec_.exposureStepSec >= 0 && t >= spec_.exposureStepSec ? spec_.exposureGain : 1.0;
  std::vector<uint8_t>* dst = out;
  // Without exposure time no end pose is passed and a single sharp view is drawn. Mixing in the
  // frame number gives each frame its own noise, repeatable for the same seed.
  renderView(a, spec_.width, spec_.height, dst, withChroma, e > 0 ? &b : nullptr, gain,
             spec_.noiseSigma, spec_.seed * 7919u + static_cast<uint32_t>(frame));
}

// For each blur sample a coarse grid of paper positions is computed; each pixel interpolates its
// position from that grid, samples the paper and averages over the samples. Noise and chroma
// follow once the luma is complete.
OVRA_RENDER_LOOP void RotatingSweep::renderView(const CameraPose& pose, int width, int height,
                                                std::vector<uint8_t>* out, bool withChroma,
                                                const CameraPose* poseEnd, double gain,
                                                double noiseSigma, uint32_t seed) const {
  // Odd sizes are rounded down to even, because NV21 chroma covers 2 x 2 blocks.
  width &= ~1;
  height &= ~1;
  const size_t area = static_cast<size_t>(width) * height;
  // 128 is neutral chroma, so the colour part is already grey when withChroma is false.
  out->assign(area * 3 / 2, 128);
  if (width <= 0 || height <= 0) return;
  const bool horiz = spec_.axis == SweepAxis::kHorizontal;
  // The focal length grows with the output width, so the horizontal view angle stays that of the
  // viewfinder.
  const double f = focal_ * width / spec_.width;
  // Texture level: no coarser than about 1.5 photo texels per output pixel.
  int L = 0;
  while (L + 1 < static_cast<int>(levels_.size()) && radius_ / f / (1 << L) > 1.5) ++L;
  // Each level halves the texels per output pixel: a ratio of 4 goes through 2 to 1 and picks
  // level 2. This limits aliasing, as sample reads only four texels.
  const Level& lv = levels_[L];
  const double sc = 1.0 / (1 << L);
  const double R = radius_ * sc, cx0 = pcx_ * sc, cy0 = pcy_ * sc;

  // Blur samples: enough that neighbours lie about 3 output pixels apart at the centre.
  int K = 1;
  if (poseEnd != nullptr) {
    // Path length in output pixels: yaw and pitch at the centre, plus the arc that roll draws at
    // the corners. 9 pixels give 4 samples; above 45 the cap of 16 holds and the gaps widen.
    const double d = std::hypot(std::hypot(poseEnd->yaw - pose.yaw, poseEnd->pitch - pose.pitch) * f,
                                (poseEnd->roll - pose.roll) * 0.5 * std::hypot(width, height));
    K = std::clamp(static_cast<int>(std::ceil(d / 3.0)) + 1, 1, kMaxBlurSamples);
  }
  // One node more than the cells needed, so every pixel has a right and a lower node. 640 pixels
  // give 81 nodes, the last at x = 640.
  const int gw = (width + kGrid - 1) / kGrid + 1, gh = (height + kGrid - 1) / kGrid + 1;
  std::vector<float> mapX(static_cast<size_t>(K) * gw * gh), mapY(mapX.size());
  const double icx = 0.5 * (width - 1), icy = 0.5 * (height - 1);
  for (int k = 0; k < K; ++k) {
    CameraPose p = pose;
    if (K > 1) {
      // Samples include both ends: k = 0 is pose and the last is poseEnd. K > 1 also guards this
      // division.
      const double s = static_cast<double>(k) / (K - 1);
      p.yaw += s * (poseEnd->yaw - pose.yaw);
      p.pitch += s * (poseEnd->pitch - pose.pitch);
      p.roll += s * (poseEnd->roll - pose.roll);
    }
    const Rot r = rotation(p);
    for (int j = 0; j < gh; ++j)
      for (int i = 0; i < gw; ++i) {
        const double u = i * kGrid - icx, v = j * kGrid - icy;
        const double wx = r.m[0] * u + r.m[1] * v + r.m[2] * f;
        const double wy = r.m[3] * u + r.m[4] * v + r.m[5] * f;
        const double wz = r.m[6] * u + r.m[7] * v + r.m[8] * f;
        double px, py;
        if (horiz) {
          // Along the sweep the paper coordinate is the ray's angle around the cylinder; across
          // it, the height at which the ray meets the wall, its slope times the radius. A vertical
          // sweep lays the cylinder on its side.
          px = cx0 + R * (std::atan2(wx, wz) - mid_);
          py = cy0 + R * wy / std::hypot(wx, wz);
        } else {
          py = cy0 + R * (std::atan2(wy, wz) - mid_);
          px = cx0 + R * wx / std::hypot(wy, wz);
        }
        const size_t idx = (static_cast<size_t>(k) * gh + j) * gw + i;
        mapX[idx] = static_cast<float>(px);
        mapY[idx] = static_cast<float>(py);
      }
  }
  // Averaging and exposure gain share one factor, so clipping happens once, on the final value.
  const float norm = static_cast<float>(gain / K);
  uint8_t* luma = out->data();
  const float inv = 1.0f / kGrid;
  for (int y = 0; y < height; ++y) {
    const int j = y / kGrid;
    const float fy = (y - j * kGrid) * inv;
    for (int x = 0; x < width; ++x) {
      const int i = x / kGrid;
      const float fx = (x - i * kGrid) * inv;
      float acc = 0;
      for (int k = 0; k < K; ++k) {
        const size_t b = (static_cast<size_t>(k) * gh + j) * gw + i;
        // Bilinear weights of the four surrounding nodes, which sum to 1; b + gw is the node one
        // row down.
        const float w00 = (1 - fx) * (1 - fy), w01 = fx * (1 - fy), w10 = (1 - fx) * fy, w11 = fx * fy;
        const float px = w00 * mapX[b] + w01 * mapX[b + 1] + w10 * mapX[b + gw] + w11 * mapX[b + gw + 1];
        const float py = w00 * mapY[b] + w01 * mapY[b + 1] + w10 * mapY[b + gw] + w11 * mapY[b + gw + 1];
        acc += sample(lv.y.data(), lv.w, lv.h, px, py);
      }
      luma[static_cast<size_t>(y) * width + x] =
          static_cast<uint8_t>(std::clamp(static_cast<int>(acc * norm + 0.5f), 0, 255));
    }
  }
  // Added after the gain and the clipping, so an exposure step does not amplify the noise.
  if (noiseSigma > 0) addSensorNoise(luma, area, noiseSigma, seed);
  if (!withChroma) return;
  // One V, U pair per 2 x 2 block from the middle pose's map at the block centre.
  const int km = K / 2;
  uint8_t* chroma = out->data() + area;
  for (int by = 0; by < height / 2; ++by) {
    // A block's centre lies between its two luma rows, at 0.5 for the first block.
    const float yy = 2.0f * by + 0.5f;
    const int j = static_cast<int>(yy) / kGrid;
    const float fy = (yy - j * kGrid) * inv;
    for (int bx = 0; bx < width / 2; ++bx) {
      const float xx = 2.0f * bx + 0.5f;
      const int i = static_cast<int>(xx) / kGrid;
      const float fx = (xx - i * kGrid) * inv;
      const size_t b = (static_cast<size_t>(km) * gh + j) * gw + i;
      const float w00 = (1 - fx) * (1 - fy), w01 = fx * (1 - fy), w10 = (1 - fx) * fy, w11 = fx * fy;
      const float px = w00 * mapX[b] + w01 * mapX[b + 1] + w10 * mapX[b + gw] + w11 * mapX[b + gw + 1];
      const float py = w00 * mapY[b] + w01 * mapY[b + 1] + w10 * mapY[b + gw] + w11 * mapY[b + gw + 1];
      // Each chroma row holds width / 2 pairs and so is width bytes long, the same stride as luma.
      // V comes first.
      const size_t c = static_cast<size_t>(by) * width + 2 * bx;
      chroma[c] = static_cast<uint8_t>(std::min(255.0f, sample(lv.cr.data(), lv.w, lv.h, px, py) + 0.5f));
      chroma[c + 1] = static_cast<uint8_t>(std::min(255.0f, sample(lv.cb.data(), lv.w, lv.h, px, py) + 0.5f));
    }
  }
}

}  // namespace ovratest
