#!/usr/bin/env bash
# The Windows download, made from a Windows build folder and the library cache:
#   driftglow-VERSION-windows-x64.zip          the program, every DLL it loads that
#                                              is not part of Windows, data/, glsl/,
#                                              MANUAL.txt, README.md, LICENSE and
#                                              NOTICES.txt
#   driftglow-VERSION-windows-x64-sources.zip  the Debian source packages and the
#                                              recipes the DLLs were built from
#   driftglow-VERSION-windows-x64-setup.exe    the installer of the zip's files
#                                              (scripts/windows/installer.sh)
# All three are the same bytes for the same commit and cache: every file dated by
# the last commit (SOURCE_DATE_EPOCH), modes as umask 022 gives them, names in a
# fixed order, no owners or extra fields.
#
#   scripts/windows/package.sh BUILD_DIR CACHE_DIR    (writes into BUILD_DIR)
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: package.sh BUILD_DIR CACHE_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd -P)
build=$(cd "$1" && pwd -P)
cache=$(cd "$2" && pwd -P)
bin="$cache/prefix/bin"
triplet=x86_64-w64-mingw32

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package.sh: $build/CMakeCache.txt names no version" >&2; exit 1; }
[ -f "$build/driftglow.exe" ] || { echo "package.sh: $build/driftglow.exe: no such file (build it first)" >&2; exit 1; }
[ -f "$cache/complete" ] || { echo "package.sh: $cache holds no complete library build" >&2; exit 1; }
# The manual is written from the option table by a tool of the host's build (the
# one that made the data): this machine runs it, not Windows.
host=$(sed -n 's/^DRIFTGLOW_HOST_TOOLS:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$host" ] && [ -f "$host/CMakeCache.txt" ] || { echo "package.sh: $build/CMakeCache.txt names no host build in DRIFTGLOW_HOST_TOOLS" >&2; exit 1; }
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
export TZ=UTC LC_ALL=C
umask 022

name="driftglow-$version-windows-x64"
stage="$build/stage"
rm -rf "$stage"
mkdir -p "$stage/$name"
top="$stage/$name"

# ---------------------------------------------------------------- the program and its DLLs
imports_of() { "$triplet-objdump" -p "$1" | sed -n 's/^\tDLL Name: //p'; }
"$triplet-strip" --strip-unneeded -o "$top/driftglow.exe" "$build/driftglow.exe"
# Every DLL reached from the program through the prefix's DLLs; the rest are Windows'.
queue=("$top/driftglow.exe")
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  for dll in $(imports_of "$file"); do
    found=$(find "$bin" -maxdepth 1 -iname "$dll" | head -n 1)
    [ -n "$found" ] || continue
    [ -e "$top/$(basename "$found")" ] && continue
    "$triplet-strip" --strip-unneeded -o "$top/$(basename "$found")" "$found"
    queue+=("$top/$(basename "$found")")
  done
done
bash "$root/scripts/windows/imports.sh" "$top" "$top"/*.exe "$top"/*.dll >"$stage/imports.txt" || {
  cat "$stage/imports.txt" >&2
  echo "package.sh: a DLL the program needs is not in the download" >&2
  exit 1
}

# ---------------------------------------------------------------- data, shaders, documents
mkdir -p "$top/data" "$top/glsl"
cp -r "$build/data/." "$top/data/"
find "$top/data" -name '*.stamp' -delete
cp "$build"/glsl/* "$top/glsl/"
cp "$root/README.md" "$root/LICENSE" "$top/"
cmake --build "$host" --target driftglow_windows_manual -j"$(nproc)" >"$stage/manual.log" 2>&1 || {
  cat "$stage/manual.log" >&2
  echo "package.sh: the host build $host could not write the manual" >&2
  exit 1
}
cp "$host/ship/windows/MANUAL.txt" "$top/"

# The notices: what the download is under, then each library's own terms as
# Debian records them, and the full texts those records refer to.
notices="$top/NOTICES.txt"
{
  cat <<EOF
kro - driftglow $version for 64-bit Windows: licences

The program's own code is under the MIT licence (LICENSE). This download also
holds DLLs built from the Debian source packages listed below. FFmpeg is built
with x264 and with its GPL parts enabled, so the Windows program as distributed
here, with these DLLs, is under the GNU General Public License version 2 or
(at your option) any later version. The exact source of every DLL, and the
recipes that built them, are in $name-sources.zip, published beside this
download.

Libraries (Debian source package and version):
EOF
  awk -F'\t' '/^# MinGW runtime/ { done = 1 } !done && !/^#/ && NF == 3 && $2 != "googletest" { printf "  %-14s %s %s\n", $1, $2, $3 }' "$cache/VERSIONS"
  echo
  echo "MinGW-w64 runtime DLLs (from the toolchain's Debian packages):"
  awk -F'\t' '{ printf "  %-22s %s\n", $1, $3 }' "$cache/runtime"
} >"$notices"
licences=()
for tarball in "$cache"/sources/*.debian.tar.xz; do
  package=$(basename "$tarball" | sed 's/_.*//')
  [ "$package" = googletest ] && continue
  printf '\n\n======== %s (debian/copyright of %s)\n\n' "$package" "$(basename "$tarball" .debian.tar.xz)" >>"$notices"
  tar -xOf "$tarball" debian/copyright >>"$notices"
done
for package in $(cut -f3 "$cache/runtime" | sort -u); do
  printf '\n\n======== %s (the MinGW-w64 runtime DLLs)\n\n' "$package" >>"$notices"
  cat "/usr/share/doc/$package/copyright" >>"$notices"
done
for licence in $(grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*' "$notices" | sort -u); do
  [ -f "$licence" ] || continue
  printf '\n\n======== %s\n\n' "$(basename "$licence")" >>"$notices"
  cat "$licence" >>"$notices"
done

# ---------------------------------------------------------------- the sources
src="$stage/$name-sources"
mkdir -p "$src/debian-source-packages" "$src/recipes"
cp "$cache"/sources/* "$src/debian-source-packages/"
cp "$root"/scripts/windows/*.sh "$root/cmake/mingw-w64.cmake" "$root/scripts/windows.sh" "$src/recipes/"
cp "$cache/VERSIONS" "$src/VERSIONS.txt"
cat >"$src/README.txt" <<EOF
The corresponding source of the DLLs in $name.zip: the Debian source packages
(debian-source-packages/, each a .dsc with its tarballs; unpack one with
'dpkg-source -x NAME.dsc') and the recipes that configured and built them with
MinGW-w64 on Debian (recipes/; scripts/windows.sh in the program's own source
runs them). VERSIONS.txt lists the packages, the runtime DLLs and the toolchain.
The program's own source is the driftglow repository at the same version.
EOF

# ---------------------------------------------------------------- the archives
zip_folder() {
  local from=$1 folder=$2 archive=$3
  # Modes as a 022 umask makes them, whatever the checkout's umask gave its files.
  chmod -R u+rwX,go+rX,go-w "$from/$folder"
  find "$from/$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  rm -f "$archive"
  (cd "$from" && find "$folder" -print | sort | zip -X -q -@ "$archive")
}
zip_folder "$stage" "$name" "$build/$name.zip"
zip_folder "$stage" "$name-sources" "$build/$name-sources.zip"
# The installer, from the same folder as the zip, once its dates and modes are the zip's.
bash "$root/scripts/windows/installer.sh" "$top" "$version" "$build/$name-setup.exe"
cat "$stage/imports.txt"
ls -l "$build/$name.zip" "$build/$name-sources.zip" "$build/$name-setup.exe" | awk '{ print "package.sh:", $NF, $5, "bytes" }'
