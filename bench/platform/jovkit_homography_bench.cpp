// The homography work of one RANSAC sample as registration runs it: a four-point fit,
// then an evaluation over a level's 432 correspondences. Baseline pairs: the fit against
// a plain 8 x 8 Gaussian elimination with H[8] = 1 (the least any exact four-point solve
// costs), the evaluation against one pass that only maps the points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "platform/jovkit/jovkit.h"

namespace {

// A fixed-seed set of point pairs, related by a known homography plus slight noise, is built once
// and shared read-only by all the benchmarks. The fit benchmark walks through prepared groups of
// four indices, solving one group per iteration, while the evaluation benchmark handles the full
// set each time. A flag chooses between the plain code here and the jov library call, so both see
// identical input.
constexpr int kPoints = 432, kSamples = 256;

struct Data {
  std::vector<float> src, dst;
  std::vector<uint16_t> samples;  // kSamples groups of four indices
  Data() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(-0.6f, 0.6f);
    std::normal_distribution<float> noise(0, 1e-3f);
    const float h[9] = {1.01f, -0.02f, 0.1f, 0.02f, 0.99f, -0.05f, 0.01f, 0.02f, 1};
    for (int k = 0; k < kPoints; ++k) {
      // With x and y within 0.6 of zero, w stays between about 0.98 and 1.02, so the division is
      // well behaved.
      const float x = pos(rng), y = pos(rng), w = h[6] * x + h[7] * y + h[8];
      src.insert(src.end(), {x, y});
      dst.insert(dst.end(), {(h[0] * x + h[1] * y + h[2]) / w + noise(rng),
                             (h[3] * x + h[4] * y + h[5]) / w + noise(rng)});
    }
    std::uniform_int_distribution<int> pick(0, kPoints - 1);
    // Indices are drawn independently, so a group can repeat a point; its equations then coincide
    // and solve8 returns false.
    for (int k = 0; k < 4 * kSamples; ++k) samples.push_back(static_cast<uint16_t>(pick(rng)));
  }
};

const Data& data() {
  static Data d;
  return d;
}

// Exact solve of the eight DLT equations with H[8] = 1; false when singular.
bool solve8(const float* src, const float* dst, const uint16_t* idx, float* h) {
  double a[8][9];
  for (int i = 0; i < 4; ++i) {
    const double x = src[2 * idx[i]], y = src[2 * idx[i] + 1];
    const double u = dst[2 * idx[i]], v = dst[2 * idx[i] + 1];
    // Multiplying u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1) by its denominator gives a linear
    // equation in the eight unknowns; column 8 holds the right-hand side.
    const double r1[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
    const double r2[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
    for (int k = 0; k < 9; ++k) a[2 * i][k] = r1[k], a[2 * i + 1][k] = r2[k];
  }
  for (int c = 0; c < 8; ++c) {
    // Taking the largest remaining entry as pivot is necessary as well as more accurate, since
    // half of the rows start with zeros in columns 0 to 2.
    int p = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    // On this exit h has not been written.
    if (std::fabs(a[p][c]) < 1e-12) return false;
    if (p != c) std::swap(a[p], a[c]);
    // Clearing the column above the pivot as well as below leaves a diagonal matrix, so no
    // back-substitution is needed and each unknown is one division.
    for (int r = 0; r < 8; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (int k = 0; k < 8; ++k) h[k] = static_cast<float>(a[k][8] / a[k][k]);
  h[8] = 1;
  return true;
}

void BM_HomographyFit(benchmark::State& st, bool plain) {
  const Data& d = data();
  float h[9];
  int s = 0;
  for (auto _ : st) {
    const uint16_t* idx = &d.samples[4 * s];
    // Wraps after 256 groups, keeping 4 * s + 3 inside the 1024 stored indices.
    s = (s + 1) % kSamples;
    if (plain) {
      benchmark::DoNotOptimize(solve8(d.src.data(), d.dst.data(), idx, h));
    } else {
      const jovCorrespondences c{d.src.data(), d.dst.data(), 2, 2, kPoints, idx, 4};
      benchmark::DoNotOptimize(jovGeomHomographyFitf32_v2(&c, h, 0));
    }
    benchmark::ClobberMemory();
  }
}

void BM_HomographyEvaluate(benchmark::State& st, bool plain) {
  const Data& d = data();
  // Same coefficients as in Data, so the pairs differ from this mapping only by the added noise
  // and float rounding.
  const float h[9] = {1.01f, -0.02f, 0.1f, 0.02f, 0.99f, -0.05f, 0.01f, 0.02f, 1};
  // Room for every index, in case all the points are accepted.
  std::vector<uint16_t> list(kPoints);
  std::vector<float> mapped(2 * kPoints);
  const jovCorrespondences c{d.src.data(), d.dst.data(), 2, 2, kPoints, nullptr, 0};
  for (auto _ : st) {
    if (plain) {
      for (int k = 0; k < kPoints; ++k) {
        const float x = d.src[2 * k], y = d.src[2 * k + 1], w = h[6] * x + h[7] * y + h[8];
        mapped[2 * k] = (h[0] * x + h[1] * y + h[2]) / w;
        mapped[2 * k + 1] = (h[3] * x + h[4] * y + h[5]) / w;
      }
      benchmark::DoNotOptimize(mapped.data());
    } else {
      uint32_t found = 0;
      jovGeomHomographyEvaluatef32(&c, h, 5e-05f, list.data(), &found);
      benchmark::DoNotOptimize(found);
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * kPoints);
}

BENCHMARK_CAPTURE(BM_HomographyFit, plain, true);
BENCHMARK_CAPTURE(BM_HomographyFit, jov, false);
BENCHMARK_CAPTURE(BM_HomographyEvaluate, plain, true);
BENCHMARK_CAPTURE(BM_HomographyEvaluate, jov, false);

}  // namespace
