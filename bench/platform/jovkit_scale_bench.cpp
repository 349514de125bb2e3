// Scale-down of a 1920x1080 viewfinder luma plane to the sizes tracking uses (ratios 2,
// 4, 8), to ratio 3 and to a size with no integer ratio. Yardsticks, on one thread as the
// library runs: libyuv's ScalePlane with the box filter and OpenCV's resize with
// INTER_AREA. Both are area means too but round differently (libyuv also snaps the box
// edges to whole pixels off the integer ratios), so their results differ from ours by a
// level or so. On x86-64 libyuv picks 256-bit AVX2 rows; libyuv128 holds it to the SSE
// levels, the width our NEON kernels get through SIMDe. Baseline: a plain per-pixel loop computing the same area means; CR: the
// library in reference mode; V: fast mode.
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
#ifdef OVRA_HAVE_LIBYUV
#include <libyuv/cpu_id.h>
#include <libyuv/scale.h>
#endif

namespace {

constexpr int kSrcW = 1920, kSrcH = 1080, kCopies = 8;  // 8 x 2 MB leaves the caches

struct Frames {
  std::vector<std::vector<uint8_t>> planes;
  int next = 0;
  Frames() : planes(kCopies) {
    std::mt19937 rng(1);
    for (auto& p : planes) {
      p.resize(size_t(kSrcW) * kSrcH);
      for (auto& b : p) b = static_cast<uint8_t>(rng());
    }
  }
  const uint8_t* get() {
    next = (next + 1) % kCopies;
    return planes[next].data();
  }
};

Frames& frames() {
  static Frames f;
  return f;
}

// Straightforward area mean: for every output pixel walk its source span, weighting each
// source pixel by its covered length in 1/dst units along each axis.
void plainScale(const uint8_t* src, int sw, int sh, int ss, uint8_t* dst, int dw, int dh, int ds) {
  const uint64_t area = uint64_t(sw) * sh;
  for (int y = 0; y < dh; ++y) {
    const int64_t ylo = int64_t(y) * sh, yhi = ylo + sh;
    for (int x = 0; x < dw; ++x) {
      const int64_t xlo = int64_t(x) * sw, xhi = xlo + sw;
      uint64_t num = 0;
      for (int64_t i = ylo / dh; i * dh < yhi; ++i) {
        const int64_t wy = std::min(yhi, (i + 1) * dh) - std::max(ylo, i * dh);
        for (int64_t j = xlo / dw; j * dw < xhi; ++j) {
          const int64_t wx = std::min(xhi, (j + 1) * dw) - std::max(xlo, j * dw);
          num += uint64_t(wy * wx) * src[i * ss + j];
        }
      }
      dst[size_t(y) * ds + x] = static_cast<uint8_t>((num + area / 2) / area);
    }
  }
}

enum class Impl { kLibyuv, kLibyuv128, kOpenCV, kPlain, kReference, kFast };

void scale(Impl impl, const uint8_t* src, uint8_t* dst, int dw, int dh) {
  switch (impl) {
    case Impl::kLibyuv:
    case Impl::kLibyuv128:
#ifdef OVRA_HAVE_LIBYUV
      libyuv::ScalePlane(src, kSrcW, kSrcW, kSrcH, dst, dw, dw, dh, libyuv::kFilterBox);
#endif
      break;
    case Impl::kOpenCV: {
#ifdef OVRA_HAVE_OPENCV
      const cv::Mat in(kSrcH, kSrcW, CV_8UC1, const_cast<uint8_t*>(src));
      cv::Mat out(dh, dw, CV_8UC1, dst);
      cv::resize(in, out, out.size(), 0, 0, cv::INTER_AREA);
#endif
      break;
    }
    case Impl::kPlain:
      plainScale(src, kSrcW, kSrcH, kSrcW, dst, dw, dh, dw);
      break;
    default:
      jovScaleDownu8_v2(src, kSrcW, kSrcH, kSrcW, dst, dw, dh, dw);
  }
}

void BM_ScaleDown(benchmark::State& st, Impl impl) {
  const int dw = static_cast<int>(st.range(0)), dh = static_cast<int>(st.range(1));
  std::vector<uint8_t> out(size_t(dw) * dh);
#ifdef OVRA_HAVE_LIBYUV
  if (impl == Impl::kLibyuv128)
    libyuv::MaskCpuFlags(libyuv::kCpuHasX86 | libyuv::kCpuHasSSE2 | libyuv::kCpuHasSSSE3 |
                         libyuv::kCpuHasSSE41 | libyuv::kCpuHasSSE42);
#endif
  if (impl == Impl::kLibyuv || impl == Impl::kLibyuv128 || impl == Impl::kOpenCV) {
#ifdef OVRA_HAVE_OPENCV
    cv::setNumThreads(1);
#endif
    st.SetLabel("yardstick");
  }
  if (impl == Impl::kReference || impl == Impl::kFast)
    jovSetOperationMode(impl == Impl::kFast ? JOV_MODE_FAST : JOV_MODE_REFERENCE);
  for (auto _ : st) {
    scale(impl, frames().get(), out.data(), dw, dh);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  jovSetOperationMode(JOV_MODE_FAST);
#ifdef OVRA_HAVE_LIBYUV
  libyuv::MaskCpuFlags(0);  // back to what the CPU offers
#endif
  st.SetBytesProcessed(st.iterations() * int64_t(kSrcW) * kSrcH);
}

#define SCALE_SIZES ->Args({960, 540})->Args({480, 270})->Args({240, 135})->Args({640, 360})->Args({500, 281})

#ifdef OVRA_HAVE_LIBYUV
BENCHMARK_CAPTURE(BM_ScaleDown, libyuv, Impl::kLibyuv) SCALE_SIZES;
#if defined(__x86_64__)
BENCHMARK_CAPTURE(BM_ScaleDown, libyuv128, Impl::kLibyuv128) SCALE_SIZES;
#endif
#endif
#ifdef OVRA_HAVE_OPENCV
BENCHMARK_CAPTURE(BM_ScaleDown, OpenCV, Impl::kOpenCV) SCALE_SIZES;
#endif
BENCHMARK_CAPTURE(BM_ScaleDown, plain, Impl::kPlain) SCALE_SIZES;
BENCHMARK_CAPTURE(BM_ScaleDown, CR, Impl::kReference) SCALE_SIZES;
BENCHMARK_CAPTURE(BM_ScaleDown, V, Impl::kFast) SCALE_SIZES;

}  // namespace
