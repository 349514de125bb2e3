// The fixed orientation segment and its insertion after the start-of-image marker.
#include "imageio/exif_orientation.h"

#include <cstring>

namespace {

constexpr unsigned char kExifSegment[kExifSegmentBytes] = {
    0xFF, 0xE1, 0x00, 0x22, 0x45, 0x78, 0x69, 0x66, 0x00, 0x00, 0x4D, 0x4D,
    0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00, 0x03,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Index within the segment, not the file: the two marker bytes in front put it at offset 31 of the
// output.
constexpr size_t kOrientationLowByte = 29;

}  // namespace

void dornInsertExifOrientation(const unsigned char* jpeg, size_t jpegSize, int directionAngle,
                               unsigned char* out) {
  out[0] = jpeg[0];
  out[1] = jpeg[1];
  std::memcpy(out + 2, kExifSegment, kExifSegmentBytes);
  out[2 + kOrientationLowByte] = directionAngle == 270 ? 0x01 : 0x08;
  // For a jpegSize of 100, 98 bytes land at offset 38, 136 in total. The segment is written before
  // this copy, so out must not overlap jpeg.
  std::memcpy(out + 2 + kExifSegmentBytes, jpeg + 2, jpegSize - 2);
}
