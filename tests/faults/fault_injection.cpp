// The interposers of fault_injection.h. They run before main and on every thread of the
// process, so the state is plain constant-initialised atomics and fixed arrays, and the
// allocation functions forward to glibc's __libc_* entry points (dlsym could allocate).
#include "faults/fault_injection.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <CL/cl.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

extern "C" {
// These glibc entry points are declared by hand because no public header offers them. Forwarding
// to them, and not to malloc itself, keeps the interposers below from calling themselves.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace faults {
namespace {

// One executable segment as a half-open address span [begin, end); jpeg tells libjpeg's code from
// the library's.
struct Range {
  uintptr_t begin, end;
  bool jpeg;
};
constexpr int kMaxRanges = 16;
Range g_ranges[kMaxRanges];
std::atomic<int> g_rangeCount{0};
std::atomic<bool> g_rangesFound{false};

// The gate of the window: while it is false, shouldFail returns at once and counts nothing.
std::atomic<bool> g_open{false};
std::atomic<int> g_kind{0};
// 1-based number of the matching call to fail; 0 or less only counts.
std::atomic<long> g_k{0};
// Null matches every function. Only the pointer is kept, so the plan's string must live as long as
// the window, and its text must equal an interposer's label, such as "operator new(nothrow)".
std::atomic<const char*> g_function{nullptr};
// 0 matches every size. Thread and OpenCL calls are recorded with size 0, so a nonzero value can
// match only allocations.
std::atomic<size_t> g_size{0};
std::atomic<bool> g_jpegOnly{false};
std::atomic<bool> g_trace{false};
std::atomic<bool> g_backtrace{false};  // OVRA_FAULT_BACKTRACE: print where the failure hits
std::atomic<size_t> g_afterSize{0};
std::atomic<bool> g_anyCaller{false};
// False while the plan still waits for its trigger allocation; calls in that time are counted and
// traced but cannot fail.
std::atomic<bool> g_started{true};

// Totals per kind, taken before the plan's filters, so they can exceed the number of calls that k
// runs over.
std::atomic<long> g_counted[kKinds];
// Counts only calls that passed every filter of the plan; this is the number compared with k.
std::atomic<long> g_matched{0};
std::atomic<bool> g_fired{false};
Call g_failed;  // written once, by the call that takes the fired flag

constexpr long kTraceMax = 1 << 16;
Call g_calls[kTraceMax];
// Goes on rising after g_calls is full, so readers must clip it to kTraceMax.
std::atomic<long> g_callCount{0};

// Callback of dl_iterate_phdr, run once per loaded object: returning 0 goes on to the next object,
// and a nonzero value ends the walk, as happens when the table is full.
int collectRange(dl_phdr_info* info, size_t, void*) {
  const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  const bool library = std::strstr(name, "libovraPanorama.so") != nullptr;
  const bool jpeg = std::strstr(name, "libjpeg.so.62") != nullptr;
  if (!library && !jpeg) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    // Return addresses point into code, so only loaded segments with the execute flag matter.
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    const int n = g_rangeCount.load();
    if (n == kMaxRanges) return 1;
    // p_vaddr is relative to where the object was loaded; the load base makes it a process address
    // that callerOf can compare.
    const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
    g_ranges[n] = Range{begin, begin + ph.p_memsz, jpeg};
    g_rangeCount.store(n + 1);
  }
  return 0;
}

// Scans again on each call until both the library and libjpeg have been seen, as either may be
// loaded later. The count restarts at 0 so that a repeated scan does not enter the same segments
// twice.
void findRanges() {
  if (g_rangesFound.load()) return;
  g_rangeCount.store(0);
  dl_iterate_phdr(collectRange, nullptr);
  bool library = false, jpeg = false;
  // The conditional picks which of the two flags is set, so one pass over the ranges answers for
  // both.
  for (int i = 0; i < g_rangeCount.load(); ++i) (g_ranges[i].jpeg ? jpeg : library) = true;
  g_rangesFound.store(library && jpeg);
}

// 0: not a counted caller, 1: the library, 2: libjpeg.
int callerOf(const void* ret) {
  // The return address lies in the code that made the call, so its segment tells who called.
  const uintptr_t a = reinterpret_cast<uintptr_t>(ret);
  const int n = g_rangeCount.load(std::memory_order_relaxed);
  for (int i = 0; i < n; ++i)
    if (a >= g_ranges[i].begin && a < g_ranges[i].end) return g_ranges[i].jpeg ? 2 : 1;
  return 0;
}

// Counts the call when the window is open and the caller is counted; true when it is the
// one to fail.
bool shouldFail(Kind kind, const char* function, size_t size, const void* ret) {
  // The acquire pairs with the release store at the end of arm, so a call that sees the window
  // open also sees the plan stored before it.
  if (!g_open.load(std::memory_order_acquire)) return false;
  int caller = callerOf(ret);
  if (caller == 0) {
    if (!g_anyCaller.load(std::memory_order_relaxed)) return false;
    // With anyCaller set, a call from elsewhere is treated as the library's; it still fails the
    // libjpeg-only filter further down.
    caller = 1;
  }
  g_counted[static_cast<int>(kind)].fetch_add(1, std::memory_order_relaxed);
  const Call call{kind, function, size, caller == 2};
  if (g_trace.load(std::memory_order_relaxed)) {
    const long slot = g_callCount.fetch_add(1, std::memory_order_relaxed);
    // Slots past the end are dropped; the calls are still counted and can still be failed.
    if (slot < kTraceMax) g_calls[slot] = call;
  }
  if (!g_started.load(std::memory_order_relaxed)) {
    // The trigger allocation itself goes through: it only starts the matching, so k = 1 means the
    // first matching call after it.
    if (kind == Kind::kAlloc && size == g_afterSize.load(std::memory_order_relaxed))
      g_started.store(true);
    return false;
  }
  if (static_cast<int>(kind) != g_kind.load(std::memory_order_relaxed)) return false;
  const char* only = g_function.load(std::memory_order_relaxed);
  if (only != nullptr && std::strcmp(only, function) != 0) return false;
  const size_t bytes = g_size.load(std::memory_order_relaxed);
  if (bytes != 0 && bytes != size) return false;
  if (g_jpegOnly.load(std::memory_order_relaxed) && caller != 2) return false;
  const long k = g_k.load(std::memory_order_relaxed);
  // fetch_add gives each matching call its own number. With k = 3, the calls that get 0 and 1 back
  // go through and the one that gets 2 back is the one to fail. When k is 0 or less, the short
  // circuit leaves g_matched alone.
  if (k <= 0 || g_matched.fetch_add(1, std::memory_order_relaxed) + 1 != k) return false;
  if (g_fired.exchange(true)) return false;
  g_failed = call;
  if (g_backtrace.load(std::memory_order_relaxed)) {
    void* frames[32];
    const int n = backtrace(frames, 32);
    (void)!write(2, "--- injected failure:\n", 22);
    // Writes straight to the descriptor; backtrace_symbols would allocate its result with malloc,
    // in the middle of an allocation.
    backtrace_symbols_fd(frames, n, 2);
  }
  return true;
}

}  // namespace

