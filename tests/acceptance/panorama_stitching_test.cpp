// Stitching through the exported interface: rendered sweeps of a camera turning across a
// photograph, fed as JPEG or NV21 key frames with the positions the tracker reports,
// give a panorama JPEG with its orientation segment, of the length the turn covers, that
// shows the scene.
#include "ovra/ovraPanoramaStitching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "imageio/jpeg_nv21_decode.h"
#include "support/keyframe_sweep.h"
#include "support/opencl_env.h"
#include "support/test_env.h"

namespace {

using namespace OVRA;

constexpr double kRefFocal = 1500, kRefWidth = 1920;

struct Panorama {
  std::vector<uint8_t> file;
  unsigned width = 0, height = 0;  // of the JPEG: the panorama lies on its side
  std::vector<uint8_t> nv21;
};

class StitchingAcceptance : public ::testing::Test {
 protected:
  void SetUp() override {
    OVRA_REQUIRE_OPENCL();
    context = Context::newInstance(static_cast<OperationMode>(0));
    ASSERT_NE(context, nullptr);
    StitchingConfiguration config{};
    config.sDim.nWidth = static_cast<uint32_t>(kRefWidth);
    config.sDim.nHeight = 1080;
    config.projection = OVRA_PANO_PROJECTION_CYLINDRICAL;
    instance = PanoramaStitching::newInstance(context, config, nullptr, nullptr);
    ASSERT_NE(instance, nullptr);
  }
  void TearDown() override {
    PanoramaStitching::deleteInstance(instance);
    Context::deleteInstance(context);
  }

  // Feeds every key frame (the last one with the last-frame flag) and fetches the result.
  void stitch(const ovratest::KeyFrameSweep& sweep, bool raw, Panorama* pano,
              bool vertical = false) {
    const int n = static_cast<int>(sweep.positions.size());
    for (int i = 0; i < n; ++i) {
      std::vector<uint8_t> bytes = raw ? sweep.nv21(i) : sweep.jpeg(i);
      _KeyFrameJPEG jpeg{bytes.data(), static_cast<uint32_t>(bytes.size())};
      _Image image{};
      image.pPtr = bytes.data();
      image.sDim.nWidth = static_cast<uint32_t>(sweep.width);
      image.sDim.nHeight = static_cast<uint32_t>(sweep.height);
      // A flagged request takes the strides as given (they are filled only without a flag).
      image.sDim.nStrides[0] = image.sDim.nStrides[1] = image.sDim.nWidth;
      image.clrFormat = OVRA_COLORFORMAT_YUV_NV21;
      _KeyFrame frame{};
      frame.type = raw ? OVRA_KEYFRAMETYPE_RAW : OVRA_KEYFRAMETYPE_JPEG;
      if (raw)
        frame.u.pKeyFrameRaw = &image;
      else
        frame.u.pKeyFrameJPEG = &jpeg;
      // The tracker reports the camera position with the sign of the scene's motion.
      const int p = static_cast<int>(std::lround(-sweep.positions[static_cast<size_t>(i)]));
      StitchingOutput out;
      ASSERT_EQ(instance->Run_Sync(StitchingInput{&frame, vertical ? 0 : p, vertical ? p : 0,
                                                  i == n - 1 ? 2u : 0u,
                                                  vertical ? OVRA_PANO_DIRECTION_VERTICAL
                                                           : OVRA_PANO_DIRECTION_HORIZONTAL},
                                   out),
                OVRA_SUCCESS)
          << "frame " << i;
    }
    unsigned int size = 0;
    ASSERT_EQ(instance->GetPanoramaResult(nullptr, &size), OVRA_SUCCESS);
    pano->file.resize(size);
    ASSERT_EQ(instance->GetPanoramaResult(pano->file.data(), &size), OVRA_SUCCESS);
    unsigned c = 0;
    ovraGetJpegImageParam(pano->file.data(), size, &pano->width, &pano->height, &c);
    ASSERT_EQ(c, 3u);
    pano->nv21.resize(static_cast<size_t>(pano->width) * pano->height * 3 / 2);
    unsigned char* out = pano->nv21.data();
    ovraDecodeJpegYUV420spBuffer(pano->file.data(), size, &pano->width, &pano->height, &c, &out);
  }

  Context* context = nullptr;
  PanoramaStitching* instance = nullptr;
};

// Length of the panorama along the sweep in key-frame pixels: the turn plus one frame
// on the cylinder, less what the common box and the multiple-of-16 rounding cut.
double expectedLength(const ovratest::KeyFrameSweep& sweep) {
  const double fk = kRefFocal * sweep.width / kRefWidth;
  const double turn = std::fabs(sweep.positions.back() - sweep.positions.front()) / kRefFocal;
  return fk * (turn + 2 * std::atan(0.5 * sweep.width / fk));
}

TEST_F(StitchingAcceptance, JpegSweepGivesOneOrientedPanorama) {
  auto sweep = ovratest::makeKeyFrameSweep(4, 420, 1280, 720);
  if (!sweep.scene) GTEST_SKIP() << "photo missing";
  Panorama pano;
  stitch(sweep, false, &pano);
  ASSERT_GT(pano.file.size(), 40u);
  const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f'};
  EXPECT_TRUE(std::equal(head, head + sizeof(head), pano.file.begin()));
  EXPECT_EQ(pano.file[31], 0x08) << "horizontal sweep: the panorama is turned";
  const double length = expectedLength(sweep);
  EXPECT_NEAR(pano.height, length, 0.08 * length);
  EXPECT_GT(pano.width, 0.8 * 720 * std::cos(std::atan(640.0 / 1000.0)));
  EXPECT_EQ(pano.width % 16, 0u);
}

TEST_F(StitchingAcceptance, RawSweepTurningLeftIsStitchedLeftToRight) {
  auto sweep = ovratest::makeKeyFrameSweep(3, 420, 960, 540, -1);
  if (!sweep.scene) GTEST_SKIP() << "photo missing";
  Panorama pano;
  stitch(sweep, true, &pano);
  ASSERT_GT(pano.file.size(), 40u);
  EXPECT_EQ(pano.file[3], 0xE1);
  EXPECT_EQ(pano.file[31], 0x08);
  const double length = expectedLength(sweep);
  EXPECT_NEAR(pano.height, length, 0.08 * length);
  // No strip is left black: every panorama column has a bright enough mean.
  for (unsigned line = 0; line < pano.height; line += 7) {
    long sum = 0;
    for (unsigned x = 0; x < pano.width; ++x) sum += pano.nv21[static_cast<size_t>(line) * pano.width + x];
    ASSERT_GT(sum / static_cast<long>(pano.width), 12) << "panorama column " << line;
  }
}

TEST_F(StitchingAcceptance, VerticalSweepIsMarkedUpright) {
  auto sweep =
      ovratest::makeKeyFrameSweep(3, 300, 960, 540, +1, ovratest::SweepAxis::kVertical);
  if (!sweep.scene) GTEST_SKIP() << "photo missing";
  Panorama pano;
  stitch(sweep, false, &pano, true);
  ASSERT_GT(pano.file.size(), 40u);
  EXPECT_EQ(pano.file[31], 0x01);
  // Along the sweep the frames are 540 high; the JPEG's height runs along it.
  const double fk = kRefFocal * 960 / kRefWidth;
  const double length = fk * (600 / kRefFocal + 2 * std::atan(270 / fk));
  EXPECT_NEAR(pano.height, length, 0.1 * length);
}

}  // namespace
