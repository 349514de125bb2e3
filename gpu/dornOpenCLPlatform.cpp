// OpenCL context, queue and program of the warp, with the GPU-to-CPU device fallback.
#include "gpu/dornOpenCLPlatform.h"

#include <new>
#include <string>
#include <vector>

#include "cl/warp_cylindrical_cl.h"
#include "cl/warp_kernels_cl.h"
#include "cl/warp_spherical_cl.h"
#include "gpu/ion_registry.h"
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

namespace {

// This option lets the OpenCL compiler assume finite arithmetic, so kernels cannot rely on NaN or
// infinity.
constexpr const char* kBuildOptions = " -cl-fast-relaxed-math";
constexpr size_t kBuildLogSize = 16384;

struct ClPlatformState {
  cl_device_id* devices;
  cl_context context;
  cl_command_queue queue;
  cl_program program;
  const char* source;  // handed to OpenCL as the one-string source list
  const char* sourceOverride;
};
// One set of handles serves the whole process, without a lock, so callers have to keep creation,
// use and release in sequence. The zero start makes every handle null, which the release function
// tests for.
ClPlatformState g_cl{};  // trivially destructible: the release function frees it

#define PANO_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, __VA_ARGS__)

}  // namespace

// The first call builds both texts, whichever projection is asked for. Projection 1 selects the
// cylindrical text and any other value the spherical one; the projection part precedes the shared
// kernels. The returned pointer stays valid and is not the caller's to free.
const char* dornOpenclProgramSource(int projection) {
  // Built once and never freed: a program may still name the text during exit.
  static const std::string* const cylindrical =
      new std::string(std::string(k_warp_cylindrical_cl) + k_warp_kernels_cl);
  static const std::string* const spherical =
      new std::string(std::string(k_warp_spherical_cl) + k_warp_kernels_cl);
  return (projection == 1 ? cylindrical : spherical)->c_str();
}

// Tries the GPU first and falls back to the CPU in two places: when the platform reports no GPU,
// and when creating the GPU context fails. The caller owns the returned context; null means that
// every attempt failed.
cl_context CreateContext() {
  cl_uint count = 0;
  // This call only asks for the number of platforms; the second one below fills the array.
  if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS) {
    PANO_LOG("\nError in clGetPlatformIDs Call!\n");
    return nullptr;
  }
  if (count == 0) {
    PANO_LOG("\nNo OpenCL platform found!\n");
    return nullptr;
  }
  // The non-throwing form lets a failed allocation take the same log-and-return path as an OpenCL
  // error.
  cl_platform_id* ids = new (std::nothrow) cl_platform_id[count];
  if (ids == nullptr) {
    PANO_LOG("\nFailed to allocate memory for cl_platform ID's!\n");
    return nullptr;
  }
  if (clGetPlatformIDs(count, ids, nullptr) != CL_SUCCESS) {
    PANO_LOG("\nFailed to get platform IDs.\n");
    delete[] ids;
    return nullptr;
  }
  // Only the first platform is considered, even if it lacks a GPU and a later one has it.
  cl_platform_id platform = ids[0];
  delete[] ids;
  // The property list is made of name and value pairs and must end with 0.
  cl_context_properties props[] = {CL_CONTEXT_PLATFORM,
                                   reinterpret_cast<cl_context_properties>(platform), 0};

  cl_int err = CL_SUCCESS;
  cl_uint n = 0;
  if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 0, nullptr, &n) != CL_SUCCESS) {
    PANO_LOG("\nThere is no GPU devices available on the first available platform and Trying CPU "
             "devices....\n");
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_CPU, 0, nullptr, &n) != CL_SUCCESS) {
      PANO_LOG("\nThere is no OpenCL deveice available.\n");
      return nullptr;
    }
    cl_context context = clCreateContextFromType(props, CL_DEVICE_TYPE_CPU, nullptr, nullptr, &err);
    if (err != CL_SUCCESS) {
      PANO_LOG("\nFailed to create an CPU context.\n");
      if (context != nullptr) clReleaseContext(context);
      return nullptr;
    }
    return context;
  }
  PANO_LOG("\nThere are GPU devices available on the first available platform.\n");
  cl_device_id* gpus = new (std::nothrow) cl_device_id[n];
  // A null array short-circuits the query, and delete[] accepts null, so one branch handles both
  // failures.
  if (gpus == nullptr || clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, n, gpus, nullptr) != CL_SUCCESS) {
    PANO_LOG("\nFailed to get device IDs.\n");
    delete[] gpus;
    return nullptr;
  }
  delete[] gpus;  // the devices are read back from the context
  PANO_LOG("\nInitialization without the CL-GL interop supported mode...\n");
  cl_context context = clCreateContextFromType(props, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &err);
  if (err == CL_SUCCESS) {
    PANO_LOG("\nCreate an OpenCL GPU context without CL-GL interoperability.\n");
    return context;
  }
  if (context != nullptr) clReleaseContext(context);
  PANO_LOG("\nFailed to create GPU context, trying CPU...\n");
  context = clCreateContextFromType(props, CL_DEVICE_TYPE_CPU, nullptr, nullptr, &err);
  if (err == CL_SUCCESS) {
    PANO_LOG("\nCreated an OpenCL CPU context.\n");
    return context;
  }
  if (context != nullptr) clReleaseContext(context);
  PANO_LOG("\nFailed to create an OpenCL GPU or CPU context.\n");
  return nullptr;
}

