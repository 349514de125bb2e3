// NV21 to JPEG: luma rows go to the library by pointer, chroma pairs are split into Cr
// and Cb work rows, 16 image rows per raw-data write.
#include "imageio/jpeg_nv21_encode.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "imageio/chroma_pairs_kernels.h"
#include "imageio/jpeg_guard.h"
#include "imageio/jpeg_memory.h"
#include "imageio/jpeg_settings.h"
#include "platform/host/android_log.h"
#include "platform/util/c_buffer.h"
#include "platform/util/log_tags.h"

namespace {

constexpr int kMaxSide = JPEG_MAX_DIMENSION;

using MallocBuffer = ovramem::CBuffer<unsigned char>;

// Cr and Cb work rows of one 16-row group, each `padded` samples (the library's
// component row: chroma width rounded up to a whole block).
struct ChromaRows {
  unsigned char* cr[8];
  unsigned char* cb[8];
  int padded;
};

// Splits NV21 chroma row `vu` into work row r and repeats the last sample over the pad,
// so the edge block is not darkened by stale bytes.
void splitRow(const unsigned char* vu, int pairs, const ChromaRows& rows, int r) {
  unsigned char* cr = rows.cr[r];
  unsigned char* cb = rows.cb[r];
  chromaSplitV(vu, pairs, cr, cb);
  unsigned char lastCr = pairs > 0 ? cr[pairs - 1] : 128;
  unsigned char lastCb = pairs > 0 ? cb[pairs - 1] : 128;
  std::memset(cr + pairs, lastCr, rows.padded - pairs);
  std::memset(cb + pairs, lastCb, rows.padded - pairs);
}

struct EncodeJob {
  int width, height, lumaStride, chromaStride;
  unsigned char* luma;
  const unsigned char* chroma;
  unsigned char* pad;  // 16 zero luma rows, only when height % 16 != 0
  ChromaRows rows;
};

// All library calls of one encoding; holds nothing with a destructor (see jpegRun).
void writeGroups(jpeg_compress_struct* info, const EncodeJob& job) {
  JSAMPROW lumaPtr[16];
  JSAMPROW cbPtr[8], crPtr[8];
  for (int r = 0; r < 8; ++r) {
    crPtr[r] = job.rows.cr[r];
    cbPtr[r] = job.rows.cb[r];
  }
  JSAMPARRAY planes[3] = {lumaPtr, cbPtr, crPtr};
  const int pairs = job.width / 2;
  const int chromaRowsInImage = job.height / 2;
  const size_t padRow = (static_cast<size_t>(job.width) + 15) & ~size_t{15};
  jpeg_start_compress(info, TRUE);
  for (int y = 0; y < job.height; y += 16) {
    int n = job.height - y < 16 ? job.height - y : 16;
    for (int k = 0; k < 16; ++k) {
      lumaPtr[k] = k < n ? job.luma + static_cast<size_t>(y + k) * job.lumaStride
                         : job.pad + static_cast<size_t>(k) * padRow;
    }
    for (int k = 0; k < n; k += 2) {
      // An odd height has one chroma row more in the JPEG than in NV21: repeat the last.
      int cy = (y + k) / 2 < chromaRowsInImage ? (y + k) / 2 : chromaRowsInImage - 1;
      if (cy >= 0)
        splitRow(job.chroma + static_cast<size_t>(cy) * job.chromaStride, pairs, job.rows, k / 2);
      else
        splitRow(nullptr, 0, job.rows, k / 2);
    }
    // Rows below the picture: repeat its last chroma row rather than leave stale bytes.
    for (int r = (n + 1) / 2; r < 8 && r > 0; ++r) {
      std::memcpy(job.rows.cr[r], job.rows.cr[r - 1], job.rows.padded);
      std::memcpy(job.rows.cb[r], job.rows.cb[r - 1], job.rows.padded);
    }
    jpeg_write_raw_data(info, planes, 16);
  }
  jpeg_finish_compress(info);
}

}  // namespace

