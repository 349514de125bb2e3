// Gain and offsets of the luma remap in fixed point, applied row by row.
#include "compose/luma_compensation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

#include "compose/intensity_stats.h"
#include "compose/luma_kernels.h"
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

namespace {

// Saturating float to int32 with truncation, as the processor's conversion (NaN gives 0).
int32_t truncSat(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

// Large frames spread the two overlap statistics and the remap over a few threads. The
// sums are exact integers and the remap works pixel by pixel, so the split changes
// nothing in the result.
constexpr size_t kThreadedPixels = size_t(1) << 21;
constexpr int kRemapBands = 4;

struct OverlapStats {
  float mean = 0, variance = 0;
};

void remapRows(unsigned char* cur, int w, int r0, int r1, const LumaRemap& m) {
  for (int r = r0; r < r1; ++r) lumaRemapRowV(cur + size_t(r) * w, w, m);
}

// Runs every task, each on a thread of its own where one can be started, the first on
// the caller's.
template <typename F>
void runTogether(F* tasks, int n) {
  std::thread helpers[kRemapBands];
  bool started[kRemapBands] = {};
  for (int k = 1; k < n && k < kRemapBands; ++k) {
    try {
      helpers[k] = std::thread(tasks[k]);
      started[k] = true;
    } catch (const std::exception&) {
      started[k] = false;  // no thread: run it here below
    }
  }
  tasks[0]();
  for (int k = 1; k < n && k < kRemapBands; ++k) {
    if (started[k])
      helpers[k].join();
    else
      tasks[k]();
  }
}

}  // namespace

void dornLocalLumaCompensationV(int w, int h, unsigned char* prev, unsigned char* cur, int dx) {
  if (prev == nullptr || cur == nullptr || w <= 0 || h < 1 || dx < 0 || dx >= w) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornLocalLumaCompensationV - invalid arguments w %d h %d dx %d\n", w, h,
                        dx);
    return;
  }
  const bool threaded = size_t(w) * size_t(h) >= kThreadedPixels;
  OverlapStats sp, sc;
  auto statsPrev = [&] {
    jovImageIntensityStatsV(prev, unsigned(w), dx, 0, unsigned(w - dx), unsigned(h), &sp.mean,
                            &sp.variance);
  };
  auto statsCur = [&] {
    jovImageIntensityStatsV(cur, unsigned(w), 0, 0, unsigned(w - dx), unsigned(h), &sc.mean,
                            &sc.variance);
  };
  if (threaded) {
    std::function<void()> both[2] = {statsPrev, statsCur};
    runTogether(both, 2);
  } else {
    statsPrev();
    statsCur();
  }
  const float mp = sp.mean, vp = sp.variance, mc = sc.mean, vc = sc.variance;
  // A flat overlap on either side has no contrast to match: a flat current one gives an
  // infinite gain (undefined with a flat previous one too), a flat previous one a gain of
  // 0, and either way the whole frame would turn to one value.
  if (!(vc > 0.0f) || !std::isfinite(vc) || !(vp > 0.0f) || !std::isfinite(vp)) return;
  const float g = std::sqrt(vp) / std::sqrt(vc);
  int32_t gQ = truncSat(std::fmaf(g, 1024.0f, 0.5f));
  if (uint32_t(gQ) >= 32767u) gQ = 32767;
  LumaRemap m;
  m.gainQ10 = gQ;
  m.meanQ7 = truncSat(std::fmaf(mc, 128.0f, 0.5f));
  m.targetQ2 = truncSat(std::fmaf(mp, 4.0f, 0.5f));
  m.gain = g;
  m.mean = mc;
  m.target = mp;
  if (!threaded) {
    remapRows(cur, w, 0, h, m);
    return;
  }
  std::function<void()> bands[kRemapBands];
  for (int k = 0; k < kRemapBands; ++k) {
    const int r0 = int(int64_t(h) * k / kRemapBands), r1 = int(int64_t(h) * (k + 1) / kRemapBands);
    bands[k] = [=, &m] { remapRows(cur, w, r0, r1, m); };
  }
  runTogether(bands, kRemapBands);
}
