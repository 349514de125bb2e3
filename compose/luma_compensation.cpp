// Gain and offsets of the luma remap in fixed point, applied row by row.
#include "compose/luma_compensation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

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

}  // namespace

void dornLocalLumaCompensationV(int w, int h, unsigned char* prev, unsigned char* cur, int dx) {
  if (prev == nullptr || cur == nullptr || w <= 0 || h < 1 || dx < 0 || dx >= w) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornLocalLumaCompensationV - invalid arguments w %d h %d dx %d\n", w,
                        h, dx);
    return;
  }
  float mp = 0, vp = 0, mc = 0, vc = 0;
  jovImageIntensityStatsV(prev, unsigned(w), dx, 0, unsigned(w - dx), unsigned(h), &mp, &vp);
  jovImageIntensityStatsV(cur, unsigned(w), 0, 0, unsigned(w - dx), unsigned(h), &mc, &vc);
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
  for (int r = 0; r < h; ++r) lumaRemapRowV(cur + size_t(r) * w, w, m);
}
