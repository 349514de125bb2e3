// Shared by the primitives' implementation files: the log tag, the kernel selection and
// the scratch-buffer owner (the owner also serves callers holding jovMemAlloc blocks).
#pragma once
#include <cstdint>
#include <memory>

#include "platform/jovkit/jovkit.h"
#include "platform/util/c_buffer.h"

namespace jovkit {

constexpr const char* kLogTag = "jovkit";

// True when the operation mode asks for the vector kernels (a forced-reference build hands
// those on to the references itself).
bool useVectorKernels();

template <class T>
using JovBuffer = ovramem::Owned<T[], jovMemFree>;

template <class T>
JovBuffer<T> allocScratch(size_t count) {
  return JovBuffer<T>(static_cast<T*>(jovMemAlloc(count * sizeof(T), 64)));
}

// True when the byte ranges [a, a+na) and [b, b+nb) share a byte.
inline bool rangesOverlap(const void* a, size_t na, const void* b, size_t nb) {
  auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + nb && pb < pa + na;
}

}  // namespace jovkit
