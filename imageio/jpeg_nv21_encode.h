// Whole-buffer NV21 to baseline JPEG (YCbCr 4:2:0, raw data, fast integer DCT).
// NV21: luma plane, then interleaved (V, U) pairs at half resolution, V first; V is the
// JPEG's Cr component and U its Cb. Keeps no state: any number of calls may run at once.
#pragma once
#include <cstdint>

// width x height image; luma rows lumaStride apart, chroma rows chromaStride apart,
// starting lumaStride * height + gap bytes into src. Each luma row must be readable over
// the width rounded up to 8 (the library reads whole blocks; with packed rows the chroma
// plane covers the last one). `work` (width * height bytes) receives the JPEG while it is
// written. Quality 0..100. Returns a malloc'd copy of the JPEG (the caller frees it) and
// its length in *length, or null with *length 0: bad arguments, allocation failure, a
// library error, or a JPEG larger than the work buffer.
unsigned char* ovraEncodeJpegYUV420spBuffer(int width, int height, int lumaStride, int chromaStride,
                                            unsigned char* src, unsigned char* work, int gap,
                                            int quality, uint64_t* length);

// The same with a work buffer of `workSize` bytes.
unsigned char* ovraEncodeJpegYUV420spBuffer(int width, int height, int lumaStride, int chromaStride,
                                            unsigned char* src, unsigned char* work,
                                            uint64_t workSize, int gap, int quality,
                                            uint64_t* length);

// Bytes no JPEG of a width x height image made by this encoder can exceed, at any
// quality and content: every 8 x 8 block at most 63 AC codes of 16 bits with 10 extra
// bits and a DC code of 11 bits with 11 extra bits, every byte stuffed, six blocks per
// 16 x 16 group, and the headers. Dimensions up to 65500.
uint64_t jpegWorstCaseSize(int width, int height);