// Looks the name up once and keeps the address in the caller's cache. Threads that arrive together
// may both look it up, but they store the same address.
template <class F>
F realFunction(std::atomic<void*>* cache, const char* name) {
  void* f = cache->load(std::memory_order_acquire);
  if (f == nullptr) {
    // RTLD_NEXT searches only the objects after this one, so the interposer does not find itself.
    f = dlsym(RTLD_NEXT, name);
    if (f == nullptr) {
      std::fprintf(stderr, "fault injection: no next definition of %s\n", name);
      // Without a next definition there is nothing to forward to, and a made-up status would look
      // like an injected failure.
      std::abort();
    }
    cache->store(f, std::memory_order_release);
  }
  return reinterpret_cast<F>(f);
}

namespace {

// The next definition of a function of the same type as the interposer `self`.
#define REAL(self)                                                          \
  ([]() {                                                                   \
    static std::atomic<void*> cache{nullptr};                               \
    return ::faults::realFunction<decltype(&::self)>(&cache, #self);                  \
  }())

// A macro, so that it expands inside the interposer and yields the address of the interposer's
// caller. In a helper function it would yield an address in this code, and callerOf would return
// 0.
#define RET() __builtin_return_address(0)

// Shared by the plain operator new forms, which pass their own return address in. Null means
// failure: the throwing forms turn it into std::bad_alloc, the nothrow forms hand it on.
void* newBytes(size_t size, const void* ret, const char* name) {
  if (shouldFail(Kind::kAlloc, name, size, ret)) return nullptr;
  // operator new must give a non-null pointer even for size 0, which malloc(0) does not promise,
  // so at least one byte is asked for.
  return __libc_malloc(size != 0 ? size : 1);
}

void* newAligned(size_t size, size_t align, const void* ret, const char* name) {
  if (shouldFail(Kind::kAlloc, name, size, ret)) return nullptr;
  // __libc_memalign takes the alignment first, the reverse of this helper's order.
  return __libc_memalign(align, size != 0 ? size : 1);
}

}  // namespace

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::kAlloc: return "alloc";
    case Kind::kOpenCL: return "opencl";
    case Kind::kThread: return "thread";
  }
  return "?";
}

