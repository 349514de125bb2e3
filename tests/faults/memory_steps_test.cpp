// Steps of the stitch and of registration with each of their allocations failed in turn:
// the step reports its failure (or needs no memory at all) and never lets std::bad_alloc
// out, which would end the process from the pool, registration or stitch thread it runs on.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "compose/color_matching.h"
#include "compose/seam_blending.h"
#include "engine/pano_stitch_data.h"
#include "faults/fault_injection.h"
#include "platform/host/ion_device.h"
#include "pool/worker_pool.h"
#include "registration/dornImageRegisterCR.h"
#include "tests/support/registration_fixture.h"

namespace {

using faults::Kind;
using faults::Plan;
using faults::Window;

// k counts from 1: k = 1 fails the first allocation made while a window with this plan is open.
Plan failAllocation(long k) {
  Plan p;
  p.kind = Kind::kAlloc;
  p.k = k;
  p.anyCaller = true;
  return p;
}

// Runs `step` with its k-th allocation failed for k = 1, 2, ... until no k-th allocation
// happens, `prepare` before each outside the window; `check(k)` judges each failed run.
// Returns the number of failed runs.
template <typename Prepare, typename Step, typename Check>
int eachAllocationFailed(Prepare prepare, Step step, Check check) {
  int runs = 0;
  // A step that makes 3 allocations however it ends has them failed at k = 1, 2 and 3; at k = 4
  // nothing fires, the loop ends and 3 is returned. That last, undisturbed run is not passed to
  // `check`.
  for (long k = 1; k < 100000; ++k) {
    prepare();
    // The window opens after `prepare` and closes before `check`, so their allocations, gtest's
    // messages included, are neither counted nor failed.
    Window w(failAllocation(k));
    step();
    if (!w.close().fired) break;
    ++runs;
    check(k);
  }
  return runs;
}

// Without a `prepare`, each run starts from whatever the run before it left behind.
template <typename Step, typename Check>
int eachAllocationFailed(Step step, Check check) {
  return eachAllocationFailed([] {}, step, check);
}

TEST(MemorySteps, GlobalColourMatchingNeedsNoHeap) {
  constexpr int n = 6;
  // Static because each array takes 120,000 bytes, a lot for a stack; this also zeroes the entries
  // that the loop leaves unset.
  static float left[100][100][3], right[100][100][3];
  for (int j = 0; j + 1 < n; ++j)
    for (int c = 0; c < 3; ++c) {
      // The two sides cross: for c = 0 they are the logs of 100 and 104 at j = 0, of 114 and 114
      // at j = 2, and of 128 and 124 at j = 4, so the neighbours do not all differ in the same
      // direction.
      left[j][j + 1][c] = std::log(100.0f + 7 * j + c);
      right[j + 1][j][c] = std::log(104.0f + 5 * j - c);
    }
  float want[100][3] = {}, got[100][3] = {};
  dornGlobalColorMatchingCR(n, left, right, want);
  // Failing the first allocation is enough: if there is no first one, there is none at all.
  Window w(failAllocation(1));
  EXPECT_NO_THROW(dornGlobalColorMatchingCR(n, left, right, got));
  EXPECT_FALSE(w.close().fired) << "colour matching allocated";
  for (int j = 0; j < n; ++j)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(got[j][c], want[j][c]) << j << "," << c;
}

// A textured frame and the same frame moved by 12 columns.
struct FramePair {
  std::vector<uint8_t> a, b;
};
FramePair texturedPair(int w, int h) {
  std::mt19937 rng(5);
  std::vector<uint8_t> wide(static_cast<size_t>(w + 12) * h);
  // The value stays within 68 and 227 (128 - 60 and 128 + 60 + 39), so the cast to a byte never
  // wraps.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w + 12; ++x)
      wide[static_cast<size_t>(y) * (w + 12) + x] =
          static_cast<uint8_t>(128 + 60 * std::sin(x * 0.21) * std::cos(y * 0.17) + rng() % 40);
  FramePair p;
  p.a.resize(static_cast<size_t>(w) * h);
  p.b.resize(p.a.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Column 12 of `wide` is column 0 of `a` but column 12 of `b`: the content moves right from
      // `a` to `b`.
      p.a[static_cast<size_t>(y) * w + x] = wide[static_cast<size_t>(y) * (w + 12) + x + 12];
      p.b[static_cast<size_t>(y) * w + x] = wide[static_cast<size_t>(y) * (w + 12) + x];
    }
  return p;
}

// The registration thread fails the sweep when a step throws std::bad_alloc; a frame
// that merely cannot be registered ends the panorama there. So memory running out must
// never come back as a plain failure.
TEST(MemorySteps, RegistrationThatRanOutOfMemorySaysSo) {
  const int w = 160, h = 96;
  const FramePair frames = texturedPair(w, h);
  auto rig = ovratest::makeRegistrationRig(w, h);
  dornImageRegister& reg = *rig.reg;
  int* status = rig.pano->registrationStatus;
  int32_t result = 0;
  bool threw = false;
  // `frame` is captured by value because the returned lambda outlives this call; the outcome
  // variables are captured by reference, so each check sees the run just made.
  auto judge = [&](int frame) {
    return [&, frame](long k) {
      EXPECT_TRUE(threw || result == 0) << "frame " << frame << ", allocation " << k
                                        << ": a plain failure " << result;
      if (threw) {
        EXPECT_EQ(status[frame], 0) << "frame " << frame << ", allocation " << k;
      }
    };
  };
  const int firstRuns = eachAllocationFailed(
      [&] {
        threw = false;
        try {
          result = reg.zelRegistFirstImageCR(frames.a.data(), CAM_MOVE_LEFT_TO_RIGHT);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      },
      judge(0));
  ASSERT_EQ(reg.zelRegistFirstImageCR(frames.a.data(), CAM_MOVE_LEFT_TO_RIGHT), 0);
  ASSERT_EQ(reg.zelLocalRegistrationCR(1, frames.b.data(), CAM_MOVE_LEFT_TO_RIGHT), 0)
      << "the clean pair does not register";
  // What the clean pair leaves; a failure the step absorbs must leave the same.
  const std::vector<float> clean(rig.pano->pairHomography[0], rig.pano->pairHomography[0] + 18);
  const int32_t cleanMatches = rig.pano->matchCount[0] + rig.pano->matchCount[1];
  auto judgeLocal = [&](long k) {
    judge(1)(k);
    // Only a run that returned 0 has a registration to compare; judge(1) has already dealt with
    // the others.
    if (threw || result != 0) return;
    const std::vector<float> now(rig.pano->pairHomography[0], rig.pano->pairHomography[0] + 18);
    EXPECT_EQ(now, clean) << "allocation " << k << ": registered differently";
    EXPECT_EQ(rig.pano->matchCount[0] + rig.pano->matchCount[1], cleanMatches)
        << "allocation " << k;
  };
  // Registering the first frame anew, outside the window, gives each run the same starting point,
  // so its homography and match counts can be held against the clean ones.
  const int localRuns = eachAllocationFailed(
      [&] { ASSERT_EQ(reg.zelRegistFirstImageCR(frames.a.data(), CAM_MOVE_LEFT_TO_RIGHT), 0); },
      [&] {
        threw = false;
        try {
          result = reg.zelLocalRegistrationCR(1, frames.b.data(), CAM_MOVE_LEFT_TO_RIGHT);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      },
      judgeLocal);
  // Without these two, a step that made no allocation would pass with none of its checks run.
  EXPECT_GT(firstRuns, 0);
  EXPECT_GT(localRuns, 0);
}

TEST(MemorySteps, HostIonDeviceRefusesForWantOfMemory) {
  struct stat st;
  if (stat(kIonDevicePath, &st) == 0) GTEST_SKIP() << "a kernel ION device serves this machine";
  int runs = 0;
  int fd = -1;
  runs += eachAllocationFailed([&] { EXPECT_NO_THROW(fd = ionOpen(O_RDONLY)); },
                               [&](long k) {
                                 EXPECT_EQ(fd, -1) << "allocation " << k;
                                 EXPECT_EQ(errno, ENOMEM);
                                 if (fd >= 0) ionClose(fd);
                               });
  fd = ionOpen(O_RDONLY);
  ASSERT_GE(fd, 0);
  const int before = ionEmulatedLiveAllocations();
  int result = 0;
  runs += eachAllocationFailed(
      [&] {
        IonAllocRecord rec;
        rec.length = 8192;
        rec.heapIdMask = kIonHeapMask;
        rec.flags = kIonFlagCached;
        EXPECT_NO_THROW(result = ionIoctl(fd, kIonIocAlloc, &rec));
      },
      [&](long k) {
        EXPECT_EQ(result, -1) << "allocation " << k;
        // `before` holds for each failed run because the undisturbed run, which may add an
        // allocation, comes last and is not checked.
        EXPECT_EQ(ionEmulatedLiveAllocations(), before) << "allocation " << k;
      });
  ionClose(fd);
  EXPECT_GT(runs, 0);
}

TEST(MemorySteps, SeamBlendingThrowsForABandLeftUnblended) {
  const int W = 160, n = 64, P = 32;
  std::vector<int> seam(n, P + 40);
  std::vector<short> dY(n, 12), dV(n, -6), dU(n, 4);
  const std::vector<unsigned char> frame(static_cast<size_t>(W) * n * 3 / 2, 100);
  int start[4] = {0, n / 4, n / 2, 3 * n / 4}, end[4] = {n / 4, n / 2, 3 * n / 4, n};
  auto pd = std::make_unique<_PanoStitchData>();
  ASSERT_EQ(dornInitializeThreadListCR(pd->taskPool, 4), 0);
  std::vector<unsigned char> image;
  bool threw = false;
  auto blend = [&] {
    // This copy runs inside the window but outside the try, so it must not allocate: `image`
    // already has the capacity from the first blend() below.
    image = frame;
    threw = false;
    try {
      EXPECT_EQ(dornMultithreadImageBlendingV(pd.get(), seam.data(), dY.data(), dV.data(),
                                              dU.data(), P, image.data(), n, W, start, end),
                0);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
  };
  blend();
  ASSERT_FALSE(threw);
  const std::vector<unsigned char> clean = image;
  // If blending changed nothing, a skipped band would look just like a blended one and the
  // comparison with `clean` would prove nothing.
  ASSERT_NE(clean, frame);
  int thrown = 0;
  const int runs = eachAllocationFailed(blend, [&](long k) {
    if (threw) {
      ++thrown;
    } else {
      EXPECT_EQ(image, clean) << "allocation " << k << ": blended differently, no failure";
    }
  });
  EXPECT_GT(runs, 0);
  EXPECT_GT(thrown, 0);
  for (int i = 0; i < 100; ++i) dornQuitTaskCR(pd->taskPool, i);
}

}  // namespace
