// Stitching instance through the exported interface: checks before and inside the
// request path with their messages, the feed chosen by key-frame type, callbacks, the
// fetch of the result and the one-instance rule.
#include "ovra/ovraPanoramaStitching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/keyframe_sweep.h"
#include "support/opencl_env.h"
#include "support/test_env.h"

namespace {

using namespace OVRA;

// Counts only callbacks whose user and request pointers match. Atomic because the callback runs on
// the worker while the test thread polls it. It is shared by the tests of this file, so a test
// that counts must set it to 0 before its first request.
std::atomic<int> g_callbacks{0};
std::atomic<int> g_lastStatus{0};
int countCallback(int status, StitchingOutput, void* user, void* request) {
  // The status is stored before the count goes up, so a thread that sees the new count also sees a
  // status at least that recent.
  g_lastStatus = status;
  // make() registers the fixture as user data and the asynchronous tests pass the fixture as
  // request data too, so a callback that lost or swapped either pointer is not counted and the
  // waiting test fails.
  if (user == request) g_callbacks++;
  return 0;
}

class StitchingInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    context = Context::newInstance(static_cast<OperationMode>(0));
    ASSERT_NE(context, nullptr);
  }
  // The instance goes before the context it was made with. It is null when a test was skipped
  // before make(), so deleteInstance has to accept null.
  void TearDown() override {
    PanoramaStitching::deleteInstance(instance);
    Context::deleteInstance(context);
  }
  // Overwrites `instance` without deleting the old one: a test that calls this twice has to delete
  // the first instance itself. The configuration is zeroed first, so the focal length stays 0
  // here.
  void make(StitchingCallback cb = nullptr) {
    StitchingConfiguration config{};
    config.sDim.nWidth = 1920;
    config.sDim.nHeight = 1080;
    config.projection = 1;
    instance = PanoramaStitching::newInstance(context, config, cb, this);
    ASSERT_NE(instance, nullptr);
  }
  Context* context = nullptr;
  PanoramaStitching* instance = nullptr;
};

TEST_F(StitchingInstance, OneInstanceAtATimeAndAContextIsNeeded) {
  ovratest::LogCapture log;
  StitchingConfiguration config{};
  config.sDim.nWidth = 1920;
  config.sDim.nHeight = 1080;
  // Refused for the missing context before the one-instance claim is kept: the make() below still
  // succeeds.
  EXPECT_EQ(PanoramaStitching::newInstance(nullptr, config, nullptr, nullptr), nullptr);
  EXPECT_TRUE(log.contains("OVRA::Panorama::newInstance - Invalid parameter 'pOvraContext'"));
  make();
  EXPECT_EQ(PanoramaStitching::newInstance(context, config, nullptr, nullptr), nullptr);
  EXPECT_TRUE(log.contains(
      "OVRA::PanoramaStitchingImplCpu::PanoramaStitchingImplCpu - Instance number bigger than 1"));
  EXPECT_TRUE(
      log.contains("OVRA::PanoramaStitching::newInstance - Unable to initialize Panorama (B)"));
  // The living instance has to go first, or the next attempt would be refused by the one-instance
  // rule and never reach the focal length.
  PanoramaStitching::deleteInstance(instance);
  // TearDown deletes whatever this points to, and the make() that would replace it comes only at
  // the end.
  instance = nullptr;
  config.fCameraFocalLength = -1.0f;
  EXPECT_EQ(PanoramaStitching::newInstance(context, config, nullptr, nullptr), nullptr);
  EXPECT_TRUE(log.contains(
      "OVRA::PanoramaStitchingImplCpu::PanoramaStitchingImplCpu - create handle fail"));
  // Succeeds only if the failed creation above gave its claim back.
  make();
}

