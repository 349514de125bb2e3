// OpenCL probe of the tests.
#include "support/opencl_env.h"

#include <CL/cl.h>

namespace ovratest {

bool haveOpenclDevice() {
  // The static is filled by the lambda on the first call, so the probe runs once per process and
  // later or concurrent callers share that one result.
  static const bool found = [] {
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) return false;
    cl_platform_id first = nullptr;
    if (clGetPlatformIDs(1, &first, nullptr) != CL_SUCCESS) return false;
    cl_uint devices = 0;
    return clGetDeviceIDs(first, CL_DEVICE_TYPE_ALL, 0, nullptr, &devices) == CL_SUCCESS &&
           devices > 0;
  }();
  return found;
}

}  // namespace ovratest
