// 3x3 Gaussian smoothing of an 8-bit plane with replicated edges. Rows go through a
// 16-bit vertical sum, then the horizontal pass; in place, copies of the two source rows
// above the current one let the output overwrite its own source.
#include <cstring>
#include <utility>

#include "platform/host/android_log.h"
#include "platform/jovkit/jovkit.h"
#include "platform/jovkit/gaussian_kernels.h"
#include "platform/jovkit/jovkit_internal.h"

extern "C" int jovFilterGaussian3x3u8_v2(const uint8_t* src, int width, int height,
                                         int srcStride, uint8_t* dst, int dstStride,
                                         int borderMode) {
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0 || srcStride < width ||
      dstStride < width || borderMode != 1) {
    __android_log_print(ANDROID_LOG_ERROR, jovkit::kLogTag,
                        "jovFilterGaussian3x3u8_v2 - invalid arguments (%dx%d, strides %d/%d, "
                        "border %d)",
                        width, height, srcStride, dstStride, borderMode);
    return JOV_ERR_BAD_ARG;
  }
  const size_t w = static_cast<size_t>(width);
  const size_t srcSpan = static_cast<size_t>(height - 1) * srcStride + w;
  const size_t dstSpan = static_cast<size_t>(height - 1) * dstStride + w;
  const bool inPlace = src == dst && srcStride == dstStride;
  if (!inPlace && jovkit::rangesOverlap(src, srcSpan, dst, dstSpan)) {
    __android_log_print(ANDROID_LOG_ERROR, jovkit::kLogTag,
                        "jovFilterGaussian3x3u8_v2 - source and destination overlap");
    return JOV_ERR_BAD_ARG;
  }
  // In place, prev/cur hold source rows y-1 and y as they were before row y-1 was
  // written; out of place the rows are read where they are.
  jovkit::JovBuffer<uint8_t> rows;
  if (inPlace) {
    rows = jovkit::allocScratch<uint8_t>(2 * w);
    if (!rows) return JOV_ERR_NO_MEMORY;
  }
  jovkit::JovBuffer<uint16_t> vsum = jovkit::allocScratch<uint16_t>(w + 2);
  if (!vsum) return JOV_ERR_NO_MEMORY;
  const bool vec = jovkit::useVectorKernels();
  auto* vsumRow = vec ? gaussianVSumV : gaussianVSumCR;
  auto* hsumRow = vec ? gaussianHSumV : gaussianHSumCR;
  uint16_t* v = vsum.get() + 1;  // v[-1] and v[w] hold the replicated edge columns
  uint8_t* prev = nullptr;
  uint8_t* cur = nullptr;
  if (inPlace) {
    prev = rows.get();
    cur = rows.get() + w;
    std::memcpy(cur, src, w);
    std::memcpy(prev, src, w);  // row -1 repeats row 0
  }
  auto srcRow = [&](int y) { return src + static_cast<size_t>(y) * srcStride; };
  for (int y = 0; y < height; ++y) {
    const uint8_t* r = inPlace ? cur : srcRow(y);
    const uint8_t* a = inPlace ? prev : srcRow(y > 0 ? y - 1 : 0);
    const uint8_t* b = y + 1 < height ? srcRow(y + 1) : r;  // row y+1 is still unwritten
    vsumRow(a, r, b, v, width);
    v[-1] = v[0];
    v[w] = v[w - 1];
    if (inPlace) {
      std::swap(prev, cur);
      if (y + 1 < height) std::memcpy(cur, b, w);
    }
    hsumRow(v, dst + static_cast<size_t>(y) * dstStride, width);
  }
  return JOV_OK;
}
