// Stand-in for the Android log (liblog) and system properties on hosts without them.
// Lines go to stderr as "priority/tag: message" from a minimum priority (default
// warnings and errors, as a log viewer filters); a capture hook sees every line.
#pragma once
#include <cstddef>

extern "C" {

enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
};

int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Logs at fatal priority and aborts; the system itself never calls it on bad input.
[[noreturn]] void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

#define PROP_VALUE_MAX 92
// Copies the property's value (empty when unset) into value[PROP_VALUE_MAX]; returns its length.
int __system_property_get(const char* name, char* value);

// Lines below this priority are not written to stderr (the capture hook still sees them).
// Exported so that the tools can offer a verbosity flag.
__attribute__((visibility("default"))) void ovraLogSetMinPriority(int prio);
__attribute__((visibility("default"))) int ovraLogGetMinPriority();

// Called for every line, whatever its priority, with the formatted message (no tag,
// trailing newline kept as given). Pass null to remove. One hook at a time.
typedef void (*OvraLogHook)(int prio, const char* tag, const char* message, void* user);
__attribute__((visibility("default"))) void ovraLogSetHook(OvraLogHook hook, void* user);

// Sets a property for __system_property_get (tests only); a null value removes it.
void ovraPropertySet(const char* name, const char* value);
}
