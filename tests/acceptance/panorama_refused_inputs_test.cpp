// Refused inputs in the middle of a sweep, through the exported interface: each refused
// request returns its own failure status at once (or hands it to the callback), uses up
// nothing, and the sweep goes on to the same panorama as without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ovra/ovraPanoramaStitching.h"
#include "support/jpeg_layouts.h"
#include "support/keyframe_sweep.h"
#include "support/nv21_photo.h"
#include "support/opencl_env.h"
#include "support/test_env.h"

namespace {

using namespace OVRA;

constexpr int kFrames = 4, kWidth = 640, kHeight = 360;
constexpr double kStep = 420;

// What a request carries: its key frame (with the buffers it points to), position,
// flags and direction.
struct Request {
  std::vector<uint8_t> bytes;
  _KeyFrameJPEG jpeg{};
  _Image image{};
  _KeyFrame frame{};
  bool noFrame = false;
  int x = 0;
  int direction = OVRA_PANO_DIRECTION_HORIZONTAL;

  StitchingInput input() {
    if (noFrame) return StitchingInput{nullptr, x, 0, 0, direction};
    if (frame.type == OVRA_KEYFRAMETYPE_JPEG) {
      jpeg = {bytes.data(), static_cast<uint32_t>(bytes.size())};
      frame.u.pKeyFrameJPEG = &jpeg;
    } else if (frame.type == OVRA_KEYFRAMETYPE_RAW) {
      image.pPtr = bytes.data();
      frame.u.pKeyFrameRaw = &image;
    }
    return StitchingInput{&frame, x, 0, 0, direction};
  }
};

struct Sweep {
  ovratest::KeyFrameSweep keyFrames;
  int position(int i) const {  // the tracker reports the scene's motion
    return static_cast<int>(std::lround(-keyFrames.positions[static_cast<size_t>(i)]));
  }
  Request jpeg(int i) const {
    Request r;
    r.bytes = keyFrames.jpeg(i);
    r.frame.type = OVRA_KEYFRAMETYPE_JPEG;
    r.x = position(i);
    return r;
  }
  // Key frame i as a progressive JPEG of the same pixels.
  Request progressive(int i) const {
    Request r = jpeg(i);
    const ovratest::YccImage frame = ovratest::decodeYcc(r.bytes.data(), r.bytes.size());
    r.bytes = ovratest::encodeLayout(
        frame, 0, 0, frame.width, frame.height,
        {ovratest::JpegSpace::kYcc, 2, 2, ovratest::JpegScans::kProgressive}, 92);
    return r;
  }
  Request raw(int i, int width, int strideY) const {
    Request r;
    r.bytes = keyFrames.nv21(i);
    r.frame.type = OVRA_KEYFRAMETYPE_RAW;
    r.image.sDim.nWidth = static_cast<uint32_t>(width);
    r.image.sDim.nHeight = kHeight;
    r.image.sDim.nStrides[0] = static_cast<uint32_t>(strideY);
    r.image.sDim.nStrides[1] = kWidth;
    r.image.clrFormat = OVRA_COLORFORMAT_YUV_NV21;
    r.x = position(i);
    return r;
  }
};

const Sweep& sweep() {
  static const Sweep s{ovratest::makeKeyFrameSweep(kFrames, kStep, kWidth, kHeight)};
  return s;
}

// One refused input, fed just before key frame `before` of the sweep. atEntry: refused by
// the request call itself, before anything is queued.
struct RefusalCase {
  const char* name;
  int status;
  bool atEntry;
  Request (*make)(const Sweep&);
  int before = 2;
};

const RefusalCase kRefusals[] = {
    {"rotation_45", OVRA_ERROR_UNSUPPORTED, true,
     [](const Sweep& s) {
       Request r = s.jpeg(2);
       r.frame.rotation = 45;
       return r;
     }},
    {"direction_2", OVRA_ERROR_UNSUPPORTED, true,
     [](const Sweep& s) {
       Request r = s.jpeg(2);
       r.direction = 2;
       return r;
     }},
    {"no_key_frame", OVRA_ERROR_INVALID_PARAM, true,
     [](const Sweep& s) {
       Request r = s.jpeg(2);
       r.noFrame = true;
       return r;
     }},
    {"type_2", OVRA_ERROR_INVALID_PARAM, true,
     [](const Sweep& s) {
       Request r = s.jpeg(2);
       r.frame.type = static_cast<KeyFrameType>(2);
       return r;
     }},
    {"damaged_jpeg_header", OVRA_ERROR_UNSUPPORTED, false,
     [](const Sweep& s) {
       Request r = s.jpeg(2);
       r.bytes.resize(2);
       r.bytes.insert(r.bytes.end(), 300, 0x5A);
       return r;
     }},
    {"not_a_jpeg", OVRA_ERROR_UNSUPPORTED, false,
     [](const Sweep& s) {
       Request r = s.jpeg(2);
       r.bytes.assign(r.bytes.size(), 0x11);
       return r;
     }},
    {"jpeg_of_another_size", OVRA_ERROR_UNSUPPORTED, false,
     [](const Sweep& s) {
       Request r = s.jpeg(2);
       r.bytes = ovratest::makeKeyFrameSweep(1, 0, kWidth / 2, kHeight / 2).jpeg(0);
       return r;
     }},
    {"raw_stride_below_width", OVRA_ERROR_UNSUPPORTED, false,
     [](const Sweep& s) { return s.raw(2, kWidth, kWidth - 2); }},
    {"raw_odd_width", OVRA_ERROR_UNSUPPORTED, false,
     [](const Sweep& s) { return s.raw(2, kWidth - 1, kWidth); }},
    {"damaged_first_key_frame", OVRA_ERROR_UNSUPPORTED, false,
     [](const Sweep& s) {
       Request r = s.jpeg(0);
       r.bytes.resize(2);
       r.bytes.insert(r.bytes.end(), 300, 0x5A);
       return r;
     },
     0},
    // Streams libjpeg would read to the end with only a warning: refused at their own feed.
    {"progressive_cut_at_scan_boundary", OVRA_ERROR_UNSUPPORTED, false,
     [](const Sweep& s) {
       Request r = s.progressive(2);
       r.bytes = ovratest::cutBeforeScan(r.bytes, 3);
       return r;
     }},
    {"first_key_frame_cut_at_scan_boundary", OVRA_ERROR_UNSUPPORTED, false,
     [](const Sweep& s) {
       Request r = s.progressive(0);
       r.bytes = ovratest::cutBeforeScan(r.bytes, 3);
       return r;
     },
     0},
    {"first_key_frame_with_rows_beyond_its_height", OVRA_ERROR_UNSUPPORTED, false,
     [](const Sweep& s) {
       Request r = s.jpeg(0);
       r.bytes = ovratest::frameRowsLowered(r.bytes, 16);
       return r;
     },
     0},
    {"position_out_of_range", OVRA_ERROR_UNSUPPORTED, false,
     [](const Sweep& s) {
       Request r = s.jpeg(2);
       r.x = INT_MIN;
       return r;
     }},
    {"against_the_sweep", OVRA_ERROR_PANO_DIRECTION, false,
     [](const Sweep& s) {
       Request r = s.jpeg(2);
       r.x = s.position(0);
       return r;
     }},
};

struct Panorama {
  std::vector<uint8_t> file;
  ovratest::YccImage image;
};

std::mutex g_mutex;
std::vector<int> g_statuses;  // of the asynchronous requests, in order
int recordStatus(int status, StitchingOutput, void*, void*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_statuses.push_back(status);
  return 0;
}

class RefusalSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    OVRA_REQUIRE_OPENCL();
    if (!sweep().keyFrames.scene) GTEST_SKIP() << "photo missing";
    context = Context::newInstance(static_cast<OperationMode>(0));
    ASSERT_NE(context, nullptr);
    StitchingConfiguration config{};
    config.sDim.nWidth = 1920;
    config.sDim.nHeight = 1080;
    config.projection = OVRA_PANO_PROJECTION_CYLINDRICAL;
    instance = PanoramaStitching::newInstance(context, config, recordStatus, nullptr);
    ASSERT_NE(instance, nullptr);
  }
  void TearDown() override {
    PanoramaStitching::deleteInstance(instance);
    Context::deleteInstance(context);
  }

  int feed(Request r, bool last = false) {
    StitchingInput in = r.input();
    if (last) in.flags = OVRA_PANO_FLAG_LAST_FRAME;
    StitchingOutput out;
    return instance->Run_Sync(in, out);
  }
  void fetch(Panorama* pano) {
    unsigned int size = 0;
    ASSERT_EQ(instance->GetPanoramaResult(nullptr, &size), OVRA_SUCCESS);
    pano->file.resize(size);
    ASSERT_EQ(instance->GetPanoramaResult(pano->file.data(), &size), OVRA_SUCCESS);
    pano->image = ovratest::decodeYcc(pano->file.data(), pano->file.size());
    ASSERT_GT(pano->image.width, 0);
  }
  // The panorama of the clean sweep, made once.
  const Panorama& reference() {
    static std::unique_ptr<Panorama> pano;
    if (!pano) {
      pano = std::make_unique<Panorama>();
      for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(feed(sweep().jpeg(i), i == kFrames - 1), OVRA_SUCCESS) << "clean frame " << i;
      fetch(pano.get());
    }
    return *pano;
  }
  // Of the clean sweep's extent: the multiple-of-16 rounding of the common box may move
  // either side by a step or two between runs, a lost frame takes a quarter. And no strip
  // is left flat black.
  void expectSamePanorama(const Panorama& pano) {
    const Panorama& ref = reference();
    EXPECT_NEAR(pano.image.width, ref.image.width, 32);
    EXPECT_NEAR(pano.image.height, ref.image.height, std::max(32.0, 0.05 * ref.image.height));
    for (int line = 0; line < pano.image.height; line += 7) {
      long sum = 0;
      for (int x = 0; x < pano.image.width; ++x)
        sum += pano.image.y[static_cast<size_t>(line) * pano.image.width + x];
      ASSERT_GT(sum / std::max(1, pano.image.width), 12) << "panorama line " << line;
    }
  }

  Context* context = nullptr;
  PanoramaStitching* instance = nullptr;
};

