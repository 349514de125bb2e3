// Key-frame intake: numbering, geometry of frames 1 and 2, sweep direction, positions,
// the stored copies, JPEG layouts and refused streams, raw frames (noise included).
#include "engine/keyframe_intake.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/keyframe_store.h"
#include "engine/pano_stitch_data.h"
#include "engine/panorama_lifecycle.h"
#include "engine/registration_thread.h"
#include "imageio/jpeg_nv21_decode.h"
#include "registration/dornImageRegisterCR.h"
#include "support/engine_handle.h"
#include "support/jpeg_layouts.h"
#include "support/keyframe_sweep.h"
#include "support/test_env.h"

namespace {

constexpr int kW = 320, kH = 180;  // key frames; viewfinder 1920 wide: scale 1/6

class KeyFrameIntake : public ovratest::EngineHandleTest {
 protected:
  void SetUp() override { openHandle({4, 300, kW, kH, +1, /*projection*/ 0}); }
  std::vector<uint8_t> decodeSlot(int slot) {
    std::vector<uint8_t> out(static_cast<size_t>(pd->srcW) * pd->srcH * 3 / 2, 0);
    dornDecodeJpegStream2ImageData(pd.get(), slot, out.data());
    return out;
  }
};

TEST_F(KeyFrameIntake, HorizontalSweepFixesDirectionAtFrameTwoAndRefusesTurningBack) {
  ovratest::LogCapture log;
  const auto f0 = sweep.jpeg(0);
  ASSERT_EQ(feed(f0, 1, 0, 0), kFeedAccepted);
  EXPECT_EQ(pd->keyFramePosX[0], 0);
  EXPECT_EQ(pd->camMoveDirection, -1);
  EXPECT_EQ(pd->directionAngle, 0);
  EXPECT_EQ(pd->goodKeyFrameNo, 1);
  EXPECT_EQ(pd->g_zslImageWidth, kW);
  EXPECT_EQ(pd->srcH, kH);
  ASSERT_NE(pd->imageRegister, nullptr);
  EXPECT_EQ(pd->regThread->initialised, 1);
  ASSERT_EQ(pd->keyFrameSize[0], f0.size());
  EXPECT_EQ(std::memcmp(pd->keyFrameData[0], f0.data(), f0.size()), 0);
  EXPECT_TRUE(log.contains("COMPLETED INITIALIZATION\n"));

  ASSERT_EQ(feed(sweep.jpeg(1), 2, 300, -13), kFeedAccepted);
  EXPECT_EQ(pd->camMoveDirection, 1) << "X grows";
  EXPECT_EQ(pd->keyFramePosX[1], 50);
  EXPECT_EQ(pd->keyFramePosY[1], 2) << "absolute value of trunc(-13/6)";
  EXPECT_EQ(feed(sweep.jpeg(2), 3, 200, 0), kFeedAgainstDirection);
  EXPECT_EQ(pd->goodKeyFrameNo, 2);
  EXPECT_EQ(pd->lastX, 300);
  EXPECT_EQ(pd->keyFrameData[2], nullptr);
  // The handle layer numbers the next frame 4: out of sequence from now on.
  EXPECT_EQ(feed(sweep.jpeg(3), 4, 900, 0), kFeedOutOfSequence);
  EXPECT_TRUE(log.contains(
      "Something wrong with feeded keyframe data! Would ignore current keyframe!\n"));
  EXPECT_EQ(pd->numSrcImages, 2);
  EXPECT_EQ(pd->savedKeyFrame, 2);
}

TEST_F(KeyFrameIntake, FrameTwoNotAheadOfFrameOneMeansLeftToRight) {
  ASSERT_EQ(feedNext(sweep.jpeg(0), 600, 0), kFeedAccepted);
  ASSERT_EQ(feedNext(sweep.jpeg(1), 600, 0), kFeedAccepted);
  EXPECT_EQ(pd->camMoveDirection, 0);
  EXPECT_EQ(feedNext(sweep.jpeg(2), 300, 0), kFeedAccepted);
  EXPECT_EQ(feedNext(sweep.jpeg(3), 900, 0), kFeedAgainstDirection);
}

TEST_F(KeyFrameIntake, VerticalSweepTurnsDecodingAndPositions) {
  ovratest::LogCapture log;
  ASSERT_EQ(feedNext(sweep.jpeg(0), 60, 0, 0, 1), kFeedAccepted);
  ASSERT_EQ(feedNext(sweep.jpeg(1), 6, 300, 0, 1), kFeedAccepted);
  EXPECT_EQ(pd->directionAngle, 270);
  EXPECT_EQ(pd->finalAngle, 270);
  EXPECT_EQ(pd->g_zslImageWidth, kH);
  EXPECT_EQ(pd->g_zslImageHeight, kW);
  EXPECT_EQ(pd->srcW, kH) << "the principal point follows the turned frames";
  EXPECT_EQ(pd->imageRegister->imageWidth, kH);
  EXPECT_EQ(pd->regThread->workW, kH);
  EXPECT_EQ(pd->camMoveDirection, 1) << "Y grows";
  EXPECT_EQ(pd->keyFramePosX[1], 50);
  EXPECT_EQ(pd->keyFramePosY[1], 1);
  EXPECT_EQ(pd->keyFramePosX[0], 0);
  EXPECT_EQ(pd->keyFramePosY[0], 10) << "slot 0 turned to (-y0, x0)";
  EXPECT_TRUE(log.contains("imgNo = 2, update Registration initialization for vertical panorama"));
  // Every frame, frame 1 included, decodes turned by 270 degrees: its first output row is
  // the source's last column. Frames are decoded one at a time: end the thread first.
  stopThreadCR(pd->regThread);
  const auto turned = decodeSlot(0);
  std::vector<uint8_t> plain(static_cast<size_t>(kW) * kH * 3 / 2);
  unsigned w = 0, h = 0, c = 0;
  unsigned char* out = plain.data();
  ovraDecodeJpegYUV420spBuffer(pd->keyFrameData[0], pd->keyFrameSize[0], &w, &h, &c, &out);
  ASSERT_EQ(w, static_cast<unsigned>(kW));
  for (int x = 0; x < kH; x += 17) EXPECT_EQ(turned[x], plain[static_cast<size_t>(x) * kW + kW - 1]);
}

TEST_F(KeyFrameIntake, QuarterTurnedSensorExchangesSizeAtFrameOne) {
  ASSERT_EQ(feedNext(sweep.jpeg(0), 0, 0, 90, 0), kFeedAccepted);
  EXPECT_EQ(pd->g_zslImageWidth, kH);
  EXPECT_EQ(pd->finalAngle, 90);
  ASSERT_EQ(feedNext(sweep.jpeg(1), 300, 0, 90, 0), kFeedAccepted);
  EXPECT_EQ(pd->finalAngle, 90);
  EXPECT_EQ(pd->g_zslImageWidth, kH);
  EXPECT_EQ(pd->positionScale, static_cast<float>(kH) / 1920.0f);
}

TEST_F(KeyFrameIntake, RefusesFramesTheBuffersOfFrameOneCannotHold) {
  ovratest::LogCapture log;
  const std::vector<uint8_t> junk(500, 0x55);
  EXPECT_EQ(feed(junk, 1, 0, 0), kFeedBadFrame);
  EXPECT_EQ(pd->goodKeyFrameNo, 0);
  EXPECT_EQ(pd->imageRegister, nullptr);
  ASSERT_EQ(feedNext(sweep.jpeg(0), 0, 0), kFeedAccepted);
  auto larger = ovratest::makeKeyFrameSweep(1, 0, kW + 64, kH);
  EXPECT_EQ(feedNext(larger.jpeg(0), 300, 0), kFeedBadFrame);
  EXPECT_EQ(pd->keyFrameData[1], nullptr);
  EXPECT_EQ(feedNext(junk, 300, 0), kFeedBadFrame);
  EXPECT_EQ(pd->goodKeyFrameNo, 1);
  // The decode callback skips a slot larger than its buffer as well.
  const auto big = larger.jpeg(0);
  const auto bigSize = static_cast<unsigned>(big.size());
  storeKeyFrameforStitching(pd.get(), 5, dornCopyKeyFrame(big.data(), bigSize), bigSize, 0, 0);
  std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 3 / 2 + 64, 0xEE);
  EXPECT_FALSE(dornDecodeJpegStream2ImageData(pd.get(), 5, out.data()));
  EXPECT_EQ(out[0], 0xEE);
}

