// Memory source and destination managers for libjpeg.
#include "imageio/jpeg_memory.h"

#include <jerror.h>

#include <new>

namespace {

// Constant, so sharing it between threads is harmless.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

}  // namespace

void jpeg_init_mem(j_decompress_ptr) {}

// The data has run out before the stream's end: warn, as libjpeg's own sources do, so
// that a check sees the cut, and let the decoding end on the filler.
boolean jpeg_fill_mem_buf(j_decompress_ptr info) {
  WARNMS(info, JWRN_JPEG_EOF);
  info->src->next_input_byte = kEndOfImage;
  info->src->bytes_in_buffer = sizeof(kEndOfImage);
  return TRUE;
}

void jpeg_skip_mem(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = info->src;
  size_t left = static_cast<size_t>(count);
  while (left > src->bytes_in_buffer) {
    left -= src->bytes_in_buffer;
    jpeg_fill_mem_buf(info);
    // Only the two filler bytes remain: skip whole fillers at once, as the loop would.
    if (left > sizeof(kEndOfImage)) left = (left - 1) % sizeof(kEndOfImage) + 1;
  }
  src->next_input_byte += left;
  src->bytes_in_buffer -= left;
}

void jpeg_term_mem(j_decompress_ptr) {}

bool jpegMemorySource(j_decompress_ptr info, const unsigned char* data, uint64_t length) {
  if (data == nullptr || length == 0) return false;
  if (info->src == nullptr) {
    info->src = static_cast<jpeg_source_mgr*>((*info->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
  }
  jpeg_source_mgr* src = info->src;
  src->init_source = jpeg_init_mem;
  src->fill_input_buffer = jpeg_fill_mem_buf;
  src->skip_input_data = jpeg_skip_mem;
  src->resync_to_restart = jpeg_resync_to_restart;
  src->term_source = jpeg_term_mem;
  src->next_input_byte = data;
  src->bytes_in_buffer = static_cast<size_t>(length);
  return true;
}

void initJpgDestMgr(j_compress_ptr info) {
  JpegMemoryDest* dest = reinterpret_cast<JpegMemoryDest*>(info->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = static_cast<size_t>(dest->bufferSize);
  dest->length = 0;
}

// The buffer cannot grow and the encoders cannot resume a suspended write, so a full
// buffer ends the compression as a failure rather than rewinding over written bytes.
boolean emptyJcmpOutputBuffer(j_compress_ptr info) {
  ERREXIT(info, JERR_BUFFER_SIZE);
  return FALSE;
}

void termJpgDestination(j_compress_ptr info) {
  JpegMemoryDest* dest = reinterpret_cast<JpegMemoryDest*>(info->dest);
  dest->length = dest->bufferSize - dest->pub.free_in_buffer;
}

JpegMemoryDest* jpegMemoryDest(j_compress_ptr info, unsigned char* buffer, uint64_t size) {
  if (info->dest == nullptr) {
    void* mem = (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT,
                                          sizeof(JpegMemoryDest));
    info->dest = reinterpret_cast<jpeg_destination_mgr*>(new (mem) JpegMemoryDest());
  }
  JpegMemoryDest* dest = reinterpret_cast<JpegMemoryDest*>(info->dest);
  dest->buffer = buffer;
  dest->bufferSize = size;
  dest->length = 0;
  dest->pub.init_destination = initJpgDestMgr;
  dest->pub.empty_output_buffer = emptyJcmpOutputBuffer;
  dest->pub.term_destination = termJpgDestination;
  return dest;
}
