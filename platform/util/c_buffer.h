// Owners of C-heap memory (malloc / calloc), freed with free() when they go out of scope.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace ovramem {

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

template <class T>
using CBuffer = std::unique_ptr<T[], FreeDeleter>;

// n zeroed elements; at least one is asked for, so null always means out of memory.
template <class T>
CBuffer<T> callocArray(size_t n) {
  return CBuffer<T>(static_cast<T*>(std::calloc(n > 0 ? n : 1, sizeof(T))));
}

}  // namespace ovramem
