#!/usr/bin/env bash
# Sets up a fresh machine, builds and runs every test of one variant.
#   tools/test.sh [host|asan|tsan|aarch64|cr]   (default host; cr: reference kernels only)
#   tools/test.sh fuzz [SECONDS]              the fuzz targets (tools/fuzz.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
variant="${1:-host}"
if [ "$variant" = fuzz ]; then shift; exec "$root/tools/fuzz.sh" "$@"; fi
if [ "$variant" = aarch64 ]; then "$root/.ci/install-deps.sh"; else "$root/.ci/install-deps.sh" --host-only; fi
dir="$("$root/tools/build.sh" "$variant")"
mkdir -p "$dir/pocl-cache"
export POCL_CACHE_DIR="$dir/pocl-cache"
# PoCL compiles a program into its cache the first time; many test processes doing that
# at once on a cold cache can trip an assertion inside PoCL. Build both projections'
# programs, and the warp tests' own, once, alone, before the parallel run.
if [ "$variant" != aarch64 ] && [ -x "$dir/tests/gpu_dornOpenCLPlatform_test" ]; then
  "$dir/tests/gpu_dornOpenCLPlatform_test" --gtest_filter='Projections/Platform.*' >/dev/null 2>&1 || true
  "$dir/tests/compose_gpu_warp_test" >/dev/null 2>&1 || true
fi
ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure
