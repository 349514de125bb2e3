// Blob features of one tracking frame (the 4x scale-down of a rendered 1920x1080, 1280x720
// or 640x480 viewfinder view of a real photo, and its portrait turn). Baseline: one 3x3
// Gaussian pass of the primitives over the same frame, the cheapest per-pixel stage, so the
// ratio reads as "detection costs 1/ratio Gaussian passes". Handle set-up and release are
// timed with the detection, as the tracker makes a handle per frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/blob/blob_descriptor.h"
#include "platform/jovkit/jovkit.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"

namespace {

constexpr int kCopies = 8;  // views at different positions, cycled

struct Frames {
  int w = 0, h = 0;
  std::vector<std::vector<uint8_t>> px;
  int next = 0;
  const uint8_t* get() {
    next = (next + 1) % kCopies;
    return px[next].data();
  }
};

Frames makeFrames(int viewW, int viewH, int down) {
  Frames f;
  f.w = viewW / down;
  f.h = viewH / down;
  auto photo = ovratest::loadPhoto(ovratest::dataPath("photos/EveningGlow.jpg"));
  if (!photo) return f;
  ovratest::SweepSpec spec;
  spec.viewWidth = viewW;
  spec.viewHeight = viewH;
  ovratest::SweepScene scene(photo, spec);
  std::vector<uint8_t> nv21;
  for (int i = 0; i < kCopies; ++i) {
    scene.renderNv21(37.0 * i, viewW, viewH, 0, 2.0, 10 + i, &nv21, false);
    std::vector<uint8_t> t(static_cast<size_t>(f.w) * f.h);
    jovScaleDownu8_v2(nv21.data(), viewW, viewH, viewW, t.data(), f.w, f.h, f.w);
    f.px.push_back(std::move(t));
  }
  return f;
}

void BM_BlobFeatures(benchmark::State& st, bool detectFeatures) {
  const int viewW = static_cast<int>(st.range(0)), viewH = static_cast<int>(st.range(1));
  const bool portrait = st.range(2) != 0;
  Frames f = makeFrames(portrait ? viewH : viewW, portrait ? viewW : viewH, viewW >= 962 ? 4 : 2);
  if (f.px.empty()) {
    st.SkipWithError("no test photo");
    return;
  }
  std::vector<BlobKeypoint> kp(100);
  std::vector<uint8_t> desc(100 * kBlobDescriptorBytes), out(f.px[0].size());
  int64_t found = 0;
  for (auto _ : st) {
    const uint8_t* img = f.get();
    if (detectFeatures) {
      OvraBlobDescriptor* hd = ovraBlobDescriptorInitC(f.w, f.h, f.w);
      int count = 0;
      ovraBlobDescriptorFeaturesC(hd, img, 100, kp.data(), desc.data(), &count);
      ovraBlobDescriptorReleaseC(hd);
      found += count;
    } else {
      jovFilterGaussian3x3u8_v2(img, f.w, f.h, f.w, out.data(), f.w, 1);
    }
    benchmark::ClobberMemory();
  }
  st.counters["features"] = benchmark::Counter(static_cast<double>(found) / st.iterations());
  st.SetItemsProcessed(st.iterations());
}

// viewfinder width, height, portrait (the tracking frame is the turned view)
#define BLOB_SIZES ->Args({1920, 1080, 0})->Args({1920, 1080, 1})->Args({1280, 720, 0})->Args({640, 480, 0})
BENCHMARK_CAPTURE(BM_BlobFeatures, gauss3x3, false) BLOB_SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BlobFeatures, detect, true) BLOB_SIZES->Unit(benchmark::kMicrosecond);

}  // namespace
