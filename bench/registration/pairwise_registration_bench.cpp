// One pairwise registration of two key frames of a turning camera (1920x1080 and
// 4000x3000 luma), reference object (CR) against the vector object (V), and the kernels
// the vector object swaps in: FAST-10 detection over a level, the corner score, the
// template-window sums, and the pyramid and NCC dot kernels that both share.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "geometry/ovra_mat.h"
#include "registration/dornImageRegisterCR.h"
#include "registration/fast10_kernels.h"
#include "registration/ncc_kernels.h"
#include "registration/pyramid_kernels.h"
#include "tests/support/registration_fixture.h"

namespace {

struct PairInputs {
  std::vector<uint8_t> left, right;
  bool ok = false;
};

// Rendered once per size: the renderer is far slower than registration.
const PairInputs& pairInputs(int w, int h) {
  static PairInputs p1080, p3000;
  PairInputs& p = w == 1920 ? p1080 : p3000;
  if (!p.ok) {
    auto sweep = ovratest::makeTurnSweep("Path.jpg", w, h);
    if (sweep.scene) {
      p.left = sweep.luma(0, 1);
      p.right = sweep.luma(450, 2);
      p.ok = true;
    }
  }
  return p;
}

void BM_Pairwise(benchmark::State& st, bool reference) {
  const int w = static_cast<int>(st.range(0)), h = static_cast<int>(st.range(1));
  const PairInputs& in = pairInputs(w, h);
  if (!in.ok) {
    st.SkipWithError("photo missing");
    return;
  }
  auto rig = ovratest::makeRegistrationRig(w, h, reference);
  for (auto _ : st) {
    // a sweep starts from identity pair estimates (intake resets the object at key frame 1)
    _dornInitTransMatrix(rig.reg->frameNormHomography[1]);
    rig.reg->zelRegistFirstImageCR(in.left.data(), CAM_MOVE_LEFT_TO_RIGHT);
    const int r = rig.reg->zelLocalRegistrationCR(1, in.right.data(), CAM_MOVE_LEFT_TO_RIGHT);
    benchmark::DoNotOptimize(r);
  }
  st.SetItemsProcessed(st.iterations());
  st.counters["pairs"] = rig.pano->matchCount[0];
}
BENCHMARK_CAPTURE(BM_Pairwise, CR, true)
    ->Args({1920, 1080})
    ->Args({4000, 3000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pairwise, V, false)
    ->Args({1920, 1080})
    ->Args({4000, 3000})
    ->Unit(benchmark::kMillisecond);

// A textured level image (a rendered frame), detection over all of it.
using DetectFn = int (*)(const uint8_t*, uint32_t, uint32_t, uint32_t, int32_t, uint32_t, uint32_t*,
                         uint32_t, uint32_t*);
void BM_Fast10Detect(benchmark::State& st, DetectFn fn) {
  const PairInputs& in = pairInputs(1920, 1080);
  if (!in.ok) {
    st.SkipWithError("photo missing");
    return;
  }
  std::vector<uint32_t> xy(2 * 1000000);
  uint32_t n = 0;
  for (auto _ : st) {
    fn(in.left.data(), 1920, 1080, 1920, 3, 3, xy.data(), 1000000, &n);
    benchmark::DoNotOptimize(n);
  }
  st.SetItemsProcessed(st.iterations() * 1920 * 1080);
  st.counters["corners"] = n;
}
BENCHMARK_CAPTURE(BM_Fast10Detect, CR, fast10DetectCR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fast10Detect, V, fast10DetectV)->Unit(benchmark::kMillisecond);

using ScoreFn = uint32_t (*)(const uint8_t*, const int32_t*, int32_t);
void BM_Fast10Score(benchmark::State& st, ScoreFn fn) {
  const PairInputs& in = pairInputs(1920, 1080);
  if (!in.ok) {
    st.SkipWithError("photo missing");
    return;
  }
  std::vector<uint32_t> xy(2 * 4096);
  uint32_t n = 0;
  fast10DetectCR(in.left.data(), 1920, 1080, 1920, 3, 3, xy.data(), 4096, &n);
  int32_t off[16];
  make_offsets(off, 1920);
  for (auto _ : st) {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < n; ++k)
      sum += fn(in.left.data() + xy[2 * k + 1] * 1920 + xy[2 * k], off, 3);
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK_CAPTURE(BM_Fast10Score, CR, fast10ScoreCR);
BENCHMARK_CAPTURE(BM_Fast10Score, V, fast10ScoreV);

// One 1920-wide pyramid row pair: vertical sums then the decimated row.
using VSumFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint16_t*, int);
using HDecFn = void (*)(const uint16_t*, uint8_t*, int);
void BM_PyramidRow(benchmark::State& st, VSumFn vsum, HDecFn hdec) {
  const int w = static_cast<int>(st.range(0));
  std::mt19937 rng(3);
  std::vector<uint8_t> rows(3 * w * 64);
  for (auto& b : rows) b = static_cast<uint8_t>(rng());
  std::vector<uint16_t> sums(w);
  std::vector<uint8_t> out(w / 2);
  int next = 0;
  for (auto _ : st) {
    const uint8_t* r = rows.data() + static_cast<size_t>(next) * 3 * w;
    next = (next + 1) % 64;
    vsum(r, r + w, r + 2 * w, sums.data(), w);
    hdec(sums.data(), out.data(), w / 2);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations() * w);
}
BENCHMARK_CAPTURE(BM_PyramidRow, CR, pyramidVSumCR, pyramidHDecimateCR)->Arg(1920)->Arg(4000);
BENCHMARK_CAPTURE(BM_PyramidRow, V, pyramidVSumV, pyramidHDecimateV)->Arg(1920)->Arg(4000);

// The coarse search's dot product over one overlap of a 120 x 67 level (the coarsest of
// 1920 x 1080), 62 or 120 pixels wide.
using DotFn = uint64_t (*)(const uint8_t*, const uint8_t*, int, int, int);
void BM_NccDot(benchmark::State& st, DotFn fn) {
  const int w = static_cast<int>(st.range(0)), stride = 152, rows = 50;
  std::mt19937 rng(4);
  std::vector<uint8_t> a(stride * 99), b(stride * 99);
  for (auto& v : a) v = static_cast<uint8_t>(rng());
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  int next = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(fn(a.data() + next * stride, b.data() + next, stride, w, rows));
    next = (next + 1) % 16;
  }
  st.SetItemsProcessed(st.iterations() * w * rows);
}
BENCHMARK_CAPTURE(BM_NccDot, CR, nccDotCR)->Arg(62)->Arg(120);
BENCHMARK_CAPTURE(BM_NccDot, V, nccDotV)->Arg(62)->Arg(120);

using ZeroMeanFn = float (*)(float*, int);
using ScoreNccFn = float (*)(float, const float*, float, const float*, int);
void BM_PatchNcc(benchmark::State& st, ZeroMeanFn zm, ScoreNccFn sc) {
  std::mt19937 rng(6);
  std::vector<float> t(49), p(49 * 256);
  for (auto& v : t) v = static_cast<float>(rng() % 256);
  for (auto& v : p) v = static_cast<float>(rng() % 256);
  const float vt = zm(t.data(), 49);
  std::vector<float> work(49);
  int next = 0;
  for (auto _ : st) {
    std::copy_n(p.data() + 49 * next, 49, work.data());
    next = (next + 1) % 256;
    const float vp = zm(work.data(), 49);
    benchmark::DoNotOptimize(sc(vt, t.data(), vp, work.data(), 49));
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK_CAPTURE(BM_PatchNcc, CR, zeroMeanCR, matchingScoreCR);
BENCHMARK_CAPTURE(BM_PatchNcc, V, zeroMeanV, matchingScoreV);

// The sums of template matching over one search window (radius 4, 8 and 16), cycling
// through 64 windows of a random image.
using WindowFn = void (*)(const uint8_t*, const uint8_t*, int, int, int, int32_t*, int32_t*,
                          int32_t*);
void BM_NccWindowSums(benchmark::State& st, WindowFn fn) {
  const int side = static_cast<int>(st.range(0)), stride = 640;
  std::mt19937 rng(7);
  std::vector<uint8_t> img(static_cast<size_t>(stride) * 480);
  for (auto& v : img) v = static_cast<uint8_t>(rng());
  uint8_t tmpl[49];
  for (auto& v : tmpl) v = static_cast<uint8_t>(rng());
  std::vector<int32_t> sums(3 * side * side);
  int next = 0;
  for (auto _ : st) {
    const uint8_t* at = img.data() + (next / 8) * 50 * stride + (next % 8) * 70;
    next = (next + 1) % 64;
    fn(tmpl, at, stride, side, side, sums.data(), sums.data() + side * side,
       sums.data() + 2 * side * side);
    benchmark::DoNotOptimize(sums.data());
  }
  st.SetItemsProcessed(st.iterations() * side * side);
}
BENCHMARK_CAPTURE(BM_NccWindowSums, CR, nccWindowSums7x7CR)->Arg(9)->Arg(17)->Arg(33);
BENCHMARK_CAPTURE(BM_NccWindowSums, V, nccWindowSums7x7V)->Arg(9)->Arg(17)->Arg(33);

}  // namespace
