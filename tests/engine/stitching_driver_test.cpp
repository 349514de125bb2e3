// Stitching driver on a rendered sweep with the frames placed from the true camera turn
// (what the bundle-adjustment step delivers): the streamed JPEG has the size the offsets
// give, and every strip shows the scene where it belongs; a buffer or a thread that cannot
// be had ends the stitch with everything given back.
#include "engine/stitching_driver.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compose/warp_setup.h"
#include "engine/keyframe_store.h"
#include "engine/pano_stitch_data.h"
#include "engine/panorama_lifecycle.h"
#include "engine/stitching_setup.h"
#include "gpu/ion_buffers.h"
#include "imageio/jpeg_nv21_decode.h"
#include "platform/util/log_switches.h"
#include "pool/worker_pool.h"
#include "support/engine_handle.h"
#include "support/keyframe_sweep.h"
#include "support/test_env.h"
#include "support/warp_fixture.h"

namespace {

constexpr int kW = 640, kH = 360;
constexpr double kRefFocal = 1500, kRefWidth = 1920;

class StitchingDriver : public ovratest::EngineHandleTest {
 protected:
  void SetUp() override { openHandle({4, 400, kW, kH}); }

  // Store, colour statistics and placement of frames 0 .. n-1 of the sweep.
  void place(int n) {
    ASSERT_EQ(dornSetSourceImageSz(pd.get(), kW, kH, 3, 0), 0);
    dornSetAngle(pd.get(), 0);
    pd->g_zslImageWidth = kW;
    pd->g_zslImageHeight = kH;
    pd->g_zslImageChannels = 3;
    for (int i = 0; i < n; ++i) {
      const auto jpeg = sweep.jpeg(i);
      const auto size = static_cast<unsigned>(jpeg.size());
      storeKeyFrameforStitching(pd.get(), i, dornCopyKeyFrame(jpeg.data(), size), size, 0, 0);
    }
    std::memset(pd->overlapColorLeft, 0, sizeof(pd->overlapColorLeft));
    std::memset(pd->overlapColorRight, 0, sizeof(pd->overlapColorRight));
    const float fk = static_cast<float>(kRefFocal * kW / kRefWidth);
    const float cx = 0.5f * (kW - 1), cy = 0.5f * (kH - 1);
    const float halfAngle = std::atan(cx / fk);
    const float halfV = cy / std::sqrt(cx * cx / (fk * fk) + 1.0f);
    pd->warpScale = fk;
    pd->cameras.clear();
    for (int i = 0; i < n; ++i) {
      const float theta = static_cast<float>(sweep.positions[i] / kRefFocal);
      pd->cameras.push_back(ovratest::makeCamera(fk, cx, cy, theta * 57.2957795f, 0, 0));
      float* b = pd->boundingBoxes[i];
      b[0] = std::ceil(-halfV);
      b[1] = std::floor(halfV);
      b[2] = std::ceil(fk * (theta - halfAngle));
      b[3] = std::floor(fk * (theta + halfAngle));
    }
    float* common = pd->boundingBoxes[n];
    common[0] = pd->boundingBoxes[0][0];
    common[1] = pd->boundingBoxes[0][1];
    common[2] = pd->boundingBoxes[0][2];
    common[3] = pd->boundingBoxes[n - 1][3];
    dornPanoramaExtent(pd->boundingBoxes[0], common, pd->panoOriginX, pd->panoOriginY, pd->panoW,
                       pd->panoH);
    dornInitializeWarpingCR(pd.get(), kH, kW, fk, pd->warpTransMatrix, 1.0f);
    dornGetWarpedImageSizeCR(pd.get(), kH, kW, pd->warpW, pd->warpH, n, pd->warpOffsetX,
                             pd->panoOriginX, pd->panoOriginY, pd->boundingBoxes, pd->panoW);
  }

  unsigned char* stitch(int& n, int& size) {
    dornInitializeThreadListCR(pd->taskPool, 4);
    unsigned char* jpeg = dornPanoramaStitching(pd.get(), n, kW, kH, 3, pd->warpW, pd->warpH,
                                                pd->panoW, pd->panoH, pd->panoOriginX,
                                                pd->panoOriginY, size, 1);
    for (int i = 0; i < 10; ++i) dornQuitTaskCR(pd->taskPool, i);
    return jpeg;
  }

