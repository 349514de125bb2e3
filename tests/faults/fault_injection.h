// Failure injection for the test programs that link libovraPanorama.so: the program
// itself defines the allocation functions, operator new, pthread_create, std::thread's
// start and the OpenCL entry points the library imports, and forwards them to the real
// ones. While a window is open, calls whose caller is the library or libjpeg are
// counted per kind, and the k-th of a kind (optionally only of one function and/or of
// one size) fails: a null pointer (std::bad_alloc for the throwing operator new), an
// OpenCL error code (CL_OUT_OF_RESOURCES, or a null object with that errcode), EAGAIN
// (std::system_error for std::thread). Calls by the test, PoCL, LLVM or the C++ runtime
// on their own behalf are never counted.
//
// The same program replaces sleep() with one that returns at once.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace faults {

enum class Kind { kAlloc = 0, kOpenCL = 1, kThread = 2 };
constexpr int kKinds = 3;
const char* kindName(Kind kind);

struct Plan {
  Kind kind = Kind::kAlloc;
  long k = 0;                      // 1-based among the matching calls; 0 fails none
  const char* function = nullptr;  // only calls of this function ("malloc", "clWaitForEvents")
  size_t size = 0;                 // allocations of exactly this many bytes (0: any)
  bool jpegOnly = false;           // only calls whose caller is libjpeg
  size_t afterAllocOf = 0;         // candidates only after an allocation of this size (0: all)
  bool anyCaller = false;          // count every caller (programs that link the library's code)
};

struct Call {
  Kind kind;
  const char* function;
  size_t size;
  bool fromJpeg;
};

struct Outcome {
  bool fired = false;
  Call failed{};              // the call that was failed
  long counted[kKinds] = {};  // counted calls per kind while the window was open
};

// Opens the window with the plan (the first call finds the library's address ranges).
// trace: record every counted call (up to a fixed number) for callsMade().
void arm(const Plan& plan, bool trace = false);
// Closes the window; what happened while it was open.
Outcome disarm();
std::vector<Call> callsMade();
// Whether the armed failure has happened yet, and which call it was (live).
bool firedSoFar(Call* call);
// Counted calls of every kind since the window opened (live).
long countedSoFar();
std::string describe(const Call& call);

// True once the library's and libjpeg's code ranges are known.
bool rangesFound();

// Opens the window for the plan and closes it when it goes.
class Window {
 public:
  explicit Window(const Plan& plan, bool trace = false) { arm(plan, trace); }
  ~Window() {
    if (!closed_) disarm();
  }
  Outcome close() {
    closed_ = true;
    return disarm();
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

 private:
  bool closed_ = false;
};

}  // namespace faults
