#!/usr/bin/env bash
# Sets up a fresh machine, builds the library and runs the demo on the bundled data.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/.ci/install-deps.sh" --host-only
dir="$("$root/tools/build.sh" host)"
mkdir -p "$dir/pocl-cache"
export POCL_CACHE_DIR="$dir/pocl-cache"
"$dir/tools/ovra_demo" "$@"
