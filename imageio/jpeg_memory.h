// libjpeg data source over a caller's JPEG in memory and data destination into a caller's
// fixed buffer. Neither allocates nor frees the data buffers; each record lives in its
// (de)compressor's permanent pool and is reused by a later install on the same object.
#pragma once
#include <cstdint>

#include "imageio/jpeg_lib.h"

// Source callbacks. A read past the end warns of the premature end (JWRN_JPEG_EOF) and
// yields the end-of-image marker, so a cut-off stream decodes to its end; skips larger
// than the data consume the filler.
void jpeg_init_mem(j_decompress_ptr info);
boolean jpeg_fill_mem_buf(j_decompress_ptr info);
void jpeg_skip_mem(j_decompress_ptr info, long count);
void jpeg_term_mem(j_decompress_ptr info);

// Installs the source; false (nothing installed) for null data or zero length.
// Run inside jpegRun: the record's allocation can raise the library's fatal error.
bool jpegMemorySource(j_decompress_ptr info, const unsigned char* data, uint64_t length);

struct JpegMemoryDest {
  jpeg_destination_mgr pub;         // first: the library's pointer to it is a pointer to this
  unsigned char* buffer = nullptr;  // not owned
  uint64_t bufferSize = 0;
  uint64_t length = 0;  // JPEG bytes written, valid after the compression has finished
};

// Destination callbacks. A JPEG that outgrows the buffer raises the library's fatal
// "buffer too small" error: the operation fails, and nothing is written past the buffer.
void initJpgDestMgr(j_compress_ptr info);
boolean emptyJcmpOutputBuffer(j_compress_ptr info);
void termJpgDestination(j_compress_ptr info);

// Installs the destination on `buffer` of `size` bytes and returns it (run inside jpegRun).
JpegMemoryDest* jpegMemoryDest(j_compress_ptr info, unsigned char* buffer, uint64_t size);
