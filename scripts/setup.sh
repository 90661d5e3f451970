#!/usr/bin/env bash
# Installs the Debian packages that a task needs, in three nested sets:
#   setup.sh run       building and running the production
#   setup.sh package   the above and building its Debian package
#   setup.sh test      the above and testing (the default): test libraries, a
#                      Slurm cluster, a virtual display (with the core fonts that
#                      SDL's message box draws with), shader and package checkers,
#                      and what the reproducibility test needs (a second locale's
#                      source, diffoscope to show a difference)
#   setup.sh windows   cross-building for 64-bit Windows (scripts/windows.sh): the
#                      MinGW-w64 compilers with posix threads (the program uses
#                      std::thread), zlib for MinGW, the tools the libraries'
#                      own builds call, NSIS for the installer, Wine to run
#                      the results, and a deb-src entry for the machine's own
#                      mirror so that `apt-get source` finds the libraries' sources
# Quick when everything is already there: apt is only touched for missing packages.
# No daemon is left running: package scripts may not start services (the tests
# start their own Slurm and munge).
set -euo pipefail

run_packages=(
  build-essential cmake pkg-config
  libsdl2-dev libmpg123-dev libmp3lame-dev libgtk-3-dev libjpeg-dev libpng-dev
  libgl-dev libglu1-mesa-dev libegl-dev libgl1-mesa-dri
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
)
package_packages=(dpkg-dev file)
test_packages=(
  libgtest-dev libbenchmark-dev
  slurm-wlm munge
  xvfb xauth xdotool xfonts-base glslang-tools clang libclang-rt-14-dev
  debootstrap lintian desktop-file-utils appstream man-db
  locales diffoscope-minimal
)

# /usr/bin/wine comes from `wine`, the 64-bit loader it starts from `wine64`.
windows_packages=(
  build-essential cmake pkg-config make
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  nasm autoconf automake libtool dpkg-dev zip nsis
  wine wine64
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# `apt-get source` needs a deb-src entry. The machine's own deb822 entries say
# where its mirror is (nothing here names a host): each `Types: deb` stanza is
# repeated as `Types: deb-src` in a file of our own, unless some deb-src entry
# exists already, which is then the machine's choice and left alone.
add_deb_src() {
  local own=/etc/apt/sources.list.d/driftglow-deb-src.sources
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && grep -Eq '^[[:space:]]*deb-src[[:space:]]' "$f" && return 0
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -Eiq '^Types:.*\<deb-src\>' "$f" && return 0
  done
  local stanzas
  # A field's continuation lines (an inline Signed-By key) start with a space.
  stanzas=$(awk '
    function flush() { if (isdeb && !off && body != "") printf "Types: deb-src\n%s\n", body; body = ""; isdeb = off = keep = 0 }
    FNR == 1 { flush() }
    /^[[:space:]]*$/ { flush(); next }
    /^#/ { next }
    /^[[:space:]]/ { if (keep) body = body $0 "\n"; next }
    { keep = 0 }
    tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") isdeb = 1; next }
    tolower($1) == "enabled:" { if (tolower($2) == "no") off = 1; next }
    tolower($1) ~ /^(uris|suites|components|signed-by):$/ { keep = 1; body = body $0 "\n" }
    END { flush() }
  ' /etc/apt/sources.list.d/*.sources 2>/dev/null)
  if [ -z "$stanzas" ]; then
    echo "setup: no deb822 'Types: deb' entry in /etc/apt/sources.list.d to take a deb-src entry from" >&2
    exit 1
  fi
  echo "setup: adding deb-src entries for the machine's own mirrors ($own)" >&2
  printf '# Added by driftglow scripts/setup.sh windows: sources for apt-get source\n%s\n' "$stanzas" \
    | "${sudo_cmd[@]}" tee "$own" >/dev/null
  "${sudo_cmd[@]}" apt-get update -qq
}

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  windows) packages=("${run_packages[@]}" "${windows_packages[@]}") ;;
  *) echo "usage: setup.sh [run|package|test|windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  # While apt works, a policy that refuses every service start keeps the packages'
  # scripts from starting daemons (munge's would start munged). An existing
  # policy is the machine's own and stays as it is.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
    printf '#!/bin/sh\n# setup.sh: no service starts while it installs\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ "${1:-test}" = windows ]; then
  add_deb_src
fi
