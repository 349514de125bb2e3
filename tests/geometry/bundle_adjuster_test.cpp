// Bundle adjuster: which residual rows each parameter touches, the Jacobian's bands, the
// reference camera, the write-back, the log, and the inputs it refuses.
#include "geometry/bundle_adjuster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/pano_stitch_data.h"
#include "geometry/rodrigues.h"
#include "support/synthetic_sweep.h"
#include "support/test_env.h"

using Mat = ovraMat_<float>;

namespace {

// With points = 0 the pairs exist but hold no matches.
std::unique_ptr<_PanoStitchData> sweep(int n, int points = 160) {
  auto pd = std::make_unique<_PanoStitchData>();
  ovratest::CameraSweepSpec spec;
  spec.n = n;
  spec.pointsPerPair = points;
  ovratest::makeSweep(spec, pd.get());
  return pd;
}

// An adjuster set up at the cameras' parameters without running the solver.
dornBundleAdjuster primed(_PanoStitchData* pd) {
  // Does by hand the setup that calcError and calcJacobian rely on. The counts are summed here, so
  // a test that edits matchCount must do it before this call.
  dornBundleAdjuster ba;
  ba.pano_data = pd;
  ba.camera_count = static_cast<int>(pd->cameras.size());
  // The focal parameter is a scale relative to this reference, which is why it starts at 1.
  ba.f_ref = pd->cameras[0].focal;
  int m = 0;
  for (int q = 0; q + 1 < ba.camera_count; ++q) m += pd->matchCount[q];
  ba.point_pair_count = m;
  ba.setUpInitialCameraParams(pd->cameras);
  return ba;
}

// The pair range is half open. Parameter 4 is the second one of camera 1, which takes part in
// pairs 0 and 1, hence {0, 2}; an end camera has just one pair, and idx -1 asks for all rows.
struct CoverCase {
  const char* name;
  int idx;
  int firstPair, endPair;  // pairs whose rows must be written
};
// n = 5 cameras, pairs 0..3; camera i's parameters are 3i..3i+2, the focal scale is 15.
const CoverCase kCover[] = {{"camera0", 1, 0, 1},  {"camera1", 4, 0, 2}, {"camera2", 6, 1, 3},
                            {"camera3", 11, 2, 4}, {"last", 12, 3, 4},   {"focal", 15, 0, 4},
                            {"all", -1, 0, 4}};

class ErrorCoverage : public ::testing::TestWithParam<CoverCase> {};

// The error vector is filled with NAN first, so a finite entry afterwards proves that calcError
// wrote it, and a NAN that it left the row alone.
TEST_P(ErrorCoverage, WritesExactlyThePairsOfTheParameter) {
  const CoverCase& c = GetParam();
  auto pd = sweep(5);
  pd->matchCount[1] = 5;  // uneven pairs: row offsets must follow the counts
  pd->matchCount[2] = 0;
  ovratest::chainCameras(pd.get(), 5);
  dornBundleAdjuster ba = primed(pd.get());
  Mat err(2 * ba.point_pair_count, 1);
  for (int e = 0; e < err.rows; ++e) err.data[e] = NAN;
  ba.calcError(err, c.idx);
  // Counts point pairs, not entries: each pair owns two residuals, hence the factor 2. With counts
  // 160, 5, 0, 160 the last pair starts at row 165, which is entry 330.
  int row = 0;
  for (int p = 0; p < 4; ++p) {
    const bool want = p >= c.firstPair && p < c.endPair;
    for (int e = 2 * row; e < 2 * (row + pd->matchCount[p]); ++e)
      ASSERT_EQ(std::isfinite(err.data[e]), want) << "pair " << p << " row " << e;
    row += pd->matchCount[p];
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorCoverage, ::testing::ValuesIn(kCover),
                         [](const auto& info) { return std::string(info.param.name); });

// Four cameras give 3 * 4 + 1 = 13 parameters, one per Jacobian row, and three pairs of 20 points
// give 120 residual columns. Camera 1 shares pairs 0 and 1, so its band is [0, 80); camera 3 has
// only pair 2, so its band is [80, 120).
TEST(BundleAdjuster, JacobianBandsFollowThePairsOfEachCamera) {
  auto pd = sweep(4, 20);
  ovratest::chainCameras(pd.get(), 4);
  dornBundleAdjuster ba = primed(pd.get());
  const int ne = 2 * ba.point_pair_count;
  Mat J(13, ne, nullptr);  // a view without data: replaced by an owned matrix
  // Two entries per parameter, the start and end of its band; -1 would show one that was never
  // filled in.
  std::vector<int> ranges(26, -1);
  ba.calcJacobian(J, ranges.data());
  ASSERT_EQ(J.external, 0);
  ASSERT_EQ(J.rows, 13);
  const int want[4][2] = {{0, 40}, {0, 80}, {40, 120}, {80, 120}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(ranges[2 * (3 * i + k)], want[i][0]) << i;
      EXPECT_EQ(ranges[2 * (3 * i + k) + 1], want[i][1]) << i;
    }
  // The focal scale acts on every residual, so its band spans the full width.
  EXPECT_EQ(ranges[24], 0);
  EXPECT_EQ(ranges[25], ne);
  // Outside a band the Jacobian is zero; inside it the rotation rows carry derivatives.
  for (int r = 0; r < 12; ++r) {
    double inside = 0;
    for (int e = 0; e < ne; ++e) {
      if (e < ranges[2 * r] || e >= ranges[2 * r + 1]) {
        ASSERT_EQ(J.at(r, e), 0.0f) << r << "," << e;
      } else {
        inside += std::fabs(J.at(r, e));
      }
    }
    // A band of correct extent could still be all zero; the sum rules that out.
    EXPECT_GT(inside, 0.0) << r;
  }

  // With two cameras there is a single pair, so all seven parameters share the band [0, 20). The
  // matrix starts empty here and is sized by the call.
  dornBundleAdjuster two;
  auto pd2 = sweep(2, 10);
  ovratest::chainCameras(pd2.get(), 2);
  two = primed(pd2.get());
  Mat J2;
  std::vector<int> r2(14, -1);
  two.calcJacobian(J2, r2.data());
  for (int r = 0; r < 7; ++r) {
    EXPECT_EQ(r2[2 * r], 0);
    EXPECT_EQ(r2[2 * r + 1], 20);
  }
}

// Negating a 3x3 rotation turns its determinant from 1 to -1, so it is no longer a rotation that a
// Rodrigues vector can express. The setup has to flip the sign back, and then the vector put in
// comes out again in entries 3..5, those of camera 1.
TEST(BundleAdjuster, ReflectedRotationIsNegatedBeforeConversion) {
  auto pd = sweep(2, 10);
  ovratest::chainCameras(pd.get(), 2);
  Mat v(3, 1);
  v.data[0] = 0.1f;
  v.data[1] = 0.5f;
  v.data[2] = -0.2f;
  Mat r(3, 3);
  ovravRodrigues(&v, &r);
  for (int i = 0; i < 9; ++i) pd->cameras[1].R.data[i] = -r.data[i];
  dornBundleAdjuster ba = primed(pd.get());
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ba.cam_params.data[3 + i], v.data[i], 1e-4f);
  EXPECT_EQ(ba.cam_params.data[6], 1.0f);  // focal scale starts at 1
}

// The expected reference index is (n + 1) / 2 in whole numbers: 4 cameras give 5 / 2 = 2, and 5
// give 6 / 2 = 3.
struct RefCase {
  const char* name;
  int n;
  int ref;
};
const RefCase kRefs[] = {{"n2", 2, 1}, {"n3", 3, 2}, {"n4", 4, 2}, {"n5", 5, 3}};

class ReferenceCamera : public ::testing::TestWithParam<RefCase> {};

TEST_P(ReferenceCamera, EndsAtTheIdentityWithOneFocal) {
  const RefCase& c = GetParam();
  auto pd = sweep(c.n, 60);
  ovratest::chainCameras(pd.get(), c.n);
  for (CameraParams_& cam : pd->cameras) cam.aspect = 1.25f;  // not read, not written
  // Camera copies own their matrices, so this snapshot is not changed by the adjustment that
  // follows.
  const std::vector<CameraParams_> before = pd->cameras;
  dornBundleAdjuster ba;
  ba.pano_data = pd.get();
  ovratest::LogCapture log;
  ASSERT_TRUE(ba.estimate(pd->cameras));
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(pd->cameras[c.ref].R.data[k], id[k], 1e-5f);
  for (int i = 0; i < c.n; ++i) {
    // One focal scale is solved for the whole sweep, so the written focals must be equal bit for
    // bit, not just close.
    EXPECT_EQ(pd->cameras[i].focal, pd->cameras[0].focal);
    EXPECT_EQ(pd->cameras[i].ppx, before[i].ppx);
    EXPECT_EQ(pd->cameras[i].ppy, before[i].ppy);
    EXPECT_EQ(pd->cameras[i].aspect, 1.25f);
  }
  // One line per accepted iteration, numbered from 1 upwards without gaps.
  std::vector<std::string> lines = log.lines();
  ASSERT_FALSE(lines.empty());
  for (size_t i = 0; i < lines.size(); ++i) {
    int it = -1;
    float rms = -1;
    // The trailing newline in the sscanf format matches any white space, or none at all, so the
    // line ending needs its own check below.
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "iter %d, RMS error %f\n", &it, &rms), 2) << lines[i];
    EXPECT_EQ(it, static_cast<int>(i) + 1);
    EXPECT_GT(rms, 0.0f);
    EXPECT_EQ(lines[i].back(), '\n');
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReferenceCamera, ::testing::ValuesIn(kRefs),
                         [](const auto& info) { return std::string(info.param.name); });

