// JPEG streams of every layout a camera or a file may give (grey, YCbCr of any sampling,
// RGB-coded, CMYK; baseline, progressive or one scan per component), made by libjpeg's
// ordinary path from a photograph; tiny streams whose headers declare a huge frame; and
// a record of the largest block libjpeg asks its memory back end for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/nv21_photo.h"

namespace ovratest {

enum class JpegSpace { kGray, kYcc, kRgb, kCmyk };
enum class JpegScans { kBaseline, kProgressive, kPerComponent };

struct JpegLayout {
  JpegSpace space;
  int hSamp, vSamp;  // sampling of the first component (YCbCr's Y, RGB's R), the others 1 x 1
  JpegScans scans;
};

// The photograph's window of width x height at (x0, y0) encoded with `layout`.
std::vector<unsigned char> encodeLayout(const YccImage& photo, int x0, int y0, int width,
                                        int height, const JpegLayout& layout, int quality);

// A stream of a few hundred bytes: a 16 x 16 image of `layout` whose frame header then
// declares width x height (the scans are those of the small image).
std::vector<unsigned char> declaredSizeStream(const JpegLayout& layout, int width, int height);

// Offset of the n-th (from 1) marker FF `code` after the start-of-image; size() if none.
// Entropy-coded data stuffs its FF bytes, so a plain scan finds only real markers.
size_t jpegMarkerAt(const std::vector<unsigned char>& jpeg, unsigned char code, int n);

// Damaged copies that libjpeg still reads to the end, with only a warning: cut just
// before the n-th scan header (for n past the last scan: before the end-of-image), and
// the frame header's height lowered by `rows` (the scans then hold rows it lacks).
std::vector<unsigned char> cutBeforeScan(const std::vector<unsigned char>& jpeg, int n);
std::vector<unsigned char> frameRowsLowered(std::vector<unsigned char> jpeg, int rows);

// True when libjpeg decodes the whole stream with neither an error nor a warning (what a
// strict viewer takes).
bool decodesStrictly(const unsigned char* data, size_t size);

// libjpeg's full-size RGB decode (fast integer DCT); empty on failure.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // width * 3 bytes a row
};
RgbImage decodeRgb(const unsigned char* data, size_t size);

// The largest total of blocks libjpeg held from its memory back end at once since the
// last reset. Linking this in replaces the back end's large-block hooks for the test
// program; requests above 1 GiB are refused as out of memory, after being recorded.
void resetJpegMemoryPeak();
uint64_t jpegMemoryPeak();

}  // namespace ovratest
