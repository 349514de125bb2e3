// Area-averaging scale-down of an 8-bit plane. One integer ratio on both axes goes to
// the box kernels; every other size pair takes the exact weighted path, which gives the
// same values on integer ratios.
#include <algorithm>

#include "platform/host/android_log.h"
#include "platform/jovkit/jovkit.h"
#include "platform/jovkit/jovkit_internal.h"
#include "platform/jovkit/scale_down_kernels.h"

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

// The same taps along the row, every output given the same count (the most any output
// has), zero weights filling the rest: the first tap moves left where the last output
// would otherwise run past the row, so every tap stays inside it. Weights are stored
// tap by tap: weight[k * dstSize + i] is tap k of output i.
struct ColumnTaps {
  int count = 0;
  jovkit::JovBuffer<int> first;       // dstSize entries
  jovkit::JovBuffer<uint32_t> weight;  // count * dstSize entries
};

bool columnTaps(const AxisTaps& t, int srcSize, int dstSize, ColumnTaps* c) {
  c->count = 0;
  for (int i = 0; i < dstSize; ++i) c->count = std::max(c->count, t.offset[i + 1] - t.offset[i]);
  c->first = jovkit::allocScratch<int>(dstSize);
  c->weight = jovkit::allocScratch<uint32_t>(static_cast<size_t>(dstSize) * c->count);
  if (!c->first || !c->weight) return false;
  for (int i = 0; i < dstSize; ++i) {
    const int n = t.offset[i + 1] - t.offset[i];
    const int first = std::min(t.first[i], srcSize - c->count);  // count <= srcSize
    const int lead = t.first[i] - first;
    for (int k = 0; k < c->count; ++k)
      c->weight[static_cast<size_t>(k) * dstSize + i] =
          k >= lead && k - lead < n ? t.weight[t.offset[i] + k - lead] : 0;
    c->first[i] = first;
  }
  return true;
}

// One output row from the weighted columns when the sums outgrow 32 bits: they stay
// below sw * sh * 255 + area / 2 < 2^56, and the quotient below 256, so a double
// reciprocal lands within one of it and one integer step each way makes it exact.
void weightedRowWide(const uint32_t* col, const ColumnTaps& tx, int dw, uint64_t area,
                     uint8_t* out) {
  const double inverse = 1.0 / static_cast<double>(area);
  for (int x = 0; x < dw; ++x) {
    const uint32_t* c = col + tx.first[x];
    uint64_t num = area / 2;
    for (int k = 0; k < tx.count; ++k)
      num += uint64_t{tx.weight[static_cast<size_t>(k) * dw + x]} * c[k];
    uint64_t q = static_cast<uint64_t>(static_cast<double>(num) * inverse);
    q -= q * area > num;
    q += (q + 1) * area <= num;
    out[x] = static_cast<uint8_t>(q);
  }
}

// Vertical pass first (each output row's source rows weighted into one u32 per source
// column, at most sh * 255 < 2^32), then the column taps of every output. Areas with
// 257 * area < 2^31 (up to about 8.3 million pixels) suit the tap kernels.
int scaleWeighted(const uint8_t* src, int sw, int sh, int srcStride, uint8_t* dst, int dw, int dh,
                  int dstStride) {
  AxisTaps tx, ty;
  ColumnTaps cx;
  jovkit::JovBuffer<uint32_t> col = jovkit::allocScratch<uint32_t>(sw);
  if (!axisTaps(sw, dw, &tx) || !axisTaps(sh, dh, &ty) || !columnTaps(tx, sw, dw, &cx) || !col)
    return JOV_ERR_NO_MEMORY;
  const bool vec = jovkit::useVectorKernels();
  auto* columns = vec ? scaleDownColumnsV : scaleDownColumnsCR;
  auto* taps = vec ? scaleDownTapsV : scaleDownTapsCR;
  const uint64_t area = static_cast<uint64_t>(sw) * sh;  // sum of all weights of one output
  const bool narrow = area * 257 < (uint64_t{1} << 31);
  for (int y = 0; y < dh; ++y) {
    columns(src + static_cast<size_t>(ty.first[y]) * srcStride, srcStride,
            ty.weight.get() + ty.offset[y], ty.offset[y + 1] - ty.offset[y], col.get(), sw);
    uint8_t* out = dst + static_cast<size_t>(y) * dstStride;
    if (narrow)
      taps(col.get(), cx.first.get(), cx.weight.get(), cx.count, static_cast<uint32_t>(area), out, dw);
    else
      weightedRowWide(col.get(), cx, dw, area, out);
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
    const bool vec = jovkit::useVectorKernels();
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
