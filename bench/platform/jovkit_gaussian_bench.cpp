// 3x3 Gaussian of a key-frame luma plane (1920x1080 and 4000x3000, the sizes the
// pyramid's level 0 sees). Baseline: a plain loop over the nine clamped neighbours;
// CR: the library in reference mode; V: fast mode.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/jovkit.h"

namespace {

void plainGaussian(const uint8_t* src, int w, int h, uint8_t* dst) {
  static const int k[3] = {1, 2, 1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum = 0;
      for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
          sum += k[i + 1] * k[j + 1] *
                 src[size_t(std::clamp(y + i, 0, h - 1)) * w + std::clamp(x + j, 0, w - 1)];
      dst[size_t(y) * w + x] = static_cast<uint8_t>((sum + 8) >> 4);
    }
}

enum class Impl { kPlain, kReference, kFast };

void BM_Gaussian(benchmark::State& st, Impl impl) {
  const int w = int(st.range(0)), h = int(st.range(1));
  const size_t bytes = size_t(w) * h;
  const int copies = bytes > (4u << 20) ? 2 : 8;  // enough to leave the caches
  std::vector<std::vector<uint8_t>> src(copies, std::vector<uint8_t>(bytes));
  std::mt19937 rng(1);
  for (auto& p : src)
    for (auto& b : p) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> dst(bytes);
  if (impl != Impl::kPlain) jovSetOperationMode(impl == Impl::kFast ? JOV_MODE_FAST : JOV_MODE_REFERENCE);
  int next = 0;
  for (auto _ : st) {
    const uint8_t* s = src[next].data();
    next = (next + 1) % copies;
    if (impl == Impl::kPlain)
      plainGaussian(s, w, h, dst.data());
    else
      jovFilterGaussian3x3u8_v2(s, w, h, w, dst.data(), w, 1);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  jovSetOperationMode(JOV_MODE_FAST);
  st.SetBytesProcessed(st.iterations() * int64_t(bytes));
}

BENCHMARK_CAPTURE(BM_Gaussian, plain, Impl::kPlain)->Args({1920, 1080})->Args({4000, 3000});
BENCHMARK_CAPTURE(BM_Gaussian, CR, Impl::kReference)->Args({1920, 1080})->Args({4000, 3000});
BENCHMARK_CAPTURE(BM_Gaussian, V, Impl::kFast)->Args({1920, 1080})->Args({4000, 3000});

}  // namespace
