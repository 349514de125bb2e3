// The key-frame store: slots reversed with their data but not their positions, the
// source size with its rotation buffer, and the decode callback turning odd-sized frames.
#include "engine/keyframe_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/keyframe_intake.h"
#include "engine/panorama_lifecycle.h"
#include "engine/registration_thread.h"
#include "gpu/ion_registry.h"
#include "imageio/jpeg_nv21_decode.h"
#include "support/engine_handle.h"
#include "support/jpeg_layouts.h"

namespace {

// Exercises the key-frame store of an engine handle that the fixture opens anew for each test. Two
// tests call the store functions directly on the state and inspect its fields. The last feeds JPEG
// frames through the intake, which sets the source size, then has the engine decode a stored slot
// and compares it with a plain decode turned by hand.
class KeyFrameStore : public ovratest::EngineHandleTest {
 protected:
  void SetUp() override { openHandle({4, 300, 320, 180, +1, /*projection*/ 0}); }
};

TEST_F(KeyFrameStore, ReversingTheStoreMovesDataNotPositions) {
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
  // Slot 3 is given x 30 and y -3 and must read back as 30 and 3: storing turns the sign of y.
  for (int i = 0; i < 5; ++i) storeKeyFrameforStitching(pd.get(), i, dornCopyKeyFrame(&bytes[i], 1), 1, 10 * i, -i);
  dornChangeImageSequenceOrderM(pd.get(), 1);
  EXPECT_EQ(pd->keyFrameData[0][0], 1);
  dornChangeImageSequenceOrderM(pd.get(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(pd->keyFrameData[i][0], 5 - i);
    EXPECT_EQ(pd->keyFramePosX[i], 10 * i);
    EXPECT_EQ(pd->keyFramePosY[i], i);
  }
}

TEST_F(KeyFrameStore, SourceSizeReplacesTheRotationBuffer) {
  ASSERT_EQ(dornSetSourceImageSz(pd.get(), 4000, 3000, 3, 0), 0);
  EXPECT_EQ(pd->srcW, 4000);
  EXPECT_EQ(pd->srcH, 3000);
  EXPECT_EQ(ionSearchList(pd->rotationBuffer).size, 18000000);
  EXPECT_EQ(pd->rotationBuffer[17999999], 0);
  // A smaller size must give a buffer of exactly 3072 bytes, not keep the larger one.
  ASSERT_EQ(dornSetSourceImageSz(pd.get(), 64, 32, 3, 0), 0);
  EXPECT_EQ(ionSearchList(pd->rotationBuffer).size, 64 * 32 * 3 / 2);
}

// Odd-sized JPEG key frames decoded turned by 90 or 270 degrees give the turned frame,
// not what the output buffer held before.
TEST_F(KeyFrameStore, OddSizedFramesDecodeTurned) {
  const ovratest::YccImage& photo = ovratest::eveningGlowYcc();
  ASSERT_GT(photo.width, 0);
  const ovratest::JpegLayout ycc420{ovratest::JpegSpace::kYcc, 2, 2, ovratest::JpegScans::kBaseline};
  for (int rotation : {90, 270}) {
    SCOPED_TRACE(rotation);
    // The second pass reuses the handle, so the first sweep is cleared and counting restarts at
    // frame one.
    OVRA_panorama_stitching_reset(pd.get());
    pd->goodKeyFrameNo = 0;
    const auto f0 = ovratest::encodeLayout(photo, 100, 100, 321, 181, ycc420, 90);
    const auto f1 = ovratest::encodeLayout(photo, 200, 100, 321, 181, ycc420, 90);
    ASSERT_EQ(feedNext(f0, 0, 0, rotation), kFeedAccepted);
    ASSERT_EQ(feedNext(f1, 300, 0, rotation), kFeedAccepted);
    ASSERT_EQ(pd->finalAngle, rotation);
    const int w = 320, h = 180;  // the even crop; turned, h wide and w high
    ASSERT_EQ(pd->srcW, h);
    ASSERT_EQ(pd->srcH, w);
    // The registration thread decodes stored frames too, so it is ended before the test decodes a
    // slot itself.
    stopThreadCR(pd->regThread);
    std::vector<uint8_t> plain(static_cast<size_t>(w) * h * 3 / 2);
    unsigned pw = 0, ph = 0, pc = 0;
    unsigned char* p = plain.data();
    ovraDecodeJpegYUV420spBuffer(pd->keyFrameData[1], pd->keyFrameSize[1], &pw, &ph, &pc, &p);
    ASSERT_EQ(pw, static_cast<unsigned>(w));
    std::vector<uint8_t> turned(plain.size(), 0xEE);
    dornDecodeJpegStream2ImageData(pd.get(), 1, turned.data());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Plain pixel (0, 0) lands at row 0, column 179 when turned by 90, and at row 319, column
        // 0 when turned by 270. Rows of the turned frame are h apart.
        const int row = rotation == 90 ? x : w - 1 - x;
        const int col = rotation == 90 ? h - 1 - y : y;
        ASSERT_EQ(turned[static_cast<size_t>(row) * h + col], plain[static_cast<size_t>(y) * w + x])
            << "luma x " << x << " y " << y;
      }
    }
  }
}

}  // namespace
