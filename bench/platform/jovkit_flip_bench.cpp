// Half turn (direction 3) of the planes the system flips: the 480x270 tracking image in
// place, a 4000x3000 key-frame luma plane and its 2000x1500 V,U plane out of place.
// Yardstick: OpenCV's flip about both axes (flipCode -1), the V,U plane as 2-channel
// bytes, in place where ours is. Baseline: a plain per-element loop; CR: the library in
// reference mode; V: fast mode.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/jovkit/jovkit.h"

#ifdef OVRA_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

enum class Impl { kOpenCV, kPlain, kReference, kFast };

void plainHalfTurn(const uint8_t* src, int w, int h, uint8_t* dst, int elem) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::memcpy(dst + (size_t(y) * w + x) * elem,
                  src + (size_t(h - 1 - y) * w + (w - 1 - x)) * elem, elem);
}

void flip(Impl impl, uint8_t* s, int w, int h, uint8_t* d, int elem, std::vector<uint8_t>* tmp) {
  const bool inPlace = s == d;
  const size_t bytes = size_t(w) * h * elem;
  if (impl == Impl::kOpenCV) {
#ifdef OVRA_HAVE_OPENCV
    const cv::Mat in(h, w, elem == 1 ? CV_8UC1 : CV_8UC2, s);
    cv::Mat out(h, w, elem == 1 ? CV_8UC1 : CV_8UC2, d);
    cv::flip(in, out, -1);
#endif
  } else if (impl == Impl::kPlain) {
    if (inPlace) {  // the plain way to turn in place: through a full copy
      std::memcpy(tmp->data(), s, bytes);
      plainHalfTurn(tmp->data(), w, h, s, elem);
    } else {
      plainHalfTurn(s, w, h, d, elem);
    }
  } else if (elem == 1) {
    jovFlipu8(s, w, h, w, d, w, 3);
  } else {
    jovFlipu16(s, w, h, w * 2, d, w * 2, 3);
  }
}

// range(0) x range(1) elements of range(2) bytes; range(3) = 1 for in place.
void BM_Flip(benchmark::State& st, Impl impl) {
  const int w = int(st.range(0)), h = int(st.range(1)), elem = int(st.range(2));
  const bool inPlace = st.range(3) != 0;
  const size_t bytes = size_t(w) * h * elem;
  const int copies = bytes > (4u << 20) ? 2 : 16;  // enough to leave the caches
  std::vector<std::vector<uint8_t>> src(copies, std::vector<uint8_t>(bytes));
  std::mt19937 rng(1);
  for (auto& p : src)
    for (auto& b : p) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> dst(bytes), tmp(bytes);
  if (impl == Impl::kOpenCV) {
#ifdef OVRA_HAVE_OPENCV
    cv::setNumThreads(1);
#endif
    st.SetLabel("yardstick");
  }
  if (impl == Impl::kReference || impl == Impl::kFast)
    jovSetOperationMode(impl == Impl::kFast ? JOV_MODE_FAST : JOV_MODE_REFERENCE);
  {  // every variant turns the same plane the same way, in place too
    std::vector<uint8_t> want(bytes), got = src[0];
    plainHalfTurn(src[0].data(), w, h, want.data(), elem);
    flip(impl, got.data(), w, h, inPlace ? got.data() : dst.data(), elem, &tmp);
    if ((inPlace ? got : dst) != want) {
      st.SkipWithError("result differs from the half turn");
      return;
    }
  }
  int next = 0;
  for (auto _ : st) {
    uint8_t* s = src[next].data();
    next = (next + 1) % copies;
    uint8_t* d = inPlace ? s : dst.data();
    flip(impl, s, w, h, d, elem, &tmp);
    benchmark::DoNotOptimize(d);
    benchmark::ClobberMemory();
  }
  jovSetOperationMode(JOV_MODE_FAST);
  st.SetBytesProcessed(st.iterations() * int64_t(bytes));
}

#define FLIP_SIZES ->Args({480, 270, 1, 1})->Args({4000, 3000, 1, 0})->Args({2000, 1500, 2, 0})

#ifdef OVRA_HAVE_OPENCV
BENCHMARK_CAPTURE(BM_Flip, OpenCV, Impl::kOpenCV) FLIP_SIZES;
#endif
BENCHMARK_CAPTURE(BM_Flip, plain, Impl::kPlain) FLIP_SIZES;
BENCHMARK_CAPTURE(BM_Flip, CR, Impl::kReference) FLIP_SIZES;
BENCHMARK_CAPTURE(BM_Flip, V, Impl::kFast) FLIP_SIZES;

}  // namespace
