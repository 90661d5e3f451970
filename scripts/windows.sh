#!/usr/bin/env bash
# The Windows build, cross-built on Debian with MinGW-w64: installs what it needs,
# then builds the libraries the program links from Debian's own source packages
# into a cache outside the clone (scripts/windows/libraries.sh; quick once they
# are there) and prints where they are installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
bash "$root/scripts/setup.sh" windows

prefix=$(bash "$root/scripts/windows/libraries.sh" | tail -n 1)
echo "windows: libraries in $prefix"