// Compares bit for bit, since a refused run must not write back even a rounded value. The size
// check ends only this helper when it fails, which keeps the loop inside both vectors.
void expectUnchanged(const std::vector<CameraParams_>& a, const std::vector<CameraParams_>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].focal, b[i].focal);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(a[i].R.data[k], b[i].R.data[k]);
  }
}

// Every block works on its own cameras and a fresh adjuster, so one case cannot spoil the next.
// Having nothing to adjust counts as success, while input that cannot be used returns false.
TEST(BundleAdjuster, UnusableInputLeavesTheCamerasAsTheyCame) {
  auto pd = sweep(3, 30);
  ovratest::chainCameras(pd.get(), 3);
  const std::vector<CameraParams_> before = pd->cameras;
  ovratest::LogCapture log;

  {  // no point pairs: nothing to adjust
    auto empty = sweep(3, 0);
    ovratest::chainCameras(empty.get(), 3);
    std::vector<CameraParams_> cams = pd->cameras;
    dornBundleAdjuster ba;
    ba.pano_data = empty.get();
    EXPECT_TRUE(ba.estimate(cams));
    expectUnchanged(cams, before);
  }
  for (float focal : {0.0f, NAN, INFINITY}) {
    std::vector<CameraParams_> cams = pd->cameras;
    cams[0].focal = focal;
    dornBundleAdjuster ba;
    ba.pano_data = pd.get();
    // Without this, the message of the previous focal would satisfy the check for the next one.
    log.clear();
    EXPECT_FALSE(ba.estimate(cams)) << focal;
    EXPECT_TRUE(log.contains("dornBundleAdjuster::estimate - unusable focal length")) << focal;
    // Only a rotation is compared: the focal of camera 0 was changed on purpose, and NAN would not
    // even equal itself.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(cams[1].R.data[k], before[1].R.data[k]);
  }
  {
    std::vector<CameraParams_> cams = pd->cameras;
    // A 3x1 matrix in place of a 3x3 rotation must be refused.
    cams[2].R = Mat(3, 1);
    dornBundleAdjuster ba;
    ba.pano_data = pd.get();
    EXPECT_FALSE(ba.estimate(cams));
  }
  {
    std::vector<CameraParams_> cams = pd->cameras;
    dornBundleAdjuster ba;  // no panorama state
    EXPECT_FALSE(ba.estimate(cams));
    expectUnchanged(cams, before);
  }
  {
    // A single camera has no neighbour and so no pair, which again means success without work.
    std::vector<CameraParams_> one(1);
    dornBundleAdjuster ba;
    ba.pano_data = pd.get();
    EXPECT_TRUE(ba.estimate(one));
  }
}

