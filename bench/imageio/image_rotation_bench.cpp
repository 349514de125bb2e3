// Quarter turn of a 4000 x 3000 NV21 key frame by 90 and 270 degrees against memcpy of
// the same 18 MB: the turn is memory-bound, so a copy bounds it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "imageio/image_rotation_kernels.h"

namespace {

constexpr unsigned int kW = 4000, kH = 3000;
constexpr size_t kBytes = size_t{kW} * kH * 3 / 2;

// Two sources and two destinations (72 MB) alternate so no run starts from a warm cache.
struct Buffers {
  std::vector<unsigned char> src[2], dst[2];
  int next = 0;
  Buffers() {
    for (int i = 0; i < 2; ++i) {
      src[i].resize(kBytes);
      dst[i].resize(kBytes);
      for (size_t k = 0; k < kBytes; ++k) src[i][k] = static_cast<unsigned char>(k * 31 + i);
    }
  }
};

void BM_RotateCopy(benchmark::State& st) {
  Buffers b;
  for (auto _ : st) {
    int i = b.next ^= 1;
    std::memcpy(b.dst[i].data(), b.src[i].data(), kBytes);
    benchmark::DoNotOptimize(b.dst[i].data());
  }
  st.SetBytesProcessed(st.iterations() * kBytes);
}

void BM_RotateOvra(benchmark::State& st) {
  Buffers b;
  const unsigned int angle = static_cast<unsigned int>(st.range(0));
  for (auto _ : st) {
    int i = b.next ^= 1;
    ImageRotationYUV420SV(b.src[i].data(), kW, kH, kW, 0, b.dst[i].data(), kH, angle);
    benchmark::DoNotOptimize(b.dst[i].data());
  }
  st.SetBytesProcessed(st.iterations() * kBytes);
}

BENCHMARK(BM_RotateCopy)
    ->Name("BM_Rotate/memcpy")
    ->Arg(90)
    ->Arg(270)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateOvra)->Name("BM_Rotate/Ovra")->Arg(90)->Arg(270)->Unit(benchmark::kMillisecond);

}  // namespace