TEST_F(StitchingInstance, ChecksAndTheirMessages) {
  make();
  std::vector<uint8_t> bytes(16, 0);
  _KeyFrameJPEG jpeg{bytes.data(), 16};
  _KeyFrame good{};
  good.u.pKeyFrameJPEG = &jpeg;
  good.type = OVRA_KEYFRAMETYPE_JPEG;
  // Each bad frame differs from a usable one in a single respect, so the status and message can
  // come from one check only.
  _KeyFrame badRotation = good;
  badRotation.rotation = 45;
  _KeyFrame badType = good;
  badType.type = static_cast<KeyFrameType>(2);
  _KeyFrame nullRaw{};
  nullRaw.type = OVRA_KEYFRAMETYPE_RAW;
  _KeyFrame nullJpeg{};
  nullJpeg.type = OVRA_KEYFRAMETYPE_JPEG;
  struct Case {
    _KeyFrame* frame;
    int direction;
    uint32_t flags;
    int status;
    const char* message;
  };
  // Rotation and direction are tested in Run_Sync itself, even for flagged requests (flags 2 and 1
  // below). The tests of the frame pointer, type and payload belong to Run, and flag 1 skips them:
  // badType is refused with flags 0, but with flags 1 it succeeds and lands in the JPEG feed.
  const Case cases[] = {
      {&badRotation, 0, 0, OVRA_ERROR_UNSUPPORTED,
       "OVRA::PanoramaStitchingImplCpu::Run_Sync - Invalid parameter 'rotation'"},
      {&badRotation, 0, 2, OVRA_ERROR_UNSUPPORTED,
       "OVRA::PanoramaStitchingImplCpu::Run_Sync - Invalid parameter 'rotation'"},
      {&good, 2, 1, OVRA_ERROR_UNSUPPORTED,
       "OVRA::PanoramaStitchingImplCpu::Run_Sync - Invalid parameter 'direction'"},
      {nullptr, 0, 0, OVRA_ERROR_INVALID_PARAM,
       "OVRA::PanoramaStitchingImplCpu::Run - Invalid parameter 'pImage'"},
      {&badType, 0, 0, OVRA_ERROR_INVALID_PARAM,
       "OVRA::PanoramaStitchingImplCpu::Run - Invalid parameter 'pImage->type'"},
      {&nullRaw, 0, 0, OVRA_ERROR_INVALID_PARAM,
       "OVRA::PanoramaStitchingImplCpu::Run - Invalid parameter 'pImage->u.pKeyFrameRaw'"},
      {&nullJpeg, 0, 0, OVRA_ERROR_INVALID_PARAM,
       "OVRA::PanoramaStitchingImplCpu::Run - Invalid parameter 'pImage->u.pKeyFrameJPEG'"},
      {&badType, 0, 1, OVRA_SUCCESS, "ovraPanoStitchingFeedKeyframeJPEG ++"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ovratest::LogCapture log;
    StitchingOutput out;
    // The input's fields are the frame, its x and y position, the flags and the direction.
    EXPECT_EQ(instance->Run_Sync(StitchingInput{c.frame, 0, 0, c.flags, c.direction}, out),
              c.status);
    EXPECT_TRUE(log.contains(c.message));
  }
  ovratest::LogCapture log;
  EXPECT_EQ(instance->Run_Async(StitchingInput{&badRotation, 0, 0, 0, 0}, nullptr),
            OVRA_ERROR_NO_CALLBACK)
      << "the callback test comes first";
  EXPECT_TRUE(log.contains("OVRA::PanoramaStitchingImplCpu::Run_Async - Async function cannot be "
                           "called without 'cbFunc' being registered"));
}

TEST_F(StitchingInstance, RequestWithoutKeyFrameUsesTheKindFedLast) {
  make();
  // A 64 x 32 NV21 image: 2048 luma bytes plus 1024 of interleaved chroma, 3072 in all.
  std::vector<uint8_t> nv21(64 * 32 * 3 / 2, 128);
  _Image raw{};
  raw.pPtr = nv21.data();
  raw.sDim.nWidth = 64;
  raw.sDim.nHeight = 32;
  raw.clrFormat = OVRA_COLORFORMAT_YUV_NV21;
  _KeyFrame rawFrame{};
  rawFrame.u.pKeyFrameRaw = &raw;
  rawFrame.type = OVRA_KEYFRAMETYPE_RAW;
  StitchingOutput out;
  ovratest::LogCapture log;
  // A flagged request skips the checks and keeps the caller's strides as they are.
  ASSERT_EQ(instance->Run_Sync(StitchingInput{&rawFrame, 0, 0, 1, 0}, out), OVRA_SUCCESS);
  EXPECT_EQ(raw.sDim.nStrides[0], 0u);
  // No frame means no type to choose a feed by. The raw request just before decides, so the raw
  // feed is called with a null pointer and zero sizes.
  ASSERT_EQ(instance->Run_Sync(StitchingInput{nullptr, 0, 0, 1, 0}, out), OVRA_SUCCESS);
  EXPECT_TRUE(log.contains("ovraPanoStitchingFeedKeyframeRaw ++ handle=") &&
              log.contains("pData=(nil) srcWidth=0 srcHeight=0 srcStrideY=0 srcStrideUV=0 "
                           "clrFormat=1 rotation=0 flags=1"));
  // An unflagged raw frame gets its strides filled. Without an OpenCL device the engine
  // has no buffers and refuses the frame after the checks.
  const int status = instance->Run_Sync(StitchingInput{&rawFrame, 0, 0, 0, 0}, out);
  if (ovratest::haveOpenclDevice()) {
    ASSERT_EQ(status, OVRA_SUCCESS);
  } else {
    EXPECT_EQ(status, OVRA_ERROR_RESOURCE);
  }
  // The stride left at 0 becomes the width, 64, in the caller's own image. This holds even when
  // the engine then refuses the frame, because the filling comes before the feed.
  EXPECT_EQ(raw.sDim.nStrides[0], 64u);
  _KeyFrameJPEG jpeg{nv21.data(), 16};
  _KeyFrame jpegFrame{};
  jpegFrame.u.pKeyFrameJPEG = &jpeg;
  jpegFrame.type = OVRA_KEYFRAMETYPE_JPEG;
  ASSERT_EQ(instance->Run_Sync(StitchingInput{&jpegFrame, 0, 0, 1, 0}, out), OVRA_SUCCESS);
  // The JPEG request just made logs the same feed line. Clearing the log makes sure that the match
  // below comes from the request without a frame.
  log.clear();
  ASSERT_EQ(instance->Run_Sync(StitchingInput{nullptr, 0, 0, 1, 0}, out), OVRA_SUCCESS);
  EXPECT_TRUE(log.contains("ovraPanoStitchingFeedKeyframeJPEG ++") &&
              log.contains("pData=(nil) size=0 flags=1"));
}

TEST_F(StitchingInstance, FetchOfAOneFrameSweepThroughCallbacks) {
  OVRA_REQUIRE_OPENCL();
  auto sweep = ovratest::makeKeyFrameSweep(1, 0, 320, 180);
  // Leaves before make(), so TearDown finds a null instance.
  if (!sweep.scene) GTEST_SKIP() << "photo missing";
  make(countCallback);
  auto bytes = sweep.jpeg(0);
  // Points into `bytes` without owning it, so the vector has to outlive the asynchronous request
  // that reads it.
  _KeyFrameJPEG jpeg{bytes.data(), static_cast<uint32_t>(bytes.size())};
  _KeyFrame frame{};
  frame.u.pKeyFrameJPEG = &jpeg;
  frame.type = OVRA_KEYFRAMETYPE_JPEG;
  g_callbacks = 0;
  ASSERT_EQ(instance->Run_Async(StitchingInput{&frame, 0, 0, 0, 0}, this), OVRA_SUCCESS);
  // Flag 2 without a frame asks for the final stitch. It is a request of its own with its own
  // callback, hence the two awaited below.
  ASSERT_EQ(instance->Run_Async(StitchingInput{nullptr, 0, 0, 2, 0}, this), OVRA_SUCCESS);
  // Gives up after about 20 seconds (2000 waits of 10 ms), so a lost callback fails the assertion
  // instead of hanging the run.
  for (int i = 0; i < 2000 && g_callbacks.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(g_callbacks.load(), 2);
  EXPECT_EQ(g_lastStatus.load(), OVRA_SUCCESS);

  ovratest::LogCapture log;
  EXPECT_EQ(instance->GetPanoramaResult(nullptr, nullptr), OVRA_ERROR_INVALID_PARAM);
  EXPECT_TRUE(log.contains(
      "OVRA::PanoramaStitchingImplCpu::GetPanoramaResult - Invalid parameter 'pSize'"));
  unsigned int size = 0;
  // A null buffer only asks for the size and leaves the panorama in place for the later calls.
  ASSERT_EQ(instance->GetPanoramaResult(nullptr, &size), OVRA_SUCCESS);
  // A sweep of one frame has nothing to join: the result is the input JPEG itself, the same size
  // here and the same bytes below.
  ASSERT_EQ(size, bytes.size());
  // A buffer declared one byte short (a reused, smaller one) is left alone: the size
  // needed comes back and the panorama stays.
  std::vector<uint8_t> tooSmall(size - 1, 0xA5);
  unsigned int capacity = size - 1;
  EXPECT_EQ(instance->GetPanoramaResult(tooSmall.data(), &capacity), OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(capacity, size);
  // Every byte still holds the fill value, so the refused fetch wrote nothing, not even a part
  // that would have fitted.
  EXPECT_EQ(std::count(tooSmall.begin(), tooSmall.end(), 0xA5), static_cast<long>(size - 1));
  std::vector<uint8_t> result(size);
  ASSERT_EQ(instance->GetPanoramaResult(result.data(), &size), OVRA_SUCCESS);
  EXPECT_EQ(result, bytes);
  // The successful copy used the panorama up, so a second fetch finds none.
  EXPECT_EQ(instance->GetPanoramaResult(result.data(), &size), OVRA_ERROR_PANO_NO_RESULT);
  EXPECT_TRUE(log.contains("OVRA::PanoramaStitchingImplCpu::GetPanoramaResult - failed res=19"));
}

// The fetch runs on the caller's thread while the worker runs the final stitch: it sees
// either no panorama yet or the whole of it, never the stitch's fields half written.
TEST_F(StitchingInstance, FetchDuringAnAsyncFinalStitchSeesNothingOrTheWholePanorama) {
  OVRA_REQUIRE_OPENCL();
  auto sweep = ovratest::makeKeyFrameSweep(3, 300, 320, 180);
  if (!sweep.scene) GTEST_SKIP() << "photo missing";
  make(countCallback);
  std::vector<std::vector<uint8_t>> bytes;
  for (int i = 0; i < 3; ++i) bytes.push_back(sweep.jpeg(i));
  // Sized once and never grown: each frame keeps a pointer to its element of `jpegs`, which a
  // reallocation would leave dangling.
  std::vector<_KeyFrameJPEG> jpegs(3);
  std::vector<_KeyFrame> frames(3);
  StitchingOutput out;
  for (int i = 0; i < 3; ++i) {
    jpegs[i] = {bytes[i].data(), static_cast<uint32_t>(bytes[i].size())};
    frames[i].u.pKeyFrameJPEG = &jpegs[i];
    frames[i].type = OVRA_KEYFRAMETYPE_JPEG;
    // The three frames are fed at x = 0, -300 and -600. These calls are synchronous, so all of
    // them are in before the final stitch is queued.
    ASSERT_EQ(instance->Run_Sync(StitchingInput{&frames[i], -300 * i, 0, 0, 0}, out),
              OVRA_SUCCESS);
  }
  g_callbacks = 0;
  ASSERT_EQ(instance->Run_Async(StitchingInput{nullptr, 0, 0, 2, 0}, this), OVRA_SUCCESS);
  std::vector<uint8_t> panorama;
  int polls = 0;
  for (;;) {
    // Read before the fetch on purpose. If the callback had already run, the panorama must be
    // there. Read afterwards, the callback could slip in between an empty fetch and this test and
    // fail a correct run.
    const bool finished = g_callbacks.load() == 1;
    unsigned int size = 0;
    const int status = instance->GetPanoramaResult(nullptr, &size);
    ++polls;
    if (status == OVRA_SUCCESS) {
      ASSERT_GT(size, 2u);
      panorama.resize(size);
      // The size query and the copy are two calls, but this is the only thread that fetches, so
      // the panorama cannot be taken in between.
      ASSERT_EQ(instance->GetPanoramaResult(panorama.data(), &size), OVRA_SUCCESS);
      break;
    }
    ASSERT_EQ(status, OVRA_ERROR_PANO_NO_RESULT);
    ASSERT_EQ(size, 0u);
    ASSERT_FALSE(finished) << "the stitch ended without a panorama";
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // At least one poll came back empty, which shows that fetching really began before the panorama
  // was ready.
  EXPECT_GT(polls, 1);
  // A whole JPEG opens with the start marker FF D8 and closes with the end marker FF D9; a
  // half-written one would lack the end.
  EXPECT_EQ(panorama[0], 0xFF);
  EXPECT_EQ(panorama[1], 0xD8);
  EXPECT_EQ(panorama[panorama.size() - 2], 0xFF);
  EXPECT_EQ(panorama[panorama.size() - 1], 0xD9);
  // The panorama can be fetched before the callback has run, so the status is read only after
  // waiting for it.
  for (int i = 0; i < 2000 && g_callbacks.load() < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(g_lastStatus.load(), OVRA_SUCCESS);
}

}  // namespace
