// Tracking instance through the exported interface: input checks and their messages,
// flags, defined outputs of frameless requests, Run_Async callbacks (same results as
// Run_Sync), the five-request limit, deleteInstance with requests queued, and several
// threads calling at once. Real threads and the real capture state.
#include "ovra/ovraPanoramaTracking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/android_log.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"

namespace {

using namespace OVRA;

// The viewfinder size the fixture configures. Unflagged frames must match it, with the sides
// swapped at 90 and 270 degrees.
constexpr uint32_t kW = 640, kH = 480;
// How long the delete test lets deleteInstance block before it checks that the call has not
// returned.
constexpr auto kSettle = std::chrono::milliseconds(60);

// `image` points into `pixels`. Moving a Frame keeps the pointer good because the vector's storage
// moves along, but a copy would still point at the source's pixels.
struct Frame {
  std::vector<uint8_t> pixels;
  _Image image{};
};

// Frames of a pan across a real photo, `speed` viewfinder pixels per frame.
std::vector<Frame> panFrames(int count, double speed, int rotation = 0) {
  ovratest::SweepSpec spec;
  spec.viewWidth = kW;
  spec.viewHeight = kH;
  ovratest::SweepScene scene(ovratest::loadPhoto(ovratest::dataPath("photos/Path.jpg")), spec);
  // At a quarter turn the buffer is portrait, so the image is declared 480 x 640, the shape the
  // checks expect for 90 and 270.
  const bool quarter = rotation == 90 || rotation == 270;
  std::vector<Frame> frames(count);
  for (int i = 0; i < count; ++i) {
    Frame& f = frames[i];
    // Frame i is taken i * speed pixels along the pan: at speed 12, frame 13 lies at 156. A speed
    // of 0 gives a still camera.
    scene.renderNv21(i * speed, kW, kH, rotation, 1.0, 10 + i, &f.pixels, false);
    f.image.pPtr = f.pixels.data();
    f.image.sDim.nWidth = quarter ? kH : kW;
    f.image.sDim.nHeight = quarter ? kW : kH;
    f.image.clrFormat = OVRA_COLORFORMAT_YUV_NV21;
  }
  return frames;
}

// One callback as it arrived. Both pointers are kept so that a test can tell which request it
// answers.
struct Result {
  int status;
  TrackingOutput out;
  void* user;
  void* request;
};

// Exact comparison without a tolerance: the same frames from the same starting state must give
// identical values.
bool sameOutput(const TrackingOutput& a, const TrackingOutput& b) {
  return a.isKeyFrame == b.isKeyFrame && a.x == b.x && a.y == b.y && a.speed == b.speed &&
         a.direction == b.direction;
}

// Collects callbacks; can hold the worker inside a callback.
struct Callbacks {
  // Guards the fields below, which the worker writes inside the callback and the test thread
  // reads.
  std::mutex m;
  std::condition_variable cv;
  std::vector<Result> results;
  // `hold` is the test's wish to stop the worker in its next callback; `holding` is the worker's
  // answer that it is stopped there.
  bool hold = false;
  bool holding = false;

  static int onResult(int status, TrackingOutput out, void* user, void* request) {
    Callbacks* self = static_cast<Callbacks*>(user);
    std::unique_lock<std::mutex> lock(self->m);
    // Recorded before the possible wait, so a held callback already counts in results.
    self->results.push_back({status, out, user, request});
    self->holding = self->hold;
    self->cv.notify_all();
    // Returns at once when nothing is held. Otherwise the wait gives up the mutex, so count(),
    // all() and release() still work while the worker is stopped here.
    self->cv.wait(lock, [&] { return !self->hold; });
    self->holding = false;
    return 12345;  // ignored
  }
  // Returns once the worker is stopped inside a callback. `hold` must be set before the request is
  // queued, or this waits forever.
  void waitHolding() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return holding; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(m);
    hold = false;
    cv.notify_all();
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(m);
    return results.size();
  }
  // Hands out a copy, so the caller can go through it without the lock while more callbacks
  // arrive.
  std::vector<Result> all() {
    std::lock_guard<std::mutex> lock(m);
    return results;
  }
};

class TrackingInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    context = Context::newInstance(static_cast<OperationMode>(0));
    ASSERT_NE(context, nullptr);
    TrackingConfiguration c{};
    c.sDim.nWidth = kW;
    c.sDim.nHeight = kH;
    c.clrFormat = OVRA_COLORFORMAT_YUV_NV21;
    c.cameraFOV = 60.0f;
    tracking = PanoramaTracking::newInstance(context, c, &Callbacks::onResult, &callbacks);
    ASSERT_NE(tracking, nullptr);
  }
  void TearDown() override {
    // Comes first because a failed assertion can leave a test with the worker still held, and
    // deleteInstance waits for the worker: without this it would never return. It has no effect
    // when nothing is held.
    callbacks.release();
    PanoramaTracking::deleteInstance(tracking);
    Context::deleteInstance(context);
  }
  // Queues an asynchronous request, waiting while five are in flight.
  void runAsync(TrackingInput in, void* request) {
    int status;
    // A full queue is the only status retried; another failure ends the loop and fails the
    // assertion.
    while ((status = tracking->Run_Async(in, request)) == OVRA_ERROR_PANO_QUEUE_FULL)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(status, OVRA_SUCCESS);
  }
  void waitForCallbacks(size_t n) {
    // Polls for at least 20 seconds before giving up. The comparison below is for equality, so a
    // surplus callback that has arrived fails the test as well as a missing one.
    for (int i = 0; i < 20000 && callbacks.count() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(callbacks.count(), n);
  }

  Context* context = nullptr;
  PanoramaTracking* tracking = nullptr;
  Callbacks callbacks;
};

// One row of the check table: the request to build and the status and message it must give.
struct CheckCase {
  const char* name;
  int image;  // 0 null image, 1 null pixels, 2 a frame
  uint32_t w, h, format;
  int32_t rotation;
  uint32_t flags;
  int status;
  const char* message;  // null: no message
};

