// Homography fit and evaluation on synthetic correspondences: exact fits, noisy least
// squares, outliers with a small RANSAC loop, the registration's normalised coordinates
// at the bound 5e-05, and refused or degenerate input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/jovkit/jovkit.h"
#include "support/test_env.h"

namespace {

// Makes point pairs from a known map, fits a homography to them and judges the fit by how far it
// moves points from where the true map puts them, so the scale of the matrix does not matter. The
// evaluate call is checked as the inlier test that follows a fit: it lists, in ascending order,
// the pairs within a squared distance. Set owns the points and indices and view() only lends
// pointers to them, so a view is taken after the set has been filled. Refused fits must leave the
// output map untouched, and refused evaluations must report zero inliers.
struct Pt {
  double x, y;
};

// The map is row-major and its third row gives the divisor w, so h and 2 h move points alike.
// Nothing guards against w = 0, so the maps and points passed in must keep w away from it.
Pt apply(const double* h, Pt p) {
  const double w = h[6] * p.x + h[7] * p.y + h[8];
  return {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
}
// Widens to double so that measuring a fit adds no float rounding of its own.
Pt apply(const float* h, Pt p) {
  double d[9];
  for (int k = 0; k < 9; ++k) d[k] = h[k];
  return apply(d, p);
}

// A set laid out as callers lay it out: points interleaved with `stride` floats apart.
struct Set {
  std::vector<float> src, dst;
  std::vector<uint16_t> idx;
  // Counted in floats, not points. Set it before the first add, because add pads by it and view
  // divides by it: with stride 3, twelve floats are four points.
  uint32_t stride = 2;
  // The result borrows the vectors' storage, so adding points or changing idx can leave an older
  // view pointing at freed memory. The point count covers the whole set, while the index count
  // covers only the selected points.
  jovCorrespondences view() const {
    const uint32_t n = static_cast<uint32_t>(src.size() / stride);
    return {src.data(), dst.data(), stride, stride, n, idx.data(), static_cast<uint32_t>(idx.size())};
  }
  void add(Pt s, Pt d) {
    src.insert(src.end(), {float(s.x), float(s.y)});
    dst.insert(dst.end(), {float(d.x), float(d.y)});
    for (uint32_t k = 2; k < stride; ++k) {  // padding the fit must skip
      src.push_back(1e30f);
      dst.push_back(-1e30f);
    }
  }
  // Indices are 16-bit, so a set has to stay below 65536 points.
  void selectAll() {
    idx.clear();
    for (uint16_t k = 0; k < src.size() / stride; ++k) idx.push_back(k);
  }
};

// Largest distance between the two maps over a grid spanning [lo, hi]^2.
double gridError(const float* fit, const double* truth, double lo, double hi) {
  // The 11 x 11 grid includes both ends of the range, so the corners, far from most of the fitted
  // points, are measured too.
  double worst = 0;
  for (int i = 0; i <= 10; ++i)
    for (int j = 0; j <= 10; ++j) {
      const Pt p{lo + (hi - lo) * i / 10, lo + (hi - lo) * j / 10};
      const Pt a = apply(fit, p), b = apply(truth, p);
      worst = std::max(worst, std::hypot(a.x - b.x, a.y - b.y));
    }
  return worst;
}

// Perspective maps of the kind registration meets: small rotation, shift and tilt,
// expressed in the units of the points (scale = their extent).
void makeHomography(double scale, double* h) {
  const double a = 0.05, c = std::cos(a), s = std::sin(a);
  // With scale 1920 the shift 0.1 becomes 192 and the tilt 0.03 becomes 0.03 / 1920 = 1.5625e-5.
  // Over the square from 0 to scale, w stays between 0.98 and 1.03, so no point comes near
  // infinity.
  const double ph[9] = {1.02 * c, -s, 0.1, s, 0.98 * c, -0.05, 0.03, -0.02, 1};
  // Conjugate by the scale so that the map is the same shape at every scale.
  const double t[9] = {ph[0], ph[1], ph[2] * scale, ph[3], ph[4], ph[5] * scale,
                       ph[6] / scale, ph[7] / scale, ph[8]};
  std::memcpy(h, t, sizeof(t));
}

struct ExactCase {
  const char* name;
  double lo, hi;      // point range
  uint32_t stride;
  int decoys;         // extra correspondences not in the index list
  double tolerance;   // grid error allowed, in point units
};
// Tolerances grow with the range: 1e-5 over 1.2 units and 2e-2 over 1920 are both about 1e-5 of
// it. offset_far gets more room for its size because floats just below 1010 are about 6e-5 apart
// while the range is only 10.
const ExactCase kExactCases[] = {
    {"normalised", -0.6, 0.6, 2, 0, 1e-5},  {"pixels", 0, 1920, 2, 0, 2e-2},
    {"stride3", -0.6, 0.6, 3, 0, 1e-5},     {"indexed_subset", 0, 4000, 2, 6, 5e-2},
    {"offset_far", 1000, 1010, 2, 0, 1e-3},
};

class HomographyExact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(HomographyExact, FourPointsGiveTheMapThroughThem) {
  const ExactCase& c = GetParam();
  double truth[9];
  makeHomography(c.hi - c.lo, truth);
  // Builds T * H * T^-1: move the middle of the range to the origin, apply the map, move back. For
  // the range -0.6 to 0.6 the middle is 0, so the map stays as it was.
  if (c.lo != 0) {  // shift the map's origin to the middle of the range
    const double m = (c.lo + c.hi) / 2;
    const double t[9] = {1, 0, m, 0, 1, m, 0, 0, 1}, ti[9] = {1, 0, -m, 0, 1, -m, 0, 0, 1};
    double a[9], b[9];
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) {
        a[r * 3 + q] = 0;
        for (int k = 0; k < 3; ++k) a[r * 3 + q] += truth[r * 3 + k] * ti[k * 3 + q];
      }
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) {
        b[r * 3 + q] = 0;
        for (int k = 0; k < 3; ++k) b[r * 3 + q] += t[r * 3 + k] * a[k * 3 + q];
      }
    // For offset_far b[8] is 1 - 1005 * (0.003 - 0.002) = -0.005, so the division flips every sign
    // as well; a common factor does not change the map.
    for (int k = 0; k < 9; ++k) truth[k] = b[k] / b[8];
  }
  Set set;
  set.stride = c.stride;
  const double u = c.hi - c.lo;
  // No three of these points lie on a line, which a fit through four points needs.
  const Pt quad[4] = {{c.lo + 0.1 * u, c.lo + 0.2 * u}, {c.lo + 0.9 * u, c.lo + 0.1 * u},
                      {c.lo + 0.8 * u, c.lo + 0.9 * u}, {c.lo + 0.15 * u, c.lo + 0.7 * u}};
  // The decoys go in first, so in indexed_subset the real points have indices 6 to 9; a fit that
  // took the first four points instead would miss the map.
  for (int k = 0; k < c.decoys; ++k) set.add({c.lo + k, c.lo}, {c.hi, c.lo + 7 * k});
  for (const Pt& p : quad) {
    // Taken before the add, so it is the index the new point is about to get.
    set.idx.push_back(static_cast<uint16_t>(set.src.size() / c.stride));
    set.add(p, apply(truth, p));
  }
  const jovCorrespondences corr = set.view();
  float h[9];
  ASSERT_EQ(jovGeomHomographyFitf32_v2(&corr, h, 0), JOV_OK);
  EXPECT_EQ(h[8], 1.0f);
  EXPECT_LT(gridError(h, truth, c.lo, c.hi), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Table, HomographyExact, ::testing::ValuesIn(kExactCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HomographyFit, FourPointAndLeastSquaresPathsAgree) {
  // The same four correspondences, once as a sample and once each listed twice (eight
  // indices take the least-squares path): both fits are exact, so they agree.
  double truth[9];
  makeHomography(1.2, truth);
  Set set;
  for (const Pt& p : {Pt{-0.5, -0.4}, Pt{0.55, -0.3}, Pt{0.4, 0.5}, Pt{-0.45, 0.35}})
    set.add(p, apply(truth, p));
  set.selectAll();
  float four[9], eight[9];
  const jovCorrespondences c4 = set.view();
  ASSERT_EQ(jovGeomHomographyFitf32_v2(&c4, four, 0), JOV_OK);
  // Listing every pair twice doubles each squared error, which leaves the least-squares minimum
  // where it was.
  set.idx = {0, 1, 2, 3, 3, 2, 1, 0};
  // Assigning idx may move its storage, so c4 cannot be used again.
  const jovCorrespondences c8 = set.view();
  ASSERT_EQ(jovGeomHomographyFitf32_v2(&c8, eight, 0), JOV_OK);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(four[k], eight[k], 1e-5f) << k;
  EXPECT_LT(gridError(four, truth, -0.6, 0.6), 1e-5);
}

TEST(HomographyFit, OriginSentToInfinityIsStillFitted) {
  // (x, y) -> (1/x, y/x): H[8] = 0, which no fit with H[8] fixed to 1 can express.
  const double truth[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  Set set;
  for (const Pt& p : {Pt{1, 1}, Pt{-1, 1}, Pt{1, -1}, Pt{-1, -1}, Pt{2, 0.5}})
    set.add(p, apply(truth, p));
  // Four indices take the exact path and five the least-squares path. Both fits are checked on all
  // five points, so with four the last point is a real prediction.
  for (uint32_t n : {4u, 5u}) {
    set.idx.clear();
    for (uint16_t k = 0; k < n; ++k) set.idx.push_back(k);
    const jovCorrespondences c = set.view();
    float h[9];
    ASSERT_EQ(jovGeomHomographyFitf32_v2(&c, h, 0), JOV_OK) << n << " points";
    EXPECT_NEAR(h[8], 0.0f, 1e-6f);
    // With h[8] near 0 the map cannot be scaled to h[8] = 1, so it is expected at unit length. The
    // truth has three ones, so its entries become 1 / sqrt(3), about 0.577, with either sign;
    // hence the comparison through points.
    double norm = 0;
    for (float v : h) norm += double(v) * v;
    EXPECT_NEAR(norm, 1.0, 1e-5);
    for (uint16_t k = 0; k < 5; ++k) {
      const Pt q = apply(h, {set.src[2 * k], set.src[2 * k + 1]});
      EXPECT_NEAR(q.x, set.dst[2 * k], 1e-5) << k;
      EXPECT_NEAR(q.y, set.dst[2 * k + 1], 1e-5) << k;
    }
  }
}

TEST(HomographyFit, NoisyPointsGiveTheLeastSquaresMap) {
  double truth[9];
  makeHomography(1920, truth);
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> pos(0, 1920);
  std::normal_distribution<double> noise(0, 0.5);  // half-pixel matching noise
  Set set;
  for (int k = 0; k < 300; ++k) {
    const Pt p{pos(rng), pos(rng)};
    const Pt q = apply(truth, p);
    set.add(p, {q.x + noise(rng), q.y + noise(rng)});
  }
  set.selectAll();
  const jovCorrespondences corr = set.view();
  float h[9];
  ASSERT_EQ(jovGeomHomographyFitf32_v2(&corr, h, 0), JOV_OK);
  // 300 points of sigma 0.5 pin the map to a small fraction of a pixel.
  EXPECT_LT(gridError(h, truth, 0, 1920), 0.25) << "seed 2024";
  // Four of the noisy points alone give a visibly worse map: the fit used them all.
  set.idx = {0, 1, 2, 3};
  const jovCorrespondences four = set.view();
  float h4[9];
  ASSERT_EQ(jovGeomHomographyFitf32_v2(&four, h4, 0), JOV_OK);
  EXPECT_GT(gridError(h4, truth, 0, 1920), gridError(h, truth, 0, 1920));
}

TEST(HomographyFit, RansacWithFitAndEvaluateSeparatesOutliers) {
  double truth[9];
  makeHomography(1920, truth);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(0, 1920), shift(20, 60), angle(0, 6.283);
  std::normal_distribution<double> noise(0, 0.4);
  Set set;
  std::vector<uint16_t> trueInliers;
  for (int k = 0; k < 200; ++k) {
    const Pt p{pos(rng), pos(rng)};
    Pt q = apply(truth, p);
    // Gives 60 outliers and 140 true pairs.
    if (k % 10 < 3) {  // 30 % outliers, 20-60 px off
      const double r = shift(rng), a = angle(rng);
      q = {q.x + r * std::cos(a), q.y + r * std::sin(a)};
    } else {
      q = {q.x + noise(rng), q.y + noise(rng)};
      trueInliers.push_back(static_cast<uint16_t>(k));
    }
    set.add(p, q);
  }
  // Taken while idx is empty: evaluation goes over all 200 points, not over the index list. The
  // points do not change from here on, so their pointers stay valid when idx is replaced.
  const jovCorrespondences all = set.view();
  // Three pixels is 7.5 times the noise of 0.4 per axis, while outliers are at least 20 pixels
  // off, so a good map separates the two groups with a wide margin.
  const float bound = 3.0f * 3.0f;  // squared pixels
  // Evaluation may accept every point, so the list needs room for all 200.
  std::vector<uint16_t> list(200), best;
  std::uniform_int_distribution<int> pick(0, 199);
  // A sample has four true pairs with probability of about 0.7^4 = 0.24, so some 72 of the 300
  // rounds start from true pairs alone.
  for (int it = 0; it < 300; ++it) {
    Set sample;
    for (int j = 0; j < 4; ++j) {
      const int k = pick(rng);
      sample.add({set.src[2 * k], set.src[2 * k + 1]}, {set.dst[2 * k], set.dst[2 * k + 1]});
    }
    sample.selectAll();
    const jovCorrespondences s = sample.view();
    float h[9];
    // The draws can repeat an index, and a repeated point makes the fit degenerate; such a sample
    // is simply passed over.
    if (jovGeomHomographyFitf32_v2(&s, h, 0) != JOV_OK) continue;
    uint32_t found = 0;
    ASSERT_EQ(jovGeomHomographyEvaluatef32(&all, h, bound, list.data(), &found), JOV_OK);
    if (found > best.size()) best.assign(list.begin(), list.begin() + found);
  }
  ASSERT_GE(best.size(), 100u);
  set.idx = best;  // refit on the consensus through the index list
  const jovCorrespondences refit = set.view();
  float h[9];
  ASSERT_EQ(jovGeomHomographyFitf32_v2(&refit, h, 0), JOV_OK);
  uint32_t found = 0;
  ASSERT_EQ(jovGeomHomographyEvaluatef32(&all, h, bound, list.data(), &found), JOV_OK);
  // Comparing whole vectors checks the order of the indices as well as which pairs were accepted.
  EXPECT_EQ(std::vector<uint16_t>(list.begin(), list.begin() + found), trueInliers) << "seed 7";
  EXPECT_LT(gridError(h, truth, 0, 1920), 0.5);  // 140 points of sigma 0.4, grid corners
}

// Registration's normalisation of level l: x' = (2^(l+1) x - width) / s with
// s = 1.708137 * max(width, height), and likewise y with the height.
struct LevelCase {
  const char* name;
  int width, height, level;
};
const LevelCase kLevelCases[] = {
    {"hd_l0", 1920, 1080, 0},  {"hd_l1", 1920, 1080, 1},  {"hd_l3", 1920, 1080, 3},
    {"12mp_l0", 4000, 3000, 0}, {"12mp_l2", 4000, 3000, 2}, {"12mp_l4", 4000, 3000, 4},
};

class HomographyAtRegistrationBound : public ::testing::TestWithParam<LevelCase> {};

TEST_P(HomographyAtRegistrationBound, IntegerMatchesPassAndFarMatchesFail) {
  const LevelCase& c = GetParam();
  const double s = 1.708137 * std::max(c.width, c.height);
  // ldexp gives 2^(level + 1). At level 0 of 1920 x 1080, s is about 3279.6 and unit about 6.1e-4;
  // each further level doubles unit and so halves the tolerance in pixels.
  const double unit = std::ldexp(2.0, c.level) / s;  // one level-l pixel, normalised
  const int lw = c.width >> c.level, lh = c.height >> c.level;
  // The bound as a distance in level-l pixels: 11.6 at level 0 of 1920 x 1080 down to
  // 1.5 at level 4 of 4000 x 3000; whole-pixel matches are off by up to 0.71.
  const double tolerance = std::sqrt(5e-05) / unit;
  // Rounding both coordinates moves a match by up to sqrt(0.5^2 + 0.5^2) = 0.71 pixels, so a
  // smaller tolerance would reject true matches.
  ASSERT_GT(tolerance, 0.75);
  // The middle of the frame goes to the origin: at level 0 of a 1920-wide image, column 960 gives
  // 1920 / s - 1920 / s = 0.
  auto norm = [&](double col, double row) {
    return Pt{unit * col - c.width / s, unit * row - c.height / s};
  };
  // The true map shifts by a quarter of the frame, turns slightly and tilts.
  const double a = 0.01, ct = std::cos(a), st = std::sin(a);
  const double truth[9] = {ct, -st, 0.25 * c.width / s, st, ct, 0.01, 0.02, 0.0, 1};
  std::mt19937 rng(11);
  // The margin of 20 fits even the lowest frame: 1080 >> 3 is 135, which leaves rows 20 to 115.
  std::uniform_int_distribution<int> col(20, lw - 20), row(20, lh - 20);
  std::uniform_real_distribution<double> angle(0, 6.283);
  Set set;
  std::vector<uint16_t> wanted;
  for (int k = 0; k < 400; ++k) {
    const int cx = col(rng), cy = row(rng);
    const Pt q = apply(truth, norm(cx, cy));
    // A match is found at whole level-l pixels: the true position rounded.
    double mx = std::round((q.x + c.width / s) / unit), my = std::round((q.y + c.height / s) / unit);
    if (k % 4 == 0) {  // a false match twice the tolerance away
      // The extra 1 makes up for rounding. At the tightest level the tolerance is 1.51 and r is
      // 4.02; the two roundings take off at most 0.71 each, which leaves 2.6, still outside.
      const double t = angle(rng), r = 2 * tolerance + 1;
      mx += std::round(r * std::cos(t));
      my += std::round(r * std::sin(t));
    } else {
      wanted.push_back(static_cast<uint16_t>(k));
    }
    set.add(norm(cx, cy), norm(mx, my));
  }
  // The fit uses the 300 true matches only, while the evaluation below goes over all 400 pairs.
  set.idx = wanted;
  const jovCorrespondences corr = set.view();
  float h[9];
  ASSERT_EQ(jovGeomHomographyFitf32_v2(&corr, h, 0), JOV_OK);
  std::vector<uint16_t> list(400);
  uint32_t found = 0;
  ASSERT_EQ(jovGeomHomographyEvaluatef32(&corr, h, 5e-05f, list.data(), &found), JOV_OK);
  EXPECT_EQ(std::vector<uint16_t>(list.begin(), list.begin() + found), wanted) << "seed 11";
}

INSTANTIATE_TEST_SUITE_P(Table, HomographyAtRegistrationBound, ::testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HomographyEvaluate, ComparesTheSquaredTransferDistance) {
  // Identity map; targets off by 0.09 (0.0081 <= 0.01) and 0.11 (0.0121 > 0.01).
  Set set;
  set.add({0, 0}, {0.09, 0});
  set.add({1, 1}, {1, 1.11});
  set.add({2, 0}, {2, 0});
  set.add({-1, 3}, {-1.06, 3.06});  // 0.0072: inside
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const jovCorrespondences corr = set.view();
  uint16_t list[4] = {};
  // Starts at a wrong value so that a count left unwritten would fail.
  uint32_t found = 99;
  ASSERT_EQ(jovGeomHomographyEvaluatef32(&corr, id, 0.01f, list, &found), JOV_OK);
  ASSERT_EQ(found, 3u);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 2);
  EXPECT_EQ(list[2], 3);
}

TEST(HomographyEvaluate, PointsSentToInfinityAndNonFiniteMapsAreOutliers) {
  Set set;
  set.add({1, 0}, {1e9, 0});   // w = 0 under h below
  set.add({0, 0}, {0, 0});
  // For the point (1, 0), w = -1 * 1 + 1 = 0. The bound of 1e30 would accept the target if it were
  // merely far away, as (1e9)^2 is only 1e18, so the rejection has to come from w.
  const float h[9] = {1, 0, 0, 0, 1, 0, -1, 0, 1};
  const jovCorrespondences corr = set.view();
  uint16_t list[2];
  uint32_t found = 0;
  ASSERT_EQ(jovGeomHomographyEvaluatef32(&corr, h, 1e30f, list, &found), JOV_OK);
  ASSERT_EQ(found, 1u);
  EXPECT_EQ(list[0], 1);
  // One NaN entry spoils both points, even the one at the origin, because NaN * 0 is NaN.
  const float nan[9] = {NAN, 0, 0, 0, 1, 0, 0, 0, 1};
  ASSERT_EQ(jovGeomHomographyEvaluatef32(&corr, nan, 1e30f, list, &found), JOV_OK);
  EXPECT_EQ(found, 0u);
}

TEST(HomographyEvaluate, RefusesBadArgumentsAndClearsTheCount) {
  Set set;
  set.add({0, 0}, {0, 0});
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  uint16_t list[1];
  // The copies share the set's storage, so each bad variant differs from the good one in a single
  // field.
  jovCorrespondences good = set.view(), stride1 = good, nullPts = good;
  stride1.srcStride = 1;
  nullPts.dstPoints = nullptr;
  struct Bad {
    const char* name;
    const jovCorrespondences* corr;
    const float* h;
    float bound;
    uint16_t* list;
  } cases[] = {{"null_set", nullptr, id, 1, list},   {"null_h", &good, nullptr, 1, list},
               {"null_list", &good, id, 1, nullptr}, {"stride1", &stride1, id, 1, list},
               {"null_points", &nullPts, id, 1, list}, {"nan_bound", &good, id, NAN, list},
               {"negative_bound", &good, id, -1, list}};
  for (const Bad& b : cases) {
    ovratest::LogCapture log;
    // The count must drop to 0 even when the call is refused, so that a caller who skips the
    // status sees no inliers.
    uint32_t found = 77;
    EXPECT_EQ(jovGeomHomographyEvaluatef32(b.corr, b.h, b.bound, b.list, &found), JOV_ERR_BAD_ARG)
        << b.name;
    EXPECT_EQ(found, 0u) << b.name;
    EXPECT_TRUE(log.contains("jovGeomHomographyEvaluatef32 - invalid arguments")) << b.name;
  }
  EXPECT_EQ(jovGeomHomographyEvaluatef32(&good, id, 1, list, nullptr), JOV_ERR_BAD_ARG);
  Set empty;
  // An empty set is valid input with no inliers. data() of an empty vector may be null, so null
  // point pointers can occur here and must not be refused.
  const jovCorrespondences none = empty.view();
  uint32_t found = 5;
  EXPECT_EQ(jovGeomHomographyEvaluatef32(&none, id, 1, list, &found), JOV_OK);
  EXPECT_EQ(found, 0u);
}

// src and dst are parallel lists and must have the same length, since the test walks both by the
// index of src.
struct DegenerateCase {
  const char* name;
  std::vector<Pt> src, dst;
  int status;
};

class HomographyFitRefused : public ::testing::TestWithParam<DegenerateCase> {};

TEST_P(HomographyFitRefused, LeavesTheOutputAlone) {
  const DegenerateCase& c = GetParam();
  Set set;
  for (size_t k = 0; k < c.src.size(); ++k) set.add(c.src[k], c.dst[k]);
  set.selectAll();
  const jovCorrespondences corr = set.view();
  float h[9];
  // A value no fit here would produce, so any write to the output shows in the exact comparison
  // below.
  for (float& v : h) v = 42.0f;
  EXPECT_EQ(jovGeomHomographyFitf32_v2(&corr, h, 0), c.status);
  for (float v : h) EXPECT_EQ(v, 42.0f);
}

const Pt kSq[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// Eight unknowns need four pairs, with no three on a line in either image. A repeated or collinear
// point adds no new equation, so several maps fit equally well; all_on_a_line is refused although
// the identity fits it without error. An empty index list counts as degenerate, not as a bad
// argument.
const DegenerateCase kDegenerateCases[] = {
    {"three_points", {kSq[0], kSq[1], kSq[2]}, {kSq[0], kSq[1], kSq[2]}, JOV_ERR_DEGENERATE},
    {"none", {}, {}, JOV_ERR_DEGENERATE},
    {"three_collinear", {{0, 0}, {1, 1}, {2, 2}, {0, 1}}, {kSq[0], kSq[1], kSq[2], kSq[3]},
     JOV_ERR_DEGENERATE},
    {"target_collinear", {kSq[0], kSq[1], kSq[2], kSq[3]}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
     JOV_ERR_DEGENERATE},
    {"all_on_a_line", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}},
     {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, JOV_ERR_DEGENERATE},
    {"repeated_point", {kSq[0], kSq[0], kSq[1], kSq[2]}, {kSq[0], kSq[0], kSq[1], kSq[2]},
     JOV_ERR_DEGENERATE},
    {"coincident", {kSq[2], kSq[2], kSq[2], kSq[2]}, {kSq[1], kSq[1], kSq[1], kSq[1]},
     JOV_ERR_DEGENERATE},
    {"nan_point", {kSq[0], kSq[1], kSq[2], {NAN, 1}}, {kSq[0], kSq[1], kSq[2], kSq[3]},
     JOV_ERR_DEGENERATE},
    {"inf_target", {kSq[0], kSq[1], kSq[2], kSq[3]}, {kSq[0], kSq[1], kSq[2], {INFINITY, 1}},
     JOV_ERR_DEGENERATE},
};

INSTANTIATE_TEST_SUITE_P(Table, HomographyFitRefused, ::testing::ValuesIn(kDegenerateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HomographyFitBad, RefusesBadArgumentsWithALogLine) {
  Set set;
  for (const Pt& p : kSq) set.add(p, p);
  set.selectAll();
  const jovCorrespondences good = set.view();
  jovCorrespondences badIndex = good, noIndices = good, stride1 = good, nullPts = good;
  // The set has points 0 to 3, so index 4 is the first one past its end.
  const uint16_t past[4] = {0, 1, 2, 4};
  badIndex.indices = past;
  noIndices.indices = nullptr;
  stride1.dstStride = 1;
  nullPts.srcPoints = nullptr;
  float h[9];
  struct Bad {
    const char* name;
    const jovCorrespondences* corr;
    float* h;
    int flags;
  } cases[] = {{"null_set", nullptr, h, 0},   {"null_h", &good, nullptr, 0},
               {"flags", &good, h, 1},        {"index_past_set", &badIndex, h, 0},
               {"null_indices", &noIndices, h, 0}, {"stride1", &stride1, h, 0},
               {"null_points", &nullPts, h, 0}};
  for (const Bad& b : cases) {
    ovratest::LogCapture log;
    EXPECT_EQ(jovGeomHomographyFitf32_v2(b.corr, b.h, b.flags), JOV_ERR_BAD_ARG) << b.name;
    EXPECT_TRUE(log.contains("jovGeomHomographyFitf32_v2 - ")) << b.name;
  }
  // Shows that the unmodified set is accepted, so each refusal above comes from the one thing
  // changed.
  ASSERT_EQ(jovGeomHomographyFitf32_v2(&good, h, 0), JOV_OK);  // the same set, well formed
  // k % 4 == 0 picks entries 0, 4 and 8, the diagonal: mapping the square to itself must give the
  // identity.
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(h[k], k % 4 == 0 ? 1.0f : 0.0f, 1e-6f) << k;
}

}  // namespace