TEST_F(KeyFrameIntake, RefusesPositionsBeyondTheSweepRange) {
  // Key frames twice as wide as the viewfinder: positions are doubled into key-frame
  // pixels, and the range (2^24) holds in both.
  pd->viewFinderWidth = kW / 2;
  struct Case {
    const char* name;
    int n, X, Y, direction;
  };
  const Case cases[] = {
      {"firstAtIntMin", 1, INT_MIN, 0, 0},
      {"firstVerticalAtIntMax", 1, 0, INT_MAX, 1},
      {"firstScaledBeyondRange", 1, 10000000, 0, 0},
      {"secondAtIntMax", 2, INT_MAX, 0, 0},
      {"secondVerticalAtIntMin", 2, 0, INT_MIN, 1},
      {"secondScaledBeyondRange", 2, 0, -9000000, 1},
  };
  bool firstFed = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.n == 2 && !firstFed) {
      ASSERT_EQ(feed(sweep.jpeg(0), 1, 0, 0), kFeedAccepted);
      firstFed = true;
    }
    ovratest::LogCapture log;
    EXPECT_EQ(feed(sweep.jpeg(c.n - 1), c.n, c.X, c.Y, 0, c.direction), kFeedBadFrame);
    EXPECT_TRUE(log.contains("is out of range, ignored"));
    EXPECT_EQ(pd->goodKeyFrameNo, c.n - 1);
    EXPECT_EQ(pd->keyFrameData[c.n - 1], nullptr);
    EXPECT_EQ(pd->numSrcImages, c.n - 1);
    if (c.n == 1) {
      EXPECT_EQ(pd->imageRegister, nullptr);
    }
  }
  // The edge of the range is taken, as far in the key frame as in the viewfinder.
  ASSERT_EQ(feed(sweep.jpeg(1), 2, 8000000, -8388608, 0, 0), kFeedAccepted);
  EXPECT_EQ(pd->keyFramePosX[1], 16000000);
  EXPECT_EQ(pd->keyFramePosY[1], 16777216);
  // Stored directly, the most negative position has no absolute value in int: it saturates.
  const auto f = sweep.jpeg(2);
  const auto fSize = static_cast<unsigned>(f.size());
  storeKeyFrameforStitching(pd.get(), 5, dornCopyKeyFrame(f.data(), fSize), fSize, INT_MIN, -7);
  EXPECT_EQ(pd->keyFramePosX[5], INT_MAX);
  EXPECT_EQ(pd->keyFramePosY[5], 7);
}

