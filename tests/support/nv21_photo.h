// Test images for the codec: real photographs decoded through libjpeg's ordinary path
// (independent of the system's raw-data code), resampled to NV21 of any size, plus
// helpers that make JPEGs the system must refuse and compare planes by PSNR.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "support/sweep_renderer.h"

namespace ovratest {

// Full-resolution Y, Cb, Cr planes (width * height each); empty on a decoding failure.
// The same planes as a sweep photo, so either decode feeds nv21FromYcc.
using YccImage = Photo;

// libjpeg's ordinary decode to YCbCr with fast integer DCT and box (non-fancy) chroma
// upsampling, so chroma sample (j, r) of a 4:2:0 stream is pixel (2j, 2r).
YccImage decodeYcc(const unsigned char* data, size_t size);
YccImage loadPhotoYcc(const std::string& relative);  // "photos/EveningGlow.jpg"
// photos/EveningGlow.jpg decoded once per process (empty when missing).
const YccImage& eveningGlowYcc();

// Packed NV21 (strides = width, chroma at width * height, height / 2 rows of width / 2
// (V, U) pairs) resampled bilinearly from `photo`, chroma averaged over 2 x 2 pixels.
std::vector<unsigned char> nv21FromYcc(const YccImage& photo, int width, int height);

// JPEG made by libjpeg's ordinary path from a smooth test pattern: `components` 1 (gray),
// 3 (YCbCr with the given luma sampling factors, chroma 1 x 1) or 4 (CMYK).
std::vector<unsigned char> encodeReference(int width, int height, int components, int hSamp,
                                           int vSamp, int quality);

// PSNR in dB over a width x height window of two planes with their strides (99 if equal).
double planePsnr(const unsigned char* a, size_t strideA, const unsigned char* b, size_t strideB,
                 int width, int height, size_t step = 1);

// Mean absolute difference over a width x height window of two planes with their strides,
// on every `every`-th row and column from the window's corner (0 for an empty window).
double planeMeanAbsDiff(const unsigned char* a, size_t strideA, const unsigned char* b,
                        size_t strideB, int width, int height, int every = 1);

}  // namespace ovratest
