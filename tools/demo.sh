#!/usr/bin/env bash
# Sets up a fresh machine, builds the library and runs the demo: a rendered camera sweep
# tracked and stitched as a camera app does it, then the bundled hand-held sequences.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/.ci/install-deps.sh" --host-only
dir="$("$root/tools/build.sh" host)"
mkdir -p "$dir/pocl-cache"
export POCL_CACHE_DIR="$dir/pocl-cache"
out="$root/build/demo"
mkdir -p "$out"
# A later -o of the caller's wins over this one.
"$dir/tools/ovra_demo" -o "$out" "$@"
