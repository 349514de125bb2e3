// Area-averaging scale-down of an 8-bit plane. One integer ratio on both axes goes to
// the box kernels (vector ones for 2, 4 and 8); every other size pair takes the exact
// weighted path, which gives the same values on integer ratios.
#include <algorithm>

#include "platform/android_log.h"
#include "platform/jovkit.h"
#include "platform/jovkit_internal.h"
#include "platform/scale_down_kernels.h"

namespace {

// Source taps of every output position along one axis. Positions are measured in
// 1/dstSize source pixels, so output i spans [i*srcSize, (i+1)*srcSize) and source j
// spans [j*dstSize, (j+1)*dstSize); a tap's weight is their overlap, and the weights
// of one output add up to srcSize exactly.
struct AxisTaps {
  jovkit::JovBuffer<int> first;    // first source index of output i
  jovkit::JovBuffer<int> offset;   // start of output i's weights in `weight`, dstSize + 1
  jovkit::JovBuffer<uint32_t> weight;
};

// Consecutive outputs share at most one source pixel: at most srcSize + dstSize taps.
bool axisTaps(int srcSize, int dstSize, AxisTaps* t) {
  t->first = jovkit::allocScratch<int>(dstSize);
  t->offset = jovkit::allocScratch<int>(static_cast<size_t>(dstSize) + 1);
  t->weight = jovkit::allocScratch<uint32_t>(static_cast<size_t>(srcSize) + dstSize);
  if (!t->first || !t->offset || !t->weight) return false;
  int taps = 0;
  for (int i = 0; i < dstSize; ++i) {
    const int64_t lo = static_cast<int64_t>(i) * srcSize, hi = lo + srcSize;
    const int j0 = static_cast<int>(lo / dstSize), j1 = static_cast<int>((hi - 1) / dstSize);
    t->first[i] = j0;
    t->offset[i] = taps;
    for (int j = j0; j <= j1; ++j) {
      const int64_t a = std::max<int64_t>(lo, static_cast<int64_t>(j) * dstSize);
      const int64_t b = std::min<int64_t>(hi, static_cast<int64_t>(j + 1) * dstSize);
      t->weight[taps++] = static_cast<uint32_t>(b - a);
    }
  }
  t->offset[dstSize] = taps;
  return true;
}

int scaleWeighted(const uint8_t* src, int sw, int sh, int srcStride, uint8_t* dst, int dw, int dh,
                  int dstStride) {
  AxisTaps tx, ty;
  jovkit::JovBuffer<uint32_t> rowSum = jovkit::allocScratch<uint32_t>(dw);  // at most sw * 255
  jovkit::JovBuffer<uint64_t> acc = jovkit::allocScratch<uint64_t>(dw);     // at most sw * sh * 255
  if (!axisTaps(sw, dw, &tx) || !axisTaps(sh, dh, &ty) || !rowSum || !acc)
    return JOV_ERR_NO_MEMORY;
  const uint64_t area = static_cast<uint64_t>(sw) * sh;  // sum of all weights of one output
  for (int y = 0; y < dh; ++y) {
    std::fill(acc.get(), acc.get() + dw, 0);
    for (int k = ty.offset[y]; k < ty.offset[y + 1]; ++k) {
      const uint8_t* row = src + static_cast<size_t>(ty.first[y] + k - ty.offset[y]) * srcStride;
      for (int x = 0; x < dw; ++x) {
        const uint8_t* s = row + tx.first[x];
        uint32_t sum = 0;
        for (int m = tx.offset[x]; m < tx.offset[x + 1]; ++m) sum += tx.weight[m] * *s++;
        rowSum[x] = sum;
      }
      const uint64_t wy = ty.weight[k];
      for (int x = 0; x < dw; ++x) acc[x] += wy * rowSum[x];
    }
    uint8_t* out = dst + static_cast<size_t>(y) * dstStride;
    for (int x = 0; x < dw; ++x) out[x] = static_cast<uint8_t>((acc[x] + area / 2) / area);
  }
  return JOV_OK;
}

}  // namespace

extern "C" int jovScaleDownu8_v2(const uint8_t* src, int srcWidth, int srcHeight, int srcStride,
                                 uint8_t* dst, int dstWidth, int dstHeight, int dstStride) {
  if (src == nullptr || dst == nullptr || dstWidth <= 0 || dstHeight <= 0 ||
      srcWidth < dstWidth || srcHeight < dstHeight || srcStride < srcWidth ||
      dstStride < dstWidth || srcWidth > (1 << 24) || srcHeight > (1 << 24)) {
    __android_log_print(ANDROID_LOG_ERROR, jovkit::kLogTag,
                        "jovScaleDownu8_v2 - invalid arguments (%dx%d stride %d to %dx%d "
                        "stride %d)",
                        srcWidth, srcHeight, srcStride, dstWidth, dstHeight, dstStride);
    return JOV_ERR_BAD_ARG;
  }
  const size_t srcSpan = static_cast<size_t>(srcHeight - 1) * srcStride + srcWidth;
  const size_t dstSpan = static_cast<size_t>(dstHeight - 1) * dstStride + dstWidth;
  if (jovkit::rangesOverlap(src, srcSpan, dst, dstSpan)) {
    __android_log_print(ANDROID_LOG_ERROR, jovkit::kLogTag,
                        "jovScaleDownu8_v2 - source and destination overlap");
    return JOV_ERR_BAD_ARG;
  }
  const int k = srcWidth / dstWidth;
  if (srcWidth == k * dstWidth && srcHeight == k * dstHeight && k <= 256) {
    const bool vec = jovkit::useVectorKernels() && (k == 2 || k == 4 || k == 8);
    for (int y = 0; y < dstHeight; ++y) {
      const uint8_t* rows = src + static_cast<size_t>(y) * k * srcStride;
      uint8_t* out = dst + static_cast<size_t>(y) * dstStride;
      if (vec)
        scaleDownRowV(rows, srcStride, out, dstWidth, k);
      else
        scaleDownRowCR(rows, srcStride, out, dstWidth, k);
    }
    return JOV_OK;
  }
  return scaleWeighted(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride);
}
