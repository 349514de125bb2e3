// Panorama state defaults, owned records, store initialisation and the aligned allocator.
#include "engine/pano_stitch_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/registration_thread.h"
#include "platform/jovkit/jovkit.h"
#include "pool/worker_pool.h"
#include "support/test_env.h"

namespace {

// Every default of a new state and its owned records.
void expectDefaults(const _PanoStitchData* pd) {
  EXPECT_EQ(pd->keyFrameNo, 0u);
  EXPECT_EQ(pd->goodKeyFrameNo, 0);
  EXPECT_EQ(pd->clDevices, nullptr);
  EXPECT_EQ(pd->clContext, nullptr);
  EXPECT_EQ(pd->clCmdQueue, nullptr);
  EXPECT_EQ(pd->clProgram, nullptr);
  EXPECT_EQ(pd->colorMatchDirection, 0);
  EXPECT_EQ(pd->rotationBuffer, nullptr);
  EXPECT_EQ(pd->readBusy, 0);
  EXPECT_EQ(pd->writeBusy, 0);
  EXPECT_EQ(pd->srcW, 0);
  EXPECT_EQ(pd->srcH, 0);
  // -1 stands for no direction yet, since 0 and 1 are both real directions.
  EXPECT_EQ(pd->camMoveDirection, -1);
  EXPECT_EQ(pd->projection, 0);
  EXPECT_EQ(pd->fCameraFocalLength, 0.0f);
  EXPECT_EQ(pd->fCameraPixelSize, 0.0f);
  EXPECT_EQ(pd->resultReady, 0);
  EXPECT_EQ(pd->resultData, nullptr);
  EXPECT_EQ(pd->resultSize, 0u);
  EXPECT_EQ(pd->decodeBufCur, nullptr);
  EXPECT_EQ(pd->decodeBufPrev, nullptr);
  EXPECT_EQ(pd->rawCopyBuf, nullptr);
  EXPECT_EQ(pd->rawJpegBuf, nullptr);
  EXPECT_EQ(pd->savedKeyFrame, 0);
  EXPECT_EQ(pd->directionAngle, 0);
  EXPECT_EQ(pd->panoW, 1920);
  EXPECT_EQ(pd->panoH, 1080);
  EXPECT_EQ(pd->warpScale, 0.0f);
  EXPECT_TRUE(pd->cameras.empty());
  EXPECT_EQ(pd->imageRegister, nullptr);
  // ASSERT ends the helper at the first wrong element, so a bad array gives one failure with its
  // index instead of one per element.
  for (int p = 0; p < kMaxKeyFrames; ++p) {
    ASSERT_EQ(pd->matchCount[p], 0) << p;
    for (int e = 0; e < 9; ++e) ASSERT_EQ(pd->pairHomography[p][e], 0.0f) << p;
    for (int e = 0; e < 4 * kMaxMatches; ++e) ASSERT_EQ(pd->matchPoints[p][e], 0) << p;
  }
  ASSERT_NE(pd->regThread, nullptr);
  // The record points back to its state: calls that take only the thread record reach the
  // panorama's fields through it.
  EXPECT_EQ(pd->regThread->owner, pd);
  EXPECT_EQ(pd->regThread->initialised, 0);
  // A zero handle means no thread is running; ending the thread puts it back to zero.
  EXPECT_EQ(pd->regThread->thread, pthread_t(0));
  EXPECT_EQ(pd->regThread->head, 0);
  ASSERT_NE(pd->taskPool, nullptr);
  EXPECT_EQ(pd->taskPool->expected, 0);
  for (int i = 0; i < kPoolSlots; ++i) EXPECT_EQ(pd->taskPool->slot[i].running, 0);
}

}  // namespace

TEST(PanoStitchData, NewStateHasItsDefaultsAndRecords) {
  auto pd = std::make_unique<_PanoStitchData>();
  expectDefaults(pd.get());
}

// A state this large comes from fresh, zeroed pages, which would hide a missing default:
// build one over memory filled with a pattern instead.
TEST(PanoStitchData, DefaultsHoldOverDirtyMemory) {
  void* raw = ::operator new(sizeof(_PanoStitchData));
  std::memset(raw, 0xA5, sizeof(_PanoStitchData));
  auto* pd = new (raw) _PanoStitchData();
  expectDefaults(pd);
  // Placement new does not own the memory, so the destructor is run by hand before the raw block
  // is released.
  pd->~_PanoStitchData();
  ::operator delete(raw);
}

TEST(PanoStitchData, InitialisationClearsTheStoreAndAngleIsKept) {
  auto pd = std::make_unique<_PanoStitchData>();
  for (int i = 0; i < kMaxKeyFrames; ++i) {
    // No allocator returned this address, so initialisation has to overwrite the slots without
    // freeing what they held. That is why it can run on a state whose store holds garbage.
    pd->keyFrameData[i] = reinterpret_cast<uint8_t*>(0x10);
    pd->keyFrameSize[i] = 7;
  }
  EXPECT_EQ(dornInitializePanoStitching(pd.get()), 0);
  for (int i = 0; i < kMaxKeyFrames; ++i) {
    EXPECT_EQ(pd->keyFrameData[i], nullptr);
    EXPECT_EQ(pd->keyFrameSize[i], 0u);
  }
  dornSetAngle(pd.get(), 270);
  EXPECT_EQ(pd->finalAngle, 270);
  pd->cameras.resize(5);  // destroyed with the state
}

TEST(DorncMalloc, ZeroFilledAlignedBlocksAndRefusals) {
  // The final check compares against this starting count, because blocks from elsewhere may
  // already be live.
  const int64_t live = jovMemLiveBlocks();
  for (size_t align : {16u, 128u}) {
    // Size 1 lies below both alignments and 1000 is a multiple of neither, so alignment cannot
    // come from the size itself.
    for (size_t size : {1u, 64u, 1000u}) {
      auto* p = static_cast<uint8_t*>(_dorncMalloc(size, align));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
      for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << i;
      _dorncfree(p);
    }
  }
  _dorncfree(nullptr);
  {
    // Freed at the end of this inner scope, which closes before the live blocks are counted again.
    DorncBuffer<uint8_t> owned = dorncBytes(64, 128);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(owned.get()) % 128, 0u);
    // release() gives up the smart pointer's ownership, so the block has to be freed through the
    // raw field, which the call also sets to null.
    uint8_t* field = dorncBytes(32, 16).release();
    ASSERT_NE(field, nullptr);
    dorncReleaseField(field);
    EXPECT_EQ(field, nullptr);
    dorncReleaseField(field);  // a field already freed stays null
  }
  EXPECT_EQ(jovMemLiveBlocks(), live);  // every block went back to the primitives layer

  ovratest::LogCapture log;
  EXPECT_EQ(_dorncMalloc(64, 24), nullptr);  // not a power of two
  int ours = 0;
  // Matches whole lines and counts them: the refusal must log this message exactly once, while
  // other lines in the capture are ignored.
  for (const std::string& line : log.lines()) ours += line == "Failed to allocate memory space.\n";
  EXPECT_EQ(ours, 1);
}