// The rows also fix the order and the limits of the checks. 100 x 100 at 45 degrees has a wrong
// size too, yet the rotation is reported. -90 is refused and not taken as 270. Flags 1, 2 and 3
// skip the checks, so a null image passes, while 4 sets neither of the two low bits and is checked
// like 0.
const CheckCase kChecks[] = {
    {"null_image", 0, kW, kH, 1, 0, 0, OVRA_ERROR_INVALID_PARAM,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'pImage'"},
    {"null_pixels", 1, kW, kH, 1, 0, 0, OVRA_ERROR_INVALID_PARAM,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'pImage->pPtr'"},
    {"format", 2, kW, kH, 2, 0, 0, OVRA_ERROR_UNSUPPORTED,
     "OVRA::PanoramaTrackingImplCpu::Run - Unsupported Color Format"},
    {"rotation_before_size", 2, 100, 100, 1, 45, 0, OVRA_ERROR_UNSUPPORTED,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'rotation'"},
    {"rotation_negative", 2, kW, kH, 1, -90, 0, OVRA_ERROR_UNSUPPORTED,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'rotation'"},
    {"portrait_at_0", 2, kH, kW, 1, 0, 0, OVRA_ERROR_UNSUPPORTED,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'pImage->sDim' and rotation"},
    {"portrait_at_180", 2, kH, kW, 1, 180, 0, OVRA_ERROR_UNSUPPORTED,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'pImage->sDim' and rotation"},
    {"landscape_at_90", 2, kW, kH, 1, 90, 0, OVRA_ERROR_UNSUPPORTED,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'pImage->sDim' and rotation"},
    {"portrait_at_90", 2, kH, kW, 1, 90, 0, OVRA_SUCCESS, nullptr},
    {"portrait_at_270", 2, kH, kW, 1, 270, 0, OVRA_SUCCESS, nullptr},
    {"landscape_at_180", 2, kW, kH, 1, 180, 0, OVRA_SUCCESS, nullptr},
    {"flag_reset_skips_checks", 0, kW, kH, 1, 0, 1, OVRA_SUCCESS, nullptr},
    {"flag_last_skips_checks", 0, kW, kH, 1, 0, 2, OVRA_SUCCESS, nullptr},
    {"flag_three_skips_checks", 0, kW, kH, 1, 0, 3, OVRA_SUCCESS, nullptr},
    {"flag_four_is_checked", 0, kW, kH, 1, 0, 4, OVRA_ERROR_INVALID_PARAM,
     "OVRA::PanoramaTrackingImplCpu::Run - Invalid parameter 'pImage'"},
};

class TrackingChecks : public TrackingInstance,
                       public ::testing::WithParamInterface<CheckCase> {};

TEST_P(TrackingChecks, StatusAndMessage) {
  const CheckCase& c = GetParam();
  // 640 * 480 * 3 / 2 = 460800 bytes, enough for the portrait rows too, which only swap the sides.
  std::vector<uint8_t> pixels(kW * kH * 3 / 2, 128);
  _Image image{};
  // Row kind 1 passes an image whose pixel pointer is null; kind 0 passes no image at all.
  image.pPtr = c.image == 2 ? pixels.data() : nullptr;
  image.sDim.nWidth = c.w;
  image.sDim.nHeight = c.h;
  image.clrFormat = static_cast<ColorFormat>(c.format);
  TrackingInput in{c.image == 0 ? nullptr : &image, c.rotation, c.flags};
  ovratest::LogCapture log;
  TrackingOutput out{};
  EXPECT_EQ(tracking->Run_Sync(in, out), c.status);
  bool anyRunMessage = false;
  for (const std::string& line : log.lines())
    anyRunMessage |= line.rfind("OVRA::PanoramaTrackingImplCpu::Run", 0) == 0;
  for (const ovratest::LogEntry& e : log.entries()) {
    // rfind with position 0 matches only at the start of the line, so this picks the messages of
    // Run and Run_Sync and leaves the engine's own lines alone.
    if (e.message.rfind("OVRA::PanoramaTrackingImplCpu::Run", 0) != 0) continue;
    EXPECT_EQ(e.priority, ANDROID_LOG_ERROR) << e.message;
    EXPECT_EQ(e.tag, "OVRA") << e.message;
  }
  if (c.message != nullptr) {
    EXPECT_TRUE(log.contains(c.message));
    EXPECT_FALSE(log.contains("ovraPanoTracking ++"));  // refused before the worker
  } else {
    // An accepted request must write no line of its own at this level and must reach the tracker.
    EXPECT_FALSE(anyRunMessage);
    EXPECT_TRUE(log.contains("ovraPanoTracking ++"));
  }
}

// The row's name becomes the test's name, so it has to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TrackingChecks, ::testing::ValuesIn(kChecks),
                         [](const ::testing::TestParamInfo<CheckCase>& i) { return i.param.name; });

TEST_F(TrackingInstance, AsyncWithoutCallbackIsRefusedBeforeAnyCheck) {
  // The fixture's instance has a callback registered, so it is replaced by one without. TearDown
  // deletes the replacement through the same pointer.
  PanoramaTracking::deleteInstance(tracking);
  TrackingConfiguration c{};
  c.sDim.nWidth = kW;
  c.sDim.nHeight = kH;
  c.clrFormat = OVRA_COLORFORMAT_YUV_NV21;
  tracking = PanoramaTracking::newInstance(context, c, nullptr, nullptr);
  ASSERT_NE(tracking, nullptr);
  ovratest::LogCapture log;
  // The null image and the rotation of 45 would each be refused by a later check. The log is
  // compared whole, so neither of them may be reported.
  EXPECT_EQ(tracking->Run_Async(TrackingInput{nullptr, 45, 0}, nullptr), OVRA_ERROR_NO_CALLBACK);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "OVRA::PanoramaTrackingImplCpu::Run_Async - Async function cannot be "
                             "called without 'cbFunc' being registered"});
}

TEST_F(TrackingInstance, AsyncCallbacksCarryTheSameResultsAsSyncRequests) {
  std::vector<Frame> frames = panFrames(14, 12.0);
  std::vector<TrackingOutput> syncOut;
  for (Frame& f : frames) {
    TrackingOutput out{};
    // These synchronous answers are the reference for the asynchronous pass below.
    ASSERT_EQ(tracking->Run_Sync(TrackingInput{&f.image, 0, 0}, out), OVRA_SUCCESS);
    syncOut.push_back(out);
  }
  TrackingOutput out{};
  // Puts the capture back to its start. Without it the second pass would go on from the last
  // position and its first frame would not match syncOut[0].
  ASSERT_EQ(tracking->Run_Sync(TrackingInput{nullptr, 0, OVRA_PANO_FLAG_RESET}, out), OVRA_SUCCESS);
  EXPECT_EQ(syncOut[0].isKeyFrame, 1);
  EXPECT_LT(syncOut.back().x, 0);  // the scene moves against the camera
  EXPECT_EQ(syncOut.back().direction, OVRA_PANO_DIRECTION_HORIZONTAL);

  for (Frame& f : frames) runAsync(TrackingInput{&f.image, 0, 0}, &f);
  // Exactly 14 callbacks are expected although 15 synchronous requests ran before on the same
  // instance: Run_Sync does not call the callback.
  waitForCallbacks(frames.size());
  std::vector<Result> results = callbacks.all();
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].status, OVRA_SUCCESS);
    EXPECT_EQ(results[i].user, &callbacks);
    EXPECT_EQ(results[i].request, &frames[i]);  // in order, each with its own request data
    EXPECT_TRUE(sameOutput(results[i].out, syncOut[i]));
  }
}

TEST_F(TrackingInstance, FramelessRequestsReportNoKeyFrameNoSpeedAndTheLastPosition) {
  std::vector<Frame> frames = panFrames(12, 16.0);
  TrackingOutput last{};
  // `last` is overwritten by each frame and ends with the state that the requests without a frame
  // must report.
  for (Frame& f : frames) ASSERT_EQ(tracking->Run_Sync(TrackingInput{&f.image, 0, 0}, last), 0);
  ASSERT_EQ(last.direction, OVRA_PANO_DIRECTION_HORIZONTAL);
  ASSERT_NE(last.speed, 0);  // the records have held a non-zero speed
  ASSERT_NE(last.x, 0);
  // Flag 3: no checks, then an ordinary request, here without a frame.
  for (int i = 0; i < 6; ++i) {  // cycle through every task record
    // Filled with 9s so that a field the request leaves unwritten shows up.
    TrackingOutput out{9, 9, 9, 9, 9};
    ASSERT_EQ(tracking->Run_Sync(TrackingInput{nullptr, 0, 3}, out), OVRA_SUCCESS);
    EXPECT_EQ(out.isKeyFrame, 0);
    EXPECT_EQ(out.x, last.x);
    EXPECT_EQ(out.y, last.y);
    EXPECT_EQ(out.speed, 0);
    EXPECT_EQ(out.direction, last.direction);
  }
  TrackingOutput reset{9, 9, 9, 9, 9};
  // Unlike flag 3 above, the last-frame flag alone takes the position back to 0, while the
  // direction found earlier is still reported.
  ASSERT_EQ(tracking->Run_Sync(TrackingInput{nullptr, 0, OVRA_PANO_FLAG_LAST_FRAME}, reset), 0);
  EXPECT_EQ(reset.isKeyFrame, 0);
  EXPECT_EQ(reset.x, 0);
  EXPECT_EQ(reset.y, 0);
  EXPECT_EQ(reset.speed, 0);
  EXPECT_EQ(reset.direction, last.direction);
}

TEST_F(TrackingInstance, FlaggedFrameThatFailsTheChecksIsNotRead) {
  // A quarter-size frame in a buffer of exactly its size: reading it with the configured
  // size would run past the end (AddressSanitizer).
  std::vector<uint8_t> small(kW / 2 * kH / 2 * 3 / 2, 90);
  // Declared as 320 x 240, which takes 115200 bytes. The luma plane alone of a 640 x 480 frame
  // would need 307200.
  _Image image{};
  image.pPtr = small.data();
  image.sDim.nWidth = kW / 2;
  image.sDim.nHeight = kH / 2;
  image.clrFormat = OVRA_COLORFORMAT_YUV_NV21;
  // All three values skip the checks that would refuse this size, so the request succeeds, but the
  // frame is treated as missing.
  for (uint32_t flags : {1u, 2u, 3u}) {
    SCOPED_TRACE(flags);
    ovratest::LogCapture log;
    TrackingOutput out{9, 9, 9, 9, 9};
    EXPECT_EQ(tracking->Run_Sync(TrackingInput{&image, 0, flags}, out), OVRA_SUCCESS);
    EXPECT_TRUE(log.contains("Viewfinder frame is empty (NULL)"));
    EXPECT_EQ(out.isKeyFrame, 0);
  }
  // A flagged frame of the right size with another format is still tracked (only its luma
  // plane is read); one with a rotation outside the four is handed on, and not read.
  std::vector<Frame> frames = panFrames(1, 0);
  // Without a flag this format would be refused as unsupported.
  frames[0].image.clrFormat = static_cast<ColorFormat>(2);
  for (int32_t rotation : {0, 45}) {
    ovratest::LogCapture log;
    TrackingOutput out{};
    EXPECT_EQ(tracking->Run_Sync(TrackingInput{&frames[0].image, rotation, 3}, out), 0);
    EXPECT_FALSE(log.contains("Viewfinder frame is empty (NULL)")) << rotation;
  }
}

TEST_F(TrackingInstance, FiveInFlightAndTheSixthIsRefused) {
  std::vector<Frame> frames = panFrames(1, 0);
  // Set without the lock, which works only because no request has been queued yet and so no
  // callback can be reading it.
  callbacks.hold = true;
  TrackingInput in{&frames[0].image, 0, 0};
  ASSERT_EQ(tracking->Run_Async(in, nullptr), OVRA_SUCCESS);
  callbacks.waitHolding();  // one running (inside its callback)
  // The request inside its callback still occupies its place, so four more make five.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(tracking->Run_Async(in, nullptr), OVRA_SUCCESS);
  ovratest::LogCapture log;
  EXPECT_EQ(tracking->Run_Async(in, nullptr), OVRA_ERROR_PANO_QUEUE_FULL);
  TrackingOutput out{};
  // A synchronous request shares the same limit and is turned away at once. If it waited for room
  // it would never return, since the worker is only released further down.
  EXPECT_EQ(tracking->Run_Sync(in, out), OVRA_ERROR_PANO_QUEUE_FULL);
  EXPECT_TRUE(log.contains("OVRA::PanoramaTrackingImplCpu::Run - Too many concurrent requests. "
                           "Panorama queue is full."));
  callbacks.release();
  // Five and not seven: the two refused requests leave no callback behind.
  waitForCallbacks(5);
  EXPECT_EQ(tracking->Run_Async(in, nullptr), OVRA_SUCCESS);  // room again
  waitForCallbacks(6);
}

TEST_F(TrackingInstance, DeleteWithEveryRecordInFlightRunsThemAllFirst) {
  std::vector<Frame> frames = panFrames(5, 10.0);
  callbacks.hold = true;
  ASSERT_EQ(tracking->Run_Async(TrackingInput{&frames[0].image, 0, 0}, &frames[0]), 0);
  callbacks.waitHolding();
  for (int i = 1; i < 5; ++i)
    ASSERT_EQ(tracking->Run_Async(TrackingInput{&frames[i].image, 0, 0}, &frames[i]), 0);
  std::atomic<int> deleted{0};
  // deleteInstance blocks this thread while the callback is held, so the release has to come from
  // another one.
  std::thread releaser([&] {
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(deleted.load(), 0);  // still waiting: no free record, requests queued
    callbacks.release();
  });
  EXPECT_EQ(PanoramaTracking::deleteInstance(tracking), OVRA_SUCCESS);
  deleted = 1;
  // Already deleted, so TearDown must not be left with the old pointer.
  tracking = nullptr;
  // The thread uses `deleted` by reference, so it has to end before the test returns.
  releaser.join();
  std::vector<Result> results = callbacks.all();
  // Counted without waiting, since deleteInstance itself must have waited for all five.
  ASSERT_EQ(results.size(), 5u);  // every queued callback ran before deleteInstance returned
  for (int i = 0; i < 5; ++i) EXPECT_EQ(results[i].request, &frames[i]);
}

TEST_F(TrackingInstance, SeveralThreadsAtOnceAllGetAnAnswer) {
  std::vector<Frame> frames = panFrames(8, 6.0);
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      // Each thread starts at another frame, so the calls mix different images on one instance.
      for (int i = 0; i < 20; ++i) {
        TrackingOutput out{};
        int status = tracking->Run_Sync(TrackingInput{&frames[(i + t) % 8].image, 0, 0}, out);
        // A full queue is a valid answer here: three synchronous callers and the asynchronous
        // requests compete for five places. Other failures are counted and checked after the join.
        if (status != OVRA_SUCCESS && status != OVRA_ERROR_PANO_QUEUE_FULL) ++bad;
      }
    });
  // runAsync retries while the queue is full, so all 20 requests get in and the number of
  // callbacks is exact however the threads interleave.
  for (int i = 0; i < 20; ++i) runAsync(TrackingInput{&frames[i % 8].image, 0, 0}, nullptr);
  for (std::thread& t : threads) t.join();
  waitForCallbacks(20);
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