TEST_F(KeyFrameIntake, StoreHasOneHundredSlots) {
  ASSERT_EQ(feedNext(sweep.jpeg(0), 0, 0), kFeedAccepted);
  pd->goodKeyFrameNo = kMaxKeyFrames;
  EXPECT_EQ(feed(sweep.jpeg(1), kMaxKeyFrames + 1, 300, 0), kFeedOutOfSequence);
  EXPECT_EQ(pd->goodKeyFrameNo, kMaxKeyFrames);
}

TEST_F(KeyFrameIntake, RawFramesAreStoredUpright) {
  // A sensor turned by 180 or 90 degrees: the stored JPEG decodes to the upright view.
  const auto upright = sweep.nv21(0, 0);
  struct Case {
    int rotation;
    bool transposedSensor;
  };
  for (Case c : {Case{180, false}, Case{90, true}, Case{0, false}}) {
    SCOPED_TRACE(c.rotation);
    OVRA_panorama_stitching_reset(pd.get());
    pd->goodKeyFrameNo = 0;
    const int sw = c.transposedSensor ? kH : kW, sh = c.transposedSensor ? kW : kH;
    // The sensor frame with a 6-byte gap and a padded stride; exactly its own size, so an
    // over-read shows under the address sanitizer.
    const int stride = sw + 8, gap = 6;
    std::vector<uint8_t> sensorPacked;
    sweep.scene->renderNv21(sweep.positions[0], kW, kH, c.rotation, 0.0, 1, &sensorPacked);
    std::vector<uint8_t> frame(static_cast<size_t>(stride) * sh + gap + stride * (sh / 2), 0);
    for (int y = 0; y < sh; ++y)
      std::memcpy(&frame[static_cast<size_t>(y) * stride], &sensorPacked[static_cast<size_t>(y) * sw], sw);
    for (int y = 0; y < sh / 2; ++y)
      std::memcpy(&frame[static_cast<size_t>(stride) * sh + gap + static_cast<size_t>(y) * stride],
                  &sensorPacked[static_cast<size_t>(sw) * sh + static_cast<size_t>(y) * sw], sw);
    ASSERT_EQ(OVRA_panorama_stitching_feedKeyframe_YUV420sp(pd.get(), frame.data(), 1, sw, sh,
                                                            stride, stride, gap, 0, 0, c.rotation,
                                                            0),
              kFeedAccepted);
    ASSERT_EQ(pd->g_zslImageWidth, kW);
    ASSERT_EQ(pd->g_zslImageHeight, kH);
    const auto stored = decodeSlot(0);
    long diff = 0;
    for (size_t i = 0; i < static_cast<size_t>(kW) * kH; ++i)
      diff += std::abs(static_cast<int>(stored[i]) - upright[i]);
    EXPECT_LT(diff / (kW * kH), 4) << "mean luma difference to the upright view";
  }
}

