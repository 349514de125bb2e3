// OVRA::Utils: the library version and device memory from the companion runtime.
#include "ovra/ovraUtils.h"

#include <cstring>

#include "api/ovra_module_setting.h"
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"
#include "platform/host/ovra_common.h"

namespace {
[[maybe_unused]] const unsigned char g_moduleLogSetting = ovraReadModuleLogSetting();
constexpr char kVersion[] = "1.4.0";
}  // namespace

namespace OVRA {

Utils::~Utils() {}

void Utils::GetVersion(char* buffer, unsigned int length) {
  if (buffer == nullptr || length == 0) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "OVRA::Utils::GetVersion - Invalid Parameter");
    return;
  }
  // sizeof counts the terminating zero, so "1.4.0" needs 6 bytes. A length of 5 is refused and the
  // buffer stays as it was, with no shortened text written.
  if (length < sizeof(kVersion)) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "OVRA::Utils::GetVersion - Insufficient Buffer Length");
    return;
  }
  memcpy(buffer, kVersion, sizeof(kVersion));
}

void* Utils::AllocateDeviceMemory(unsigned int size) {
  // The last argument, true, is the same in MemFree below; memory obtained here goes back through
  // FreeDeviceMemory.
  return MemAlloc(size, 32, OVRA_MEM_OPTION_DEVICE, true);
}

void Utils::FreeDeviceMemory(void* pointer) {
  // Null is filtered here, so callers may pass it freely.
  if (pointer != nullptr) MemFree(pointer, true);
}

}  // namespace OVRA
