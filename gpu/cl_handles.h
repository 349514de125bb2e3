// Owners of OpenCL handles (see platform/util/c_buffer.h), each released once by its
// clRelease call. Below the ION buffers, which make their cl_mem through ClMem.
#pragma once
#include <CL/cl.h>

#include <type_traits>

#include "platform/util/c_buffer.h"

using ClMem = ovramem::Owned<std::remove_pointer_t<cl_mem>, clReleaseMemObject>;
using ClEvent = ovramem::Owned<std::remove_pointer_t<cl_event>, clReleaseEvent>;
