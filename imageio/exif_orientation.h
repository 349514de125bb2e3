// The orientation segment of a panorama JPEG, which holds the panorama on its side: a
// fixed 36-byte EXIF APP1 segment (big-endian TIFF header, one IFD entry: orientation)
// placed directly after the start-of-image marker.
#pragma once
#include <cstddef>

constexpr size_t kExifSegmentBytes = 36;

// Writes the result file: the first two bytes of jpeg, the EXIF segment, the rest of jpeg
// (jpegSize >= 2; out holds jpegSize + kExifSegmentBytes). Orientation 1 for a vertical
// sweep (directionAngle 270), else 8.
void dornInsertExifOrientation(const unsigned char* jpeg, size_t jpegSize, int directionAngle,
                               unsigned char* out);
