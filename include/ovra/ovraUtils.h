// OVRA::Utils: the library version and device memory. Static functions only.
#pragma once
#include "ovra/ovraTypes.h"

namespace OVRA {

class OVRA_EXPORT Utils {
 public:
  // Copies "1.4.0" with its terminating zero; logs and leaves the buffer alone when it
  // is null, length is 0, or length is below 6.
  static void GetVersion(char* buffer, unsigned int length);
  // A 32-byte-aligned block the device can use, or null.
  static void* AllocateDeviceMemory(unsigned int size);
  // Frees a block of AllocateDeviceMemory; null is ignored.
  static void FreeDeviceMemory(void* pointer);

  virtual ~Utils();
};

}  // namespace OVRA
