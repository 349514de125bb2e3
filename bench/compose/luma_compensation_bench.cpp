// Luma remap and statistics of a warped frame (range(0) x 1088): reference row kernels
// (CR) against the vector ones (V).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "compose/luma_kernels.h"

namespace {

// Times one full pass of 1088 rows per iteration through a row kernel picked by the Kernels table,
// so both variants run the same loop. Fixed seeds give them the same starting pixels. The remap
// works in place, so each iteration starts from the previous one's output.
struct Kernels {
  void (*remap)(uint8_t*, int, const LumaRemap&);
  void (*sums)(const uint8_t*, int, uint64_t*, uint64_t*);
};

void BM_LumaRemap(benchmark::State& st, Kernels k) {
  const int w = int(st.range(0)), h = 1088;
  std::mt19937 rng(1);
  std::vector<uint8_t> img(size_t(w) * h);
  for (auto& v : img) v = uint8_t(rng());
  const LumaRemap m{900, 12000, 410, 0.88f, 93.75f, 102.5f};
  for (auto _ : st) {
    for (int r = 0; r < h; ++r) k.remap(img.data() + size_t(r) * w, w, m);
    benchmark::DoNotOptimize(img.data());
  }
  st.SetBytesProcessed(st.iterations() * int64_t(w) * h);
}

void BM_LumaStats(benchmark::State& st, Kernels k) {
  const int w = int(st.range(0)), h = 1088;
  std::mt19937 rng(2);
  std::vector<uint8_t> img(size_t(w) * h);
  for (auto& v : img) v = uint8_t(rng());
  for (auto _ : st) {
    // All rows of a pass share these two sums, which start from zero in every iteration.
    uint64_t s = 0, q = 0;
    for (int r = 0; r < h; ++r) k.sums(img.data() + size_t(r) * w, w, &s, &q);
    benchmark::DoNotOptimize(s + q);
  }
  st.SetBytesProcessed(st.iterations() * int64_t(w) * h);
}

}  // namespace

BENCHMARK_CAPTURE(BM_LumaRemap, CR, Kernels{lumaRemapRowCR, lumaRowSumsCR})->Arg(1440)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LumaRemap, V, Kernels{lumaRemapRowV, lumaRowSumsV})->Arg(1440)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LumaStats, CR, Kernels{lumaRemapRowCR, lumaRowSumsCR})->Arg(1440)->Unit(benchmark::kMicrosecond);
// BM_LumaStats calls only sums, so the remap entry has no effect on this timing.
BENCHMARK_CAPTURE(BM_LumaStats, V, Kernels{lumaRemapRowCR, lumaRowSumsV})->Arg(1440)->Unit(benchmark::kMicrosecond);
