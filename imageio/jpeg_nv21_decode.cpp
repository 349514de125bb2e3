// JPEG to NV21: raw-data reads of 16 rows; luma rows are copied out (or decoded in place
// when the width is a whole number of blocks), Cr and Cb merged back into (V, U) pairs.
#include "imageio/jpeg_nv21_decode.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "imageio/chroma_pairs_kernels.h"
#include "imageio/jpeg_guard.h"
#include "imageio/jpeg_memory.h"
#include "imageio/jpeg_settings.h"
#include "platform/android_log.h"
#include "platform/c_buffer.h"
#include "platform/log_tags.h"

namespace {

using MallocBuffer = std::unique_ptr<unsigned char, ovramem::FreeDeleter>;

void clearOutputs(unsigned int* width, unsigned int* height, unsigned int* components) {
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  if (components != nullptr) *components = 0;
}

// Reads the header and starts decompression of a three-component 4:2:0 stream; false
// (logged) for anything else or a library error.
bool startDecoding(JpegDecompressor& dec, const unsigned char* data, uint64_t length,
                   const char* caller) {
  jpeg_decompress_struct* info = dec.info();
  bool supported = false;
  bool ok = jpegRun(dec.err(), [&] {
    jpeg_create_decompress(info);
    jpegMemorySource(info, data, length);
    jpeg_read_header(info, TRUE);
    supported = jpegIsYuv420(info);
    if (!supported) return;
    jpegApplyDecoderSettings(info);
    jpeg_start_decompress(info);
  });
  if (!ok) return false;
  if (!supported) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "%s - unsupported JPEG: %d components, not YCbCr 4:2:0\n", caller,
                        info->num_components);
    return false;
  }
  return true;
}

struct DecodeJob {
  unsigned int width, height;
  unsigned char* out;
  unsigned char* luma;  // 16 work rows, lumaPadded apart
  unsigned char* cr;    // 8 work rows each, chromaPadded apart
  unsigned char* cb;
  size_t lumaPadded, chromaPadded;
  unsigned int rowsDone;  // image rows written to out
};

// All library reads of one decoding; holds nothing with a destructor (see jpegRun).
void readGroups(jpeg_decompress_struct* info, DecodeJob* job) {
  const size_t w = job->width, h = job->height;
  unsigned char* outUV = job->out + w * h;
  JSAMPROW lumaPtr[16];
  JSAMPROW cbPtr[8], crPtr[8];
  for (int r = 0; r < 8; ++r) {
    crPtr[r] = job->cr + r * job->chromaPadded;
    cbPtr[r] = job->cb + r * job->chromaPadded;
  }
  JSAMPARRAY planes[3] = {lumaPtr, cbPtr, crPtr};
  // The library writes luma rows over whole blocks only: with a width of whole blocks
  // the rows of a full group can be decoded straight into the output.
  const bool inPlaceWidth = w % DCTSIZE == 0;
  size_t y = 0;
  while (info->output_scanline < h) {
    size_t n = h - y < 16 ? h - y : 16;
    const bool inPlace = inPlaceWidth && n == 16;
    for (int k = 0; k < 16; ++k)
      lumaPtr[k] = inPlace ? job->out + (y + k) * w : job->luma + k * job->lumaPadded;
    if (jpeg_read_raw_data(info, planes, 16) == 0) break;  // cannot suspend; guards a loop
    if (!inPlace) {
      for (size_t k = 0; k < n; ++k) std::memcpy(job->out + (y + k) * w, lumaPtr[k], w);
    }
    for (size_t k = 0; k < n / 2; ++k)
      chromaMergeV(crPtr[k], cbPtr[k], static_cast<int>(w / 2), outUV + (y / 2 + k) * w);
    y += n;
    job->rowsDone = static_cast<unsigned int>(y);
  }
  jpeg_finish_decompress(info);
}

// Zeroes what the image rows from `firstRow` on would have covered, and the bytes no
// image row covers (odd widths and heights), so the buffer holds no stale data.
void clearUncovered(unsigned char* out, size_t w, size_t h, size_t firstRow) {
  const size_t total = w * h * 3 / 2;
  if (firstRow < h) std::memset(out + firstRow * w, 0, (h - firstRow) * w);
  const size_t chromaRows = h / 2;
  const size_t firstChroma = firstRow / 2 < chromaRows ? firstRow / 2 : chromaRows;
  unsigned char* outUV = out + w * h;
  if (firstChroma < chromaRows)
    std::memset(outUV + firstChroma * w, 0, (chromaRows - firstChroma) * w);
  if (w % 2 != 0) {
    for (size_t r = 0; r < firstChroma; ++r) outUV[r * w + w - 1] = 0;
  }
  const size_t covered = w * h + chromaRows * w;
  if (covered < total) std::memset(out + covered, 0, total - covered);
}

}  // namespace

void ovraDecodeJpegYUV420spBuffer(unsigned char* data, uint64_t length, unsigned int* width,
                                  unsigned int* height, unsigned int* components,
                                  unsigned char** out) {
  clearOutputs(width, height, components);
  if (width == nullptr || height == nullptr || components == nullptr || out == nullptr ||
      *out == nullptr || data == nullptr || length == 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "ovraDecodeJpegYUV420spBuffer - no input\n");
    return;
  }
  JpegDecompressor dec;
  if (!startDecoding(dec, data, length, "ovraDecodeJpegYUV420spBuffer")) return;
  jpeg_decompress_struct* info = dec.info();
  DecodeJob job{};
  job.width = info->output_width;
  job.height = info->output_height;
  job.out = *out;
  job.lumaPadded = static_cast<size_t>(info->comp_info[0].width_in_blocks) * DCTSIZE;
  job.chromaPadded = static_cast<size_t>(info->comp_info[1].width_in_blocks) * DCTSIZE;
  if (info->comp_info[2].width_in_blocks > info->comp_info[1].width_in_blocks)
    job.chromaPadded = static_cast<size_t>(info->comp_info[2].width_in_blocks) * DCTSIZE;
  MallocBuffer work(
      static_cast<unsigned char*>(std::malloc(16 * job.lumaPadded + 16 * job.chromaPadded)));
  if (!work) return;
  job.luma = work.get();
  job.cr = job.luma + 16 * job.lumaPadded;
  job.cb = job.cr + 8 * job.chromaPadded;
  const unsigned int decodedComponents = static_cast<unsigned int>(info->output_components);
  bool ok = jpegRun(dec.err(), [&] { readGroups(info, &job); });
  clearUncovered(job.out, job.width, job.height, ok ? job.height : job.rowsDone);
  if (!ok || job.rowsDone < job.height) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "ovraDecodeJpegYUV420spBuffer - decoding failed\n");
    return;
  }
  *width = job.width;
  *height = job.height;
  *components = decodedComponents;
}

void ovraGetJpegImageParam(unsigned char* data, uint64_t length, unsigned int* width,
                           unsigned int* height, unsigned int* components) {
  clearOutputs(width, height, components);
  if (width == nullptr || height == nullptr || components == nullptr || data == nullptr ||
      length == 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "ovraGetJpegImageParam - no input\n");
    return;
  }
  JpegDecompressor dec;
  if (!startDecoding(dec, data, length, "ovraGetJpegImageParam")) return;
  *width = dec.info()->output_width;
  *height = dec.info()->output_height;
  *components = static_cast<unsigned int>(dec.info()->output_components);
}
