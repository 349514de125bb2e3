#!/usr/bin/env bash
# Configures and builds one variant of the project.
#   tools/build.sh [host|asan|tsan|aarch64|fuzz]   (default host); prints the build folder.
# fuzz builds the libFuzzer programs of tests/fuzz/ with clang, under ASan + UBSan.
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
  fuzz) args+=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DOVRA_SANITIZE=fuzzer
               -DOVRA_BUILD_TESTS=OFF -DOVRA_BUILD_BENCH=OFF -DOVRA_BUILD_TOOLS=OFF) ;;
  *) echo "unknown variant $variant" >&2; exit 2 ;;
esac
cmake "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" >&2
echo "$dir"