TEST(BundleAdjuster, CollapsedFocalIsRefused) {
  // Partners unrelated to their points: the residuals can only shrink with the focal.
  auto pd = sweep(3, 40);
  for (int p = 0; p < 2; ++p)
    for (int k = 0; k < 40; ++k) {
      // The first 2 * kMaxMatches entries hold the points as x, y and the partners follow in the
      // same layout. The products scatter them over a 1920x1080 frame: k = 5 gives x = 1985 % 1920
      // = 65 and y = 1055.
      pd->matchPoints[p][2 * kMaxMatches + 2 * k] = (k * 397) % 1920;
      pd->matchPoints[p][2 * kMaxMatches + 2 * k + 1] = (k * 211) % 1080;
    }
  ovratest::chainCameras(pd.get(), 3);
  const std::vector<CameraParams_> before = pd->cameras;
  dornBundleAdjuster ba;
  ba.pano_data = pd.get();
  ovratest::LogCapture log;
  EXPECT_FALSE(ba.estimate(pd->cameras));
  EXPECT_TRUE(log.contains("dornBundleAdjuster::estimate - focal length collapsed to"));
  // The collapse shows up only while solving, yet the caller's cameras must still be as they came.
  expectUnchanged(pd->cameras, before);
}

// A pair whose registration kept no point pairs leaves directions no residual depends on
// (a free end camera, or a free turn between two groups): the step must skip them, keep
// every camera finite and still fit the pairs that have points.
TEST(BundleAdjuster, PairWithoutPointsLeavesTheOthersFitted) {
  // Emptying pair 0 or 2 frees an end camera, while emptying pair 1 splits the sweep into two
  // groups of two.
  for (int empty = 0; empty < 3; ++empty) {
    auto pd = std::make_unique<_PanoStitchData>();
    ovratest::CameraSweepSpec spec;
    spec.n = 4;
    const ovratest::SweepTruth truth = ovratest::makeSweep(spec, pd.get());
    pd->matchCount[empty] = 0;
    ovratest::chainCameras(pd.get(), 4);
    dornBundleAdjuster ba;
    ba.pano_data = pd.get();
    ASSERT_TRUE(ba.estimate(pd->cameras)) << empty;
    for (const CameraParams_& cam : pd->cameras) {
      EXPECT_NEAR(cam.focal / spec.focal, 1.0, 0.005) << empty;
      for (int k = 0; k < 9; ++k) ASSERT_TRUE(std::isfinite(cam.R.data[k])) << empty;
    }
    for (int j = 0; j < 3; ++j) {
      // No residual ties these two cameras together, so their relative turn has no expected value.
      if (j == empty) continue;
      // The product R_j^T * R_(j+1) cancels any turn common to all cameras. That makes the result
      // comparable with the truth although estimate moves the reference camera to the identity.
      ovratest::Rot got = ovratest::mul(ovratest::transpose(ovratest::toRot(pd->cameras[j].R.data)),
                                        ovratest::toRot(pd->cameras[j + 1].R.data));
      ovratest::Rot want = ovratest::mul(ovratest::transpose(truth.R[j]), truth.R[j + 1]);
      EXPECT_LT(ovratest::angleBetweenDeg(got, want), 0.05) << "empty " << empty << " pair " << j;
    }
  }
}

