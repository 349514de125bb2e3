// One failure injected into one request of a small sweep, through the exported interface.
// The request that suffers it returns OVRA_ERROR_RESOURCE and no panorama waits; a
// refused key frame fed again, or a failed stitch retried by a last-frame request without
// a frame, gives the clean sweep's panorama byte for byte, and so does a clean sweep of
// the same instance afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults/fault_injection.h"
#include "faults/fault_sweep.h"
#include "support/opencl_env.h"

namespace {

using namespace faults;
using OVRA::OVRA_ERROR_RESOURCE;
using OVRA::OVRA_SUCCESS;

constexpr int kLast = kSweepFrames - 1;
constexpr int kMiddle = kSweepFrames / 2;

// What the last-frame request of a clean sweep allocates, to find the encoder's and the
// stored frames' decode allocations by.
struct StitchCalls {
  size_t outputBytes = 0;        // the encoder's output buffer (panorama width x height)
  size_t lineContextBytes = 0;   // the calloc that follows it
  long compressorAllocs = 0;     // libjpeg's allocations right after the line context
  long decodeAllocs = 0;         // libjpeg's allocations after the compressor's
  std::string error;
};

const StitchCalls& stitchCalls() {
  static const StitchCalls calls = [] {
    StitchCalls c;
    const Decoded pano = decodeStrictly(cleanPanorama());
    c.outputBytes = static_cast<size_t>(pano.width) * static_cast<size_t>(pano.height);
    Stitcher s;
    for (int i = 0; i < kLast; ++i) s.feed(i);
    std::vector<Call> trace;
    {
      Window w(Plan{}, true);
      if (s.feed(kLast, true) != OVRA_SUCCESS) c.error = "clean last-frame request failed";
      w.close();
      trace = callsMade();
    }
    size_t i = 0;
    int outputs = 0;
    for (size_t j = 0; j < trace.size(); ++j)
      if (trace[j].kind == Kind::kAlloc && std::string(trace[j].function) == "malloc" &&
          !trace[j].fromJpeg && trace[j].size == c.outputBytes) {
        ++outputs;
        i = j;
      }
    if (outputs != 1) {
      c.error = "the encoder's output buffer is not one malloc of the panorama's size";
      return c;
    }
    for (++i; i < trace.size(); ++i)
      if (trace[i].kind == Kind::kAlloc && std::string(trace[i].function) == "calloc") break;
    if (i == trace.size()) {
      c.error = "no line context after the output buffer";
      return c;
    }
    c.lineContextBytes = trace[i].size;
    for (++i; i < trace.size() && trace[i].kind == Kind::kAlloc && !trace[i].fromJpeg; ++i) {
    }
    for (; i < trace.size() && trace[i].kind == Kind::kAlloc && trace[i].fromJpeg; ++i)
      ++c.compressorAllocs;
    for (; i < trace.size(); ++i)
      if (trace[i].kind == Kind::kAlloc && trace[i].fromJpeg) ++c.decodeAllocs;
    if (c.compressorAllocs == 0 || c.decodeAllocs == 0) c.error = "no libjpeg allocations found";
    return c;
  }();
  return calls;
}

enum class Expect {
  kRefusedFeed,   // the feed fails; the same frame fed again goes on
  kFailedStitch,  // the last-frame request fails; a flag-only one retries it
};

struct Row {
  const char* name;
  int frame;  // the request: feed of this frame (the last one with the last-frame flag)
  Expect expect;
  Plan (*plan)(const StitchCalls&);
};

Plan allocOfSize(size_t size) {
  Plan p;
  p.kind = Kind::kAlloc;
  p.k = 1;
  p.function = "malloc";
  p.size = size;
  return p;
}

// The key-frame copy: a malloc of exactly the frame's JPEG length.
Plan frameCopy(int frame) {
  return allocOfSize(sweepFrames().jpeg[static_cast<size_t>(frame)].size());
}

Plan opencl(const char* function, long k) {
  Plan p;
  p.kind = Kind::kOpenCL;
  p.k = k;
  p.function = function;
  return p;
}

// libjpeg's k-th allocation after the encoder's set-up: a stored frame's decode.
Plan decodeAlloc(const StitchCalls& c, long k) {
  Plan p;
  p.kind = Kind::kAlloc;
  p.k = c.compressorAllocs + k;
  p.jpegOnly = true;
  p.afterAllocOf = c.lineContextBytes;
  return p;
}

// Each warp enqueues the luma kernel, then the chroma kernel, and waits for the chroma.
const Row kRows[] = {
    {"warp_enqueue_frame0", kLast, Expect::kFailedStitch,
     [](const StitchCalls&) { return opencl("clEnqueueNDRangeKernel", 1); }},
    {"warp_enqueue_middle_frame", kLast, Expect::kFailedStitch,
     [](const StitchCalls&) { return opencl("clEnqueueNDRangeKernel", 2 * kMiddle + 1); }},
    {"warp_enqueue_last_frame_chroma", kLast, Expect::kFailedStitch,
     [](const StitchCalls&) { return opencl("clEnqueueNDRangeKernel", 2 * kLast + 2); }},
    {"warp_wait_middle_frame", kLast, Expect::kFailedStitch,
     [](const StitchCalls&) { return opencl("clWaitForEvents", kMiddle + 1); }},
    {"stored_frame_decode_first", kLast, Expect::kFailedStitch,
     [](const StitchCalls& c) { return decodeAlloc(c, 1); }},
    {"stored_frame_decode_last", kLast, Expect::kFailedStitch,
     [](const StitchCalls& c) { return decodeAlloc(c, c.decodeAllocs); }},
    {"encoder_output_buffer", kLast, Expect::kFailedStitch,
     [](const StitchCalls& c) { return allocOfSize(c.outputBytes); }},
    {"encoder_line_context", kLast, Expect::kFailedStitch,
     [](const StitchCalls& c) {
       Plan p;
       p.kind = Kind::kAlloc;
       p.k = 1;
       p.function = "calloc";
       p.size = c.lineContextBytes;
       return p;
     }},
    {"frame_copy_frame0", 0, Expect::kRefusedFeed, [](const StitchCalls&) { return frameCopy(0); }},
    {"frame_copy_frame1", 1, Expect::kRefusedFeed, [](const StitchCalls&) { return frameCopy(1); }},
    {"frame_copy_middle_frame", kMiddle, Expect::kRefusedFeed,
     [](const StitchCalls&) { return frameCopy(kMiddle); }},
    {"frame_copy_last_frame", kLast, Expect::kRefusedFeed,
     [](const StitchCalls&) { return frameCopy(kLast); }},
    // The first key frame's feed starts the registration thread.
    {"registration_thread_start", 0, Expect::kRefusedFeed,
     [](const StitchCalls&) {
       Plan p;
       p.kind = Kind::kThread;
       p.k = 1;
       p.function = "pthread_create";
       return p;
     }},
};

class InjectedFailure : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    OVRA_REQUIRE_OPENCL();
    ASSERT_EQ(sweepNotReady(), "");
    ASSERT_EQ(stitchCalls().error, "");
  }

  // Feeds frames up to the row's request, the request with the failure armed.
  int failedRequest(Stitcher& s, const Row& row, const Plan& plan) {
    for (int i = 0; i < row.frame; ++i) EXPECT_EQ(s.feed(i), OVRA_SUCCESS) << "frame " << i;
    Window w(plan);
    const int status = s.feed(row.frame, row.frame == kLast);
    const Outcome o = w.close();
    EXPECT_TRUE(o.fired) << "the failure was not injected";
    if (o.fired) RecordProperty("failed_call", describe(o.failed));
    return status;
  }

  void expectClean(const std::optional<std::vector<uint8_t>>& pano, const char* what) {
    ASSERT_TRUE(pano.has_value()) << what << ": no panorama";
    EXPECT_TRUE(*pano == cleanPanorama()) << what << ": not the clean panorama";
  }
};

