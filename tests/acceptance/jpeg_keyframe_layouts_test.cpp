// JPEG key frames as cameras and files give them, through the exported interface: the
// bundled hand-held sequences (4:2:2 progressive, 4:4:4, odd sizes) are fed as JPEG with
// their positions; every frame is taken and the panorama is fetched and decodes.
#include "ovra/ovraPanoramaStitching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "imageio/jpeg_nv21_decode.h"
#include "support/jpeg_layouts.h"
#include "support/keyframe_sweep.h"
#include "support/nv21_photo.h"
#include "support/opencl_env.h"
#include "support/sequence_data.h"
#include "support/test_env.h"

namespace {

using namespace OVRA;

using Frame = ovratest::SequenceFrame;
using ovratest::loadSequence;

struct SequenceCase {
  const char* name;
  const char* folder;
  int width, height;  // of the files
};
const SequenceCase kSequences[] = {
    {"hill_422_progressive", "sequences/daeyun_hill", 400, 300},
    {"pier_422_progressive_odd", "sequences/daeyun_pier", 501, 375},
    {"arches_444_odd_height", "sequences/arches_a", 720, 477},
    {"ledge_mixed", "sequences/daeyun_ledge", 640, 480},
};

class JpegSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(JpegSequence, FedAsJpegItStitches) {
  OVRA_REQUIRE_OPENCL();
  const SequenceCase& c = GetParam();
  std::vector<Frame> frames = loadSequence(c.folder);
  if (frames.empty()) GTEST_SKIP() << "sequence missing";
  Context* context = Context::newInstance(static_cast<OperationMode>(0));
  ASSERT_NE(context, nullptr);
  StitchingConfiguration config{};
  config.sDim.nWidth = static_cast<uint32_t>(c.width);  // positions are in the frames' pixels
  config.sDim.nHeight = static_cast<uint32_t>(c.height);
  config.projection = OVRA_PANO_PROJECTION_CYLINDRICAL;
  PanoramaStitching* instance = PanoramaStitching::newInstance(context, config, nullptr, nullptr);
  ASSERT_NE(instance, nullptr);
  const int n = static_cast<int>(frames.size());
  for (int i = 0; i < n; ++i) {
    ASSERT_FALSE(frames[i].jpeg.empty());
    _KeyFrameJPEG jpeg{frames[i].jpeg.data(), static_cast<uint32_t>(frames[i].jpeg.size())};
    _KeyFrame frame{};
    frame.type = OVRA_KEYFRAMETYPE_JPEG;
    frame.u.pKeyFrameJPEG = &jpeg;
    StitchingOutput out;
    EXPECT_EQ(instance->Run_Sync(StitchingInput{&frame, frames[i].x, frames[i].y,
                                                i == n - 1 ? 2u : 0u,
                                                OVRA_PANO_DIRECTION_HORIZONTAL},
                                 out),
              OVRA_SUCCESS)
        << "frame " << i;
  }
  unsigned int size = 0;
  ASSERT_EQ(instance->GetPanoramaResult(nullptr, &size), OVRA_SUCCESS);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> file(size);
  ASSERT_EQ(instance->GetPanoramaResult(file.data(), &size), OVRA_SUCCESS);
  unsigned w = 0, h = 0, comps = 0;
  ovraGetJpegImageParam(file.data(), size, &w, &h, &comps);
  // What the frames kept cover is the stitch's business (neighbours overlapping by less
  // than half end the panorama at the first frame; a diagonal sweep keeps a thin strip).
  EXPECT_EQ(comps, 3u);
  EXPECT_GE(w, 16u);
  EXPECT_GE(h, 16u);
  PanoramaStitching::deleteInstance(instance);
  Context::deleteInstance(context);
}

INSTANTIATE_TEST_SUITE_P(Table, JpegSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A packed NV21 frame as planes of full resolution (chroma repeated over 2 x 2 pixels),
// turned by 180 degrees when `halfTurn` is set.
ovratest::YccImage planesOf(const std::vector<uint8_t>& nv21, int w, int h, bool halfTurn) {
  ovratest::YccImage p;
  p.width = w;
  p.height = h;
  const size_t n = static_cast<size_t>(w) * h;
  p.y.resize(n);
  p.cb.resize(n);
  p.cr.resize(n);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const size_t chroma = n + static_cast<size_t>(r / 2) * w + (c & ~1);
      const size_t at = halfTurn ? n - 1 - (static_cast<size_t>(r) * w + c)
                                 : static_cast<size_t>(r) * w + c;
      p.y[at] = nv21[static_cast<size_t>(r) * w + c];
      p.cr[at] = nv21[chroma];
      p.cb[at] = nv21[chroma + 1];
    }
  }
  return p;
}

