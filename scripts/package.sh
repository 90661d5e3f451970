#!/usr/bin/env bash
# Builds the production in Release in its own folder and writes its Debian package
# as build/package/driftglow_VERSION_ARCH.deb (install it with
# `apt install ./build/package/driftglow_*.deb`).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release-package
out=$root/build/package
bash "$root/scripts/setup.sh" package

# Debian's hardening flags on top of the Release optimisation (which comes later
# on the command line and wins).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
# Debian keeps games' programs in /usr/games; their data stays in /usr/share.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games \
  -DDRIFTGLOW_TESTS=OFF -DDRIFTGLOW_BENCH=OFF \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j"$(nproc)"
mkdir -p "$out"
rm -f "$out"/driftglow_*.deb
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/driftglow_*.deb
