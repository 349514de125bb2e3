// Owners of OpenCL objects and of registered ION blocks (see platform/util/c_buffer.h).
#pragma once
#include <CL/cl.h>

#include <type_traits>

#include "gpu/ion_buffers.h"
#include "platform/util/c_buffer.h"

// A clIonMemAlloc block, freed (unregistered, unmapped, released) with clIonMemFree.
template <class T>
using IonBlock = ovramem::Owned<T[], clIonMemFree>;
using ClMem = ovramem::Owned<std::remove_pointer_t<cl_mem>, clReleaseMemObject>;
using ClEvent = ovramem::Owned<std::remove_pointer_t<cl_event>, clReleaseEvent>;