uint64_t jpegWorstCaseSize(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  constexpr uint64_t kBlockBits = 63 * (16 + 10) + (11 + 11);
  constexpr uint64_t kBlockBytes = 2 * ((kBlockBits + 7) / 8);  // each byte may be stuffed
  const uint64_t groups = (static_cast<uint64_t>(width) + 15) / 16 * ((static_cast<uint64_t>(height) + 15) / 16);
  return groups * 6 * kBlockBytes + 2048;  // JFIF, tables, frame and scan headers: under 700
}

unsigned char* ovraEncodeJpegYUV420spBuffer(int width, int height, int lumaStride, int chromaStride,
                                            unsigned char* src, unsigned char* work, int gap,
                                            int quality, uint64_t* length) {
  const uint64_t workSize =
      width > 0 && height > 0 ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) : 0;
  return ovraEncodeJpegYUV420spBuffer(width, height, lumaStride, chromaStride, src, work, workSize,
                                      gap, quality, length);
}

unsigned char* ovraEncodeJpegYUV420spBuffer(int width, int height, int lumaStride, int chromaStride,
                                            unsigned char* src, unsigned char* work,
                                            uint64_t workSize, int gap, int quality,
                                            uint64_t* length) {
  if (length != nullptr) *length = 0;
  if (src == nullptr || work == nullptr || length == nullptr || width <= 0 || height <= 0 ||
      width > kMaxSide || height > kMaxSide || lumaStride < width || chromaStride < (width & ~1) ||
      gap < 0 || workSize == 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "ovraEncodeJpegYUV420spBuffer - invalid arguments %dx%d strides %d %d\n",
                        width, height, lumaStride, chromaStride);
    return nullptr;
  }
  MallocBuffer pad;
  const size_t padRow = (static_cast<size_t>(width) + 15) & ~size_t{15};
  if (height % 16 != 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "PAD THE ENCODER ");
    pad.reset(static_cast<unsigned char*>(std::calloc(16, padRow)));
    if (!pad) return nullptr;
  }
  // Component row of Cb/Cr: ceil(width / 2) samples rounded up to a whole block.
  const int chromaPadded = ((width + 1) / 2 + 7) & ~7;
  MallocBuffer chromaArea(static_cast<unsigned char*>(std::malloc(size_t{16} * chromaPadded)));
  if (!chromaArea) return nullptr;
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, " THE encoder  height %d, adh %d ",
                      height, height & ~15);

  EncodeJob job{};
  job.width = width;
  job.height = height;
  job.lumaStride = lumaStride;
  job.chromaStride = chromaStride;
  job.luma = src;
  job.chroma = src + static_cast<size_t>(lumaStride) * height + gap;
  job.pad = pad.get();
  job.rows.padded = chromaPadded;
  for (int r = 0; r < 8; ++r) {
    job.rows.cr[r] = chromaArea.get() + static_cast<size_t>(r) * chromaPadded;
    job.rows.cb[r] = chromaArea.get() + static_cast<size_t>(8 + r) * chromaPadded;
  }
  JpegCompressor enc;
  JpegMemoryDest* dest = nullptr;
  jpeg_compress_struct* info = enc.info();
  bool ok = jpegRun(enc.err(), [&] {
    jpeg_create_compress(info);
    info->image_width = static_cast<JDIMENSION>(width);
    info->image_height = static_cast<JDIMENSION>(height);
    info->input_components = 3;
    jpegApplyEncoderSettings(info, quality);
    dest = jpegMemoryDest(info, work, workSize);
    writeGroups(info, job);
  });
  if (!ok) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "ovraEncodeJpegYUV420spBuffer - encoding failed\n");
    return nullptr;
  }
  const uint64_t size = dest->length;
  unsigned char* copy = static_cast<unsigned char*>(std::malloc(size));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, work, size);
  *length = size;
  return copy;
}
