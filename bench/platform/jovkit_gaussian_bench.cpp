// 3x3 Gaussian of a key-frame luma plane (1920x1080 and 4000x3000, the sizes the
// pyramid's level 0 sees). Yardstick: OpenCV's GaussianBlur (3x3, replicated border) on
// one thread, as the library runs. Baseline: a plain loop over the nine clamped
// neighbours; CR: the library in reference mode; V: fast mode.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/jovkit/jovkit.h"

#ifdef OVRA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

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

enum class Impl { kOpenCV, kPlain, kReference, kFast };

struct Planes {
  int w, h, copies;
  std::vector<std::vector<uint8_t>> src;
  Planes(int width, int height)
      : w(width), h(height), copies(size_t(width) * height > (4u << 20) ? 2 : 8) {  // leave the caches
    std::mt19937 rng(1);
    src.assign(copies, std::vector<uint8_t>(size_t(w) * h));
    for (auto& p : src)
      for (auto& b : p) b = static_cast<uint8_t>(rng());
  }
};

void run(Impl impl, const uint8_t* s, int w, int h, uint8_t* d) {
  switch (impl) {
    case Impl::kPlain:
      plainGaussian(s, w, h, d);
      break;
    case Impl::kOpenCV: {
#ifdef OVRA_HAVE_OPENCV
      const cv::Mat in(h, w, CV_8UC1, const_cast<uint8_t*>(s));
      cv::Mat out(h, w, CV_8UC1, d);
      cv::GaussianBlur(in, out, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
#endif
      break;
    }
    default:
      jovFilterGaussian3x3u8_v2(s, w, h, w, d, w, 1);
  }
}

void BM_Gaussian(benchmark::State& st, Impl impl) {
  const Planes p(int(st.range(0)), int(st.range(1)));
  const size_t bytes = size_t(p.w) * p.h;
  std::vector<uint8_t> dst(bytes), mine(bytes);
  if (impl == Impl::kOpenCV) {
#ifdef OVRA_HAVE_OPENCV
    cv::setNumThreads(1);
#endif
    st.SetLabel("yardstick");
  }
  if (impl == Impl::kReference || impl == Impl::kFast)
    jovSetOperationMode(impl == Impl::kFast ? JOV_MODE_FAST : JOV_MODE_REFERENCE);
  // Every variant computes the same image; a yardstick that does not is no yardstick.
  run(impl, p.src[0].data(), p.w, p.h, dst.data());
  jovFilterGaussian3x3u8_v2(p.src[0].data(), p.w, p.h, p.w, mine.data(), p.w, 1);
  if (dst != mine) {
    st.SkipWithError("result differs from jovFilterGaussian3x3u8_v2");
    return;
  }
  int next = 0;
  for (auto _ : st) {
    run(impl, p.src[next].data(), p.w, p.h, dst.data());
    next = (next + 1) % p.copies;
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  jovSetOperationMode(JOV_MODE_FAST);
  st.SetBytesProcessed(st.iterations() * int64_t(bytes));
}

#define GAUSS_SIZES ->Args({1920, 1080})->Args({4000, 3000})

#ifdef OVRA_HAVE_OPENCV
BENCHMARK_CAPTURE(BM_Gaussian, OpenCV, Impl::kOpenCV) GAUSS_SIZES;
#endif
BENCHMARK_CAPTURE(BM_Gaussian, plain, Impl::kPlain) GAUSS_SIZES;
BENCHMARK_CAPTURE(BM_Gaussian, CR, Impl::kReference) GAUSS_SIZES;
BENCHMARK_CAPTURE(BM_Gaussian, V, Impl::kFast) GAUSS_SIZES;

}  // namespace
