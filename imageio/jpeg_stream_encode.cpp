// Streaming NV21 encoder: collects 16 lines (luma copied, chroma pairs split) and hands
// them to libjpeg as one raw-data group.
#include "imageio/jpeg_stream_encode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imageio/chroma_pairs_kernels.h"
#include "imageio/jpeg_guard.h"
#include "imageio/jpeg_memory.h"
#include "imageio/jpeg_settings.h"
#include "platform/host/android_log.h"
#include "platform/util/c_buffer.h"
#include "platform/util/log_tags.h"

namespace {

// Start allocates the output buffer, compressor, error manager and line context, then opens the
// JPEG. OneLine fills the context's rows and, on the sixteenth line, passes the group to the
// library through row pointers built once in Start. End closes the JPEG, reads its length and
// frees what Start handed out except the output buffer. The calls share the context's line counter
// and its failed flag, which turns later lines into no-ops and makes End return 0.
constexpr int kMaxWidth = 8192;  // the line context's fixed capacity

}  // namespace

// Rows sit at their full capacity apart, so the library's read of a row over whole
// blocks (width rounded up to 8) stays inside the row.
struct JpegLineContext {
  // The sample rows take 16 * 8192 + 2 * 8 * 4096 = 196608 bytes, whatever the picture's width.
  unsigned char luma[16][kMaxWidth];
  unsigned char cr[8][kMaxWidth / 2];
  unsigned char cb[8][kMaxWidth / 2];
  // These tables point into the arrays above, so a context copied by value would still refer to
  // the old one's rows.
  JSAMPROW lumaRows[16];
  JSAMPROW cbRows[8];
  JSAMPROW crRows[8];
  JSAMPARRAY planes[3];
  // Index of the next line within the group, 0 to 15 between calls.
  int32_t lineCount;
  int32_t width;  // of the stream, fixed at start
  bool failed;    // a library error ended the stream; End reports it
};

namespace {

template <class T>
using MallocOwned = ovramem::Owned<T, ovramem::freeC>;

// Repeats the last sample over the rest of the block so the edge block sees no stale bytes.
void padRow(unsigned char* row, int used, int capacity) {
  // With used = 1001, padded is 1008 and seven bytes repeat row[1000]; with used = 1000 nothing is
  // written.
  int padded = (used + 7) & ~7;
  if (padded > capacity) padded = capacity;
  if (used > 0 && padded > used) std::memset(row + used, row[used - 1], padded - used);
}

}  // namespace

unsigned char* ovraStreamJpegYUV420spStart(int width, int height, int components, int quality,
                                           jpeg_compress_struct** compressor,
                                           jpeg_error_mgr** errorManager,
                                           JpegLineContext** lineContext) {
  if (compressor == nullptr || errorManager == nullptr || lineContext == nullptr) return nullptr;
  *compressor = nullptr;
  *errorManager = nullptr;
  *lineContext = nullptr;
  if (width <= 0 || height <= 0 || width > kMaxWidth || height > JPEG_MAX_DIMENSION) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "ovraStreamJpegYUV420spStart - unsupported size %dx%d\n", width, height);
    return nullptr;
  }
  const uint64_t outSize = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  MallocOwned<unsigned char> out(
      static_cast<unsigned char*>(std::malloc(outSize)));
  MallocOwned<JpegLineContext> ctx(
      static_cast<JpegLineContext*>(std::calloc(1, sizeof(JpegLineContext))));
  // Zeroed memory lets jpeg_destroy_compress run after a failed start, since it skips a compressor
  // whose memory manager is still null.
  MallocOwned<jpeg_compress_struct> info(
      static_cast<jpeg_compress_struct*>(std::calloc(1, sizeof(jpeg_compress_struct))));
  MallocOwned<JpegErrorMgr> err(
      static_cast<JpegErrorMgr*>(std::calloc(1, sizeof(JpegErrorMgr))));
  if (!out || !ctx || !info || !err) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "Can not allocate memory space for panorama jpeg encoding.\n");
    return nullptr;
  }
  jpegErrorInit(err.get());
  info->err = &err->pub;
  JpegLineContext* c = ctx.get();
  for (int k = 0; k < 16; ++k) c->lumaRows[k] = c->luma[k];
  for (int r = 0; r < 8; ++r) {
    c->cbRows[r] = c->cb[r];
    c->crRows[r] = c->cr[r];
  }
  // Planes follow the JPEG component order Y, Cb, Cr, although NV21 stores V (Cr) first.
  c->planes[0] = c->lumaRows;
  c->planes[1] = c->cbRows;
  c->planes[2] = c->crRows;
  c->lineCount = 0;
  c->width = width;
  jpeg_compress_struct* cinfo = info.get();
  unsigned char* buffer = out.get();
  // The owning objects stay outside the lambda, which works through raw pointers, so an error that
  // cuts it short skips no destructor.
  bool ok = jpegRun(*err, [&] {
    jpeg_create_compress(cinfo);
    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->input_components = components;
    jpegApplyEncoderSettings(cinfo, quality);
    jpegMemoryDest(cinfo, buffer, outSize);
    jpeg_start_compress(cinfo, TRUE);
  });
  if (!ok) {
    // Freeing the struct alone would leak the library's own pools, so they are destroyed first.
    jpeg_destroy_compress(cinfo);
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "ovraStreamJpegYUV420spStart - start failed\n");
    return nullptr;
  }
  *compressor = info.release();
  *errorManager = &err.release()->pub;
  *lineContext = ctx.release();
  return out.release();
}