TEST(BundleAdjuster, StoredCountsBeyondTheStoreAreClamped) {
  auto pd = sweep(2, 160);
  // Set after the sweep is built, so the count alone is wrong and the stored points are intact.
  pd->matchCount[0] = 100000;  // never read past the 160 stored pairs
  ovratest::chainCameras(pd.get(), 2);
  dornBundleAdjuster ba;
  ba.pano_data = pd.get();
  EXPECT_TRUE(ba.estimate(pd->cameras));
  // The total is built from clamped counts: one pair contributes kMaxMatches, not 100000.
  EXPECT_EQ(ba.point_pair_count, kMaxMatches);
}

TEST(BundleAdjuster, VectorAndReferenceResidualsAgreeOnAPairOfFive) {
  auto pd = sweep(2, 5);
  ovratest::chainCameras(pd.get(), 2);
  dornBundleAdjuster ba = primed(pd.get());
  // R * K^-1 turns a pixel into a ray in the common frame; both variants get the same two
  // matrices.
  Mat A = pd->cameras[0].R * pd->cameras[0].K().inv(0);
  Mat B = pd->cameras[1].R * pd->cameras[1].K().inv(0);
  Mat ev(10, 1), ec(10, 1);
  int rowV = 0, rowC = 0;
  calcErrorUtilV(pd.get(), ev, A, B, 0, 5, 1500.0f, rowV);
  calcErrorUtilCR(pd.get(), ec, A, B, 0, 5, 1500.0f, rowC);
  // The row counter advances by point pairs, so 5 pairs move it by 5 although 10 residuals are
  // written.
  EXPECT_EQ(rowV, 5);
  EXPECT_EQ(rowC, 5);
  // Entries 0..7 belong to the first four pairs, where the vector variant may differ slightly from
  // the reference, hence the tolerance.
  for (int e = 0; e < 8; ++e) EXPECT_NEAR(ev.data[e], ec.data[e], 0.06f) << e;
  EXPECT_EQ(ev.data[8], ec.data[8]);  // the fifth pair takes the exact root
  EXPECT_EQ(ev.data[9], ec.data[9]);
  int row = 3;
  // An empty pair must leave the counter alone, or the rows of the pairs after it would shift.
  calcErrorUtilV(pd.get(), ev, A, B, 0, 0, 1500.0f, row);
  EXPECT_EQ(row, 3);
}

}  // namespace
