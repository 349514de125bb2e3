// Stitching factory: an allocation that fails anywhere while an instance is made leaves
// no instance and no claim behind, and deleteInstance from the instance's own callback is
// refused instead of freeing the worker under itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "cl/warp_cylindrical_cl.h"
#include "engine/pano_stitch_data.h"
#include "engine/registration_thread.h"
#include "pool/worker_pool.h"
#include "ovra/ovraPanoramaStitching.h"
#include "support/test_env.h"

namespace {

// The next allocation of this size on this thread fails (0: none). Chosen by size, so
// that only the panorama state's own records fail: an exception thrown inside the
// OpenCL runtime would leave its locks held.
thread_local std::size_t t_failSize = 0;
thread_local bool t_failed = false;

void* allocate(std::size_t size) {
  if (t_failSize != 0 && size == t_failSize) {
    t_failSize = 0;
    t_failed = true;
    throw std::bad_alloc();
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// Every operator new of the program goes through the check above.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace OVRA;

StitchingConfiguration config() {
  StitchingConfiguration c{};
  c.sDim.nWidth = 1920;
  c.sDim.nHeight = 1080;
  c.projection = OVRA_PANO_PROJECTION_CYLINDRICAL;
  return c;
}

class StitchingFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    context = Context::newInstance(static_cast<OperationMode>(0));
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override { Context::deleteInstance(context); }
  Context* context = nullptr;
};

// The panorama state, each record it makes for itself, and the engine's set-up of it:
// when one allocation fails, newInstance returns null, and a new instance can be made
// afterwards.
TEST_F(StitchingFactory, FailedAllocationOfThePanoramaStateLeavesTheKindFree) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  const Case cases[] = {// The OpenCL program text is put together once per process, at the
                        // first set-up: this case comes first and needs a process of its own.
                        {"program_text", std::strlen(k_warp_cylindrical_cl) + 1},
                        {"state", sizeof(_PanoStitchData)},
                        {"registration_thread_record", sizeof(ThreadInfo)},
                        {"worker_pool_record", sizeof(algoriMultiThread_s)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ovratest::LogCapture log;
    t_failed = false;
    t_failSize = c.size;
    PanoramaStitching* instance = nullptr;
    EXPECT_NO_THROW(instance = PanoramaStitching::newInstance(context, config(), nullptr, nullptr));
    t_failSize = 0;
    if (!t_failed && std::strcmp(c.name, "program_text") == 0) {
      PanoramaStitching::deleteInstance(instance);
      continue;  // an earlier test of this process made the text already
    }
    EXPECT_TRUE(t_failed);
    EXPECT_EQ(instance, nullptr);
    EXPECT_TRUE(log.contains("ovraPanoStitchingInit - out of memory for the panorama state\n"));
    EXPECT_TRUE(log.contains(
        "OVRA::PanoramaStitchingImplCpu::PanoramaStitchingImplCpu - create handle fail"));
    PanoramaStitching::deleteInstance(instance);
    PanoramaStitching* again = PanoramaStitching::newInstance(context, config(), nullptr, nullptr);
    EXPECT_NE(again, nullptr) << "the failed attempt left the one-instance gate claimed";
    PanoramaStitching::deleteInstance(again);
  }
}

std::atomic<int> g_deleteStatus{1};
std::atomic<int> g_callbacks{0};
PanoramaStitching* g_instance = nullptr;

int deleteSelf(int, StitchingOutput, void*, void*) {
  ovratest::LogCapture log;
  g_deleteStatus = PanoramaStitching::deleteInstance(g_instance);
  EXPECT_TRUE(
      log.contains("OVRA::PanoramaStitching::deleteInstance - Cannot delete the "
                   "instance from its own result callback"));
  g_callbacks++;
  return 0;
}

TEST_F(StitchingFactory, DeleteFromItsOwnCallbackIsRefusedAndTheInstanceGoesOn) {
  g_instance = PanoramaStitching::newInstance(context, config(), deleteSelf, nullptr);
  ASSERT_NE(g_instance, nullptr);
  const StitchingInput reset{nullptr, 0, 0, OVRA_PANO_FLAG_RESET, 0};
  ASSERT_EQ(g_instance->Run_Async(reset, nullptr), OVRA_SUCCESS);
  for (int i = 0; i < 5000 && g_callbacks.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(g_callbacks.load(), 1);
  EXPECT_EQ(g_deleteStatus.load(), OVRA_ERROR_INTERNAL);
  StitchingOutput out;
  EXPECT_EQ(g_instance->Run_Sync(reset, out), OVRA_SUCCESS);
  EXPECT_EQ(PanoramaStitching::deleteInstance(g_instance), OVRA_SUCCESS);
}

}  // namespace
