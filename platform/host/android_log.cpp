// Host log and property layer: formats a line, hands it to the capture hook, and
// writes it to stderr when its priority reaches the minimum.
#include "platform/host/android_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

namespace {

// Process-wide log settings; guarded by one mutex because any thread may log.
struct LogState {
  std::mutex mutex;
  OvraLogHook hook = nullptr;
  void* user = nullptr;
  std::atomic<int> minPriority{ANDROID_LOG_WARN};
};

LogState& logState() {
  // Never destroyed (threads may log during exit), and built in static storage so that
  // the first log line needs no heap.
  alignas(LogState) static unsigned char storage[sizeof(LogState)];
  static LogState* state = new (storage) LogState();
  return *state;
}

struct PropertyState {
  std::mutex mutex;
  std::map<std::string, std::string> values;
};

PropertyState& propertyState() {
  static PropertyState* state = new PropertyState();
  return *state;
}

char priorityLetter(int prio) {
  static const char kLetters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

// The Android log keeps at most this many bytes of a message; longer ones are cut, as
// there. A kernel build log printed in one line must still fit most of its text.
constexpr size_t kMaxMessage = 4068;

void emit(int prio, const char* tag, const char* fmt, va_list args) {
  char buffer[kMaxMessage];
  vsnprintf(buffer, sizeof(buffer), fmt ? fmt : "", args);
  LogState& state = logState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.hook) state.hook(prio, tag ? tag : "", buffer, state.user);
  }
  if (prio < state.minPriority.load(std::memory_order_relaxed)) return;
  size_t len = strlen(buffer);
  const char* newline = (len > 0 && buffer[len - 1] == '\n') ? "" : "\n";
  fprintf(stderr, "%c/%s: %s%s", priorityLetter(prio), tag ? tag : "", buffer, newline);
}

}  // namespace

extern "C" {

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  emit(prio, tag, fmt, args);
  va_end(args);
  return 1;
}

void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...) {
  if (fmt) {
    va_list args;
    va_start(args, fmt);
    emit(ANDROID_LOG_FATAL, tag, fmt, args);
    va_end(args);
  } else {
    __android_log_print(ANDROID_LOG_FATAL, tag, "assertion failed: %s", cond ? cond : "");
  }
  abort();
}

void ovraLogSetMinPriority(int prio) { logState().minPriority.store(prio, std::memory_order_relaxed); }

int ovraLogGetMinPriority() { return logState().minPriority.load(std::memory_order_relaxed); }

void ovraLogSetHook(OvraLogHook hook, void* user) {
  LogState& state = logState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.hook = hook;
  state.user = user;
}

int __system_property_get(const char* name, char* value) {
  if (value == nullptr) return 0;
  value[0] = '\0';
  if (name == nullptr) return 0;
  PropertyState& props = propertyState();
  std::lock_guard<std::mutex> lock(props.mutex);
  auto it = props.values.find(name);
  if (it == props.values.end()) return 0;
  size_t n = it->second.size() < PROP_VALUE_MAX - 1 ? it->second.size() : PROP_VALUE_MAX - 1;
  memcpy(value, it->second.data(), n);
  value[n] = '\0';
  return static_cast<int>(n);
}

void ovraPropertySet(const char* name, const char* value) {
  if (name == nullptr) return;
  PropertyState& props = propertyState();
  std::lock_guard<std::mutex> lock(props.mutex);
  if (value == nullptr)
    props.values.erase(name);
  else
    props.values[name] = value;
}
}
