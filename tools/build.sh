#!/usr/bin/env bash
# Configures and builds one variant of the project.
#   tools/build.sh [host|asan|tsan|aarch64]   (default host); prints the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
variant="${1:-host}"
dir="$root/build/$variant"
args=(-G Ninja -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$variant" in
  host) ;;
  asan) args+=(-DOVRA_SANITIZE=address -DOVRA_BUILD_BENCH=OFF) ;;
  tsan) args+=(-DOVRA_SANITIZE=thread -DOVRA_BUILD_BENCH=OFF) ;;
  cr) args+=(-DOVRA_FORCE_CR=ON -DOVRA_BUILD_BENCH=OFF) ;;
  aarch64) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DOVRA_BUILD_BENCH=OFF) ;;
  *) echo "unknown variant $variant" >&2; exit 2 ;;
esac
cmake "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" >&2
echo "$dir"
