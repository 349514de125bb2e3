// NV21 JPEG encode and decode at quality 90 against TurboJPEG's planar YUV path, which
// does the same work (raw 4:2:0 planes, fast integer DCT) from ready-split I420 planes.
// Frames: a 4000 x 3000 key frame and a 1920 x 1080 preview-sized frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "imageio/jpeg_nv21_decode.h"
#include "imageio/jpeg_nv21_encode.h"
#include "support/nv21_photo.h"

#ifdef OVRA_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace {

// Each benchmark builds its own set of frame copies for the requested width, then steps through
// them so that successive iterations touch different memory. Encoders read the copies, either as
// interleaved NV21 or as separate planes, while decoders take one JPEG made during set-up and use
// the copies' buffers as output. Both decoders therefore work on the same stream, which comes from
// the Ovra encoder. Building the frames stays outside the timed loops, and throughput is reported
// in pixels.
int heightFor(int width) { return width == 4000 ? 3000 : 1080; }

// Copies of one photograph frame, enough to exceed the last-level cache between runs.
struct Frames {
  int w = 0, h = 0;
  std::vector<std::vector<unsigned char>> nv21;
  std::vector<std::vector<unsigned char>> y, u, v;  // I420 planes of the same pictures
  std::vector<unsigned char> jpeg;                  // the frame encoded once at quality 90
  size_t next = 0;

  explicit Frames(int width) : w(width), h(heightFor(width)) {
    std::vector<unsigned char> one = ovratest::nv21FromYcc(ovratest::eveningGlowYcc(), w, h);
    // Adding one rounds up past 64 MiB: a 4000 x 3000 frame takes 18,000,000 bytes, so 67,108,864
    // / 18,000,000 gives 3 and 4 copies are made; 1920 x 1080 gives 22. There is at least one
    // copy, so advance() never divides by zero.
    size_t copies = 1 + (64u << 20) / one.size();
    const size_t cw = w / 2, ch = h / 2;
    for (size_t c = 0; c < copies; ++c) {
      nv21.push_back(one);
      std::vector<unsigned char> py(one.begin(), one.begin() + size_t(w) * h), pu(cw * ch),
          pv(cw * ch);
      for (size_t r = 0; r < ch; ++r)
        for (size_t j = 0; j < cw; ++j) {
          // NV21 stores V before U in each pair, and a chroma row spans w bytes because it holds w
          // / 2 pairs. At width 1920, r = 1 and j = 2 read V at 1924 bytes into the chroma plane
          // and U at 1925, and both land at index 962 of their own planes.
          pv[r * cw + j] = one[size_t(w) * h + r * w + 2 * j];
          pu[r * cw + j] = one[size_t(w) * h + r * w + 2 * j + 1];
        }
      y.push_back(std::move(py));
      u.push_back(std::move(pu));
      v.push_back(std::move(pv));
    }
    std::vector<unsigned char> work(size_t(w) * h);
    uint64_t length = 0;
    unsigned char* j =
        ovraEncodeJpegYUV420spBuffer(w, h, w, w, nv21[0].data(), work.data(), 0, 90, &length);
    // The bytes are copied into the vector so that the encoder's buffer can be released here with
    // free.
    jpeg.assign(j, j + length);
    std::free(j);
  }
  // Steps before returning, so the first call yields index 1 when there are several copies, and
  // index 0 comes round last.
  size_t advance() { return next = (next + 1) % nv21.size(); }
};

void BM_EncodeOvra(benchmark::State& st) {
  Frames f(static_cast<int>(st.range(0)));
  std::vector<unsigned char> work(size_t(f.w) * f.h);
  for (auto _ : st) {
    uint64_t length = 0;
    unsigned char* jpeg = ovraEncodeJpegYUV420spBuffer(
        f.w, f.h, f.w, f.w, f.nv21[f.advance()].data(), work.data(), 0, 90, &length);
    benchmark::DoNotOptimize(jpeg);
    std::free(jpeg);
  }
  st.SetItemsProcessed(st.iterations() * f.w * f.h);
}

void BM_DecodeOvra(benchmark::State& st) {
  Frames f(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    unsigned int w = 0, h = 0, c = 0;
    // The output pointer starts at a frame copy, so decoding needs no fresh buffer for each
    // iteration.
    unsigned char* out = f.nv21[f.advance()].data();
    ovraDecodeJpegYUV420spBuffer(f.jpeg.data(), f.jpeg.size(), &w, &h, &c, &out);
    benchmark::DoNotOptimize(out);
  }
  st.SetItemsProcessed(st.iterations() * f.w * f.h);
}

#ifdef OVRA_HAVE_TURBOJPEG
void BM_EncodeTurbo(benchmark::State& st) {
  Frames f(static_cast<int>(st.range(0)));
  tjhandle tj = tjInitCompress();
  unsigned long capacity = tjBufSize(f.w, f.h, TJSAMP_420);
  unsigned char* buf = tjAlloc(static_cast<int>(capacity));
  const int strides[3] = {f.w, f.w / 2, f.w / 2};
  for (auto _ : st) {
    size_t i = f.advance();
    const unsigned char* planes[3] = {f.y[i].data(), f.u[i].data(), f.v[i].data()};
    // The call takes the capacity in size and leaves the JPEG length there, so it must be reset on
    // every pass. TJFLAG_NOREALLOC keeps the library on buf, which tjBufSize made large enough for
    // the worst case.
    unsigned long size = capacity;
    if (tjCompressFromYUVPlanes(tj, planes, f.w, strides, f.h, TJSAMP_420, &buf, &size, 90,
                                TJFLAG_FASTDCT | TJFLAG_NOREALLOC) != 0) {
      st.SkipWithError(tjGetErrorStr2(tj));
      // SkipWithError does not leave the loop by itself; breaking out still reaches the clean-up
      // below.
      break;
    }
    benchmark::DoNotOptimize(buf);
  }
  tjFree(buf);
  tjDestroy(tj);
  st.SetItemsProcessed(st.iterations() * f.w * f.h);
}

void BM_DecodeTurbo(benchmark::State& st) {
  Frames f(static_cast<int>(st.range(0)));
  tjhandle tj = tjInitDecompress();
  int strides[3] = {f.w, f.w / 2, f.w / 2};
  for (auto _ : st) {
    size_t i = f.advance();
    // These planes are overwritten with the decoded picture, which is harmless because the Frames
    // object belongs to this run alone.
    unsigned char* planes[3] = {f.y[i].data(), f.u[i].data(), f.v[i].data()};
    if (tjDecompressToYUVPlanes(tj, f.jpeg.data(), f.jpeg.size(), planes, f.w, strides, f.h,
                                TJFLAG_FASTDCT) != 0) {
      st.SkipWithError(tjGetErrorStr2(tj));
      break;
    }
    benchmark::DoNotOptimize(planes);
  }
  tjDestroy(tj);
  st.SetItemsProcessed(st.iterations() * f.w * f.h);
}

// Baseline first: the shared main prints TurboJPEG time / Ovra time per size.
BENCHMARK(BM_EncodeTurbo)
    ->Name("BM_Encode/TurboJPEG")
    ->Arg(1920)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOvra)
    ->Name("BM_Encode/Ovra")
    ->Arg(1920)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTurbo)
    ->Name("BM_Decode/TurboJPEG")
    ->Arg(1920)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOvra)
    ->Name("BM_Decode/Ovra")
    ->Arg(1920)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