  // Mean luma difference between strip columns [c0, c1) of the decoded panorama (JPEG
  // line = panorama column, pixel warpH-1-r = panorama row r) and the photo at the place
  // the true camera turn gives, shifted by `shift` panorama columns.
  double stripError(const std::vector<uint8_t>& pano, int jpegW, int c0, int c1, int shift) {
    const auto& spec = sweep.scene->spec();
    auto photo = ovratest::loadPhoto(ovratest::dataPath("photos/Path.jpg"));
    const double photoPerPano = spec.photoPerPixel * kRefWidth / kW;
    const int left = static_cast<int>(pd->boundingBoxes[0][2]);
    const int top = static_cast<int>(pd->boundingBoxes[0][0]);
    double sum = 0;
    long count = 0;
    for (int c = c0; c < c1; c += 3) {
      for (int r = 8; r < pd->warpH - 8; r += 5) {
        const double px = spec.startX + photoPerPano * (left + c + shift);
        const double py = spec.startY + photoPerPano * (top + r);
        const int ix = static_cast<int>(px), iy = static_cast<int>(py);
        if (ix < 0 || iy < 0 || ix + 1 >= photo->width || iy + 1 >= photo->height) continue;
        const double fx = px - ix, fy = py - iy;
        auto at = [&](int x, int y) { return photo->y[static_cast<size_t>(y) * photo->width + x]; };
        const double ref = (1 - fy) * ((1 - fx) * at(ix, iy) + fx * at(ix + 1, iy)) +
                           fy * ((1 - fx) * at(ix, iy + 1) + fx * at(ix + 1, iy + 1));
        const int v = pano[static_cast<size_t>(c) * jpegW + (jpegW - 1 - r)];
        sum += std::fabs(v - ref);
        ++count;
      }
    }
    return count > 0 ? sum / count : 1e9;
  }
};

TEST_F(StitchingDriver, StreamsThePanoramaOnItsSideStripByStrip) {
  place(4);
  ASSERT_GT(pd->warpW, 0);
  ASSERT_EQ(pd->panoH, pd->warpH);
  const int* off = pd->warpOffsetX;
  ASSERT_GT(off[1], 0);
  ASSERT_LT(off[1], pd->warpW);
  // Statistics recorded right to left are put in the stitch's order before they are used.
  for (int k = 0; k < 3; ++k)
    for (int ch = 0; ch < 3; ++ch) {
      pd->overlapColorLeft[k][k + 1][ch] = 10.0f + 0.001f * k;
      pd->overlapColorRight[k + 1][k][ch] = 10.0f + 0.002f * k;
    }
  pd->colorMatchDirection = 1;
  ovratest::LogCapture log;
  int n = 4, size = 0;
  unsigned char* jpeg = stitch(n, size);
  EXPECT_FLOAT_EQ(pd->overlapColorLeft[0][1][0], 10.002f);
  EXPECT_FLOAT_EQ(pd->overlapColorLeft[2][3][2], 10.0f);
  EXPECT_FLOAT_EQ(pd->overlapColorLeft[1][2][1], 10.001f);
  EXPECT_FLOAT_EQ(pd->overlapColorRight[1][0][0], 10.004f);
  EXPECT_FLOAT_EQ(pd->overlapColorRight[3][2][0], 10.0f);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(n, 4);
  EXPECT_FALSE(log.contains("wrote jpeg lines error"));
  EXPECT_TRUE(log.contains("Seam finding 3 \n"));
  EXPECT_EQ(pd->keyFrameData[0], nullptr) << "the stitch frees the store";
  EXPECT_EQ(pd->rotationBuffer, nullptr);

  unsigned w = 0, h = 0, c = 0;
  ovraGetJpegImageParam(jpeg, static_cast<uint64_t>(size), &w, &h, &c);
  const int span = off[3] - off[0];
  EXPECT_EQ(static_cast<int>(w), pd->warpH);
  EXPECT_EQ(static_cast<int>(h), (span + pd->warpW) & ~15);
  std::vector<uint8_t> pano(static_cast<size_t>(w) * h * 3 / 2);
  unsigned char* out = pano.data();
  ovraDecodeJpegYUV420spBuffer(jpeg, static_cast<uint64_t>(size), &w, &h, &c, &out);
  free(jpeg);
  ASSERT_EQ(c, 3u);

  // Each strip (the part of frame i up to frame i+1, and the last frame) matches the
  // scene at its place; one shifted by a few columns does not.
  for (int i = 0; i < 4; ++i) {
    const int c0 = off[i] + 2;
    const int c1 = (i < 3 ? off[i + 1] : static_cast<int>(h)) - 2;
    SCOPED_TRACE(i);
    const double err = stripError(pano, static_cast<int>(w), c0, c1, 0);
    EXPECT_LT(err, 8.0);
    EXPECT_GT(stripError(pano, static_cast<int>(w), c0, c1, 6), err + 4.0);
  }
}

TEST_F(StitchingDriver, FailedBufferLeavesNothingBehind) {
  place(3);
  // Leave room in the buffer registry for three of the driver's five frames.
  std::vector<void*> filler;
  for (void* p; (p = clIonMemAlloc(4096, 128)) != nullptr;) filler.push_back(p);
  for (int i = 0; i < 3 && !filler.empty(); ++i) {
    clIonMemFree(filler.back());
    filler.pop_back();
  }
  ovratest::LogCapture log;
  int n = 3, size = 0;
  EXPECT_EQ(stitch(n, size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(log.contains("Failed to allocate memory for previous source images.\n"));
  EXPECT_NE(pd->keyFrameData[0], nullptr) << "a failed stitch leaves the sweep to the reset";
  // The three frames it did get are back in the registry.
  int freed = 0;
  for (void* p; freed < 3 && (p = clIonMemAlloc(4096, 128)) != nullptr; ++freed)
    filler.push_back(p);
  EXPECT_EQ(freed, 3);
  for (void* p : filler) clIonMemFree(p);
}

}  // namespace

namespace {

// A warped frame the JPEG cannot hold fails the stitch and keeps the sweep; a span too
// long for it ends the panorama at the last frame that fits (a single frame gives the
// one-frame result). Before the products of the frame sizes were taken, they overflowed int.
TEST_F(StitchingDriver, GeometryBeyondTheJpegLimits) {
  struct Case {
    const char* name;
    int frames;
    int warpW;       // 0 keeps the placed one
    int lastOffset;  // of the last frame; 0 keeps the placed one
    int keptFrames;  // 0: the stitch fails
    const char* line;
  };
  const Case cases[] = {
      {"warpWidth", 2, 1 << 28, 0, 0, "beyond the panorama JPEG's limits"},
      {"spanOfTwo", 2, 0, 2147483000, 1, "The panorama ends at frame 0"},
      {"spanOfThree", 3, 0, 2147483000, 2, "The panorama ends at frame 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(c.frames);
    const auto first = sweep.jpeg(0);
    if (c.warpW != 0) pd->warpW = c.warpW;
    if (c.lastOffset != 0) pd->warpOffsetX[c.frames - 1] = c.lastOffset;
    ovratest::LogCapture log;
    int n = c.frames, size = 0;
    unsigned char* jpeg = stitch(n, size);
    EXPECT_TRUE(log.contains(c.line));
    if (c.keptFrames == 0) {
      EXPECT_EQ(jpeg, nullptr);
      EXPECT_EQ(size, 0);
      EXPECT_NE(pd->keyFrameData[0], nullptr) << "a failed stitch leaves the sweep to the reset";
      continue;
    }
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(n, c.keptFrames);
    if (c.keptFrames == 1) {
      EXPECT_EQ(std::vector<uint8_t>(jpeg, jpeg + size), first);
    } else {
      unsigned int w = 0, h = 0, comps = 0;
      ovraGetJpegImageParam(jpeg, static_cast<uint64_t>(size), &w, &h, &comps);
      EXPECT_EQ(static_cast<int>(h), (pd->warpOffsetX[1] - pd->warpOffsetX[0] + pd->warpW) & ~15);
    }
    free(jpeg);
  }
}

}  // namespace

namespace {

// Free entries of the buffer registry (every block taken is given back).
int freeIonEntries() {
  std::vector<void*> taken;
  for (void* p; (p = clIonMemAlloc(4096, 128)) != nullptr;) taken.push_back(p);
  for (void* p : taken) clIonMemFree(p);
  return static_cast<int>(taken.size());
}

// From the driver's log line `trigger` on, every new thread asks for a stack no address
// space can hold, so pthread_create fails; the default is put back on destruction.
class ThreadsFailFrom {
 public:
  explicit ThreadsFailFrom(const char* trigger) {
    pthread_getattr_default_np(&saved_);
    g_trigger = trigger;
    g_fired = false;
    g_lines.clear();
    ovraLogSetHook(hook, nullptr);
  }
  ~ThreadsFailFrom() {
    ovraLogSetHook(nullptr, nullptr);
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  ThreadsFailFrom(const ThreadsFailFrom&) = delete;
  ThreadsFailFrom& operator=(const ThreadsFailFrom&) = delete;

  bool fired() const { return g_fired; }
  bool logged(const char* text) const {
    std::lock_guard<std::mutex> lock(g_linesMutex);
    for (const std::string& l : g_lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static void hook(int, const char*, const char* message, void*) {
    {
      std::lock_guard<std::mutex> lock(g_linesMutex);
      g_lines.emplace_back(message);
    }
    if (g_fired || std::string(message).find(g_trigger) == std::string::npos) return;
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t{1} << 62);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
    g_fired = true;
  }

  static inline const char* g_trigger = nullptr;
  static inline std::atomic<bool> g_fired{false};
  static inline std::mutex g_linesMutex;
  static inline std::vector<std::string> g_lines;
  pthread_attr_t saved_{};
};

// A thread that cannot be started ends the stitch with null: the threads still running
// (the writer of the last strip, the reader of the next frame) are joined, every buffer
// goes back and the sweep stays for the reset; the next stitch of the sweep succeeds.
TEST_F(StitchingDriver, ThreadCreationFailureCleansUp) {
  struct Case {
    const char* name;
    const char* trigger;  // driver line from which thread creation fails
    const char* message;  // the failure's own line, if it has one
  };
  const Case cases[] = {{"decoder", "global color matching", " create decode thread failed !"},
                        {"reader", "aImgNo = 2\n", " create read thread failed !"},
                        {"writer", "Seam finding 2 \n", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(4);
    const int freeBefore = freeIonEntries();
    int n = 4, size = 0;
    {
      ThreadsFailFrom failing(c.trigger);
      dornInitializeThreadListCR(pd->taskPool, 4);
      EXPECT_EQ(dornPanoramaStitching(pd.get(), n, kW, kH, 3, pd->warpW, pd->warpH, pd->panoW,
                                      pd->panoH, pd->panoOriginX, pd->panoOriginY, size, 1),
                nullptr);
      for (int i = 0; i < 10; ++i) dornQuitTaskCR(pd->taskPool, i);
      EXPECT_TRUE(failing.fired());
      if (c.message != nullptr) {
        EXPECT_TRUE(failing.logged(c.message));
      }
      EXPECT_FALSE(failing.logged("Completed panorama stitching"));
    }
    EXPECT_EQ(size, 0);
    EXPECT_EQ(freeIonEntries(), freeBefore) << "the stitch's five frames are back";
    EXPECT_NE(pd->keyFrameData[0], nullptr) << "a failed stitch leaves the sweep to the reset";
    n = 4;
    unsigned char* jpeg = stitch(n, size);
    EXPECT_NE(jpeg, nullptr);
    EXPECT_EQ(n, 4);
    free(jpeg);
  }
}

}  // namespace

namespace {

// A frame the stitch cannot decode or warp ends it with null at any position (frame 0 on
// the driver, later ones on the decode and reader threads): no panorama of stale pixels.
// The sweep stays, and once the fault is gone the same sweep stitches byte for byte as
// before.
TEST_F(StitchingDriver, FrameThatCannotBeDecodedOrWarpedFailsTheStitch) {
  place(4);
  int n = 4, size = 0;
  unsigned char* clean = stitch(n, size);
  ASSERT_NE(clean, nullptr);
  const std::vector<uint8_t> want(clean, clean + size);
  free(clean);
  struct Case {
    const char* name;
    int frame;
    bool decode;  // else the warp fails
  };
  const Case cases[] = {{"decode0", 0, true}, {"decode2", 2, true}, {"decode3", 3, true},
                        {"warp0", 0, false},  {"warp1", 1, false},  {"warp3", 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(4);
    std::vector<uint8_t> saved(pd->keyFrameData[c.frame],
                               pd->keyFrameData[c.frame] + pd->keyFrameSize[c.frame]);
    const std::vector<CameraParams_> cameras = pd->cameras;
    if (c.decode) {
      std::memset(pd->keyFrameData[c.frame], 0, pd->keyFrameSize[c.frame]);
    } else {
      pd->warpScale = -pd->warpScale;  // the warp refuses its arguments
      if (c.frame > 0) {
        pd->warpScale = -pd->warpScale;
        pd->cameras.resize(static_cast<size_t>(c.frame));  // no camera for the frame
      }
    }
    ovratest::LogCapture log;
    n = 4;
    size = 0;
    EXPECT_EQ(stitch(n, size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(log.contains("Completed panorama stitching"));
    ASSERT_NE(pd->keyFrameData[c.frame], nullptr) << "the sweep stays for a retry";
    std::memcpy(pd->keyFrameData[c.frame], saved.data(), saved.size());
    if (!c.decode && c.frame == 0) pd->warpScale = -pd->warpScale;
    pd->cameras = cameras;
    n = 4;
    unsigned char* again = stitch(n, size);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(again, again + size), want);
    free(again);
  }
}

}  // namespace