TEST_F(KeyFrameIntake, RawFramesLargerThanRawFrameOneAreDropped) {
  auto small = sweep.nv21(0);
  ASSERT_EQ(OVRA_panorama_stitching_feedKeyframe_YUV420sp(pd.get(), small.data(), 1, kW, kH, kW,
                                                          kW, 0, 0, 0, 0, 0),
            kFeedAccepted);
  std::vector<uint8_t> big(static_cast<size_t>(kW) * 2 * kH * 3 / 2, 100);
  EXPECT_EQ(OVRA_panorama_stitching_feedKeyframe_YUV420sp(pd.get(), big.data(), 2, kW * 2, kH,
                                                          kW * 2, kW * 2, 0, 300, 0, 0, 0),
            kFeedBadFrame);
  EXPECT_EQ(pd->goodKeyFrameNo, 1);
}

std::vector<uint8_t> readData(const std::string& relative) {
  std::ifstream in(ovratest::dataPath(relative), std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bundled real sequences are 4:2:2 progressive or 4:4:4, some of odd size: fed as
// JPEG, every frame is taken, at the even crop of its size, and decodes from its slot.
TEST_F(KeyFrameIntake, CameraLayoutsAreTakenAtTheEvenCrop) {
  struct Seq {
    const char* folder;
    const char* files[3];
    int w, h;
  };
  const Seq seqs[] = {{"sequences/daeyun_pier/", {"1.jpg", "2.jpg", "3.jpg"}, 500, 374},
                      {"sequences/arches_a/", {"JDW_9518.jpg", "JDW_9519.jpg", "JDW_9520.jpg"}, 720, 476},
                      {"sequences/daeyun_hill/", {"1.jpg", "2.jpg", "3.jpg"}, 400, 300}};
  for (const Seq& q : seqs) {
    SCOPED_TRACE(q.folder);
    OVRA_panorama_stitching_reset(pd.get());
    pd->goodKeyFrameNo = 0;
    for (int i = 0; i < 3; ++i) {
      const auto jpeg = readData(std::string(q.folder) + q.files[i]);
      ASSERT_FALSE(jpeg.empty());
      ASSERT_EQ(feedNext(jpeg, 100 * i, 0), kFeedAccepted) << q.files[i];
    }
    EXPECT_EQ(pd->srcW, q.w);
    EXPECT_EQ(pd->srcH, q.h);
    stopThreadCR(pd->regThread);
    for (int i = 0; i < 3; ++i) {
      const auto out = decodeSlot(i);
      long sum = 0;
      for (size_t k = 0; k < static_cast<size_t>(q.w) * q.h; k += 7) sum += out[k];
      EXPECT_GT(sum, 0) << "slot " << i << " decoded";
    }
  }
}

struct RefusedFrame {
  const char* name;
  int number;  // the frame it arrives as (frame 1 is then a good one)
  std::vector<uint8_t> (*make)();
};
const RefusedFrame kRefusedFrames[] = {
    {"junk_first", 1, [] { return std::vector<uint8_t>(700, 0x55); }},
    {"junk_second", 2, [] { return std::vector<uint8_t>(700, 0x55); }},
    {"cmyk", 2, [] { return ovratest::encodeReference(kW, kH, 4, 1, 1, 90); }},
    {"one_row", 1, [] { return ovratest::encodeReference(kW, 1, 3, 2, 2, 90); }},
    {"declared_24576_first", 1,
     [] {
       return ovratest::declaredSizeStream(
           {ovratest::JpegSpace::kYcc, 2, 2, ovratest::JpegScans::kPerComponent}, 24576, 24576);
     }},
    {"declared_8000_progressive_second", 2,
     [] {
       return ovratest::declaredSizeStream(
           {ovratest::JpegSpace::kYcc, 1, 1, ovratest::JpegScans::kProgressive}, 8000, 8000);
     }},
    {"bad_marker_after_the_scan", 2,
     [] {
       // A 4:2:0 baseline frame whose header and scan are sound, with a table segment of
       // a bogus length before its end-of-image marker.
       auto jpeg = ovratest::makeKeyFrameSweep(2, 300, kW, kH).jpeg(1);
       const uint8_t bad[] = {0xFF, 0xC4, 0x00, 0x03, 0x10};
       jpeg.insert(jpeg.end() - 2, bad, bad + sizeof(bad));
       return jpeg;
     }},
    {"broken_later_scan", 2,
     [] {
       auto jpeg = ovratest::encodeLayout(ovratest::eveningGlowYcc(), 0, 0, kW, kH,
                                          {ovratest::JpegSpace::kYcc, 2, 1,
                                           ovratest::JpegScans::kProgressive},
                                          90);
       int scans = 0;
       for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
         if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xDA || ++scans != 3) continue;
         jpeg[i + 5 + 2 * jpeg[i + 4]] = 0;  // Ss 0 with Se 63: no progressive scan
         jpeg[i + 6 + 2 * jpeg[i + 4]] = 63;
         break;
       }
       return jpeg;
     }},
};

