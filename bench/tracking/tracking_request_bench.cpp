// Per-frame cost of tracking a viewfinder frame on rendered sweeps of a real photo: the
// whole request through the exported interface (Run_Sync entry to return) against the
// capture update it wraps, and the split of a frame's work: scale-down, blob features,
// k-d tree build and queries, and the tracker's own matching. The per-frame spread (p50,
// p99) of a request on a turning-camera sweep, with OpenCV's phase correlation of 320 x 240
// frames beside it as the yardstick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#if defined(OVRA_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "ovra/ovraPanorama.h"
#include "platform/blob/blob_descriptor.h"
#include "platform/jovkit/jovkit.h"
#include "platform/blob/kdtree.h"
#include "support/rotating_sweep.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"
#include "tracking/BlurdTracker.h"
#include "tracking/dornImageCapture.h"

namespace {

constexpr int kFrames = 48;  // a forward-and-back sweep, so tracking never restarts

struct Sweep {
  int w = 0, h = 0, tw = 0, th = 0;
  std::vector<std::vector<uint8_t>> frames;  // NV21, ping-pong order
  std::vector<std::vector<uint8_t>> small;   // the scaled-down luma of each frame
};

const Sweep& sweep(int width) {
  static std::unique_ptr<Sweep> cache[2];
  std::unique_ptr<Sweep>& s = cache[width >= 1920 ? 0 : 1];
  if (s) return *s;
  s = std::make_unique<Sweep>();
  s->w = width;
  s->h = width >= 1920 ? 1080 : 480;
  s->tw = width >= 1920 ? 480 : 320;
  s->th = width >= 1920 ? 270 : 240;
  ovratest::SweepSpec spec;
  spec.viewWidth = s->w;
  spec.viewHeight = s->h;
  spec.photoPerPixel = width >= 1920 ? 0.6 : 1.6;
  spec.sweepLength = kFrames / 2 * 16.0;
  ovratest::SweepScene scene(ovratest::loadPhoto(ovratest::dataPath("photos/Path.jpg")), spec);
  for (int i = 0; i < kFrames; ++i) {
    const int k = i < kFrames / 2 ? i : kFrames - 1 - i;
    s->frames.emplace_back();
    scene.renderNv21(16.0 * k, s->w, s->h, 0, 2.0, i, &s->frames.back(), false);
    s->small.emplace_back(static_cast<size_t>(s->tw) * s->th);
    jovScaleDownu8_v2(s->frames.back().data(), s->w, s->h, s->w, s->small.back().data(), s->tw,
                      s->th, s->tw);
  }
  return *s;
}

OVRA::TrackingConfiguration config(int w, int h) {
  OVRA::TrackingConfiguration c{};
  c.sDim.nWidth = static_cast<uint32_t>(w);
  c.sDim.nHeight = static_cast<uint32_t>(h);
  c.sDim.nStride = static_cast<uint32_t>(w);
  c.clrFormat = OVRA::OVRA_COLORFORMAT_YUV_NV21;
  c.cameraFOV = 60.0f;
  return c;
}

// The whole request through the exported interface.
void trackRunSync(benchmark::State& st) {
  const Sweep& s = sweep(static_cast<int>(st.range(0)));
  OVRA::Context* ctx = OVRA::Context::newInstance(static_cast<OVRA::OperationMode>(0));
  OVRA::PanoramaTracking* inst =
      OVRA::PanoramaTracking::newInstance(ctx, config(s.w, s.h), nullptr, nullptr);
  if (inst == nullptr) {
    st.SkipWithError("no tracking instance");
    OVRA::Context::deleteInstance(ctx);
    return;
  }
  OVRA::_Image img{};
  img.sDim = config(s.w, s.h).sDim;
  img.clrFormat = OVRA::OVRA_COLORFORMAT_YUV_NV21;
  OVRA::TrackingOutput out{};
  size_t i = 0;
  for (auto _ : st) {
    img.pPtr = const_cast<uint8_t*>(s.frames[i % kFrames].data());
    OVRA::TrackingInput in{&img, 0, 0};
    benchmark::DoNotOptimize(inst->Run_Sync(in, out));
    ++i;
  }
  OVRA::PanoramaTracking::deleteInstance(inst);
  OVRA::Context::deleteInstance(ctx);
  st.SetItemsProcessed(st.iterations());
}

// The capture update the request wraps (same frames, same state machine).
void trackCapture(benchmark::State& st) {
  const Sweep& s = sweep(static_cast<int>(st.range(0)));
  OVRA_panorama_capture_initialization(s.w, s.h, s.w, s.w, 1, 60.0f);
  OVRA_panorama_capture_start();
  int done, key, x, y, speed = 0, dir;
  size_t i = 0;
  for (auto _ : st) {
    OVRA_panorama_capture_update(const_cast<uint8_t*>(s.frames[i % kFrames].data()), i == 0,
                                 nullptr, 0, &done, &key, &x, &y, &speed, &dir);
    ++i;
  }
  OVRA_panorama_capture_release();
  st.SetItemsProcessed(st.iterations());
}

// Scale-down of the luma plane against a plain copy of the same bytes.
void scaleCopy(benchmark::State& st) {
  const Sweep& s = sweep(static_cast<int>(st.range(0)));
  std::vector<uint8_t> dst(static_cast<size_t>(s.w) * s.h);
  size_t i = 0;
  for (auto _ : st) {
    memcpy(dst.data(), s.frames[i++ % kFrames].data(), dst.size());
    benchmark::ClobberMemory();
  }
}
void scaleJov(benchmark::State& st) {
  const Sweep& s = sweep(static_cast<int>(st.range(0)));
  std::vector<uint8_t> dst(static_cast<size_t>(s.tw) * s.th);
  size_t i = 0;
  for (auto _ : st) {
    jovScaleDownu8_v2(s.frames[i++ % kFrames].data(), s.w, s.h, s.w, dst.data(), s.tw, s.th, s.tw);
    benchmark::ClobberMemory();
  }
}

// Blob features of the tracking image (handle made per frame, as the tracker does),
// against a copy of the tracking image.
void blobCopy(benchmark::State& st) {
  const Sweep& s = sweep(static_cast<int>(st.range(0)));
  std::vector<uint8_t> dst(static_cast<size_t>(s.tw) * s.th);
  size_t i = 0;
  for (auto _ : st) {
    memcpy(dst.data(), s.small[i++ % kFrames].data(), dst.size());
    benchmark::ClobberMemory();
  }
}
void blobDetect(benchmark::State& st) {
  const Sweep& s = sweep(static_cast<int>(st.range(0)));
  std::vector<BlobKeypoint> kp(100);
  std::vector<uint8_t> desc(100 * 128);
  size_t i = 0;
  int count = 0;
  for (auto _ : st) {
    OvraBlobDescriptor* h = ovraBlobDescriptorInitC(s.tw, s.th, s.tw);
    ovraBlobDescriptorFeaturesC(h, s.small[i++ % kFrames].data(), 100, kp.data(), desc.data(),
                                &count);
    ovraBlobDescriptorReleaseC(h);
    benchmark::DoNotOptimize(count);
  }
}

// The tracker's 2-neighbour search of one frame's descriptors among the reference's:
// exhaustive comparison against a tree build plus queries.
struct Descs {
  std::vector<uint8_t> ref, cur;
  std::vector<float> refInv, curInv;
  int nRef = 0, nCur = 0;
};
Descs descs(int width) {
  const Sweep& s = sweep(width);
  Descs d;
  std::vector<BlobKeypoint> kp(100);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<uint8_t>& bytes = pass == 0 ? d.ref : d.cur;
    std::vector<float>& inv = pass == 0 ? d.refInv : d.curInv;
    int& n = pass == 0 ? d.nRef : d.nCur;
    bytes.assign(100 * 128, 0);
    OvraBlobDescriptor* h = ovraBlobDescriptorInitC(s.tw, s.th, s.tw);
    ovraBlobDescriptorFeaturesC(h, s.small[pass * 2].data(), 100, kp.data(), bytes.data(), &n);
    ovraBlobDescriptorReleaseC(h);
    inv.assign(n, 0.0f);
    for (int i = 0; i < n; ++i) {
      double sum = 0;
      for (int j = 0; j < 128; ++j) sum += bytes[i * 128 + j] * bytes[i * 128 + j];
      inv[i] = sum > 0 ? static_cast<float>(1.0 / std::sqrt(sum)) : 0.0f;
    }
  }
  return d;
}
void matchBruteForce(benchmark::State& st) {
  Descs d = descs(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    int best = 0;
    for (int i = 0; i < d.nCur; ++i) {
      float b0 = 1e30f, b1 = 1e30f;
      for (int r = 0; r < d.nRef; ++r) {
        float acc = 0;
        for (int j = 0; j < 128; ++j) {
          const float diff = d.cur[i * 128 + j] * d.curInv[i] - d.ref[r * 128 + j] * d.refInv[r];
          acc += diff * diff;
        }
        if (acc < b0) {
          b1 = b0;
          b0 = acc;
          best = r;
        } else if (acc < b1) {
          b1 = acc;
        }
      }
    }
    benchmark::DoNotOptimize(best);
  }
}
void matchKDTree(benchmark::State& st) {
  Descs d = descs(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    KelKDTree* tree = nullptr;
    kelKDTreeCreate128u8f32(1, d.ref.data(), d.refInv.data(), d.nRef, &tree);
    int found = 0;
    int32_t idx[2];
    float dist[2];
    for (int i = 0; i < d.nCur; ++i)
      kelKDTreeQuery128u8f32(tree, &d.cur[i * 128], d.curInv[i], 2, 2.0f, 32, nullptr, &found, idx,
                             dist);
    kelKDTreeDestroy128u8f32(tree);
    benchmark::DoNotOptimize(found);
  }
}

