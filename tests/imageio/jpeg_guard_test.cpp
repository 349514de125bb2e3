// Error manager: a fatal library error ends only the step (logged with the library's own
// text) and leaves the object destroyable; warnings are logged and not acted on.
#include "imageio/jpeg_guard.h"

#include <gtest/gtest.h>

#include <vector>

#include "imageio/jpeg_memory.h"
#include "support/nv21_photo.h"
#include "support/test_env.h"

namespace {

TEST(JpegGuard, FatalErrorEndsTheStepAndIsLogged) {
  ovratest::LogCapture log;
  JpegDecompressor dec;
  jpeg_decompress_struct* info = dec.info();
  std::vector<unsigned char> notJpeg(64, 0x11);
  bool reachedEnd = false;
  EXPECT_FALSE(jpegRun(dec.err(), [&] {
    jpeg_create_decompress(info);
    jpegMemorySource(info, notJpeg.data(), notJpeg.size());
    jpeg_read_header(info, TRUE);
    reachedEnd = true;
  }));
  EXPECT_FALSE(reachedEnd);
  EXPECT_TRUE(log.contains("Not a JPEG file: starts with 0x11 0x11"));
  // The same object runs a later step normally.
  std::vector<unsigned char> good = ovratest::encodeReference(32, 16, 3, 2, 2, 90);
  EXPECT_TRUE(jpegRun(dec.err(), [&] {
    jpegMemorySource(info, good.data(), good.size());
    jpeg_read_header(info, TRUE);
  }));
  EXPECT_EQ(info->image_width, 32u);
}

TEST(JpegGuard, WarningsAreLoggedAndDecodingGoesOn) {
  std::vector<unsigned char> jpeg = ovratest::encodeReference(64, 32, 3, 2, 2, 90);
  ASSERT_GT(jpeg.size(), 4u);
  // Garbage between two markers of the header: the library warns about extraneous bytes.
  jpeg.insert(jpeg.begin() + 2, {0x12, 0x34, 0x56});
  ovratest::YccImage img;
  ovratest::LogCapture log;
  img = ovratest::decodeYcc(jpeg.data(), jpeg.size());
  EXPECT_EQ(img.width, 64);
  EXPECT_TRUE(log.contains("extraneous bytes before marker"));
}

TEST(JpegGuard, OwnersOfObjectsNeverCreatedDestroyCleanly) {
  { JpegCompressor enc; }
  { JpegDecompressor dec; }
  JpegCompressor enc;
  EXPECT_TRUE(jpegRun(enc.err(), [&] { jpeg_create_compress(enc.info()); }));
}

}  // namespace