void ovraStreamJpegYUV420spOneLine(int width, int, int, unsigned char* luma, unsigned char* chroma,
                                   jpeg_compress_struct* compressor, JpegLineContext* lineContext) {
  JpegLineContext* c = lineContext;
  if (c == nullptr || compressor == nullptr || c->failed) return;
  if (width <= 0 || width > kMaxWidth || luma == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "ovraStreamJpegYUV420spOneLine - unsupported line of width %d\n", width);
    c->failed = true;
    return;
  }
  const int n = c->lineCount;
  if (n % 2 == 0) {
    const int pairs = width / 2;
    if (chroma != nullptr) {
      chromaSplitV(chroma, pairs, c->cr[n / 2], c->cb[n / 2]);
    } else {
      // Without chroma the line becomes neutral grey, 128 being the zero point of Cr and Cb.
      std::memset(c->cr[n / 2], 128, pairs);
      std::memset(c->cb[n / 2], 128, pairs);
    }
    // The JPEG's chroma row has ceil(width / 2) samples; an odd width leaves one to fill.
    const int samples = (width + 1) / 2;
    if (pairs == 0) {
      c->cr[n / 2][0] = 128;
      c->cb[n / 2][0] = 128;
    } else if (samples > pairs) {
      // Width 7 gives 3 pairs but 4 samples: sample 3 copies sample 2, then padRow fills 4 to 7.
      c->cr[n / 2][pairs] = c->cr[n / 2][pairs - 1];
      c->cb[n / 2][pairs] = c->cb[n / 2][pairs - 1];
    }
    padRow(c->cr[n / 2], samples, kMaxWidth / 2);
    padRow(c->cb[n / 2], samples, kMaxWidth / 2);
  }
  std::memcpy(c->luma[n], luma, width);
  padRow(c->luma[n], width, kMaxWidth);
  c->lineCount = n + 1;
  if (c->lineCount < 16) return;
  // Reset before the write, so the index stays below 16 even if the library fails.
  c->lineCount = 0;
  // The cast relies on Start having pointed compressor->err at the pub member of a JpegErrorMgr.
  JpegErrorMgr* err = reinterpret_cast<JpegErrorMgr*>(compressor->err);
  if (!jpegRun(*err, [&] { jpeg_write_raw_data(compressor, c->planes, 16); })) c->failed = true;
}

int ovraStreamJpegYUV420spEnd(jpeg_compress_struct* compressor, jpeg_error_mgr* errorManager,
                              JpegLineContext* lineContext) {
  // Ownership is taken back first, so every return path below frees the three objects.
  MallocOwned<jpeg_compress_struct> info(compressor);
  MallocOwned<JpegErrorMgr> err(reinterpret_cast<JpegErrorMgr*>(errorManager));
  MallocOwned<JpegLineContext> ctx(lineContext);
  if (!info || !err || !ctx) {
    if (info) jpeg_destroy_compress(info.get());
    return 0;
  }
  if (ctx->lineCount > 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "ERRor in jpeg lines, not the multip of 16 , %d", ctx->lineCount);
  }
  jpeg_compress_struct* cinfo = info.get();
  // Finishing raises a library error if too few rows arrived: height 40 needs three groups, so 40
  // lines deliver two and End returns 0, while 48 lines succeed.
  bool ok = !ctx->failed && jpegRun(*err, [&] { jpeg_finish_compress(cinfo); });
  int length = 0;
  // Read while the compressor is still alive. The buffer holds at most 8192 * 65500 bytes, so the
  // length fits an int.
  if (ok) length = static_cast<int>(reinterpret_cast<JpegMemoryDest*>(cinfo->dest)->length);
  jpeg_destroy_compress(cinfo);
  if (ok)
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, " the stream file length %d ", length);
  else
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "ovraStreamJpegYUV420spEnd - stream failed\n");
  return length;
}
