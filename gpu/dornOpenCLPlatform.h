// The process's OpenCL platform for the warp kernels: one context on the first platform
// (its GPU devices, else its CPU devices), one in-order profiling queue on the context's
// first device, and one program built from the embedded source of the projection.
// Process-wide and unlocked: at most one stitching instance exists, and creation and
// release never overlap a final stitch. All objects exist, or none.
#pragma once
#include <CL/cl.h>

#include <cstddef>

// Empties and enables the ION buffer registry, then creates the objects. projection 1:
// cylindrical program, anything else spherical. 0 on success, 1 on failure (nothing kept).
int createOpenclPlatform(int projection);
cl_context CreateContext();
// On success the owned device list (array new) is stored through devices.
cl_command_queue CreateCommandQueue(cl_context context, cl_device_id** devices);
cl_program CreateProgram(cl_context context, cl_device_id* devices, int projection);
// Releases queue, program, context and device list (each once), then reports and
// disables the registry. Always 0; a second call does nothing.
int dornReleaseOpenclPlatformIONG();

cl_device_id* getDevices();
cl_context getContext();
cl_command_queue getCmdQueue();
cl_program getProgram();

// Splits a work-group size n into a local size x * y (x = n / y, y in 1, 2, 4, 8, 16).
void setLocalWorkSize(size_t n, int& x, int& y);

// The embedded program text of a projection (1 cylindrical, else spherical): its ray
// functions followed by the kernels both projections share, as one string.
const char* dornOpenclProgramSource(int projection);

// Tests only: CreateProgram builds this text for every projection; null restores the
// embedded sources.
void dornOpenclSetSourceOverride(const char* source);
