// JPEG to NV21. 4:2:0 YCbCr: raw-data reads of 16 rows; luma rows are copied out (or
// decoded in place when the width is a whole number of blocks), Cr and Cb merged back
// into (V, U) pairs. Other streams: the library's full-size YCbCr, grey or RGB rows, two
// at a time, each 2 x 2 pixels giving one chroma pair.
#include "imageio/jpeg_nv21_decode.h"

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

using MallocBuffer = ovramem::CBuffer<unsigned char>;

void clearOutputs(unsigned int* width, unsigned int* height, unsigned int* components) {
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  if (components != nullptr) *components = 0;
}

// Reads the header and applies the decoder settings of its path; kUnsupported (logged)
// for what is not a JPEG NV21 can come from, or a library error. Allocates nothing by
// the declared size.
JpegDecodePath readHeader(JpegDecompressor& dec, const unsigned char* data, uint64_t length,
                          const char* caller) {
  jpeg_decompress_struct* info = dec.info();
  JpegDecodePath path = JpegDecodePath::kUnsupported;
  bool ok = jpegRun(dec.err(), [&] {
    jpeg_create_decompress(info);
    jpegMemorySource(info, data, length);
    jpeg_read_header(info, TRUE);
    path = jpegDecodePath(info);
    if (info->image_width < 2 || info->image_height < 2) path = JpegDecodePath::kUnsupported;
    if (path != JpegDecodePath::kUnsupported) jpegApplyDecoderSettings(info, path);
  });
  if (!ok) return JpegDecodePath::kUnsupported;
  if (path == JpegDecodePath::kUnsupported) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "%s - unsupported JPEG: %ux%u, colour space %d, %d components\n", caller,
                        info->image_width, info->image_height,
                        static_cast<int>(info->jpeg_color_space), info->num_components);
  }
  return path;
}

struct DecodeJob {
  size_t width, height;  // the output's: the stream's size cropped to even
  unsigned char* out;
  JpegDecodePath path;
  unsigned char* luma;  // raw: 16 work rows, lumaPadded apart
  unsigned char* cr;    // raw: 8 work rows each, chromaPadded apart
  unsigned char* cb;
  size_t lumaPadded, chromaPadded;
  unsigned char* rows;  // converted: two rows of the library's pixels
  size_t rowBytes;
  size_t rowsDone;  // output rows written
};

// Raw-data reads of one 4:2:0 decoding; holds nothing with a destructor (see jpegRun).
void readRawGroups(jpeg_decompress_struct* info, DecodeJob* job) {
  const size_t w = job->width, h = job->height;
  unsigned char* outUV = job->out + w * h;
  JSAMPROW lumaPtr[16];
  JSAMPROW cbPtr[8], crPtr[8];
  for (int r = 0; r < 8; ++r) {
    crPtr[r] = job->cr + r * job->chromaPadded;
    cbPtr[r] = job->cb + r * job->chromaPadded;
  }
  JSAMPARRAY planes[3] = {lumaPtr, cbPtr, crPtr};
  jpeg_start_decompress(info);
  // The library writes luma rows over whole blocks only: with a stream width of whole
  // blocks (then even, so uncropped) a full group can be decoded straight into the output.
  const bool inPlaceWidth = info->output_width % DCTSIZE == 0;
  size_t y = 0;
  while (info->output_scanline < info->output_height) {
    // The stream's odd last row, if any, is read with its group and left out.
    const size_t n = y >= h ? 0 : h - y < 16 ? h - y : 16;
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
    job->rowsDone = y;
  }
  jpeg_finish_decompress(info);
}

// Output rows y and y + 1 from two rows of the library's pixels.
void convertRowPair(const DecodeJob& job, const unsigned char* a, const unsigned char* b,
                    size_t y) {
  const size_t w = job.width;
  unsigned char* lumaA = job.out + y * w;
  unsigned char* lumaB = lumaA + w;
  unsigned char* vu = job.out + job.width * job.height + (y / 2) * w;
  if (job.path == JpegDecodePath::kGray) {
    std::memcpy(lumaA, a, w);
    std::memcpy(lumaB, b, w);
    std::memset(vu, 128, w);
    return;
  }
  if (job.path == JpegDecodePath::kYcc) {
    for (size_t x = 0; x < w; ++x) {
      lumaA[x] = a[3 * x];
      lumaB[x] = b[3 * x];
    }
    for (size_t j = 0; j < w / 2; ++j) {
      const unsigned char* p = a + 6 * j;
      const unsigned char* q = b + 6 * j;
      vu[2 * j] = static_cast<unsigned char>((p[2] + p[5] + q[2] + q[5] + 2) >> 2);
      vu[2 * j + 1] = static_cast<unsigned char>((p[1] + p[4] + q[1] + q[4] + 2) >> 2);
    }
    return;
  }
  // RGB to JFIF YCbCr with the library's own 16-bit fixed-point factors; chroma of the
  // 2 x 2 sums (18 fractional bits), rounded down from one half as the library rounds.
  for (size_t x = 0; x < w; ++x) {
    const unsigned char* p = a + 3 * x;
    const unsigned char* q = b + 3 * x;
    lumaA[x] = static_cast<unsigned char>((19595 * p[0] + 38470 * p[1] + 7471 * p[2] + 32768) >> 16);
    lumaB[x] = static_cast<unsigned char>((19595 * q[0] + 38470 * q[1] + 7471 * q[2] + 32768) >> 16);
  }
  for (size_t j = 0; j < w / 2; ++j) {
    const unsigned char* p = a + 6 * j;
    const unsigned char* q = b + 6 * j;
    const int r = p[0] + p[3] + q[0] + q[3];
    const int g = p[1] + p[4] + q[1] + q[4];
    const int bl = p[2] + p[5] + q[2] + q[5];
    const int offset = (128 << 18) + (1 << 17) - 1;
    vu[2 * j] = static_cast<unsigned char>((32768 * r - 27439 * g - 5329 * bl + offset) >> 18);
    vu[2 * j + 1] = static_cast<unsigned char>((-11059 * r - 21709 * g + 32768 * bl + offset) >> 18);
  }
}