// A turning camera (30 deg/s, a little shake) forth and back, rendered once per size.
struct TurnFrames {
  int w = 0, h = 0;
  std::vector<std::vector<uint8_t>> frames;
};
const TurnFrames& turnFrames(int width) {
  static std::unique_ptr<TurnFrames> cache[2];
  std::unique_ptr<TurnFrames>& t = cache[width >= 1920 ? 0 : 1];
  if (t) return *t;
  t = std::make_unique<TurnFrames>();
  t->w = width;
  t->h = width >= 1920 ? 1080 : width == 320 ? 240 : 480;
  ovratest::RotatingSweepSpec spec;
  spec.width = t->w;
  spec.height = t->h;
  spec.degPerSec = 30;
  spec.shakeDeg = 0.5;
  spec.sweepDeg = 30;
  ovratest::RotatingSweep sweep(ovratest::loadPhoto(ovratest::dataPath("photos/Path.jpg")), spec);
  for (int i = 0; i < sweep.frames(); ++i) {
    t->frames.emplace_back();
    sweep.renderFrame(i, &t->frames.back());
  }
  for (int i = sweep.frames() - 2; i > 0; --i) t->frames.push_back(t->frames[i]);
  return *t;
}

// Per-frame times in ms: p50 and p99 as counters (manual time, one frame an iteration).
void reportSpread(benchmark::State& st, std::vector<double>* ms) {
  if (ms->empty()) return;
  std::sort(ms->begin(), ms->end());
  auto at = [&](double q) { return (*ms)[std::min(ms->size() - 1, static_cast<size_t>(q * ms->size()))]; };
  st.counters["p50_ms"] = at(0.50);
  st.counters["p99_ms"] = at(0.99);
  st.counters["max_ms"] = ms->back();
}