// Starts a window: finds the code ranges, closes the gate, stores the plan, clears the results of
// the last window and opens the gate last. Missing ranges are not reported here; rangesFound
// tells.
void arm(const Plan& plan, bool trace) {
  findRanges();
  if (std::getenv("OVRA_FAULT_BACKTRACE") != nullptr && !g_backtrace.load()) {
    void* frame;
    backtrace(&frame, 1);  // loads the unwinder now, not inside an allocation
    g_backtrace.store(true);
  }
  g_open.store(false);
  g_kind.store(static_cast<int>(plan.kind));
  g_k.store(plan.k);
  g_function.store(plan.function);
  g_size.store(plan.size);
  g_jpegOnly.store(plan.jpegOnly);
  g_trace.store(trace);
  g_afterSize.store(plan.afterAllocOf);
  g_anyCaller.store(plan.anyCaller);
  // Without a trigger size, matching starts with the first call.
  g_started.store(plan.afterAllocOf == 0);
  for (auto& c : g_counted) c.store(0);
  g_matched.store(0);
  g_fired.store(false);
  g_failed = Call{};
  g_callCount.store(0);
  g_open.store(true, std::memory_order_release);
}

// Closes the gate before reading the results. The counters and the trace keep their values until
// the next arm clears them.
Outcome disarm() {
  g_open.store(false, std::memory_order_release);
  Outcome out;
  out.fired = g_fired.load();
  if (out.fired) out.failed = g_failed;
  for (int i = 0; i < kKinds; ++i) out.counted[i] = g_counted[i].load();
  return out;
}

// Can be asked while the window is still open; *call is left alone when nothing has failed yet.
bool firedSoFar(Call* call) {
  if (!g_fired.load()) return false;
  *call = g_failed;
  return true;
}

// Sums all kinds, not just the armed one, so an unchanged value between two reads means no counted
// call of any kind came in between.
long countedSoFar() {
  long n = 0;
  for (const auto& c : g_counted) n += c.load(std::memory_order_relaxed);
  return n;
}

// Meant for after disarm: a slot is claimed before it is filled, so an open window can show an
// entry not yet written.
std::vector<Call> callsMade() {
  const long n = std::min(g_callCount.load(), kTraceMax);
  return std::vector<Call>(g_calls, g_calls + n);
}

// A malloc of 64 bytes made by libjpeg reads "alloc malloc(64) by libjpeg"; the other kinds have
// no size to show.
std::string describe(const Call& call) {
  std::string s = std::string(kindName(call.kind)) + " " +
                  (call.function != nullptr ? call.function : "?");
  if (call.kind == Kind::kAlloc) s += "(" + std::to_string(call.size) + ")";
  if (call.fromJpeg) s += " by libjpeg";
  return s;
}

bool rangesFound() {
  findRanges();
  return g_rangesFound.load();
}

}  // namespace faults

