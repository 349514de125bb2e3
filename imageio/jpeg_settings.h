// libjpeg settings shared by the NV21 encoders and decoders: baseline YCbCr 4:2:0 in
// raw-data mode for encoding; for decoding, raw data where the stream is YCbCr 4:2:0 and
// the library's own colour conversion and upsampling otherwise. Fast integer DCT.
#pragma once
#include <cstdint>

#include "imageio/jpeg_lib.h"

// After width, height and input components are set: defaults (JFIF, standard Huffman
// tables, no restart markers), YCbCr, raw data in, 2x2/1x1/1x1 sampling, quality with
// baseline forced. Run inside jpegRun.
void jpegApplyEncoderSettings(j_compress_ptr info, int quality);

// True for a YCbCr header of three components sampled 2x2, 1x1, 1x1: the streams whose
// component planes are already NV21's.
bool jpegIsYuv420(j_decompress_ptr info);

// How a read header's stream becomes NV21.
enum class JpegDecodePath {
  kUnsupported,  // CMYK, YCCK or an unknown colour space
  kRaw420,       // component planes as they are (raw data)
  kYcc,          // YCbCr of other sampling: full-size YCbCr rows from the library
  kGray,         // luma only; chroma is neutral
  kRgb,          // RGB-coded: full-size RGB rows, converted to YCbCr here
};
JpegDecodePath jpegDecodePath(j_decompress_ptr info);

// After the header: the output settings of `path` (chroma upsampled by replication, so a
// 2x2 mean of it is the mean of the stream's own samples), fast integer DCT, and a memory
// ceiling of what the declared frame needs (jpegDecoderMemoryNeed), so that no layout of
// the scans can make the library take more. Run inside jpegRun.
void jpegApplyDecoderSettings(j_decompress_ptr info, JpegDecodePath path);

// Bytes the library needs to decode the declared frame: the whole-image coefficient
// buffer of a multi-scan stream (2 bytes per coefficient), strip buffers in proportion
// to the width, and a fixed allowance for tables and state.
uint64_t jpegDecoderMemoryNeed(j_decompress_ptr info);