// Run_Sync per frame of the turning sweep: the spread of a request's time.
void spreadRunSync(benchmark::State& st) {
  const TurnFrames& s = turnFrames(static_cast<int>(st.range(0)));
  OVRA::Context* ctx = OVRA::Context::newInstance(static_cast<OVRA::OperationMode>(0));
  OVRA::PanoramaTracking* inst =
      OVRA::PanoramaTracking::newInstance(ctx, config(s.w, s.h), nullptr, nullptr);
  if (inst == nullptr) {
    st.SkipWithError("no tracking instance");
    OVRA::Context::deleteInstance(ctx);
    return;
  }
  OVRA::_Image img{};
  img.sDim = config(s.w, s.h).sDim;
  img.clrFormat = OVRA::OVRA_COLORFORMAT_YUV_NV21;
  OVRA::TrackingOutput out{};
  std::vector<double> ms;
  size_t i = 0;
  for (auto _ : st) {
    img.pPtr = const_cast<uint8_t*>(s.frames[i % s.frames.size()].data());
    OVRA::TrackingInput in{&img, 0, 0};
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(inst->Run_Sync(in, out));
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    st.SetIterationTime(sec);
    ms.push_back(1e3 * sec);
    ++i;
  }
  OVRA::PanoramaTracking::deleteInstance(inst);
  OVRA::Context::deleteInstance(ctx);
  reportSpread(st, &ms);
}

