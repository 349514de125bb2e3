#!/usr/bin/env bash
# Sets up a fresh machine, builds and runs every test of one variant.
#   tools/test.sh [host|asan|tsan|aarch64]   (default host)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
variant="${1:-host}"
if [ "$variant" = aarch64 ]; then "$root/.ci/install-deps.sh"; else "$root/.ci/install-deps.sh" --host-only; fi
dir="$("$root/tools/build.sh" "$variant")"
mkdir -p "$dir/pocl-cache"
export POCL_CACHE_DIR="$dir/pocl-cache"
# Discovered tests receive only the first entry of the ENVIRONMENT list that
# tests/CMakeLists.txt gives them (CMake 3.25 splits it): set the sanitizer options here.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
export UBSAN_OPTIONS="print_stacktrace=1"
ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure
