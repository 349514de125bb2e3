// Bundle adjustment of synthetic full-turn sweeps (n = 10, 30, 100 cameras, 160 point
// pairs per pair, 0.5 px noise): the whole estimate next to one of each of its phases (Jacobian,
// normal matrix, SVD of the damped normal matrix), so the printed ratios say how many of
// each an estimate costs; the normal matrix over the Jacobian's band against the dense
// product; the ray residual and SVD row kernels against their references.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/pano_stitch_data.h"
#include "geometry/bundle_adjuster.h"
#include "geometry/lev_marq.h"
#include "geometry/residual_kernels.h"
#include "geometry/svd.h"
#include "geometry/svd_kernels.h"
#include "platform/host/android_log.h"
#include "support/synthetic_sweep.h"

namespace {

struct Prepared {
  std::unique_ptr<_PanoStitchData> pd;
  std::vector<CameraParams_> cameras;  // chained, as the adjustment step hands them over
  int pairs = 0;
};

// One sweep per camera count, built once outside every timed loop.
Prepared& prepared(int n) {
  static std::map<int, Prepared> cache;
  Prepared& p = cache[n];
  if (p.pd) return p;
  p.pd = std::make_unique<_PanoStitchData>();
  ovratest::CameraSweepSpec spec;
  spec.n = n;
  // One full turn (at least 45 % overlap): 36, 12 and 3.6 degrees between frames of a
  // 65-degree field of view for n = 10, 30, 100.
  const double hfovDeg = 2.0 * std::atan(spec.width * 0.5 / spec.focal) * 180.0 / M_PI;
  spec.overlap = std::max(0.45, 1.0 - 360.0 / n / hfovDeg);
  spec.seed = 11 + n;
  ovratest::makeSweep(spec, p.pd.get());
  ovratest::chainCameras(p.pd.get(), n);
  p.cameras = p.pd->cameras;
  for (int q = 0; q + 1 < n; ++q) p.pairs += p.pd->matchCount[q];
  return p;
}

// Counts the "iter" lines of one estimate.
int g_iterLines = 0;
void countIters(int, const char*, const char* message, void*) {
  if (std::string(message).rfind("iter ", 0) == 0) ++g_iterLines;
}

dornBundleAdjuster primedAdjuster(Prepared& p) {
  dornBundleAdjuster ba;
  ba.pano_data = p.pd.get();
  ba.camera_count = static_cast<int>(p.cameras.size());
  ba.f_ref = p.cameras[0].focal;
  ba.point_pair_count = p.pairs;
  ba.setUpInitialCameraParams(p.cameras);
  return ba;
}

void BM_BundleAdjust(benchmark::State& st, int phase) {
  const int n = static_cast<int>(st.range(0));
  Prepared& p = prepared(n);
  const int np = 3 * n + 1, ne = 2 * p.pairs;
  dornBundleAdjuster ba = primedAdjuster(p);
  ovraMat_<float> J;
  std::vector<int> ranges(2 * np);
  ba.calcJacobian(J, ranges.data());
  ovraMat_<float> jtj(np, np);
  calJtJ(J.data, np, ne, jtj.data, ranges.data());
  int iters = 0;
  float focalErr = 0;
  for (auto _ : st) {
    switch (phase) {
      case 0: {  // the whole adjustment from the chained cameras
        st.PauseTiming();
        std::vector<CameraParams_> cams = p.cameras;
        dornBundleAdjuster run;
        run.pano_data = p.pd.get();
        g_iterLines = 0;
        ovraLogSetHook(countIters, nullptr);
        st.ResumeTiming();
        run.estimate(cams);
        st.PauseTiming();
        ovraLogSetHook(nullptr, nullptr);
        iters = g_iterLines;
        focalErr = std::fabs(cams[0].focal / 1500.0f - 1.0f);
        st.ResumeTiming();
        break;
      }
      case 1:
        ba.calcJacobian(J, ranges.data());
        break;
      case 2:
        calJtJ(J.data, np, ne, jtj.data, ranges.data());
        break;
      default: {
        ovraMat_<float> a = jtj, w, u, vt;
        ovraSVD(&a, &w, &u, &vt);
        benchmark::DoNotOptimize(w.data);
        break;
      }
    }
    benchmark::ClobberMemory();
  }
  if (phase == 0) {
    st.counters["iterations"] = iters;
    st.counters["focal_rel_err"] = focalErr;
  }
  st.counters["params"] = np;
  st.counters["errors"] = ne;
}

BENCHMARK_CAPTURE(BM_BundleAdjust, estimate, 0)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BundleAdjust, jacobian, 1)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BundleAdjust, normal, 2)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BundleAdjust, svd, 3)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

