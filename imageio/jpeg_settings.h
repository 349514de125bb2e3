// libjpeg settings shared by the NV21 encoders and decoders: baseline YCbCr 4:2:0 in
// raw-data mode (no colour conversion or resampling in the library), fast integer DCT.
#pragma once

#include "imageio/jpeg_lib.h"

// After width, height and input components are set: defaults (JFIF, standard Huffman
// tables, no restart markers), YCbCr, raw data in, 2x2/1x1/1x1 sampling, quality with
// baseline forced. Run inside jpegRun.
void jpegApplyEncoderSettings(j_compress_ptr info, int quality);

// True for a header of three components sampled 2x2, 1x1, 1x1: the only streams the
// NV21 decoder and probe take (others would need the library's resampling).
bool jpegIsYuv420(j_decompress_ptr info);

// After a header accepted by jpegIsYuv420: raw data out as YCbCr, fast integer DCT.
void jpegApplyDecoderSettings(j_decompress_ptr info);
