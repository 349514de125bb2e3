// Log layer: the capture hook sees every priority, stderr honours the minimum, and
// properties read back what was set.
#include "platform/host/android_log.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/test_env.h"

TEST(AndroidLog, CaptureSeesDebugLinesBelowTheMinimum) {
  ovratest::LogCapture capture;
  int saved = ovraLogGetMinPriority();
  ovraLogSetMinPriority(ANDROID_LOG_ERROR);
  __android_log_print(ANDROID_LOG_DEBUG, "OVRA", "value=%d\n", 42);
  ovraLogSetMinPriority(saved);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "value=42\n");
}

TEST(AndroidLog, LongMessagesAreTruncatedNotOverrun) {
  ovratest::LogCapture capture;
  std::string big(5000, 'x');
  __android_log_print(ANDROID_LOG_VERBOSE, "OVRA", "%s", big.c_str());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_LT(capture.lines()[0].size(), big.size());
}

// A multi-line message of a few kilobytes (an OpenCL build log printed with "%s\n")
// arrives whole, its trailing newline included, as the device log would keep it.
TEST(AndroidLog, MessagesOfAFewKilobytesArriveWhole) {
  ovratest::LogCapture capture;
  std::string text;
  while (text.size() < 3000) text += "<source>:12:3: error: use of undeclared identifier\n";
  __android_log_print(ANDROID_LOG_DEBUG, "Panorama", "%s\n", text.c_str());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], text + "\n");
}

TEST(SystemProperty, UnsetIsEmptyAndSetReadsBack) {
  char value[PROP_VALUE_MAX];
  EXPECT_EQ(__system_property_get("runtime.ovra.test", value), 0);
  EXPECT_STREQ(value, "");
  ovraPropertySet("runtime.ovra.test", "3");
  EXPECT_EQ(__system_property_get("runtime.ovra.test", value), 1);
  EXPECT_STREQ(value, "3");
  ovraPropertySet("runtime.ovra.test", nullptr);
  EXPECT_EQ(__system_property_get("runtime.ovra.test", value), 0);
}
