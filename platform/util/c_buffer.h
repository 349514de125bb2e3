// Owners: the one idiom for every buffer and handle the implementation holds. Owned<T,
// Release> is a move-only std::unique_ptr whose deleter calls Release on the pointer it
// holds (never on null); T is an element array (T[]) for a block, the pointee for a
// handle. Each allocator or handle type gets an alias beside its release function.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace ovramem {

template <auto Release>
struct ReleaseWith {
  template <class P>
  void operator()(P* p) const noexcept {
    Release(p);
  }
};

template <class T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<Release>>;

inline void freeC(void* p) noexcept { std::free(p); }

// malloc / calloc / realloc memory, freed with free().
template <class T>
using CBuffer = Owned<T[], freeC>;

// n zeroed elements; at least one is asked for, so null always means out of memory.
template <class T>
CBuffer<T> callocArray(size_t n) {
  return CBuffer<T>(static_cast<T*>(std::calloc(n > 0 ? n : 1, sizeof(T))));
}

// n elements, not initialised; null when out of memory.
template <class T>
CBuffer<T> mallocArray(size_t n) {
  return CBuffer<T>(static_cast<T*>(std::malloc(sizeof(T) * n)));
}

}  // namespace ovramem
