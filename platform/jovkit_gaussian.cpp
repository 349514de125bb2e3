// 3x3 Gaussian smoothing of an 8-bit plane with replicated edges. Rows go through a
// 16-bit vertical sum; copies of the two source rows above the current one let the
// output overwrite its own source.
#include <cstring>

#include "platform/android_log.h"
#include "platform/jovkit.h"
#include "platform/jovkit_internal.h"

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
  // prev/cur: source rows y-1 and y as they were before row y-1 was written.
  jovkit::JovBuffer<uint8_t> rows = jovkit::allocScratch<uint8_t>(2 * w);
  jovkit::JovBuffer<uint16_t> vsum = jovkit::allocScratch<uint16_t>(w + 2);
  if (!rows || !vsum) return JOV_ERR_NO_MEMORY;
  uint8_t* prev = rows.get();
  uint8_t* cur = rows.get() + w;
  uint16_t* v = vsum.get() + 1;  // v[-1] and v[w] hold the replicated edge columns
  std::memcpy(cur, src, w);
  std::memcpy(prev, src, w);  // row -1 repeats row 0
  for (int y = 0; y < height; ++y) {
    const uint8_t* next = y + 1 < height ? src + static_cast<size_t>(y + 1) * srcStride : cur;
    for (size_t x = 0; x < w; ++x)  // at most 4 * 255: fits u16
      v[x] = static_cast<uint16_t>(prev[x] + 2 * cur[x] + next[x]);
    v[-1] = v[0];
    v[w] = v[w - 1];
    uint8_t* out = dst + static_cast<size_t>(y) * dstStride;
    std::swap(prev, cur);
    if (y + 1 < height) std::memcpy(cur, next, w);  // row y+1 is still unwritten
    for (size_t x = 0; x < w; ++x)  // at most 16 * 255 + 8: fits the int sum
      out[x] = static_cast<uint8_t>((v[x - 1] + 2 * v[x] + v[x + 1] + 8) >> 4);
  }
  return JOV_OK;
}