class KeyFrameRefused : public KeyFrameIntake,
                        public ::testing::WithParamInterface<RefusedFrame> {};

// A stream that is not an image the store takes, or is damaged, is refused with the
// refusal status at the frame that carries it; nothing is stored, nothing large is
// allocated by a declared size, and the sweep goes on with the next frame.
TEST_P(KeyFrameRefused, RefusedAtItsFrameAndTheSweepGoesOn) {
  if (HasFatalFailure() || IsSkipped()) return;
  const RefusedFrame& c = GetParam();
  ASSERT_GT(ovratest::eveningGlowYcc().width, 0);
  if (c.number == 2) {
    ASSERT_EQ(feedNext(sweep.jpeg(0), 0, 0), kFeedAccepted);
  }
  const auto bad = c.make();
  ASSERT_FALSE(bad.empty());
  ovratest::resetJpegMemoryPeak();
  EXPECT_EQ(feed(bad, c.number, 300, 0), kFeedBadFrame);
  EXPECT_LT(ovratest::jpegMemoryPeak(), 8u << 20) << "bytes held by libjpeg";
  EXPECT_EQ(pd->goodKeyFrameNo, c.number - 1);
  EXPECT_EQ(pd->keyFrameData[c.number - 1], nullptr);
  EXPECT_EQ(pd->savedKeyFrame, c.number - 1);
  EXPECT_EQ(feed(sweep.jpeg(1), c.number, 300, 0), kFeedAccepted);
  EXPECT_NE(pd->keyFrameData[c.number - 1], nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyFrameRefused, ::testing::ValuesIn(kRefusedFrames),
                         [](const auto& info) { return std::string(info.param.name); });

// A raw frame of noise encodes at quality 90 to more than width * height bytes: the work
// buffer grows, the frame is stored and decodes, and the frames after it follow.
TEST_F(KeyFrameIntake, RawNoiseFrameOutgrowingTheWorkBufferIsKept) {
  ovratest::LogCapture log;
  auto first = sweep.nv21(0);
  ASSERT_EQ(OVRA_panorama_stitching_feedKeyframe_YUV420sp(pd.get(), first.data(), 1, kW, kH, kW,
                                                          kW, 0, 0, 0, 0, 0),
            kFeedAccepted);
  std::vector<uint8_t> noise(static_cast<size_t>(kW) * kH * 3 / 2);
  std::mt19937 rng(5);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  ASSERT_EQ(OVRA_panorama_stitching_feedKeyframe_YUV420sp(pd.get(), noise.data(), 2, kW, kH, kW,
                                                          kW, 0, 300, 0, 0, 0),
            kFeedAccepted);
  EXPECT_TRUE(log.contains("outgrew")) << "seed 5";
  EXPECT_EQ(pd->goodKeyFrameNo, 2);
  ASSERT_NE(pd->keyFrameData[1], nullptr);
  EXPECT_GT(pd->keyFrameSize[1], static_cast<uint32_t>(kW * kH));
  auto third = sweep.nv21(2);
  EXPECT_EQ(OVRA_panorama_stitching_feedKeyframe_YUV420sp(pd.get(), third.data(), 3, kW, kH, kW,
                                                          kW, 0, 600, 0, 0, 0),
            kFeedAccepted);
  EXPECT_EQ(pd->goodKeyFrameNo, 3);
  stopThreadCR(pd->regThread);
  const auto out = decodeSlot(1);
  long diff = 0;
  for (size_t i = 0; i < static_cast<size_t>(kW) * kH; ++i)
    diff += std::abs(static_cast<int>(out[i]) - noise[i]);
  EXPECT_LT(diff / (kW * kH), 12) << "mean luma difference to the noise";
}

}  // namespace

