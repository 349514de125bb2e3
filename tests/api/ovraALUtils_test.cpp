// Version copy and its refusals (buffer untouched), device memory, and the module
// setting read.
#include "ovra/ovraUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "api/ovra_module_setting.h"
#include "platform/host/android_log.h"
#include "support/test_env.h"

namespace {

struct VersionCase {
  unsigned int length;
  bool nullBuffer;
  const char* message;  // null: copied
};

TEST(UtilsGetVersion, CopiesOrRefusesWithoutWriting) {
  const VersionCase cases[] = {
      {6, false, nullptr},
      {64, false, nullptr},
      {5, false, "OVRA::Utils::GetVersion - Insufficient Buffer Length"},
      {1, false, "OVRA::Utils::GetVersion - Insufficient Buffer Length"},
      {0, false, "OVRA::Utils::GetVersion - Invalid Parameter"},
      {16, true, "OVRA::Utils::GetVersion - Invalid Parameter"},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.length);
    char buffer[64];
    memset(buffer, '#', sizeof(buffer));
    ovratest::LogCapture log;
    OVRA::Utils::GetVersion(c.nullBuffer ? nullptr : buffer, c.length);
    if (c.message == nullptr) {
      EXPECT_STREQ(buffer, "1.4.0");
      EXPECT_EQ(buffer[6], '#');  // nothing past the terminating zero
      EXPECT_TRUE(log.lines().empty());
    } else {
      EXPECT_EQ(buffer[0], '#');
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_EQ(log.lines()[0], c.message);
      EXPECT_EQ(log.entries()[0].priority, ANDROID_LOG_ERROR);
      EXPECT_EQ(log.entries()[0].tag, "OVRA");
    }
  }
}

TEST(UtilsDeviceMemory, AlignedBlocksAndNullHandling) {
  void* p = OVRA::Utils::AllocateDeviceMemory(1000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
  memset(p, 1, 1000);
  OVRA::Utils::FreeDeviceMemory(p);
  OVRA::Utils::FreeDeviceMemory(nullptr);
  EXPECT_EQ(OVRA::Utils::AllocateDeviceMemory(0), nullptr);  // the runtime refuses size 0
}

TEST(ModuleSetting, ReadsThePropertyAsANumber) {
  EXPECT_EQ(ovraReadModuleLogSetting(), 0);
  ovraPropertySet("runtime.ovra.log", "5");
  EXPECT_EQ(ovraReadModuleLogSetting(), 5);
  ovraPropertySet("runtime.ovra.log", "verbose");
  EXPECT_EQ(ovraReadModuleLogSetting(), 0);
  ovraPropertySet("runtime.ovra.log", nullptr);
}

}  // namespace