// Normal matrix: every row pair over every error (what the ranges avoid) or over the
// overlap of the two rows' bands.
void BM_NormalMatrix(benchmark::State& st, bool banded) {
  const int n = static_cast<int>(st.range(0));
  Prepared& p = prepared(n);
  const int np = 3 * n + 1, ne = 2 * p.pairs;
  dornBundleAdjuster ba = primedAdjuster(p);
  ovraMat_<float> J;
  std::vector<int> ranges(2 * np), full(2 * np);
  ba.calcJacobian(J, ranges.data());
  for (int r = 0; r < np; ++r) {
    full[2 * r] = 0;
    full[2 * r + 1] = ne;
  }
  ovraMat_<float> out(np, np);
  for (auto _ : st) {
    calJtJ(J.data, np, ne, out.data, banded ? ranges.data() : full.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(np) * np);
}

BENCHMARK_CAPTURE(BM_NormalMatrix, dense, false)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NormalMatrix, banded, true)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

using ResidualFn = void (*)(const int32_t*, const int32_t*, const float*, const float*, int,
                            float, float*);

// One pair's residuals; 512 copies of the point set so the cache cannot flatter the loop.
void BM_RayResiduals(benchmark::State& st, ResidualFn fn) {
  const int count = static_cast<int>(st.range(0));
  constexpr int kCopies = 512;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> px(0, 1919), py(0, 1079);
  std::vector<int32_t> pts(static_cast<size_t>(kCopies) * 4 * count);
  for (auto& v : pts) v = px(rng) % 1080 + py(rng) % 2;
  const float A[9] = {1 / 1500.f, 0, -0.64f, 0, 1 / 1500.f, -0.36f, 0, 0, 1};
  const float B[9] = {0.9f / 1500, 0, -0.2f, 0, 1 / 1500.f, -0.36f, -0.4f / 1500, 0, 1.1f};
  std::vector<float> out(2 * count);
  int c = 0;
  for (auto _ : st) {
    const int32_t* left = pts.data() + static_cast<size_t>(c) * 4 * count;
    fn(left, left + 2 * count, A, B, count, 1500.0f, out.data());
    benchmark::DoNotOptimize(out.data());
    c = (c + 1) % kCopies;
  }
  st.SetItemsProcessed(st.iterations() * count);
}

BENCHMARK_CAPTURE(BM_RayResiduals, CR, rayResidualsCR)->Arg(160);
BENCHMARK_CAPTURE(BM_RayResiduals, V, rayResidualsV)->Arg(160);

using RotateFn = void (*)(float*, float*, int, float, float, float*, float*);

// The Jacobi rotation with the two new row norms, on rows of the normal matrix's length.
void BM_SvdRotateSums(benchmark::State& st, RotateFn fn) {
  const int n = static_cast<int>(st.range(0));
  std::vector<float> a(n, 0.5f), b(n, -0.25f);
  float sa = 0, sb = 0;
  for (auto _ : st) {
    fn(a.data(), b.data(), n, 0.6f, 0.8f, &sa, &sb);
    fn(a.data(), b.data(), n, 0.6f, -0.8f, &sa, &sb);  // and back: values stay bounded
    benchmark::DoNotOptimize(sa);
  }
  st.SetItemsProcessed(st.iterations() * 2 * n);
}

BENCHMARK_CAPTURE(BM_SvdRotateSums, CR, svdRotateSumSqCR)->Arg(91)->Arg(301);
BENCHMARK_CAPTURE(BM_SvdRotateSums, V, svdRotateSumSqV)->Arg(91)->Arg(301);

using DotFn = float (*)(const float*, const float*, int);

void BM_SvdDot(benchmark::State& st, DotFn fn) {
  const int n = static_cast<int>(st.range(0));
  std::vector<float> a(n, 0.5f), b(n, -0.25f);
  for (auto _ : st) benchmark::DoNotOptimize(fn(a.data(), b.data(), n));
  st.SetItemsProcessed(st.iterations() * n);
}

BENCHMARK_CAPTURE(BM_SvdDot, CR, svdDotCR)->Arg(91)->Arg(301);
BENCHMARK_CAPTURE(BM_SvdDot, V, svdDotV)->Arg(91)->Arg(301);

}  // namespace
