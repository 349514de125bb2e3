#!/usr/bin/env bash
# Installs the Debian packages the build, tests and cross build need. Idempotent.
set -euo pipefail
pkgs_host="ocl-icd-opencl-dev opencl-headers pocl-opencl-icd libsimde-dev libturbojpeg0-dev
  g++-aarch64-linux-gnu qemu-user-static cmake ninja-build g++ libjpeg62-turbo-dev
  libgtest-dev libgmock-dev libbenchmark-dev libopencv-dev libyuv-dev"
pkgs_arm="libc6:arm64 libstdc++6:arm64 libjpeg62-turbo-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 ocl-icd-opencl-dev:arm64"
want_arm=1
[ "${1:-}" = "--host-only" ] && want_arm=0
missing=""
for p in $pkgs_host; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ $want_arm = 1 ]; then
  for p in $pkgs_arm; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
fi
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
if [ $want_arm = 1 ] && ! dpkg --print-foreign-architectures | grep -q arm64; then
  $SUDO dpkg --add-architecture arm64
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends $missing
