// ION device layer: the commands served where /dev/ion is absent behave like the
// kernel's (shared memory through the shared descriptor, handles, errors, cleanup).
#include "platform/host/ion_device.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

bool deviceAbsent() {
  struct stat st;
  return stat(kIonDevicePath, &st) != 0;
}

// TearDown also runs after a skip or a failure in SetUp, so fd_ starts at -1, meaning nothing to
// close. A test that closes the descriptor itself must set fd_ back to -1.
class IonLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!deviceAbsent()) GTEST_SKIP() << "a kernel ION device serves this machine";
    fd_ = ionOpen(O_RDONLY);
    ASSERT_GE(fd_, 0) << strerror(errno);
    ASSERT_TRUE(ionIsEmulated(fd_));
  }
  void TearDown() override {
    if (fd_ >= 0) ionClose(fd_);
  }
  // Returns the positive handle, or errno negated, so one int carries both outcomes and a test can
  // compare with -ENOMEM directly.
  int alloc(uint64_t length) {
    IonAllocRecord rec;
    rec.length = length;
    rec.heapIdMask = kIonHeapMask;
    rec.flags = kIonFlagCached;
    return ionIoctl(fd_, kIonIocAlloc, &rec) == 0 ? rec.handle : -errno;
  }
  int fd_ = -1;
};

TEST_F(IonLayer, SharedDescriptorMapsTheSameMemoryEveryTime) {
  const int before = ionEmulatedLiveAllocations();
  int handle = alloc(10000);
  ASSERT_GT(handle, 0);
  IonShareRecord share;
  share.handle = handle;
  ASSERT_EQ(ionIoctl(fd_, kIonIocShare, &share), 0);
  IonShareRecord again;
  again.handle = handle;
  ASSERT_EQ(ionIoctl(fd_, kIonIocShare, &again), 0);
  EXPECT_NE(share.fd, again.fd);

  auto* a = static_cast<uint8_t*>(mmap(nullptr, 10000, PROT_READ | PROT_WRITE, MAP_SHARED, share.fd, 0));
  auto* b = static_cast<uint8_t*>(mmap(nullptr, 10000, PROT_READ | PROT_WRITE, MAP_SHARED, again.fd, 0));
  ASSERT_NE(a, MAP_FAILED);
  ASSERT_NE(b, MAP_FAILED);
  EXPECT_EQ(a[9999], 0);  // new memory is zero
  a[0] = 17;
  a[9999] = 201;
  EXPECT_EQ(b[0], 17);
  EXPECT_EQ(b[9999], 201);

  IonCacheRecord cache;
  cache.handle = handle;
  cache.fd = share.fd;
  cache.addr = reinterpret_cast<uintptr_t>(a);
  cache.length = 10000;
  // The custom command carries the address of the cache record as an integer, so that record must
  // stay in scope until the last ioctl that uses it.
  IonCustomRecord custom;
  custom.arg = reinterpret_cast<uintptr_t>(&cache);
  for (uint32_t cmd : {kIonCacheClean, kIonCacheInvalidate}) {
    custom.command = cmd;
    EXPECT_EQ(ionIoctl(fd_, kIonIocCustom, &custom), 0);
  }
  // Two shares and two mappings still count as one allocation.
  EXPECT_EQ(ionEmulatedLiveAllocations(), before + 1);

  IonHandleRecord freeRec;
  freeRec.handle = handle;
  ASSERT_EQ(ionIoctl(fd_, kIonIocFree, &freeRec), 0);
  // The count follows the handle: it drops here although both descriptors and both mappings are
  // still open.
  EXPECT_EQ(ionEmulatedLiveAllocations(), before);
  // The mapping outlives the handle, as with the kernel's device.
  EXPECT_EQ(b[9999], 201);
  munmap(a, 10000);
  munmap(b, 10000);
  close(share.fd);
  close(again.fd);
}

