#!/usr/bin/env bash
# Builds the production in Release in its own folder and writes its Debian package
# as build/package/driftglow_VERSION_ARCH.deb (install it with
# `apt install ./build/package/driftglow_*.deb`).
#
# The package is reproducible: the same commit gives the same bytes whatever the
# folder, time zone, umask, locale or time of the build (tests/package/reproducible.sh
# checks it). Its dates are SOURCE_DATE_EPOCH: the caller's if set, else the last
# commit's time, else (a source tree outside git) the release date in CMakeLists.txt.
set -euo pipefail
# The physical path: it is the one the compiler sees as its working directory.
root=$(cd "$(dirname "$0")/.." && pwd -P)
build=$root/build/release-package
out=$root/build/package
bash "$root/scripts/setup.sh" package

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
  else
    release_date=$(sed -n 's/^set(DRIFTGLOW_RELEASE_DATE \([0-9-]*\)).*/\1/p' "$root/CMakeLists.txt")
    [ -n "$release_date" ] || { echo "package.sh: no git history and no DRIFTGLOW_RELEASE_DATE in CMakeLists.txt" >&2; exit 1; }
    # Noon UTC, the time the Debian changelog gives the release.
    SOURCE_DATE_EPOCH=$(date -u -d "$release_date 12:00" +%s)
  fi
fi
export SOURCE_DATE_EPOCH

# Debian's hardening flags on top of the Release optimisation (which comes later
# on the command line and wins). The checkout's path, which holds the build folder
# too, becomes "." in file names and debug information: the debug information is
# stripped from the package, but the build ID is a hash over it. dpkg-buildflags
# adds the same map for the folder it runs in, so it runs in the checkout.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cd "$root"
cppflags="$(dpkg-buildflags --get CPPFLAGS) -ffile-prefix-map=$root=."
# Debian keeps games' programs in /usr/games; their data stays in /usr/share.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games \
  -DDRIFTGLOW_TESTS=OFF -DDRIFTGLOW_BENCH=OFF \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j"$(nproc)"
mkdir -p "$out"
rm -f "$out"/driftglow_*.deb
# The modes of the folders CPack stages the files in, and of the .deb's own three
# members, follow the umask (CMake's default directory permissions are masked by it
# too): a fixed one keeps them the same for every builder. The installed files have
# the modes install() gives them.
(umask 022 && cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/driftglow_*.deb