namespace {

// Key frame 1 whose registration thread cannot be started is refused as a frame without
// buffers, and leaves the thread's record as a reset does: fed again, it starts the sweep.
TEST_F(KeyFrameIntake, KeyFrameOneWithoutItsThreadIsRefusedAndCanBeFedAgain) {
  pthread_attr_t saved, huge;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_init(&huge);
  pthread_attr_setstacksize(&huge, size_t{1} << 62);  // no address space holds such a stack
  pthread_setattr_default_np(&huge);
  ovratest::LogCapture log;
  const int refused = feed(sweep.jpeg(0), 1, 0, 0);
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);
  EXPECT_EQ(refused, kFeedNoBuffers);
  EXPECT_TRUE(log.contains("Error in pthread_create of startThreadCR"));
  EXPECT_EQ(pd->goodKeyFrameNo, 0);
  EXPECT_EQ(pd->keyFrameData[0], nullptr);
  EXPECT_EQ(pd->regThread->initialised, 0);
  EXPECT_EQ(pd->regThread->thread, pthread_t(0));

  ASSERT_EQ(feed(sweep.jpeg(0), 1, 0, 0), kFeedAccepted);
  ASSERT_EQ(feed(sweep.jpeg(1), 2, 300, 0), kFeedAccepted);
  EXPECT_EQ(pd->regThread->initialised, 1);
  EXPECT_NE(pd->regThread->thread, pthread_t(0));
  waitforLocalRegistrationFinishedCR(pd->regThread);
  EXPECT_EQ(pd->registrationStatus[1], 1) << "the thread registered the sweep";
}

}  // namespace
