// Synthetic sweeps with known answers through the whole camera pipeline: focal from the
// pair homographies, chained rotations refined by the bundle adjuster, then wave
// correction. Noise: 0.5 px Gaussian on the partners and the homography corners, plus
// rounding to whole pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/pano_stitch_data.h"
#include "geometry/bundle_adjuster.h"
#include "geometry/initial_cameras.h"
#include "geometry/wave_correction.h"
#include "support/synthetic_sweep.h"

using ovratest::Rot;

namespace {

struct Frame {
  const char* name;
  int width, height;
  double focal;
};
const Frame kFrames[] = {{"fhd", 1920, 1080, 1500}, {"12mp", 4000, 3000, 3200}};

struct SweepCase {
  Frame frame;
  double overlap;
  int n;
  double rotTolDeg = 0.05;
  std::string name() const {
    return std::string(frame.name) + "_ov" + std::to_string(static_cast<int>(overlap * 100)) +
           "_n" + std::to_string(n);
  }
};

std::vector<SweepCase> focalCases() {
  std::vector<SweepCase> v;
  for (const Frame& f : kFrames)
    for (double ov : {0.3, 0.45, 0.6})
      for (int n : {2, 3, 10, 30}) v.push_back({f, ov, n});
  return v;
}

// Bundle adjustment is costlier: n = 30 only for two of the configurations. Two frames
// with 30 % overlap leave focal and turn angle tied together (a focal off by 0.3 % moves
// the 46-degree turn by 0.1 degree at an equally good fit); there the least-squares
// answer itself lies up to about 0.12 degrees from the truth, which the fit test below
// shows to be the data's limit rather than the solver's.
std::vector<SweepCase> adjustCases() {
  std::vector<SweepCase> v;
  for (const Frame& f : kFrames)
    for (double ov : {0.3, 0.45, 0.6})
      for (int n : {2, 3, 10}) v.push_back({f, ov, n, n == 2 && ov < 0.4 ? 0.15 : 0.05});
  v.push_back({kFrames[0], 0.45, 30});
  v.push_back({kFrames[1], 0.6, 30});
  v.push_back({kFrames[0], 0.3, 30});
  return v;
}

// RMS of the adjuster's own residuals at the given cameras.
double rmsAt(dornBundleAdjuster& ba, const std::vector<CameraParams_>& cams) {
  ba.camera_count = static_cast<int>(cams.size());
  ba.f_ref = cams[0].focal;
  ba.setUpInitialCameraParams(cams);
  ovraMat_<float> err(2 * ba.point_pair_count, 1);
  ba.calcError(err, -1);
  double ss = 0;
  for (int e = 0; e < err.rows; ++e) ss += static_cast<double>(err.data[e]) * err.data[e];
  return std::sqrt(ss / ba.point_pair_count);
}

std::unique_ptr<_PanoStitchData> makeState(const SweepCase& c, ovratest::SweepTruth* truth,
                                           double pitchDeg = 0, double jitterDeg = 1.0) {
  auto pd = std::make_unique<_PanoStitchData>();
  ovratest::CameraSweepSpec spec;
  spec.n = c.n;
  spec.width = c.frame.width;
  spec.height = c.frame.height;
  spec.focal = c.frame.focal;
  spec.overlap = c.overlap;
  spec.pitchDeg = pitchDeg;
  spec.jitterDeg = jitterDeg;
  spec.seed = static_cast<uint32_t>(c.n * 1000 + c.overlap * 100 + c.frame.width);
  *truth = ovratest::makeSweep(spec, pd.get());
  return pd;
}

class FocalAcceptance : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FocalAcceptance, MedianFocalWithinOnePercent) {
  const SweepCase& c = GetParam();
  ovratest::SweepTruth truth;
  auto pd = makeState(c, &truth);
  std::vector<float> focals;
  estimateFocal(c.n, c.frame.width, c.frame.height, pd->pairHomography, focals);
  ASSERT_EQ(static_cast<int>(focals.size()), c.n);
  EXPECT_NEAR(focals[0] / c.frame.focal, 1.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Table, FocalAcceptance, ::testing::ValuesIn(focalCases()),
                         [](const auto& info) { return info.param.name(); });

class AdjustAcceptance : public ::testing::TestWithParam<SweepCase> {};

TEST_P(AdjustAcceptance, FocalAndRelativeRotationsMatchTheTruth) {
  const SweepCase& c = GetParam();
  ovratest::SweepTruth truth;
  auto pd = makeState(c, &truth);
  ovratest::chainCameras(pd.get(), c.n);
  dornBundleAdjuster ba;
  ba.pano_data = pd.get();
  ASSERT_TRUE(ba.estimate(pd->cameras));
  for (const CameraParams_& cam : pd->cameras)
    EXPECT_NEAR(cam.focal / c.frame.focal, 1.0, 0.005);
  double worst = 0;
  for (int j = 0; j + 1 < c.n; ++j) {
    Rot got = ovratest::mul(ovratest::transpose(ovratest::toRot(pd->cameras[j].R.data)),
                            ovratest::toRot(pd->cameras[j + 1].R.data));
    Rot want = ovratest::mul(ovratest::transpose(truth.R[j]), truth.R[j + 1]);
    worst = std::max(worst, ovratest::angleBetweenDeg(got, want));
  }
  EXPECT_LT(worst, c.rotTolDeg) << "degrees";
  const int ref = (c.n + 1) / 2;
  const Rot id = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_LT(ovratest::angleBetweenDeg(ovratest::toRot(pd->cameras[ref].R.data), id), 1e-3);

  // The solver reaches the least-squares fit: no worse than the true cameras.
  std::vector<CameraParams_> real = pd->cameras;
  for (int j = 0; j < c.n; ++j) {
    real[j].focal = static_cast<float>(c.frame.focal);
    for (int k = 0; k < 9; ++k) real[j].R.data[k] = static_cast<float>(truth.R[j][k]);
  }
  const std::vector<CameraParams_> fitted = pd->cameras;
  const double atFit = rmsAt(ba, fitted), atTruth = rmsAt(ba, real);
  EXPECT_LE(atFit, atTruth * 1.001) << "fit " << atFit << " truth " << atTruth;
  EXPECT_LT(atTruth, 1.0);  // 0.5 px noise plus rounding, both coordinates
}

INSTANTIATE_TEST_SUITE_P(Table, AdjustAcceptance, ::testing::ValuesIn(adjustCases()),
                         [](const auto& info) { return info.param.name(); });

struct WaveCase {
  const char* name;
  SweepCase sweep;
  double pitchDeg;
};
const WaveCase kWaveCases[] = {{"level", {kFrames[0], 0.45, 10}, 0.0},
                               {"pitched_up_12deg", {kFrames[0], 0.45, 10}, 12.0},
                               {"pitched_down_8deg", {kFrames[1], 0.6, 6}, -8.0},
                               {"two_frames_pitched", {kFrames[0], 0.3, 2}, 5.0}};

class WaveAcceptance : public ::testing::TestWithParam<WaveCase> {};

TEST_P(WaveAcceptance, XDirectionsLieInTheHorizontalPlane) {
  const WaveCase& w = GetParam();
  ovratest::SweepTruth truth;
  // Roll and pitch jitter would tilt single cameras out of any plane: keep it tiny here.
  auto pd = makeState(w.sweep, &truth, w.pitchDeg, 0.01);
  ovratest::chainCameras(pd.get(), w.sweep.n);
  dornBundleAdjuster ba;
  ba.pano_data = pd.get();
  ASSERT_TRUE(ba.estimate(pd->cameras));
  std::vector<ovraMat_<float>> rs;
  for (const CameraParams_& cam : pd->cameras) rs.push_back(cam.R);
  waveCorrection(rs, WAVE_CORRECTION_HORIZONTAL);
  double xsum = 0;
  for (const ovraMat_<float>& r : rs) {
    const double x = r.data[0], y = r.data[3], z = r.data[6];
    const double elevation = std::asin(y / std::sqrt(x * x + y * y + z * z)) * 180 / M_PI;
    EXPECT_LT(std::fabs(elevation), 0.1) << "degrees";
    xsum += x;
  }
  EXPECT_GT(xsum, 0.0);  // x directions point along the new x axis on balance
}

INSTANTIATE_TEST_SUITE_P(Table, WaveAcceptance, ::testing::ValuesIn(kWaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
