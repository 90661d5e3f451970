#!/usr/bin/env bash
# Builds the libraries the Windows build links (scripts/windows/recipes.sh) from
# Debian's own source packages with MinGW-w64, into a cache outside the clone,
# and prints the prefix they are installed in as its last line of output.
#
#   <cache>/downloads/           the fetched source packages, shared by every key
#   <cache>/<key>/sources/       this build's .dsc files and tarballs (for the GPL sources)
#   <cache>/<key>/prefix/        headers, import libraries, .pc files, bin/*.dll
#   <cache>/<key>/VERSIONS       each library's Debian source package and exact version
#   <cache>/<key>/logs/          each recipe's output
#
# The key is a hash of the source versions (with their .dsc checksums), the
# recipes, this script, the toolchain file and the versions of the compilers and
# tools, so a second run on the same machine finds the same key and builds nothing.
# The cache is $DRIFTGLOW_WINDOWS_CACHE, else ${XDG_CACHE_HOME:-$HOME/.cache}/driftglow/windows.
# Expects what `scripts/setup.sh windows` installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd -P)
cache=${DRIFTGLOW_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/driftglow/windows}
recipes=$root/scripts/windows/recipes.sh
toolchain=$root/cmake/mingw-w64.cmake
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
jobs=$(nproc)
source "$recipes"

mkdir -p "$cache/downloads"
# One run at a time per cache: a second waits rather than building the same key twice.
exec 9>"$cache/lock"
flock 9

# apt checked every file it fetched against the signed Sources index; an upstream
# signature (.asc) that the mirror does not serve is not needed to unpack.
source_complete() {
  local dsc=$1 sum size name
  [ -f "$dsc" ] || return 1
  while read -r sum size name; do
    case "$name" in *.asc) continue ;; esac
    [ -f "$(dirname "$dsc")/$name" ] || return 1
    echo "$sum  $(dirname "$dsc")/$name" | sha256sum --quiet -c - >/dev/null 2>&1 || return 1
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
}

# The newest version of a source package that apt knows and whose files are to be
# had, already fetched or from the mirror. A mirror can list a security update
# whose files it does not serve yet; the version before it is taken then.
resolve_source() {
  local package=$1 version dsc
  for version in $(apt-cache showsrc --only-source "$package" | sed -n 's/^Version: //p' | sort -u | sort -r -V); do
    dsc=$cache/downloads/${package}_${version#*:}.dsc
    if ! source_complete "$dsc"; then
      (cd "$cache/downloads" && apt-get source -qq --download-only "$package=$version" >/dev/null 2>&1) || true
    fi
    if source_complete "$dsc"; then
      echo "$dsc"
      return 0
    fi
    echo "windows: $package $version is listed but its files cannot be fetched" >&2
  done
  echo "windows: no source of $package can be fetched (is there a deb-src entry? scripts/setup.sh windows adds one)" >&2
  return 1
}

declare -A dsc_of
key_text=$(mktemp)
trap 'rm -f "$key_text"' EXIT
for entry in "${libraries[@]}"; do
  name=${entry%%:*}
  dsc_of[$name]=$(resolve_source "${entry#*:}")
  echo "$name $(basename "${dsc_of[$name]}") $(sha256sum <"${dsc_of[$name]}" | cut -d' ' -f1)" >>"$key_text"
done
cat "$recipes" "$0" "$toolchain" >>"$key_text"
dpkg-query -W gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
  binutils-mingw-w64-x86-64 libz-mingw-w64-dev nasm cmake >>"$key_text"
key=$(sha256sum <"$key_text" | cut -c1-16)
dir=$cache/$key
prefix=$dir/prefix

if [ ! -f "$dir/complete" ]; then
  echo "windows: building the libraries into $dir" >&2
  mkdir -p "$dir/sources" "$dir/logs" "$dir/stamps" "$prefix"
  cp "$key_text" "$dir/key.txt"
  for entry in "${libraries[@]}"; do
    name=${entry%%:*}
    package=${entry#*:}
    dsc=${dsc_of[$name]}
    version=$(sed -n 's/^Version: //p' "$dsc")
    # A library finished by an interrupted run of the same key stays built.
    [ -f "$dir/stamps/$name" ] && continue
    # Every file the .dsc names (.asc included, where there is one), for the sources download.
    for f in "$dsc" $(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc" | awk '{print $3}'); do
      f=$(dirname "$dsc")/$(basename "$f")
      [ -f "$f" ] && cp -p "$f" "$dir/sources/"
    done
    work=$dir/build/$name
    rm -rf "$work"
    mkdir -p "$work"
    echo "windows: $name ($package $version)" >&2
    start=$SECONDS
    # The recipe runs outside any `if` or `||`, where bash would ignore its set -e
    # and go on past a failed step.
    set +e
    (
      set -e
      # --no-check: the upstream signature may be missing (see source_complete).
      dpkg-source --no-check -x "$dsc" "$work/src"
      cd "$work/src"
      "build_$name"
    ) >"$dir/logs/$name.log" 2>&1
    status=$?
    set -e
    if [ "$status" -ne 0 ]; then
      tail -n 40 "$dir/logs/$name.log" >&2
      echo "windows: building $name failed; its whole output is in $dir/logs/$name.log" >&2
      exit 1
    fi
    rm -rf "$work"
    printf '%s\t%s\t%s\n' "$package" "$version" "$((SECONDS - start))" >"$dir/stamps/$name"
    echo "windows: $name built in $((SECONDS - start)) s" >&2
  done
  rmdir "$dir/build" 2>/dev/null || true

  # MinGW's runtime DLLs, which the libraries and the program import and which
  # ship beside them: the compiler says where its own are.
  : >"$dir/runtime"
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll; do
    path=$(readlink -f "$("$cc" -print-file-name="$dll")")
    [ -f "$path" ] || { echo "windows: $cc knows no $dll" >&2; exit 1; }
    cp -p "$path" "$prefix/bin/"
    printf '%s\t%s\t%s\n' "$dll" "$path" "$(dpkg -S "$path" | cut -d: -f1)" >>"$dir/runtime"
  done

  {
    echo "# Debian source packages of the Windows libraries (cache key $key)"
    printf '# library\tsource package\tversion\n'
    for entry in "${libraries[@]}"; do
      name=${entry%%:*}
      printf '%s\t%s\n' "$name" "$(cut -f1,2 "$dir/stamps/$name")"
    done
    echo "# MinGW runtime DLLs copied from the toolchain: name, origin, Debian package"
    cat "$dir/runtime"
    echo "# toolchain"
    dpkg-query -W gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  } >"$dir/VERSIONS"
  touch "$dir/complete"
fi

cat "$dir/VERSIONS" >&2
echo "$prefix"