TEST_F(IonLayer, RefusesBadCommandsWithTheKernelsErrors) {
  // Each of the first two records leaves one field unset, the length here and the heap mask below,
  // and errno tells them apart.
  IonAllocRecord zero;
  zero.heapIdMask = kIonHeapMask;
  EXPECT_EQ(ionIoctl(fd_, kIonIocAlloc, &zero), -1);
  EXPECT_EQ(errno, EINVAL);

  IonAllocRecord noHeap;
  noHeap.length = 4096;
  EXPECT_EQ(ionIoctl(fd_, kIonIocAlloc, &noHeap), -1);
  EXPECT_EQ(errno, ENODEV);

  EXPECT_EQ(alloc(static_cast<uint64_t>(-1000)), -ENOMEM);  // a negative size, sign-extended

  IonShareRecord share;
  share.handle = 12345;
  EXPECT_EQ(ionIoctl(fd_, kIonIocShare, &share), -1);
  EXPECT_EQ(errno, EINVAL);
  IonHandleRecord freeRec;
  freeRec.handle = 12345;
  EXPECT_EQ(ionIoctl(fd_, kIonIocFree, &freeRec), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(ionIoctl(fd_, 0xC0004999ul, &freeRec), -1);
  EXPECT_EQ(errno, ENOTTY);

  // A cache command must name the buffer through one of its own descriptors.
  int handle = alloc(4096);
  ASSERT_GT(handle, 0);
  int other = alloc(4096);
  ASSERT_GT(other, 0);
  IonShareRecord otherShare;
  otherShare.handle = other;
  ASSERT_EQ(ionIoctl(fd_, kIonIocShare, &otherShare), 0);
  IonCacheRecord cache;
  cache.handle = handle;
  cache.fd = otherShare.fd;
  cache.addr = 4096;
  cache.length = 4096;
  IonCustomRecord custom;
  custom.command = kIonCacheClean;
  custom.arg = reinterpret_cast<uintptr_t>(&cache);
  EXPECT_EQ(ionIoctl(fd_, kIonIocCustom, &custom), -1);
  EXPECT_EQ(errno, EINVAL);
  // The record still names the wrong descriptor, yet the error changes from EINVAL to ENOTTY: an
  // unknown command is refused for its number first.
  custom.command = 0xC0184D07u;
  EXPECT_EQ(ionIoctl(fd_, kIonIocCustom, &custom), -1);
  EXPECT_EQ(errno, ENOTTY);
  // Both handles are still allocated here; the ionClose in TearDown releases them.
  close(otherShare.fd);
}

TEST_F(IonLayer, ClosingTheDeviceFreesWhatItStillHolds) {
  const int before = ionEmulatedLiveAllocations();
  ASSERT_GT(alloc(4096), 0);
  ASSERT_GT(alloc(8192), 0);
  EXPECT_EQ(ionEmulatedLiveAllocations(), before + 2);
  EXPECT_EQ(ionClose(fd_), 0);
  fd_ = -1;
  EXPECT_EQ(ionEmulatedLiveAllocations(), before);
}

TEST_F(IonLayer, ADescriptorNumberReusedByAnotherFileIsNotTheDevice) {
  int number = fd_;
  close(number);  // closed around the layer
  fd_ = -1;
  // POSIX open returns the lowest free number, so the one just closed comes back as long as
  // nothing else opens a file in between.
  int reused = open("/dev/null", O_RDONLY);
  ASSERT_EQ(reused, number);
  EXPECT_FALSE(ionIsEmulated(reused));
  IonAllocRecord rec;
  rec.length = 4096;
  rec.heapIdMask = kIonHeapMask;
  EXPECT_EQ(ionIoctl(reused, kIonIocAlloc, &rec), -1);  // goes to the real file
  ionClose(reused);
}

TEST(IonLayerFallback, SwitchedOffTheMissingDeviceCannotBeOpened) {
  if (!deviceAbsent()) GTEST_SKIP() << "a kernel ION device serves this machine";
  ionSetFallbackEnabled(false);
  errno = 0;
  // These checks are EXPECT, not ASSERT, so a failure still reaches the line that switches the
  // fallback on again; left off, later tests could not open the device.
  EXPECT_EQ(ionOpen(O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  ionSetFallbackEnabled(true);
  int fd = ionOpen(O_RDONLY);
  EXPECT_GE(fd, 0);
  ionClose(fd);
}

}  // namespace
