// Line-by-line NV21 to JPEG (YCbCr 4:2:0, raw data, fast integer DCT) into one output
// buffer of width * height bytes, for pictures too large to hold as one image.
// Calling order: Start once, OneLine once per picture line from the top, End once. A
// stream has no lock: its calls must not overlap (one thread at a time may use it).
#pragma once

#include "imageio/jpeg_lib.h"

struct JpegLineContext;  // the current 16-line group; owned by the stream

// Starts a stream of width <= 8192 (log lines at priority 3, tag "Panorama"). Returns the
// output buffer (malloc'd; the caller frees it with free) and stores the compressor, its
// error manager and the line context through the out pointers; null (and nothing left
// allocated) for a bad size, an allocation failure or a library error.
unsigned char* ovraStreamJpegYUV420spStart(int width, int height, int components, int quality,
                                           jpeg_compress_struct** compressor,
                                           jpeg_error_mgr** errorManager,
                                           JpegLineContext** lineContext);

// Adds one line: `luma` holds width bytes, `chroma` width bytes of (V, U) pairs, read
// only for even lines of a group (the odd line shares its even line's chroma). Every 16
// lines go to the library as one group. After a library error the stream only waits for End.
void ovraStreamJpegYUV420spOneLine(int width, int unusedA, int unusedB, unsigned char* luma,
                                   unsigned char* chroma, jpeg_compress_struct* compressor,
                                   JpegLineContext* lineContext);

// Finishes the JPEG and frees the three objects (not the output buffer). Returns the
// JPEG's length, or 0 when the stream failed: a library error, a JPEG larger than the
// buffer, or fewer whole groups than the height (lines of an incomplete group are dropped).
int ovraStreamJpegYUV420spEnd(jpeg_compress_struct* compressor, jpeg_error_mgr* errorManager,
                              JpegLineContext* lineContext);
