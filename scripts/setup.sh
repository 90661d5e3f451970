#!/usr/bin/env bash
# Installs the Debian packages that a task needs, in three nested sets:
#   setup.sh run       building and running the production
#   setup.sh package   the above and building its Debian package
#   setup.sh test      the above and testing (the default): test libraries, a
#                      Slurm cluster, a virtual display (with the core fonts that
#                      SDL's message box draws with), shader and package checkers,
#                      and what the reproducibility test needs (a second locale's
#                      source, diffoscope to show a difference)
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

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: setup.sh [run|package|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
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
