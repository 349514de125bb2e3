/*
 * Reads the log property as text and returns the low byte of its number, so 256 gives 0.
 */
#include "api/ovra_module_setting.h"

#include <cstdlib>

#include "platform/host/android_log.h"

unsigned char ovraReadModuleLogSetting() {
  char value[PROP_VALUE_MAX];
  __system_property_get("runtime.ovra.log", value);
  return static_cast<unsigned char>(atoi(value));
}
