#!/usr/bin/env bash
# The Windows build, cross-built on Debian with MinGW-w64: installs what it needs,
# builds the libraries the program links from Debian's own source packages into a
# cache outside the clone (scripts/windows/libraries.sh; quick once they are
# there), the data generators for this machine (the data is the same bytes on both
# systems), then driftglow.exe in build/windows and its download:
# build/windows/driftglow-VERSION-windows-x64.zip, -sources.zip and the installer
# -setup.exe beside it (scripts/windows/package.sh), unpacked in build/windows/stage/.
# With --with-tests the unit tests that need no Linux tool are cross-built too
# (scripts/test.sh runs them under Wine).
# Usage: scripts/windows.sh [--with-tests]
set -euo pipefail
tests=OFF
[ "${1:-}" = "--with-tests" ] && tests=ON
root=$(cd "$(dirname "$0")/.." && pwd -P)
jobs=$(nproc)
bash "$root/scripts/setup.sh" windows

prefix=$(bash "$root/scripts/windows/libraries.sh" | tail -n 1)
echo "windows: libraries in $prefix"

# The host's generators, in a build folder of their own.
host="$root/build/windows-host"
cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release -DDRIFTGLOW_TESTS=OFF -DDRIFTGLOW_BENCH=OFF >/dev/null
cmake --build "$host" -j"$jobs" --target make_soundtrack make_images make_icons

out="$root/build/windows"
if [ "$tests" = ON ]; then
  # The tests are listed through Wine while they build: its prefix is made first,
  # once, so that the first listing does not wait for it.
  mkdir -p "$out"
  WINEPREFIX="$out/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine wineboot --init
fi
cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DDRIFTGLOW_WINDOWS_PREFIX="$prefix" -DDRIFTGLOW_HOST_TOOLS="$host" -DDRIFTGLOW_TESTS=$tests -DDRIFTGLOW_BENCH=OFF >/dev/null
cmake --build "$out" -j"$jobs"
bash "$root/scripts/windows/package.sh" "$out" "$(dirname "$prefix")"
