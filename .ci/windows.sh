#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Windows check: build vorlix for 64-bit Windows with Debian's mingw-w64 (the
# cross-windows preset) and run its tests under wine: every unit test, the
# golden archives at every level and the end-to-end tests wine can run
# (those that need FIFOs, fork, terminals, limits or symbolic links are not
# built for Windows, or skip there with the reason). Then the two systems
# against each other on one tree: the archives of the Linux and the Windows
# build are byte for byte the same (--bare: the trailer keeps file times,
# which differ between the two file systems), and each extracts the other's
# archive to the original files.
#
#   .ci/windows.sh [linux-vorlix]
#
# The Linux binary defaults to the release preset's (build/release/vorlix).
set -euo pipefail
cd "$(dirname "$0")/.."
linux_vorlix=${1:-build/release/vorlix}

# The cross compiler, wine and GoogleTest's sources (built for the target),
# installed only where the machine lacks them.
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || missing+=(wine wine64)
[ -e /usr/src/googletest/CMakeLists.txt ] || missing+=(libgtest-dev)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# wine's noise stays out of the log. The tests run in one wine session that
# ctest's fixture starts and ends (tests/support/wine_session.sh says why);
# the build (whose test discovery runs the test program) and the comparison
# below get one of their own, ended when the script ends however it ends.
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wine-prefix}
wine_session=$PWD/tests/support/wine_session.sh
"$wine_session" start
trap '"$wine_session" stop' EXIT

cmake --preset cross-windows && cmake --build --preset cross-windows
# Under load wine now and then fails to start one of the several thousand
# Windows processes the tests run (the test then ends at once with no output
# of its own). The failed tests are run once more, with their output, and
# the log keeps the first pass's list: a real fault fails both times.
if ! ctest --preset cross-windows; then
  echo "windows.sh: the tests above failed under wine; running them once more" >&2
  ctest --preset cross-windows --rerun-failed --output-on-failure
fi
"$wine_session" start

# Linux and Windows on one tree.
work=$(mktemp -d)
trap 'rm -rf "$work"; "$wine_session" stop' EXIT
windows_vorlix=$PWD/build/cross-windows/vorlix.exe
linux_vorlix=$(readlink -f "$linux_vorlix")
mkdir -p "$work/linux" "$work/windows"
cp tests/data/corpus/text/calgary/paper4 tests/data/corpus/text/calgary/progc "$work/linux/"
printf 'line one\nline two\r\n\032after a 0x1A byte\n' > "$work/linux/text-with-crlf"
utf8_name="$(printf '\xc3\xa4')-utf8-name"
printf '\xc3\xa4 and \xe6\x97\xa5\xe6\x9c\xac' > "$work/linux/$utf8_name"
cp "$work/linux/"* "$work/windows/"
# The files are named one by one, in one order (a directory's entries come
# in the order its system lists them, which differs between the two).
inputs=(paper4 progc text-with-crlf "$utf8_name")
for level in 0 1 5; do
  (cd "$work/linux" && "$linux_vorlix" --bare "-$level" "L$level" "${inputs[@]}" </dev/null >/dev/null)
  (cd "$work/windows" && wine "$windows_vorlix" --bare "-$level" "W$level" "${inputs[@]}" </dev/null >/dev/null)
  cmp "$work/linux/L$level.vorlix" "$work/windows/W$level.vorlix"
  # Each system extracts the other's archive (with its trailer too).
  (cd "$work/windows" && wine "$windows_vorlix" "-$level" "WT$level" "${inputs[@]}" </dev/null >/dev/null)
  (cd "$work/linux" && "$linux_vorlix" "-$level" "LT$level" "${inputs[@]}" </dev/null >/dev/null)
  mkdir "$work/from-windows-$level" "$work/from-linux-$level"
  "$linux_vorlix" -d "$work/windows/WT$level.vorlix" "$work/from-windows-$level" </dev/null >/dev/null
  (cd "$work" && wine "$windows_vorlix" -d "linux/LT$level.vorlix" "from-linux-$level" </dev/null >/dev/null)
  for name in "${inputs[@]}"; do
    cmp "$work/linux/$name" "$work/from-windows-$level/$name"
    cmp "$work/linux/$name" "$work/from-linux-$level/$name"
  done
done
echo "Linux and Windows archives identical at -0, -1 and -5; each extracts the other's"
