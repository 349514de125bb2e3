// Owners of the GPU side in one include: the OpenCL handles' (gpu/cl_handles.h) and that
// of registered ION blocks (see platform/util/c_buffer.h).
#pragma once
#include "gpu/cl_handles.h"
#include "gpu/ion_buffers.h"
#include "platform/util/c_buffer.h"

// A clIonMemAlloc block, freed (unregistered, unmapped, released) with clIonMemFree.
template <class T>
using IonBlock = ovramem::Owned<T[], clIonMemFree>;
