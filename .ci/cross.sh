#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-processor check: build vorlix for another processor with the
# distribution's cross compiler and run tests under qemu-user.
#
#   .ci/cross.sh [aarch64|s390x] [quick|all]
#
# aarch64 (the default) has the NEON kernels: the differential tests hold
# them against the scalar references. s390x is big-endian: tests that pass
# there show that nothing depends on the host's byte order. "quick" (the
# default, what CI runs) is every unit test plus the golden archives of
# levels 0 to 5 of one text and of one small image and JPEG, written byte for
# byte and extracted; it leaves out the long end-to-end runs, which take the
# emulator tens of minutes. "all" runs the whole ctest preset.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-aarch64}
scope=${2:-quick}
case "$target" in aarch64 | s390x) ;; *) echo "unknown target $target" >&2; exit 2 ;; esac

# The cross compiler, the emulator, GoogleTest's sources (built for the
# target) and the target's liblzma (Debian's multiarch package, which needs
# the target's architecture added to dpkg), installed only where the machine
# lacks them.
case "$target" in aarch64) debian_arch=arm64 ;; s390x) debian_arch=s390x ;; esac
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
new_architecture=""
if ! dpkg --print-foreign-architectures | grep -qx "$debian_arch"; then
  $sudo dpkg --add-architecture "$debian_arch"
  new_architecture=1
fi
missing=()
command -v "$target-linux-gnu-g++" >/dev/null || missing+=("g++-$target-linux-gnu")
command -v "qemu-$target" >/dev/null || missing+=(qemu-user)
[ -e /usr/src/googletest/CMakeLists.txt ] || missing+=(libgtest-dev)
[ -e "/usr/lib/$target-linux-gnu/liblzma.so" ] || missing+=("liblzma-dev:$debian_arch")
if [ ${#missing[@]} -gt 0 ] || [ -n "$new_architecture" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q "${missing[@]}"
fi

cmake --preset "cross-$target" && cmake --build --preset "cross-$target"

if [ "$scope" = all ]; then
  ctest --preset "cross-$target"
  exit
fi
# Every test but the golden archives and the long end-to-end runs...
heavy='GoldenArchive|LevelRoundTrip'
ctest --preset "cross-$target" -E "$heavy"
# ...and the golden archives of levels 0 to 5 of one text, with a small BMP,
# a JPEG, several files in one archive and stored executable code.
ctest --preset "cross-$target" -R 'GoldenArchive\.[A-Za-z]+/(paper4_L[0-5]|width127_bmp_L2|flower_L1|multi_L1|ls_L0)( |$)'
