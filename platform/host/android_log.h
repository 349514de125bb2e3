// Stand-in for the Android log (liblog) and system properties on hosts without them.
// Lines go to stderr as "priority/tag: message" from a minimum priority (default
// warnings and errors, as a log viewer filters); a capture hook sees every line.
#pragma once
#include <cstddef>

#include "platform/util/log_switches.h"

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

// Sets a property for __system_property_get (tests only); a null value removes it.
void ovraPropertySet(const char* name, const char* value);
}
