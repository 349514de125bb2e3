// Switches of the log stand-in that programs outside the library may use: the stderr
// verbosity and a hook that sees every line. Exported from libovraPanorama.so.
#pragma once

#if defined(__GNUC__)
#define OVRA_LOG_EXPORT __attribute__((visibility("default")))
#else
#define OVRA_LOG_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Lines below this Android priority (3 debug, 5 warning, 8 silent) are not written to
// stderr; the hook still sees them. The default is 5: warnings and errors.
OVRA_LOG_EXPORT void ovraLogSetMinPriority(int prio);
OVRA_LOG_EXPORT int ovraLogGetMinPriority(void);

// Called for every line, whatever its priority, with the formatted message (no tag,
// trailing newline kept as given). Pass null to remove. One hook at a time.
typedef void (*OvraLogHook)(int prio, const char* tag, const char* message, void* user);
OVRA_LOG_EXPORT void ovraLogSetHook(OvraLogHook hook, void* user);

#ifdef __cplusplus
}
#endif