class RefusedInputs : public RefusalSweep, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedInputs, RefusedAtOnceAndTheSweepGoesOn) {
  const RefusalCase& c = GetParam();
  reference();
  for (int i = 0; i < kFrames; ++i) {
    if (i == c.before) {
      EXPECT_EQ(feed(c.make(sweep())), c.status);
    }
    ASSERT_EQ(feed(sweep().jpeg(i), i == kFrames - 1), OVRA_SUCCESS) << "frame " << i;
  }
  Panorama pano;
  fetch(&pano);
  expectSamePanorama(pano);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedInputs, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A sweep of one key frame gives that frame's own JPEG as the panorama: a damaged frame
// is refused at its feed, and what is reported as a panorama decodes without a warning.
struct OneFrameCase {
  const char* name;
  Request (*make)(const Sweep&);
  int status;
};
const OneFrameCase kOneFrame[] = {
    {"progressive", [](const Sweep& s) { return s.progressive(0); }, OVRA_SUCCESS},
    {"progressive_cut_at_scan_boundary",
     [](const Sweep& s) {
       Request r = s.progressive(0);
       r.bytes = ovratest::cutBeforeScan(r.bytes, 4);
       return r;
     },
     OVRA_ERROR_UNSUPPORTED},
    {"progressive_without_end_of_image",
     [](const Sweep& s) {
       Request r = s.progressive(0);
       r.bytes = ovratest::cutBeforeScan(r.bytes, 99);
       return r;
     },
     OVRA_ERROR_UNSUPPORTED},
    {"rows_beyond_its_height",
     [](const Sweep& s) {
       Request r = s.jpeg(0);
       r.bytes = ovratest::frameRowsLowered(r.bytes, 16);
       return r;
     },
     OVRA_ERROR_UNSUPPORTED},
};

class OneFramePanorama : public RefusalSweep, public ::testing::WithParamInterface<OneFrameCase> {};

TEST_P(OneFramePanorama, IsNeverADamagedStream) {
  const OneFrameCase& c = GetParam();
  Request frame = c.make(sweep());
  ASSERT_FALSE(frame.bytes.empty());
  EXPECT_EQ(feed(frame, true), c.status);
  unsigned int size = 0;
  if (instance->GetPanoramaResult(nullptr, &size) == OVRA_SUCCESS && size > 0) {
    std::vector<uint8_t> file(size);
    ASSERT_EQ(instance->GetPanoramaResult(file.data(), &size), OVRA_SUCCESS);
    file.resize(size);
    EXPECT_TRUE(ovratest::decodesStrictly(file.data(), file.size()));
  } else {
    EXPECT_NE(c.status, OVRA_SUCCESS) << "no panorama of an accepted frame";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OneFramePanorama, ::testing::ValuesIn(kOneFrame),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole table queued asynchronously in one sweep: what the instance checks is refused
// by Run_Async itself, what the engine refuses comes to the callback, in order.
TEST_F(RefusalSweep, EveryRefusalOfAnAsynchronousSweepReachesItsCaller) {
  reference();
  std::vector<Request> requests;
  std::vector<int> entryStatuses, callbackStatuses;
  requests.reserve(kFrames + sizeof(kRefusals) / sizeof(kRefusals[0]));
  for (int i = 0; i < kFrames; ++i) {
    for (const RefusalCase& c : kRefusals) {
      if (c.before != i) continue;
      requests.push_back(c.make(sweep()));
      entryStatuses.push_back(c.atEntry ? c.status : OVRA_SUCCESS);
      if (!c.atEntry) callbackStatuses.push_back(c.status);
    }
    requests.push_back(sweep().jpeg(i));
    entryStatuses.push_back(OVRA_SUCCESS);
    callbackStatuses.push_back(OVRA_SUCCESS);
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_statuses.clear();
  }
  for (size_t i = 0; i < requests.size(); ++i) {
    StitchingInput in = requests[i].input();
    if (i + 1 == requests.size()) in.flags = OVRA_PANO_FLAG_LAST_FRAME;
    int status;
    // Five requests at most are in flight.
    while ((status = instance->Run_Async(in, nullptr)) == OVRA_ERROR_PANO_QUEUE_FULL)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(status, entryStatuses[i]) << "request " << i;
  }
  for (int i = 0; i < 6000; ++i) {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      if (g_statuses.size() >= callbackStatuses.size()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_EQ(g_statuses, callbackStatuses);
  }
  Panorama pano;
  fetch(&pano);
  expectSamePanorama(pano);
}

}  // namespace
