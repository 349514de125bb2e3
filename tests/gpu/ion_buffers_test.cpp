// ION-backed OpenCL buffers: zero copy, limits, double free, reports.
#include "gpu/ion_buffers.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/dornOpenCLPlatform.h"
#include "gpu/ion_registry.h"
#include "platform/host/ion_device.h"
#include "support/opencl_env.h"
#include "support/test_env.h"

namespace {

// Real buffers in the platform's context.
class IonBuffers : public ::testing::Test {
 protected:
  void SetUp() override {
    OVRA_REQUIRE_OPENCL();
    ASSERT_EQ(createOpenclPlatform(1), 0);
  }
  void TearDown() override { dornReleaseOpenclPlatformIONG(); }
  static cl_uint contextRefs() {
    cl_uint n = 0;
    clGetContextInfo(getContext(), CL_CONTEXT_REFERENCE_COUNT, sizeof(n), &n, nullptr);
    return n;
  }
};

TEST_F(IonBuffers, AllocationIsZeroCopyOverPageAlignedIonMemory) {
  auto* p = static_cast<uint8_t*>(clIonMemAlloc(1000, 128));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
  IonBufferEntry e = ionSearchList(p);
  ASSERT_EQ(e.cpuAddr, p);
  EXPECT_EQ(e.size, 1000);
  EXPECT_EQ(e.ionInfo.addr, p);
  EXPECT_EQ(e.ionInfo.length, 1000u);
  size_t memSize = 0;
  clGetMemObjectInfo(e.clMem, CL_MEM_SIZE, sizeof(memSize), &memSize, nullptr);
  EXPECT_EQ(memSize, 1000u);
  void* hostPtr = nullptr;
  clGetMemObjectInfo(e.clMem, CL_MEM_HOST_PTR, sizeof(hostPtr), &hostPtr, nullptr);
  EXPECT_EQ(hostPtr, p);

  // The device sees what the CPU wrote, and the CPU what the device wrote, in place.
  memset(p, 7, 1000);
  ASSERT_EQ(clEnqueueUnmapMemObject(getCmdQueue(), e.clMem, p, 0, nullptr, nullptr), CL_SUCCESS);
  const cl_uchar pattern = 42;
  ASSERT_EQ(clEnqueueFillBuffer(getCmdQueue(), e.clMem, &pattern, 1, 500, 500, 0, nullptr, nullptr),
            CL_SUCCESS);
  cl_int err = CL_SUCCESS;
  void* again = clEnqueueMapBuffer(getCmdQueue(), e.clMem, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, 0, 1000,
                                   0, nullptr, nullptr, &err);
  ASSERT_EQ(err, CL_SUCCESS);
  EXPECT_EQ(again, p);
  EXPECT_EQ(p[499], 7);
  EXPECT_EQ(p[500], 42);
  EXPECT_EQ(p[999], 42);
  clIonMemFree(p);
}

// The driver relies on fresh buffers reading zero, also where the memory of a freed,
// written buffer of the same size could come back.
TEST_F(IonBuffers, EveryBufferComesZeroFilled) {
  constexpr int kSize = 3 * 4096 + 100;
  for (int round = 0; round < 3; ++round) {
    auto* p = static_cast<uint8_t*>(clIonMemAlloc(kSize, 128));
    ASSERT_NE(p, nullptr);
    size_t nonzero = 0;
    for (int k = 0; k < kSize; ++k) nonzero += p[k] != 0;
    EXPECT_EQ(nonzero, 0u) << "round " << round;
    std::memset(p, 0xA5, kSize);
    clIonMemFree(p);
  }
}

TEST_F(IonBuffers, LargeAlignmentIsRefusedWithOneMessage) {
  ovratest::LogCapture log;
  EXPECT_EQ(clIonMemAlloc(1000, 8192), nullptr);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"failed to alloc ion memory\n"});
}

TEST_F(IonBuffers, AThirtyFirstBufferIsRefusedAndLeavesNothingBehind) {
  // PoCL drops the references of freed buffers once their commands retire, so earlier
  // tests' buffers may still release while this runs: counts may fall, never rise.
  clFinish(getCmdQueue());
  const cl_uint emptyRefs = contextRefs();
  std::vector<void*> buffers;
  for (int i = 0; i < kIonListCapacity; ++i) {
    void* p = clIonMemAlloc(4096 + i, 16);
    ASSERT_NE(p, nullptr) << i;
    buffers.push_back(p);
  }
  const int live = ionEmulatedLiveAllocations();
  const cl_uint refs = contextRefs();
  ASSERT_GT(refs, emptyRefs);  // each buffer holds a reference: a leaked one would show
  EXPECT_EQ(clIonMemAlloc(4096, 16), nullptr);
  EXPECT_EQ(ionEmulatedLiveAllocations(), live);
  EXPECT_LE(contextRefs(), refs);
  for (void* p : buffers) clIonMemFree(p);
  EXPECT_EQ(ionEmulatedLiveAllocations(), live - kIonListCapacity);
}

TEST_F(IonBuffers, FreeingTwiceOrAnUnknownAddressDoesNothing) {
  void* p = clIonMemAlloc(8192, 16);
  ASSERT_NE(p, nullptr);
  const int live = ionEmulatedLiveAllocations();
  ovratest::LogCapture log;
  clIonMemFree(p);
  EXPECT_EQ(ionEmulatedLiveAllocations(), live - 1);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("Ion mem release " + std::to_string(reinterpret_cast<size_t>(p)) +
                                     " , cl mem ",
                                 0),
            0u)
      << log.lines()[0];
  log.clear();
  clIonMemFree(p);
  int local = 0;
  clIonMemFree(&local);
  clIonMemFree(nullptr);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(ionEmulatedLiveAllocations(), live - 1);
}

TEST_F(IonBuffers, ReleaseReportsBuffersStillRegistered) {
  void* a = clIonMemAlloc(4096, 16);
  void* b = clIonMemAlloc(4096, 16);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  clIonMemFree(a);
  ovratest::LogCapture log;
  dornReleaseOpenclPlatformIONG();
  EXPECT_EQ(log.lines(), std::vector<std::string>{" error happened in release ION memory 1 \n"});
  // The registry is off: the address is no longer known and freeing it does nothing.
  EXPECT_EQ(ionSearchList(b).cpuAddr, nullptr);
  clIonMemFree(b);
  EXPECT_EQ(clIonMemAlloc(4096, 16), nullptr);
}

TEST(IonBuffersWithoutPlatform, AllocationFailsAndFreesItsIonMemory) {
  dornReleaseOpenclPlatformIONG();
  const int live = ionEmulatedLiveAllocations();
  ovratest::LogCapture log;
  EXPECT_EQ(clIonMemAlloc(4096, 16), nullptr);
  EXPECT_EQ(ionEmulatedLiveAllocations(), live);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines()[0].rfind("error happened , alloc buffer ", 0), 0u) << log.lines()[0];
}

}  // namespace
