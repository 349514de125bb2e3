// Memory that runs out inside a registration step fails that step (the status its caller
// already checks) instead of ending the process from the thread it runs on.
#pragma once
#include <cstdint>
#include <new>

#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

namespace regguard {

template <typename F>
int32_t orFailure(const char* step, F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "%s - out of memory\n", step);
    return -1;
  }
}

}  // namespace regguard
