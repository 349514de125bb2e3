// libFuzzer entry of one target; OVRA_FUZZ_BODY names its body (fuzz_targets.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_targets.h"

// OVRA_FUZZ_LOG=1 keeps the library's log on stderr, for triage.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (getenv("OVRA_FUZZ_LOG") == nullptr) ovrafuzz::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ovrafuzz::OVRA_FUZZ_BODY(data, size);
}
