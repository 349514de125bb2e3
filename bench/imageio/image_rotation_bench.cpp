// Quarter turns by 90 and 270 degrees. A 4000 x 3000 NV21 key frame against memcpy of
// the same 18 MB (the turn is memory-bound, so a copy bounds it), libyuv's
// NV12ToI420Rotate (V,U pairs split into two planes on the way, the same bytes written)
// and OpenCV's rotate of the luma plane and of the V,U plane as 2-channel bytes. Gray
// planes (the key frame's luma, a 480 x 270 tracking image) against libyuv's RotatePlane
// and OpenCV's rotate. Yardsticks run on one thread; libyuv128 holds libyuv to the SSE
// levels on x86-64, the width our NEON kernels get through SIMDe.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "imageio/image_rotation_kernels.h"

#ifdef OVRA_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif
#ifdef OVRA_HAVE_LIBYUV
#include <libyuv/cpu_id.h>
#include <libyuv/rotate.h>
#endif

namespace {

enum class Impl { kLibyuv, kLibyuv128, kOpenCV, kCopy, kOvra };

// Two sources and two destinations alternate so no run starts from a warm cache.
struct Buffers {
  unsigned int w, h;
  size_t bytes;
  std::vector<unsigned char> src[2], dst[2];
  int next = 0;
  Buffers(unsigned int width, unsigned int height, bool nv21)
      : w(width), h(height), bytes(size_t{width} * height * (nv21 ? 3 : 2) / 2) {
    for (int i = 0; i < 2; ++i) {
      src[i].resize(bytes);
      dst[i].resize(bytes);
      for (size_t k = 0; k < bytes; ++k) src[i][k] = static_cast<unsigned char>(k * 31 + k / 4093 + i);
    }
  }
};

bool isYardstick(Impl impl) {
  return impl == Impl::kLibyuv || impl == Impl::kLibyuv128 || impl == Impl::kOpenCV;
}

void setUp(benchmark::State& st, Impl impl) {
  if (isYardstick(impl)) st.SetLabel("yardstick");
#ifdef OVRA_HAVE_OPENCV
  cv::setNumThreads(1);
#endif
#ifdef OVRA_HAVE_LIBYUV
  libyuv::MaskCpuFlags(impl == Impl::kLibyuv128
                           ? libyuv::kCpuHasX86 | libyuv::kCpuHasSSE2 | libyuv::kCpuHasSSSE3 |
                                 libyuv::kCpuHasSSE41 | libyuv::kCpuHasSSE42
                           : 0);  // 0: what the CPU offers
#endif
}

#ifdef OVRA_HAVE_OPENCV
void cvTurn(unsigned char* src, int w, int h, int s, int type, unsigned char* dst, unsigned angle) {
  const cv::Mat in(h, w, type, src, s);
  cv::Mat out(w, h, type, dst);
  cv::rotate(in, out, angle == 90 ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_90_COUNTERCLOCKWISE);
}
#endif

void turnGray(Impl impl, unsigned char* s, unsigned int w, unsigned int h, unsigned char* d,
              unsigned int angle) {
  switch (impl) {
    case Impl::kLibyuv:
    case Impl::kLibyuv128:
#ifdef OVRA_HAVE_LIBYUV
      libyuv::RotatePlane(s, int(w), d, int(h), int(w), int(h),
                          angle == 90 ? libyuv::kRotate90 : libyuv::kRotate270);
#endif
      break;
    case Impl::kOpenCV:
#ifdef OVRA_HAVE_OPENCV
      cvTurn(s, int(w), int(h), int(w), CV_8UC1, d, angle);
#endif
      break;
    case Impl::kCopy:
      std::memcpy(d, s, size_t{w} * h);
      break;
    case Impl::kOvra:
      ImageRotationGrayV(s, w, h, w, d, h, angle);
  }
}

// The destination of libyuv holds the turned luma, then the V plane, then the U plane.
void turnNv21(Impl impl, unsigned char* s, unsigned int w, unsigned int h, unsigned char* d,
              unsigned int angle) {
  const size_t luma = size_t{w} * h;
  switch (impl) {
    case Impl::kLibyuv:
    case Impl::kLibyuv128:
#ifdef OVRA_HAVE_LIBYUV
      libyuv::NV12ToI420Rotate(s, int(w), s + luma, int(w), d, int(h), d + luma, int(h / 2),
                               d + luma + luma / 4, int(h / 2), int(w), int(h),
                               angle == 90 ? libyuv::kRotate90 : libyuv::kRotate270);
#endif
      break;
    case Impl::kOpenCV:
#ifdef OVRA_HAVE_OPENCV
      cvTurn(s, int(w), int(h), int(w), CV_8UC1, d, angle);
      cvTurn(s + luma, int(w / 2), int(h / 2), int(w), CV_8UC2, d + luma, angle);
#endif
      break;
    case Impl::kCopy:
      std::memcpy(d, s, luma * 3 / 2);
      break;
    case Impl::kOvra:
      ImageRotationYUV420SV(s, w, h, w, 0, d, h, angle);
  }
}

// Before timing: each variant's turn against ours, libyuv's split planes against ours.
bool sameTurn(Impl impl, Buffers& b, unsigned angle, bool nv21) {
  if (impl == Impl::kCopy) return true;
  std::vector<unsigned char> want(b.bytes), got(b.bytes);
  (nv21 ? turnNv21 : turnGray)(Impl::kOvra, b.src[0].data(), b.w, b.h, want.data(), angle);
  (nv21 ? turnNv21 : turnGray)(impl, b.src[0].data(), b.w, b.h, got.data(), angle);
  if (!nv21 || (impl != Impl::kLibyuv && impl != Impl::kLibyuv128)) return got == want;
  const size_t luma = size_t{b.w} * b.h, quarter = luma / 4;
  if (!std::equal(got.begin(), got.begin() + luma, want.begin())) return false;
  for (size_t k = 0; k < quarter; ++k)
    if (got[luma + k] != want[luma + 2 * k] || got[luma + quarter + k] != want[luma + 2 * k + 1])
      return false;
  return true;
}

void BM_Rotate(benchmark::State& st, Impl impl, bool nv21) {
  const unsigned int angle = static_cast<unsigned int>(st.range(0));
  const unsigned int w = static_cast<unsigned int>(st.range(1)), h = w == 4000 ? 3000 : 270;
  Buffers b(w, h, nv21);
  setUp(st, impl);
  if (!sameTurn(impl, b, angle, nv21)) {
    st.SkipWithError("result differs from ImageRotation");
    return;
  }
  for (auto _ : st) {
    int i = b.next ^= 1;
    (nv21 ? turnNv21 : turnGray)(impl, b.src[i].data(), w, h, b.dst[i].data(), angle);
    benchmark::DoNotOptimize(b.dst[i].data());
  }
  setUp(st, Impl::kOvra);
  st.SetBytesProcessed(st.iterations() * b.bytes);
}

#define ROTATE_NV21(name, impl)                                  \
  BENCHMARK_CAPTURE(BM_Rotate, name, impl, true)                 \
      ->Name("BM_RotateNV21/" #name)                             \
      ->Args({90, 4000})                                         \
      ->Args({270, 4000})                                        \
      ->Unit(benchmark::kMillisecond)
#define ROTATE_GRAY(name, impl)                                  \
  BENCHMARK_CAPTURE(BM_Rotate, name, impl, false)                \
      ->Name("BM_RotateGray/" #name)                             \
      ->Args({90, 4000})                                         \
      ->Args({270, 4000})                                        \
      ->Args({90, 480})                                          \
      ->Args({270, 480})                                         \
      ->Unit(benchmark::kMicrosecond)

#ifdef OVRA_HAVE_LIBYUV
ROTATE_NV21(libyuv, Impl::kLibyuv);
ROTATE_GRAY(libyuv, Impl::kLibyuv);
#if defined(__x86_64__)
ROTATE_NV21(libyuv128, Impl::kLibyuv128);
ROTATE_GRAY(libyuv128, Impl::kLibyuv128);
#endif
#endif
#ifdef OVRA_HAVE_OPENCV
ROTATE_NV21(OpenCV, Impl::kOpenCV);
ROTATE_GRAY(OpenCV, Impl::kOpenCV);
#endif
ROTATE_NV21(memcpy, Impl::kCopy);
ROTATE_NV21(Ovra, Impl::kOvra);
ROTATE_GRAY(Ovra, Impl::kOvra);

}  // namespace
