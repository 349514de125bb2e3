// OpenCL availability for tests: the aarch64 build under qemu has no OpenCL platform,
// and tests that need a device skip there.
#pragma once

namespace ovratest {

// True when the first OpenCL platform offers at least one device (any type).
bool haveOpenclDevice();

}  // namespace ovratest

#define OVRA_REQUIRE_OPENCL()                                            \
  do {                                                                   \
    if (!::ovratest::haveOpenclDevice()) GTEST_SKIP() << "no OpenCL device"; \
  } while (0)
