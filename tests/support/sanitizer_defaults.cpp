// Built-in sanitizer defaults for the test programs, so that a plain ctest run of a
// sanitizer build behaves like tools/test.sh. PoCL and LLVM leak on a cold kernel cache.
extern "C" {
const char* __lsan_default_suppressions() { return "leak:libpocl.so\nleak:libLLVM-15.so\n"; }
const char* __lsan_default_options() { return "print_suppressions=0"; }
const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }
const char* __ubsan_default_options() { return "print_stacktrace=1"; }
}
