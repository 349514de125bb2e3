// A forced-reference build runs the references behind every vector entry: the entries
// whose vector form rounds differently from its reference (estimates, lane sums) must then
// give the reference's bits. Runs in the forced-reference variant (tools/test.sh cr).
#include "platform/util/force_cr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compose/blend_kernels.h"
#include "geometry/residual_kernels.h"
#include "geometry/svd_kernels.h"
#include "platform/blob/blob_kernels.h"
#include "registration/ncc_kernels.h"

namespace {

// Runs five kernel families through both their CR and their V names and requires the two sets of
// outputs to have the same bits. Each runner builds its input from constant seeds on every call,
// calls the form its flag asks for and returns the outputs as one flat float vector. The
// parameterised test calls a runner with false, then with true, so both runs see the same data and
// differ only in the name called. Unless kForceCR is set, the test skips before it runs a kernel.
constexpr int kN = 203;  // many vector steps and a tail

std::vector<float> randomFloats(int n, uint32_t seed, float lo, float hi) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(lo, hi);
  std::vector<float> v(n);
  for (auto& x : v) x = u(rng);
  return v;
}

std::vector<int32_t> randomPoints(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int32_t> p(2 * n);
  // The remainder is 0 to 1999, so coordinates run from -1000 to 999. The cast to signed comes
  // first, as unsigned arithmetic would wrap below zero.
  for (auto& v : p) v = static_cast<int32_t>(rng() % 2000) - 1000;
  return p;
}

// One entry's outputs from the reference (false) or the vector name (true).
using Run = std::function<std::vector<float>(bool vector)>;
// The name becomes the test's suffix, so gtest needs it unique within the table and made of
// letters, digits and underscores.
struct EntryCase {
  const char* name;
  Run run;
};

std::vector<float> blendSums(bool vector) {
  std::mt19937 rng(5);
  std::vector<int16_t> y(kN), v(kN), u(kN), x(kN), row(kN);
  for (int i = 0; i < kN; ++i) {
    y[i] = int16_t(rng() % 61) - 30;
    v[i] = int16_t(rng() % 41) - 20;
    u[i] = int16_t(rng() % 41) - 20;
    x[i] = int16_t(300 + rng() % 50);
    row[i] = int16_t(i);
  }
  // The level gets bare pointers into the vectors above, so these must stay alive and keep their
  // size until the kernel returns.
  const SeamLevel level = {y.data(), v.data(), u.data(), x.data(), row.data()};
  std::vector<float> sums(4);
  (vector ? blendWindowSumsV : blendWindowSumsCR)(level, 0, kN, 310, 77, true, sums.data());
  return sums;
}

std::vector<float> rayResiduals(bool vector) {
  const std::vector<int32_t> l = randomPoints(kN, 6), r = randomPoints(kN, 7);
  const float a[9] = {1e-3f, 2e-5f, -0.4f, -1e-5f, 1e-3f, -0.3f, 0.0f, 0.0f, 1.0f};
  const float b[9] = {9e-4f, 1e-4f, -0.2f, -1e-4f, 9e-4f, -0.35f, 1e-5f, 0.0f, 1.0f};
  std::vector<float> out(2 * kN);
  (vector ? rayResidualsV : rayResidualsCR)(l.data(), r.data(), a, b, kN, 1500.0f, out.data());
  return out;
}

// 0.8 and 0.6 are a valid cosine and sine, since 0.64 + 0.36 = 1. The rotation is compared through
// its two sums, not through a and b afterwards.
std::vector<float> svdSums(bool vector) {
  std::vector<float> a = randomFloats(kN, 8, -1, 1), b = randomFloats(kN, 9, -1, 1);
  std::vector<float> out;
  out.push_back((vector ? svdDotV : svdDotCR)(a.data(), b.data(), kN));
  out.push_back((vector ? svdSumSqV : svdSumSqCR)(a.data(), kN));
  float sa = 0, sb = 0;
  (vector ? svdRotateSumSqV : svdRotateSumSqCR)(a.data(), b.data(), kN, 0.8f, 0.6f, &sa, &sb);
  out.push_back(sa);
  out.push_back(sb);
  return out;
}

std::vector<float> correlation(bool vector) {
  std::vector<float> a = randomFloats(kN, 12, 0, 255), b = randomFloats(kN, 13, 0, 255);
  auto zeroMean = vector ? zeroMeanV : zeroMeanCR;
  const float va = zeroMean(a.data(), kN), vb = zeroMean(b.data(), kN);
  // Copied after zeroMean has run, so whatever that call leaves in a is compared too; b counts
  // only through vb and the score.
  std::vector<float> out = a;
  out.push_back(va);
  out.push_back(vb);
  out.push_back((vector ? matchingScoreV : matchingScoreCR)(va, a.data(), vb, b.data(), kN));
  return out;
}

std::vector<float> blobGradients(bool vector) {
  // An 18 x 18 source for a 16 x 16 result leaves room for one sample of border on each side.
  constexpr int n = 16, stride = n + 2;
  const std::vector<float> v = randomFloats(stride * stride, 14, 0, 255);
  const std::vector<float> w = randomFloats(n * n, 15, 0.1f, 1.0f);
  std::vector<float> mag(n * n), orient(n * n);
  (vector ? blobGradientsV : blobGradientsCR)(v.data(), stride, w.data(), n, mag.data(),
                                              orient.data());
  // In a failure message, outputs 0 to 255 are therefore magnitudes and 256 to 511 orientations.
  mag.insert(mag.end(), orient.begin(), orient.end());
  return mag;
}

const EntryCase kEntries[] = {
    {"blendWindowSums", blendSums},     {"rayResiduals", rayResiduals},
    {"svdSums", svdSums},               {"correlation", correlation},
    {"blobGradients", blobGradients},
};

class ForcedReference : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ForcedReference, VectorEntryGivesTheReferenceBits) {
  if (!kForceCR) GTEST_SKIP() << "default build: the vector kernels run";
  const std::vector<float> ref = GetParam().run(false);
  const std::vector<float> vec = GetParam().run(true);
  ASSERT_EQ(ref.size(), vec.size());
  // memcmp is stricter than ==: it tells 0.0 from -0.0, and it accepts a NaN when both runs give
  // the same one.
  for (size_t i = 0; i < ref.size(); ++i)
    ASSERT_EQ(0, std::memcmp(&ref[i], &vec[i], sizeof(float)))
        << "output " << i << ": " << ref[i] << " vs " << vec[i];
}

INSTANTIATE_TEST_SUITE_P(Entries, ForcedReference, ::testing::ValuesIn(kEntries),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