TEST_P(InjectedFailure, FailsItsRequestAndTheSweepRecovers) {
  const Row& row = GetParam();
  const Plan plan = row.plan(stitchCalls());
  Stitcher s;
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(statusName(failedRequest(s, row, plan)), statusName(OVRA_ERROR_RESOURCE));
  EXPECT_FALSE(s.take().has_value()) << "a panorama waits after the failure";
  if (row.expect == Expect::kRefusedFeed) {
    // The same frame again, and the sweep goes on.
    EXPECT_EQ(statusName(s.feed(row.frame, row.frame == kLast)), statusName(OVRA_SUCCESS));
    for (int i = row.frame + 1; i < kSweepFrames; ++i)
      EXPECT_EQ(s.feed(i, i == kLast), OVRA_SUCCESS) << "frame " << i;
    expectClean(s.take(), "the refused frame fed again");
  } else {
    EXPECT_EQ(statusName(s.finish()), statusName(OVRA_SUCCESS)) << "the retry";
    expectClean(s.take(), "the retried stitch");
    // Failed again, then given up: a new sweep after the reset.
    EXPECT_EQ(statusName(failedRequest(s, row, plan)), statusName(OVRA_ERROR_RESOURCE));
    EXPECT_FALSE(s.take().has_value()) << "a panorama waits after the second failure";
  }
  EXPECT_EQ(s.reset(), OVRA_SUCCESS);
  expectClean(s.sweep(), "a clean sweep of the same instance");
}

INSTANTIATE_TEST_SUITE_P(Table, InjectedFailure, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