// Scanline reads of one converted decoding; holds nothing with a destructor.
void readConvertedRows(jpeg_decompress_struct* info, DecodeJob* job) {
  JSAMPROW a = job->rows;
  JSAMPROW b = job->rows + job->rowBytes;
  jpeg_start_decompress(info);
  for (size_t y = 0; y < job->height; y += 2) {
    if (jpeg_read_scanlines(info, &a, 1) == 0 || jpeg_read_scanlines(info, &b, 1) == 0) return;
    convertRowPair(*job, a, b, y);
    job->rowsDone = y + 2;
  }
  while (info->output_scanline < info->output_height) {  // the odd last row
    if (jpeg_read_scanlines(info, &a, 1) == 0) return;
  }
  jpeg_finish_decompress(info);
}

// Zeroes the luma rows from `firstRow` on and their chroma rows, so that a failed
// decoding leaves no stale data.
void clearFrom(unsigned char* out, size_t w, size_t h, size_t firstRow) {
  if (firstRow >= h) return;
  std::memset(out + firstRow * w, 0, (h - firstRow) * w);
  std::memset(out + w * h + (firstRow / 2) * w, 0, (h / 2 - firstRow / 2) * w);
}

// Work area of the decoding: raw-data rows of the library's padded component widths, or
// two rows of converted pixels. False when it cannot be allocated.
bool allocateWork(jpeg_decompress_struct* info, DecodeJob* job, MallocBuffer* work) {
  if (job->path == JpegDecodePath::kRaw420) {
    job->lumaPadded = static_cast<size_t>(info->comp_info[0].width_in_blocks) * DCTSIZE;
    job->chromaPadded = static_cast<size_t>(info->comp_info[1].width_in_blocks) * DCTSIZE;
    if (info->comp_info[2].width_in_blocks > info->comp_info[1].width_in_blocks)
      job->chromaPadded = static_cast<size_t>(info->comp_info[2].width_in_blocks) * DCTSIZE;
    work->reset(
        static_cast<unsigned char*>(std::malloc(16 * job->lumaPadded + 16 * job->chromaPadded)));
    if (!*work) return false;
    job->luma = work->get();
    job->cr = job->luma + 16 * job->lumaPadded;
    job->cb = job->cr + 8 * job->chromaPadded;
    return true;
  }
  const size_t channels = job->path == JpegDecodePath::kGray ? 1 : 3;
  job->rowBytes = static_cast<size_t>(info->image_width) * channels;
  work->reset(static_cast<unsigned char*>(std::malloc(2 * job->rowBytes)));
  job->rows = work->get();
  return static_cast<bool>(*work);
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
  jpeg_decompress_struct* info = dec.info();
  DecodeJob job{};
  job.path = readHeader(dec, data, length, "ovraDecodeJpegYUV420spBuffer");
  if (job.path == JpegDecodePath::kUnsupported) return;
  job.width = info->image_width & ~1u;
  job.height = info->image_height & ~1u;
  job.out = *out;
  MallocBuffer work;
  if (!allocateWork(info, &job, &work)) return;
  bool ok = jpegRun(dec.err(), [&] {
    if (job.path == JpegDecodePath::kRaw420)
      readRawGroups(info, &job);
    else
      readConvertedRows(info, &job);
  });
  if (!ok || job.rowsDone < job.height || info->output_scanline < info->output_height) {
    clearFrom(job.out, job.width, job.height, job.rowsDone);
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "ovraDecodeJpegYUV420spBuffer - decoding failed\n");
    return;
  }
  *width = static_cast<unsigned int>(job.width);
  *height = static_cast<unsigned int>(job.height);
  *components = 3;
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
  if (readHeader(dec, data, length, "ovraGetJpegImageParam") == JpegDecodePath::kUnsupported)
    return;
  *width = dec.info()->image_width & ~1u;
  *height = dec.info()->image_height & ~1u;
  *components = 3;
}

bool ovraCheckJpegStream(const unsigned char* data, uint64_t length) {
  if (data == nullptr || length == 0) return false;
  JpegDecompressor dec;
  jpeg_decompress_struct* info = dec.info();
  if (readHeader(dec, data, length, "ovraCheckJpegStream") == JpegDecodePath::kUnsupported)
    return false;
  bool complete = false;
  bool ok = jpegRun(dec.err(), [&] {
    // The colour settings stay the decoder's, so the same conversions are checked.
    info->raw_data_out = FALSE;
    info->scale_num = 1;
    info->scale_denom = 8;
    jpeg_start_decompress(info);
    JSAMPARRAY row = (*info->mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
        info->output_width * static_cast<JDIMENSION>(info->output_components), 1);
    while (info->output_scanline < info->output_height) {
      if (jpeg_read_scanlines(info, row, 1) == 0) return;
    }
    jpeg_finish_decompress(info);
    complete = true;
  });
  if (!ok || !complete) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "ovraCheckJpegStream - the stream cannot be decoded\n");
    return false;
  }
  // Any warning: cut short (before a scan, inside one or before the end-of-image marker),
  // data the frame does not account for, or damaged entropy-coded data.
  if (dec.err().warnings > 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "ovraCheckJpegStream - the image data is cut short or damaged\n");
    return false;
  }
  return true;
}
