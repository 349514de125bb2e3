// The orientation segment of the panorama file: its bytes and their place after the
// start-of-image marker.
#include "imageio/exif_orientation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Inserts the orientation segment into a tiny marker-only stream and compares the whole output, so
// the two start bytes, the segment and the shifted remainder are all checked.
TEST(ExifOrientation, SegmentFollowsTheStartMarker) {
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x11, 0x22, 0xFF, 0xD9};
  const uint8_t segment[kExifSegmentBytes] = {
      0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0x00, 0x00, 'M',  'M',
      0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00, 0x03,
      0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (int angle : {0, 270}) {
    std::vector<uint8_t> out(jpeg.size() + kExifSegmentBytes, 0);
    dornInsertExifOrientation(jpeg.data(), jpeg.size(), angle, out.data());
    std::vector<uint8_t> expected = {0xFF, 0xD8};
    expected.insert(expected.end(), segment, segment + kExifSegmentBytes);
    // Index 31 is segment byte 29 behind the two marker bytes, the low byte of the orientation
    // value: 270 gives 1, while 0 keeps 8.
    expected[31] = angle == 270 ? 0x01 : 0x08;
    expected.insert(expected.end(), jpeg.begin() + 2, jpeg.end());
    EXPECT_EQ(out, expected) << angle;
  }
}

}  // namespace
