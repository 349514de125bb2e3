// The ION buffer registry's bookkeeping alone, without OpenCL objects (runs where no
// device exists): slots, lookups of unknown addresses, the report and the disabled state.
#include "gpu/ion_registry.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

// Exercises the registry with made-up addresses that are stored and compared but not dereferenced.
// The functions take no registry handle, so the tests share one list. SetUp initialises it before
// each test and TearDown clears it afterwards; without that pair, entries or the disabled state
// would carry over from one test to the next.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { ionInitList(); }
  void TearDown() override { clearIonmemList(); }
  // The + 1 keeps fake(0) from being null, which the tests read as "not found": fake(0) is 0x10000
  // and fake(7) is 0x80000.
  static void* fake(int i) { return reinterpret_cast<void*>(uintptr_t{0x10000} * (i + 1)); }
};

TEST_F(Registry, FillsThirtyEntriesFromIndexZeroAndReusesFreedOnes) {
  for (int i = 0; i < kIonListCapacity; ++i) {
    mmap_info_ion info;
    info.handle = 100 + i;
    EXPECT_EQ(ionAddList(fake(i), reinterpret_cast<cl_mem>(fake(i + 50)), 1000 + i, info), i);
  }
  // With each slot taken, an add reports -1 instead of overwriting an entry.
  EXPECT_EQ(ionAddList(fake(99), nullptr, 1, mmap_info_ion{}), -1);

  IonBufferEntry e = ionSearchList(fake(7));
  EXPECT_EQ(e.cpuAddr, fake(7));
  EXPECT_EQ(e.size, 1007);
  EXPECT_EQ(e.clMem, reinterpret_cast<cl_mem>(fake(57)));
  EXPECT_EQ(e.ionInfo.handle, 107);

  IonBufferEntry removed = ionRemoveList(fake(7));
  EXPECT_EQ(removed.cpuAddr, fake(7));
  EXPECT_EQ(ionSearchList(fake(7)).cpuAddr, nullptr);
  EXPECT_EQ(ionRemoveList(fake(7)).cpuAddr, nullptr);  // a second removal finds nothing
  EXPECT_EQ(ionAddList(fake(99), nullptr, 1, mmap_info_ion{}), 7);
  // Slot 7 now belongs to fake(99), so fake(7) would miss it and TearDown would find an entry
  // still in use.
  for (int i = 0; i < kIonListCapacity; ++i) ionRemoveList(i == 7 ? fake(99) : fake(i));
}

TEST_F(Registry, UnknownAddressesGiveAnAllZeroEntry) {
  ASSERT_EQ(ionAddList(fake(0), reinterpret_cast<cl_mem>(fake(1)), 10, mmap_info_ion{}), 0);
  for (void* addr : {fake(5), static_cast<void*>(nullptr)}) {
    IonBufferEntry e = ionSearchList(addr);
    EXPECT_EQ(e.cpuAddr, nullptr);
    EXPECT_EQ(e.clMem, nullptr);
    EXPECT_EQ(e.size, 0);
    EXPECT_EQ(e.ionInfo.ionFd, 0);
  }
  ionRemoveList(fake(0));
}

TEST_F(Registry, ClearReportsEntriesInUseOnceThenIsDisabled) {
  ASSERT_EQ(ionAddList(fake(0), nullptr, 1, mmap_info_ion{}), 0);
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(ionAddList(fake(i), nullptr, 1, mmap_info_ion{}), i);
  // Leaves slots 0 and 7 occupied around a gap, so the report must pass over freed slots and name
  // real indexes.
  for (int i = 1; i < 7; ++i) ionRemoveList(fake(i));
  ovratest::LogCapture log;
  EXPECT_EQ(clearIonmemList(), 0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{" error happened in release ION memory 0 \n",
                                                   " error happened in release ION memory 7 \n"}));
  log.clear();
  EXPECT_EQ(clearIonmemList(), 0);
  EXPECT_TRUE(log.lines().empty());
  // Disabled: nothing is found or added.
  EXPECT_EQ(ionSearchList(fake(0)).cpuAddr, nullptr);
  EXPECT_EQ(ionRemoveList(fake(7)).cpuAddr, nullptr);
  EXPECT_EQ(ionAddList(fake(8), nullptr, 1, mmap_info_ion{}), -1);
  ionInitList();  // empties the entries left behind
  EXPECT_EQ(ionSearchList(fake(0)).cpuAddr, nullptr);
}

}  // namespace