// Panorama of a turning sweep of w x h JPEG key frames (cut from frames rendered a few
// pixels larger) fed at `rotation` 0 or 180: at 180 each frame is what an upside-down
// sensor gives, so that turned upright it shows the same view. Empty when a request fails.
std::vector<uint8_t> panoramaAtRotation(const ovratest::KeyFrameSweep& sweep, int w, int h,
                                        int rotation) {
  Context* context = Context::newInstance(static_cast<OperationMode>(0));
  if (context == nullptr) return {};
  StitchingConfiguration config{};
  config.sDim.nWidth = 1920;  // the sweep's positions
  config.sDim.nHeight = 1080;
  config.projection = OVRA_PANO_PROJECTION_CYLINDRICAL;
  PanoramaStitching* instance = PanoramaStitching::newInstance(context, config, nullptr, nullptr);
  std::vector<uint8_t> file;
  bool ok = instance != nullptr;
  const ovratest::JpegLayout layout{ovratest::JpegSpace::kYcc, 2, 1,
                                    ovratest::JpegScans::kProgressive};
  const int frames = static_cast<int>(sweep.positions.size());
  for (int i = 0; ok && i < frames; ++i) {
    const ovratest::YccImage planes = planesOf(sweep.nv21(i), sweep.width, sweep.height,
                                               rotation == 180);
    // Upright, the window at (1, 1); turned, the window whose even crop shows the same
    // pixels (the crop drops the last column and row of what the sensor delivers).
    const int x0 = rotation == 180 ? sweep.width - 1 - (w & ~1) : 1;
    const int y0 = rotation == 180 ? sweep.height - 1 - (h & ~1) : 1;
    std::vector<unsigned char> bytes = ovratest::encodeLayout(planes, x0, y0, w, h, layout, 92);
    _KeyFrameJPEG jpeg{bytes.data(), static_cast<uint32_t>(bytes.size())};
    _KeyFrame frame{};
    frame.type = OVRA_KEYFRAMETYPE_JPEG;
    frame.rotation = rotation;
    frame.u.pKeyFrameJPEG = &jpeg;
    StitchingOutput out;
    const int x = static_cast<int>(std::lround(-sweep.positions[static_cast<size_t>(i)]));
    ok = instance->Run_Sync(StitchingInput{&frame, x, 0, i == frames - 1 ? 2u : 0u,
                                           OVRA_PANO_DIRECTION_HORIZONTAL},
                            out) == OVRA_SUCCESS;
  }
  unsigned int size = 0;
  if (ok && instance->GetPanoramaResult(nullptr, &size) == OVRA_SUCCESS && size > 0) {
    file.resize(size);
    if (instance->GetPanoramaResult(file.data(), &size) != OVRA_SUCCESS) file.clear();
  }
  PanoramaStitching::deleteInstance(instance);
  Context::deleteInstance(context);
  return file;
}

// Mean luma difference of two decoded panoramas of one size, at the best of the shifts
// up to 2 pixels each way (registration of re-encoded frames may settle a pixel apart).
double bestShiftLumaDiff(const ovratest::RgbImage& a, const ovratest::RgbImage& b) {
  double best = 1e9;
  const int W = a.width, H = a.height, m = 4;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      double sum = 0;
      long count = 0;
      for (int r = m; r < H - m; ++r)
        for (int c = m; c < W - m; ++c) {
          sum += std::abs(int(a.rgb[(size_t(r) * W + c) * 3]) -
                          int(b.rgb[(size_t(r + dy) * W + c + dx) * 3]));
          ++count;
        }
      if (count > 0) best = std::min(best, sum / count);
    }
  return best;
}

// Odd-sized frames are taken at their even crop whatever the sensor's turn: upside down
// (4:2:2 progressive, as cameras give them) they stitch as upright ones do.
TEST(JpegKeyFrameTurn, OddSizedFramesUpsideDownStitchLikeUpright) {
  OVRA_REQUIRE_OPENCL();
  const ovratest::KeyFrameSweep sweep = ovratest::makeKeyFrameSweep(4, 420, 324, 244);
  ASSERT_FALSE(sweep.positions.empty());
  for (const auto& size : {std::pair<int, int>{320, 240}, {321, 241}}) {
    SCOPED_TRACE(size.first);
    const std::vector<uint8_t> upright = panoramaAtRotation(sweep, size.first, size.second, 0);
    const std::vector<uint8_t> turned = panoramaAtRotation(sweep, size.first, size.second, 180);
    ASSERT_FALSE(upright.empty());
    ASSERT_FALSE(turned.empty());
    const ovratest::RgbImage a = ovratest::decodeRgb(upright.data(), upright.size());
    const ovratest::RgbImage b = ovratest::decodeRgb(turned.data(), turned.size());
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    EXPECT_LT(bestShiftLumaDiff(a, b), 8.0);
  }
}

}  // namespace