using faults::Kind;
using faults::shouldFail;

// ---- allocation -------------------------------------------------------------------------

extern "C" {

void* malloc(size_t size) {
  if (shouldFail(Kind::kAlloc, "malloc", size, RET())) return nullptr;
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  // The product is only for the record and the size filter. The real calloc gets both factors, so
  // its own overflow check still applies.
  if (shouldFail(Kind::kAlloc, "calloc", count * size, RET())) return nullptr;
  return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) {
  // As with a real failure of realloc, the old block stays valid and still belongs to the caller.
  if (shouldFail(Kind::kAlloc, "realloc", size, RET())) return nullptr;
  return __libc_realloc(p, size);
}

// Not counted, since freeing cannot fail; defined along with the allocators so that blocks return
// to the heap they came from.
void free(void* p) { __libc_free(p); }

void* memalign(size_t align, size_t size) {
  if (shouldFail(Kind::kAlloc, "memalign", size, RET())) return nullptr;
  return __libc_memalign(align, size);
}

void* aligned_alloc(size_t align, size_t size) {
  if (shouldFail(Kind::kAlloc, "aligned_alloc", size, RET())) return nullptr;
  return __libc_memalign(align, size);
}

int posix_memalign(void** out, size_t align, size_t size) {
  // Bad alignments are turned away before the call is counted. For example, 24 has two bits set,
  // and 24 & 23 = 16 is not zero, so it is no power of two.
  if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
  // This function reports through its return value, and *out stays unwritten on failure.
  if (shouldFail(Kind::kAlloc, "posix_memalign", size, RET())) return ENOMEM;
  void* p = __libc_memalign(align, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"

void* operator new(size_t size) {
  void* p = faults::newBytes(size, RET(), "operator new");
  // Thrown at once, without calling an installed new-handler, so one injected failure reaches the
  // caller directly.
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) {
  void* p = faults::newBytes(size, RET(), "operator new[]");
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return faults::newBytes(size, RET(), "operator new(nothrow)");
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return faults::newBytes(size, RET(), "operator new[](nothrow)");
}
void* operator new(size_t size, std::align_val_t align) {
  void* p = faults::newAligned(size, static_cast<size_t>(align), RET(), "operator new(align)");
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size, std::align_val_t align) {
  void* p = faults::newAligned(size, static_cast<size_t>(align), RET(), "operator new[](align)");
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return faults::newAligned(size, static_cast<size_t>(align), RET(),
                            "operator new(align, nothrow)");
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return faults::newAligned(size, static_cast<size_t>(align), RET(),
                            "operator new[](align, nothrow)");
}
// Every form of delete ends in the same free: glibc releases malloc and memalign blocks alike, so
// size and alignment are not needed.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }

// ---- threads ------------------------------------------------------------------------------

extern "C" {

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*),
                   void* arg) {
  // EAGAIN is the status POSIX gives for lacking the resources to start a thread; *thread is not
  // written.
  if (shouldFail(Kind::kThread, "pthread_create", 0, RET())) return EAGAIN;
  return REAL(pthread_create)(thread, attr, body, arg);
}

// The registration thread's closing pause would add a second to every sweep.
unsigned int sleep(unsigned int) { return 0; }

}  // extern "C"

// std::thread's constructor is inlined into the library and starts the thread here, in
// libstdc++: interposed so that the library's std::thread starts are counted too.
namespace {
using StartThread = void (*)(std::thread*, std::unique_ptr<std::thread::_State>, void (*)());
// A cache of its own, because REAL can only look up a function by its plain name and this one
// needs the mangled name.
std::atomic<void*> g_startThread{nullptr};
}  // namespace

// On the injected throw, the state is destroyed with its unique_ptr and no thread exists. On
// success, libstdc++ calls pthread_create itself; that return address lies in neither range, so
// the start is not counted twice unless anyCaller is set.
void std::thread::_M_start_thread(std::unique_ptr<std::thread::_State> state, void (*depend)()) {
  if (shouldFail(Kind::kThread, "std::thread", 0, RET()))
    throw std::system_error(EAGAIN, std::generic_category(), "injected");
  // The member function is called through a plain function pointer with this as the first
  // argument, which relies on the Itanium C++ ABI passing it that way.
  faults::realFunction<StartThread>(
      &g_startThread,
      "_ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE")(
      this, std::move(state), depend);
}

// ---- OpenCL -------------------------------------------------------------------------------
// Calls that leave nothing behind fail without running. Waits, unmaps and releases run
// and then report the failure, so no kernel is left writing into a buffer its caller
// frees, and a failed release costs nothing but its status.

namespace {
constexpr cl_int kClFailure = CL_OUT_OF_RESOURCES;
// OpenCL lets the caller pass a null errcode, so it is checked before the write.
cl_int setError(cl_int* errcode) {
  if (errcode != nullptr) *errcode = kClFailure;
  return kClFailure;
}
}  // namespace

// Also a macro, so that RET still sees the interposer's caller; the function's name becomes the
// label a plan can select.
#define CL_FAILS(name) shouldFail(Kind::kOpenCL, #name, 0, RET())

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint n, cl_platform_id* p, cl_uint* count) {
  if (CL_FAILS(clGetPlatformIDs)) return kClFailure;
  return REAL(clGetPlatformIDs)(n, p, count);
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDs(cl_platform_id platform, cl_device_type type,
                                               cl_uint n, cl_device_id* devices,
                                               cl_uint* count) {
  if (CL_FAILS(clGetDeviceIDs)) return kClFailure;
  return REAL(clGetDeviceIDs)(platform, type, n, devices, count);
}

CL_API_ENTRY cl_context CL_API_CALL clCreateContextFromType(
    const cl_context_properties* props, cl_device_type type,
    void(CL_CALLBACK* notify)(const char*, const void*, size_t, void*), void* user,
    cl_int* errcode) {
  // Functions that create an object report failure twice: a null handle and, where asked for, the
  // error code.
  if (CL_FAILS(clCreateContextFromType)) {
    setError(errcode);
    return nullptr;
  }
  return REAL(clCreateContextFromType)(props, type, notify, user, errcode);
}

CL_API_ENTRY cl_int CL_API_CALL clGetContextInfo(cl_context context, cl_context_info name,
                                                 size_t size, void* value, size_t* sizeRet) {
  if (CL_FAILS(clGetContextInfo)) return kClFailure;
  return REAL(clGetContextInfo)(context, name, size, value, sizeRet);
}

CL_API_ENTRY cl_command_queue CL_API_CALL clCreateCommandQueue(
    cl_context context, cl_device_id device, cl_command_queue_properties props,
    cl_int* errcode) {
  if (CL_FAILS(clCreateCommandQueue)) {
    setError(errcode);
    return nullptr;
  }
  return REAL(clCreateCommandQueue)(context, device, props, errcode);
}

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithSource(cl_context context, cl_uint count,
                                                              const char** strings,
                                                              const size_t* lengths,
                                                              cl_int* errcode) {
  if (CL_FAILS(clCreateProgramWithSource)) {
    setError(errcode);
    return nullptr;
  }
  return REAL(clCreateProgramWithSource)(context, count, strings, lengths, errcode);
}

CL_API_ENTRY cl_int CL_API_CALL clBuildProgram(cl_program program, cl_uint n,
                                               const cl_device_id* devices, const char* options,
                                               void(CL_CALLBACK* notify)(cl_program, void*),
                                               void* user) {
  // A build has its own failure status, so this one differs from the general kClFailure.
  if (CL_FAILS(clBuildProgram)) return CL_BUILD_PROGRAM_FAILURE;
  return REAL(clBuildProgram)(program, n, devices, options, notify, user);
}

CL_API_ENTRY cl_int CL_API_CALL clGetProgramBuildInfo(cl_program program, cl_device_id device,
                                                      cl_program_build_info name, size_t size,
                                                      void* value, size_t* sizeRet) {
  if (CL_FAILS(clGetProgramBuildInfo)) return kClFailure;
  return REAL(clGetProgramBuildInfo)(program, device, name, size, value, sizeRet);
}

CL_API_ENTRY cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char* name,
                                                  cl_int* errcode) {
  if (CL_FAILS(clCreateKernel)) {
    setError(errcode);
    return nullptr;
  }
  return REAL(clCreateKernel)(program, name, errcode);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateBuffer(cl_context context, cl_mem_flags flags,
                                               size_t size, void* host, cl_int* errcode) {
  if (CL_FAILS(clCreateBuffer)) {
    setError(errcode);
    return nullptr;
  }
  return REAL(clCreateBuffer)(context, flags, size, host, errcode);
}

CL_API_ENTRY cl_int CL_API_CALL clSetKernelArg(cl_kernel kernel, cl_uint index, size_t size,
                                               const void* value) {
  // The kernel keeps whatever value this argument had before.
  if (CL_FAILS(clSetKernelArg)) return kClFailure;
  return REAL(clSetKernelArg)(kernel, index, size, value);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel,
                                                       cl_uint dims, const size_t* offset,
                                                       const size_t* global,
                                                       const size_t* local, cl_uint nWait,
                                                       const cl_event* wait, cl_event* event) {
  // Nothing is queued and *event is not written, so after this status there is no event to wait
  // for or release.
  if (CL_FAILS(clEnqueueNDRangeKernel)) return kClFailure;
  return REAL(clEnqueueNDRangeKernel)(queue, kernel, dims, offset, global, local, nWait, wait,
                                      event);
}

CL_API_ENTRY void* CL_API_CALL clEnqueueMapBuffer(cl_command_queue queue, cl_mem buffer,
                                                  cl_bool blocking, cl_map_flags flags,
                                                  size_t offset, size_t size, cl_uint nWait,
                                                  const cl_event* wait, cl_event* event,
                                                  cl_int* errcode) {
  // No mapping is made, so there is nothing to unmap and *event stays unwritten.
  if (CL_FAILS(clEnqueueMapBuffer)) {
    setError(errcode);
    return nullptr;
  }
  return REAL(clEnqueueMapBuffer)(queue, buffer, blocking, flags, offset, size, nWait, wait,
                                  event, errcode);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueUnmapMemObject(cl_command_queue queue, cl_mem memobj,
                                                        void* mapped, cl_uint nWait,
                                                        const cl_event* wait, cl_event* event) {
  // The decision is taken first, so the call is counted at entry, but the real unmap runs either
  // way; an injected failure replaces whatever status it returned.
  const bool fail = CL_FAILS(clEnqueueUnmapMemObject);
  const cl_int r = REAL(clEnqueueUnmapMemObject)(queue, memobj, mapped, nWait, wait, event);
  return fail ? kClFailure : r;
}

CL_API_ENTRY cl_int CL_API_CALL clWaitForEvents(cl_uint n, const cl_event* events) {
  const bool fail = CL_FAILS(clWaitForEvents);
  const cl_int r = REAL(clWaitForEvents)(n, events);
  // The status OpenCL gives when an event in the list ended in error; by now the real wait has
  // returned.
  return fail ? CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST : r;
}

CL_API_ENTRY cl_int CL_API_CALL clFinish(cl_command_queue queue) {
  const bool fail = CL_FAILS(clFinish);
  const cl_int r = REAL(clFinish)(queue);
  return fail ? kClFailure : r;
}

// Each expansion defines one interposer with its own cached address. The name is substituted
// before REAL and CL_FAILS turn it into text, so the lookup and the label use the release
// function's own name.
#define RELEASE(name, type)                              \
  CL_API_ENTRY cl_int CL_API_CALL name(type object) {    \
    const bool fail = CL_FAILS(name);                    \
    const cl_int r = REAL(name)(object);                 \
    return fail ? kClFailure : r;                        \
  }
RELEASE(clReleaseEvent, cl_event)
RELEASE(clReleaseMemObject, cl_mem)
RELEASE(clReleaseKernel, cl_kernel)
RELEASE(clReleaseProgram, cl_program)
RELEASE(clReleaseCommandQueue, cl_command_queue)
RELEASE(clReleaseContext, cl_context)
#undef RELEASE

}  // extern "C"
