// Right-to-left sweeps through the exported interface with frames that cannot be
// registered: the panorama ends at the first of them and shows exactly the frames fed
// before it, as the same frames stitched on their own do.
#include "ovra/ovraPanoramaStitching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "imageio/jpeg_nv21_decode.h"
#include "imageio/jpeg_nv21_encode.h"
#include "support/keyframe_sweep.h"
#include "support/opencl_env.h"
#include "support/test_env.h"

namespace {

using namespace OVRA;

constexpr int kW = 960, kH = 540;

// Zero width and height mean that no panorama could be fetched. Otherwise nv21 holds w x h luma
// bytes followed by half as many chroma bytes.
struct Decoded {
  unsigned w = 0, h = 0;
  std::vector<uint8_t> nv21;
};

class CutSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    OVRA_REQUIRE_OPENCL();
    // The camera turns left: a right-to-left sweep.
    sweep = ovratest::makeKeyFrameSweep(7, 360, kW, kH, -1);
    // googletest still runs TearDown after a skip here, with both pointers null, hence its checks.
    if (!sweep.scene) GTEST_SKIP() << "photo missing";
    context = Context::newInstance(static_cast<OperationMode>(0));
    ASSERT_NE(context, nullptr);
    StitchingConfiguration config{};
    config.sDim.nWidth = 1920;
    config.sDim.nHeight = 1080;
    config.projection = OVRA_PANO_PROJECTION_CYLINDRICAL;
    instance = PanoramaStitching::newInstance(context, config, nullptr, nullptr);
    ASSERT_NE(instance, nullptr);
    // Luma and chroma are all 128, so the frame is one even grey with no detail to register
    // against its neighbours.
    std::vector<uint8_t> grey(static_cast<size_t>(kW) * kH * 3 / 2, 128);
    std::vector<uint8_t> work(static_cast<size_t>(kW) * kH);
    uint64_t length = 0;
    unsigned char* jpeg = ovraEncodeJpegYUV420spBuffer(kW, kH, kW, kW, grey.data(), work.data(),
                                                       0, 90, &length);
    ASSERT_NE(jpeg, nullptr);
    featureless.assign(jpeg, jpeg + length);
    free(jpeg);
  }
  // The instance was created on the context, so it goes first.
  void TearDown() override {
    if (instance != nullptr) PanoramaStitching::deleteInstance(instance);
    if (context != nullptr) Context::deleteInstance(context);
  }

  // Feeds frames 0 .. n-1 (those in `flat` replaced by a featureless frame), the last with
  // the last-frame flag, and decodes the panorama.
  Decoded stitch(int n, const std::set<int>& flat) {
    Decoded d;
    for (int i = 0; i < n; ++i) {
      // The request only points at bytes, jpeg and frame, so all three must outlive the Run_Sync
      // call.
      std::vector<uint8_t> bytes = flat.count(i) != 0 ? featureless : sweep.jpeg(i);
      _KeyFrameJPEG jpeg{bytes.data(), static_cast<uint32_t>(bytes.size())};
      _KeyFrame frame{};
      frame.type = OVRA_KEYFRAMETYPE_JPEG;
      frame.u.pKeyFrameJPEG = &jpeg;
      const int x = static_cast<int>(std::lround(-sweep.positions[static_cast<size_t>(i)]));
      StitchingOutput out;
      // Featureless frames are expected to return success too: the cut shows only in the finished
      // panorama, not in a status.
      EXPECT_EQ(instance->Run_Sync(StitchingInput{&frame, x, 0, i == n - 1 ? 2u : 0u,
                                                  OVRA_PANO_DIRECTION_HORIZONTAL},
                                   out),
                OVRA_SUCCESS)
          << "frame " << i;
    }
    // The first call, with a null buffer, asks for the size; the second fills the file. If either
    // fails, the width stays 0.
    unsigned int size = 0;
    if (instance->GetPanoramaResult(nullptr, &size) != OVRA_SUCCESS) return d;
    std::vector<uint8_t> file(size);
    if (instance->GetPanoramaResult(file.data(), &size) != OVRA_SUCCESS) return d;
    unsigned c = 0;
    // The dimensions are needed before decoding, to size the buffer that the decoder writes into.
    ovraGetJpegImageParam(file.data(), size, &d.w, &d.h, &c);
    d.nv21.resize(static_cast<size_t>(d.w) * d.h * 3 / 2);
    unsigned char* p = d.nv21.data();
    ovraDecodeJpegYUV420spBuffer(file.data(), size, &d.w, &d.h, &c, &p);
    return d;
  }

  ovratest::KeyFrameSweep sweep;
  std::vector<uint8_t> featureless;
  Context* context = nullptr;
  PanoramaStitching* instance = nullptr;
};

TEST_F(CutSweep, UnregistrableFramesInTheMiddleAndAtTheEndEndThePanoramaAtTheFirst) {
  const Decoded want = stitch(3, {});
  ASSERT_GT(want.w, 0u);
  // Frames 4 and 5 are good but follow the cut at 3, so they must not reappear. Frame 6 is
  // featureless and also carries the last-frame flag.
  const Decoded got = stitch(7, {3, 6});
  // Equal dimensions also keep the loop below inside want.nv21, as it is indexed by the size of
  // got.
  ASSERT_EQ(got.w, want.w);
  ASSERT_EQ(got.h, want.h) << "the panorama holds frames 0 to 2";
  double diff = 0;
  const size_t pixels = static_cast<size_t>(got.w) * got.h;
  // Only the luma plane is compared; 100 against 103 adds 3.
  for (size_t k = 0; k < pixels; ++k) diff += std::abs(static_cast<int>(got.nv21[k]) - want.nv21[k]);
  EXPECT_LT(diff / static_cast<double>(pixels), 1.0);
  // No panorama column (a JPEG line) comes from a featureless frame.
  for (unsigned line = 0; line < got.h; line += 4) {
    const uint8_t* p = got.nv21.data() + static_cast<size_t>(line) * got.w;
    double s = 0, q = 0;
    for (unsigned x = 0; x < got.w; ++x) {
      s += p[x];
      q += static_cast<double>(p[x]) * p[x];
    }
    const double mean = s / got.w;
    // This is the variance of the line's luma, so the deviation must exceed 5 levels. An even 128
    // gives 16384 - 16384 = 0 and fails.
    ASSERT_GT(q / got.w - mean * mean, 25.0) << "flat panorama column " << line;
  }
}

}  // namespace