// Makes the queue on the context's first device. *devices is set only on success and then holds a
// new[] array that the caller must free with delete[].
cl_command_queue CreateCommandQueue(cl_context context, cl_device_id** devices) {
  size_t size = 0;
  if (clGetContextInfo(context, CL_CONTEXT_DEVICES, 0, nullptr, &size) != CL_SUCCESS) {
    PANO_LOG("\nFailed call to clGetContextInfo(...,GL_CONTEXT_DEVICES,...).\n");
    return nullptr;
  }
  // The size is in bytes: with 8-byte handles, 16 means two devices.
  if (size < sizeof(cl_device_id)) {
    PANO_LOG("\nNo devices available.\n");
    return nullptr;
  }
  cl_device_id* ids = new (std::nothrow) cl_device_id[size / sizeof(cl_device_id)];
  if (ids == nullptr || clGetContextInfo(context, CL_CONTEXT_DEVICES, size, ids, nullptr) != CL_SUCCESS) {
    delete[] ids;
    PANO_LOG("\nFailed to get device IDs.\n");
    return nullptr;
  }
  // In order (no out-of-order flag): the warp waits on its last kernel only.
  cl_command_queue queue = clCreateCommandQueue(context, ids[0], CL_QUEUE_PROFILING_ENABLE, nullptr);
  if (queue == nullptr) {
    delete[] ids;
    PANO_LOG("\nFailed to create commandQueue for device 0.\n");
    return nullptr;
  }
  *devices = ids;
  return queue;
}

cl_program CreateProgram(cl_context context, cl_device_id* devices, int projection) {
  // The chosen text is kept in g_cl because OpenCL takes the address of a pointer to it. An
  // override replaces the built-in text for either projection.
  g_cl.source = dornOpenclProgramSource(projection);
  if (g_cl.sourceOverride != nullptr) g_cl.source = g_cl.sourceOverride;
  cl_int err = CL_SUCCESS;
  cl_program program = clCreateProgramWithSource(context, 1, &g_cl.source, nullptr, &err);
  if (program == nullptr) {
    PANO_LOG("\nFailed to create CL program from source.\n");
    return nullptr;
  }
  // With no device list the program is built for every device of the context, while the log below
  // is read for the first one, the device the queue uses.
  if (clBuildProgram(program, 0, nullptr, kBuildOptions, nullptr, nullptr) == CL_SUCCESS)
    return program;
  // A log that does not fit is not fetched: an empty line is printed instead.
  std::vector<char> buildLog(kBuildLogSize, '\0');
  if (devices != nullptr)
    clGetProgramBuildInfo(program, devices[0], CL_PROGRAM_BUILD_LOG, buildLog.size(),
                          buildLog.data(), nullptr);
  // The forced terminator bounds the %s output whatever the query wrote.
  buildLog.back() = '\0';
  PANO_LOG("\nError in kernel.\n");
  PANO_LOG("%s\n", buildLog.data());
  clReleaseProgram(program);
  return nullptr;
}

// Returns 0 on success and 1 on failure. Context, queue and program are made in that order because
// each needs the one before it or its device list; a failing step releases the earlier handles and
// sets them to null, so the getters do not return stale ones.
int createOpenclPlatform(int projection) {
  ionInitList();
  g_cl.context = CreateContext();
  if (g_cl.context == nullptr) {
    PANO_LOG("\nFailed to create OpenCL context.\n");
    return 1;
  }
  g_cl.queue = CreateCommandQueue(g_cl.context, &g_cl.devices);
  if (g_cl.queue == nullptr) {
    PANO_LOG("\nFailed to create OpenCL command queue.\n");
    // The device array is still null here, so the context is the only thing to give back.
    clReleaseContext(g_cl.context);
    g_cl.context = nullptr;
    return 1;
  }
  g_cl.program = CreateProgram(g_cl.context, g_cl.devices, projection);
  if (g_cl.program == nullptr) {
    PANO_LOG("\nFailed to create OpenCL program.\n");
    // The context may go first: a queue holds its own reference to it, so the context lives until
    // the queue is released.
    clReleaseContext(g_cl.context);
    clReleaseCommandQueue(g_cl.queue);
    delete[] g_cl.devices;
    g_cl.context = nullptr;
    g_cl.queue = nullptr;
    g_cl.devices = nullptr;
    return 1;
  }
  return 0;
}

// Every handle is tested and then cleared, so this also works after a failed creation or when
// called twice. A source override stays in force for the next creation.
int dornReleaseOpenclPlatformIONG() {
  if (g_cl.queue != nullptr) {
    clReleaseCommandQueue(g_cl.queue);
    g_cl.queue = nullptr;
  }
  if (g_cl.program != nullptr) {
    clReleaseProgram(g_cl.program);
    g_cl.program = nullptr;
  }
  if (g_cl.context != nullptr) {
    clReleaseContext(g_cl.context);
    g_cl.context = nullptr;
  }
  delete[] g_cl.devices;
  g_cl.devices = nullptr;
  clearIonmemList();
  return 0;
}

// The getters lend out the handles without adding a reference; the values are null before creation
// and after release.
cl_device_id* getDevices() { return g_cl.devices; }
cl_context getContext() { return g_cl.context; }
cl_command_queue getCmdQueue() { return g_cl.queue; }
cl_program getProgram() { return g_cl.program; }

void setLocalWorkSize(size_t n, int& x, int& y) {
  // y grows with n and x takes the whole part of n / y, so x * y does not exceed n. For n = 256
  // the result is 16 x 16; for n = 100 it is 12 x 8, which uses 96.
  size_t rows = n < 4 ? 1 : n < 8 ? 2 : n < 32 ? 4 : n <= 128 ? 8 : 16;
  x = static_cast<int>(n / rows);
  y = static_cast<int>(rows);
}

// Only the pointer is kept, so the text must stay valid until the program has been created. Null
// restores the built-in source, and a program that already exists is not affected.
void dornOpenclSetSourceOverride(const char* source) { g_cl.sourceOverride = source; }
