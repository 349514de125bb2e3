// Flips of 8- and 16-bit planes (mirror columns, rows, or both for a half turn), out of
// place or in place, row by row through the mirror kernels.
#include <cstring>

#include "platform/host/android_log.h"
#include "platform/jovkit/jovkit.h"
#include "platform/jovkit/flip_kernels.h"
#include "platform/jovkit/jovkit_internal.h"

namespace {

using RowMirror = void (*)(const uint8_t*, uint8_t*, int);

// Picks the mirror kernel for E-byte elements: E of 1 takes the 8-bit pair, any other E the 16-bit
// pair. flipPlane calls this once per plane, so a mode change from another thread cannot mix
// kernels within one flip.
template <int E>
RowMirror rowMirror() {
  const bool vec = jovkit::useVectorKernels();
  if (E == 1) return vec ? flipRowU8V : flipRowU8CR;
  return vec ? flipRowU16V : flipRowU16CR;
}

// Writes one row, with width in elements and the memcpy size in bytes. in and out must be separate
// rows, because memcpy does not allow overlap; flipPlane's scratch buffers ensure that.
template <int E>
void putRow(RowMirror mirror, const uint8_t* in, uint8_t* out, int width, bool mirrorCols) {
  if (mirrorCols)
    mirror(in, out, width);
  else
    std::memcpy(out, in, static_cast<size_t>(width) * E);
}

template <int E>
int flipPlane(const char* name, const uint8_t* src, int width, int height, int srcStride,
              uint8_t* dst, int dstStride, int direction) {
  // The products are taken in 64 bits because width * 2 can overflow an int for 16-bit elements.
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0 ||
      static_cast<int64_t>(srcStride) < static_cast<int64_t>(width) * E ||
      static_cast<int64_t>(dstStride) < static_cast<int64_t>(width) * E || direction < 1 ||
      direction > 3) {
    __android_log_print(ANDROID_LOG_ERROR, jovkit::kLogTag,
                        "%s - invalid arguments (%dx%d, strides %d/%d, direction %d)", name,
                        width, height, srcStride, dstStride, direction);
    return JOV_ERR_BAD_ARG;
  }
  // direction is a bit set: bit 0 mirrors columns, bit 1 mirrors rows, so 3 does both.
  const bool mirrorCols = (direction & 1) != 0;
  const bool mirrorRows = (direction & 2) != 0;
  const size_t rowBytes = static_cast<size_t>(width) * E;
  const RowMirror mirror = rowMirror<E>();
  // The last row counts without its stride padding, which the caller need not have allocated.
  const size_t srcSpan = static_cast<size_t>(height - 1) * srcStride + rowBytes;
  const size_t dstSpan = static_cast<size_t>(height - 1) * dstStride + rowBytes;

  if (src == dst && srcStride == dstStride) {
    // In place: rows y and h-1-y trade contents through one scratch row.
    jovkit::JovBuffer<uint8_t> tmp = jovkit::allocScratch<uint8_t>(rowBytes);
    if (!tmp) return JOV_ERR_NO_MEMORY;
    // Row mirroring stops at the middle, since going on would swap the pairs back. Height 5 gives
    // 3 steps: rows 0 and 4, 1 and 3, then 2 with itself.
    for (int y = 0; y < (mirrorRows ? (height + 1) / 2 : height); ++y) {
      uint8_t* a = dst + static_cast<size_t>(y) * dstStride;
      uint8_t* b = mirrorRows ? dst + static_cast<size_t>(height - 1 - y) * dstStride : a;
      std::memcpy(tmp.get(), a, rowBytes);
      // Row a is already saved in tmp, so it can be overwritten before b takes the saved contents.
      // When b is a, only the write from tmp is needed.
      if (b != a) putRow<E>(mirror, b, a, width, mirrorCols);
      putRow<E>(mirror, tmp.get(), b, width, mirrorCols);
    }
    return JOV_OK;
  }

  // Declared outside the branch so that the copy outlives the row loop, which reads it through
  // src.
  jovkit::JovBuffer<uint8_t> copy;
  if (jovkit::rangesOverlap(src, srcSpan, dst, dstSpan)) {
    // Partial overlap: flip from a private copy of the source.
    copy = jovkit::allocScratch<uint8_t>(srcSpan);
    if (!copy) return JOV_ERR_NO_MEMORY;
    // Row padding is copied too, so srcStride still addresses the rows of the copy.
    std::memcpy(copy.get(), src, srcSpan);
    src = copy.get();
  }
  for (int y = 0; y < height; ++y) {
    const int sy = mirrorRows ? height - 1 - y : y;
    putRow<E>(mirror, src + static_cast<size_t>(sy) * srcStride, dst + static_cast<size_t>(y) * dstStride,
              width, mirrorCols);
  }
  return JOV_OK;
}

}  // namespace

extern "C" {

int jovFlipu8(const uint8_t* src, int width, int height, int srcStride, uint8_t* dst,
              int dstStride, int direction) {
  return flipPlane<1>("jovFlipu8", src, width, height, srcStride, dst, dstStride, direction);
}

int jovFlipu16(const void* src, int width, int height, int srcStride, void* dst, int dstStride,
               int direction) {
  return flipPlane<2>("jovFlipu16", static_cast<const uint8_t*>(src), width, height, srcStride,
                      static_cast<uint8_t*>(dst), dstStride, direction);
}

}  // extern "C"
