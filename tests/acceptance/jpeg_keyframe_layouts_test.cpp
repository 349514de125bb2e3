// JPEG key frames as cameras and files give them, through the exported interface: the
// bundled hand-held sequences (4:2:2 progressive, 4:4:4, odd sizes) are fed as JPEG with
// their positions; every frame is taken and the panorama is fetched and decodes.
#include "ovra/ovraPanoramaStitching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/jpeg_nv21_decode.h"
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
