#!/bin/sh
# What a frame costs the Windows program under Wine against the Linux build, read
# from shots: each renders the same 24 song positions at a size (and, to take
# loading out, one position alone) three times; a shot costs the median of the
# difference over 23. Wine draws through its WGL on Mesa's llvmpipe, as the Linux
# build's offscreen context does, so the ratio is Wine's and Windows' overhead.
#
#   bench/windows_shots.sh [LINUX_BUILD] [WINDOWS_DOWNLOAD_FOLDER] [SIZE]
#   (defaults: build/test, build/windows/stage/driftglow-*-windows-x64, 640x360)
#
# Needs DISPLAY (an Xvfb: Xvfb :9 -screen 0 1280x1024x24 & DISPLAY=:9). Run it on
# a quiet machine; the pass-through floor for the same size is bench_frames'.
set -eu

linux=${1:-build/test}
windows=${2:-$(ls -d build/windows/stage/driftglow-*-windows-x64 | head -n 1)}
size=${3:-640x360}
[ -x "$linux/driftglow" ] || { echo "no Linux build at $linux" >&2; exit 1; }
[ -f "$windows/driftglow.exe" ] || { echo "no driftglow.exe in $windows" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "DISPLAY is not set: Wine needs an X server (an Xvfb)" >&2; exit 1; }
export WINEPREFIX=${WINEPREFIX:-$(pwd)/build/windows/wine-prefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
positions=2,4,6,8,10,12,14,16,18,20,22,24,26,28,30,32,34,36,38,40,42,44,46,48
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# Seconds one run takes: system, then the positions.
run() {
    rm -rf "$work/out"
    start=$(now)
    if [ "$1" = linux ]; then
        "$linux/driftglow" --shots "$work/out" --at "$2" --size "$size" >/dev/null 2>&1
    else
        (cd "$windows" && wine ./driftglow.exe --shots "$work/out" --at "$2" --size "$size" >/dev/null 2>&1)
    fi
    awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.3f\n", a - b }'
}
median() { sort -n | sed -n 2p; }

for system in linux windows; do
    for i in 1 2 3; do
        echo "$(run "$system" "$positions") $(run "$system" 2)"
    done | awk '{ printf "%.1f\n", ($1 - $2) * 1000 / 23 }' | median >"$work/$system.ms"
    printf '%-8s %s ms a shot at %s (median of three)\n' "$system" "$(cat "$work/$system.ms")" "$size"
done
awk -v w="$(cat "$work/windows.ms")" -v l="$(cat "$work/linux.ms")" 'BEGIN { printf "Wine / Linux: %.2f\n", w / l }'
