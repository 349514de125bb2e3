#!/usr/bin/env bash
# Installs the Debian packages the build variants need; does nothing when all are there.
#   .ci/install-deps.sh              every variant CI runs (host, sanitizers, aarch64, fuzz)
#   .ci/install-deps.sh --host-only  the host variants: host, asan, tsan, the demo, benches
#   .ci/install-deps.sh --fuzz       the host variants and the clang fuzz build
# Needs root or sudo only when something is missing.
set -euo pipefail
pkgs_host="cmake ninja-build g++ libjpeg62-turbo-dev libgtest-dev libgmock-dev
  ocl-icd-opencl-dev opencl-headers pocl-opencl-icd libsimde-dev
  libbenchmark-dev libturbojpeg0-dev libopencv-dev libyuv-dev"
pkgs_fuzz="clang-14 libclang-rt-14-dev"
pkgs_cross="g++-aarch64-linux-gnu qemu-user-static"
pkgs_arm="libc6:arm64 libstdc++6:arm64 libjpeg62-turbo-dev:arm64 libgtest-dev:arm64
  libgmock-dev:arm64 ocl-icd-opencl-dev:arm64"
case "${1:-}" in
  --host-only) wanted="$pkgs_host"; cross=0 ;;
  --fuzz) wanted="$pkgs_host $pkgs_fuzz"; cross=0 ;;
  "") wanted="$pkgs_host $pkgs_fuzz $pkgs_cross $pkgs_arm"; cross=1 ;;
  *) echo "usage: $0 [--host-only|--fuzz]" >&2; exit 2 ;;
esac
missing=""
for p in $wanted; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "install-deps: installing$missing" >&2
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
if [ $cross = 1 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "install-deps: adding the arm64 architecture" >&2
  $SUDO dpkg --add-architecture arm64
fi
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