// The capture update itself on this thread: wall time, and the thread's CPU time beside it
// (on a loaded machine the wall-time tail is mostly other processes' turn).
void spreadCapture(benchmark::State& st) {
  const TurnFrames& s = turnFrames(static_cast<int>(st.range(0)));
  OVRA_panorama_capture_initialization(s.w, s.h, s.w, s.w, 1, 60.0f);
  OVRA_panorama_capture_start();
  int done, key, x, y, speed = 0, dir;
  std::vector<double> ms, cpu;
  size_t i = 0;
  auto threadCpu = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
  };
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = threadCpu();
    OVRA_panorama_capture_update(const_cast<uint8_t*>(s.frames[i % s.frames.size()].data()), i == 0,
                                 nullptr, 0, &done, &key, &x, &y, &speed, &dir);
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu.push_back(1e3 * (threadCpu() - c0));
    st.SetIterationTime(sec);
    ms.push_back(1e3 * sec);
    ++i;
  }
  OVRA_panorama_capture_release();
  reportSpread(st, &ms);
  std::sort(cpu.begin(), cpu.end());
  if (!cpu.empty()) {
    st.counters["cpu_p50_ms"] = cpu[cpu.size() / 2];
    st.counters["cpu_p99_ms"] = cpu[std::min(cpu.size() - 1, cpu.size() * 99 / 100)];
  }
}

#if defined(OVRA_HAVE_OPENCV)
// The yardstick: phase correlation of consecutive 320 x 240 luma frames (Hanning window).
void spreadPhaseCorrelate(benchmark::State& st) {
  const TurnFrames& s = turnFrames(640);
  std::vector<cv::Mat> small;
  for (const auto& f : s.frames) {
    cv::Mat luma(s.h, s.w, CV_8UC1, const_cast<uint8_t*>(f.data())), half, fl;
    cv::resize(luma, half, cv::Size(320, 240), 0, 0, cv::INTER_AREA);
    half.convertTo(fl, CV_32F);
    small.push_back(fl);
  }
  cv::Mat window;
  cv::createHanningWindow(window, cv::Size(320, 240), CV_32F);
  std::vector<double> ms;
  size_t i = 1;
  for (auto _ : st) {
    const cv::Mat& a = small[(i - 1) % small.size()];
    const cv::Mat& b = small[i % small.size()];
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(cv::phaseCorrelate(a, b, window));
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    st.SetIterationTime(sec);
    ms.push_back(1e3 * sec);
    ++i;
  }
  reportSpread(st, &ms);
}
#endif

using BenchFn = void (*)(benchmark::State&);
void BM_TrackRequest(benchmark::State& st, BenchFn fn) { fn(st); }
void BM_ScaleDown(benchmark::State& st, BenchFn fn) { fn(st); }
void BM_BlobFeatures(benchmark::State& st, BenchFn fn) { fn(st); }
void BM_TreeMatch(benchmark::State& st, BenchFn fn) { fn(st); }
void BM_FrameSpread(benchmark::State& st, BenchFn fn) { fn(st); }

}  // namespace

// Baseline first in each pair: the ratio printed at the end is baseline time / other time.
BENCHMARK_CAPTURE(BM_TrackRequest, Capture, trackCapture)->Arg(1920)->Arg(640)->UseRealTime();
BENCHMARK_CAPTURE(BM_TrackRequest, RunSync, trackRunSync)->Arg(1920)->Arg(640)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScaleDown, Copy, scaleCopy)->Arg(1920)->Arg(640)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScaleDown, Jov, scaleJov)->Arg(1920)->Arg(640)->UseRealTime();
BENCHMARK_CAPTURE(BM_BlobFeatures, Copy, blobCopy)->Arg(1920)->Arg(640)->UseRealTime();
BENCHMARK_CAPTURE(BM_BlobFeatures, Detect, blobDetect)->Arg(1920)->Arg(640)->UseRealTime();
BENCHMARK_CAPTURE(BM_TreeMatch, BruteForce, matchBruteForce)->Arg(1920)->Arg(640)->UseRealTime();
BENCHMARK_CAPTURE(BM_TreeMatch, KDTree, matchKDTree)->Arg(1920)->Arg(640)->UseRealTime();
// Per-frame p50 / p99 of a request (640 x 480 and 1920 x 1080) and of the yardstick.
#if defined(OVRA_HAVE_OPENCV)
BENCHMARK_CAPTURE(BM_FrameSpread, PhaseCorrelate320, spreadPhaseCorrelate)
    ->Arg(320)->Iterations(1200)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif
BENCHMARK_CAPTURE(BM_FrameSpread, Capture, spreadCapture)
    ->Arg(640)->Arg(1920)->Iterations(1200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameSpread, RunSync, spreadRunSync)
    ->Arg(640)->Arg(1920)->Iterations(1200)->UseManualTime()->Unit(benchmark::kMillisecond);
