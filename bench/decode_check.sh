#!/bin/sh
# What the decode check of a piece costs against rendering it: renders a piece of
# FRAMES frames at SIZE as the farm does (--no-audio), in H.264 (CRF 18, .mp4) and
# FFV1 (.mkv), then probes it without a range (tags and the count of its first and
# last timestamps) and with --frames (every frame decoded by a strict decoder, as
# farm.sh status and the join check it). Wall time of each, in seconds.
#
#   bench/decode_check.sh [BUILD_DIR] [SIZE] [FRAMES]   (defaults: build/test, 1920x1080, 300)
#
# Run it once on a quiet machine (uptime's load lowest): the render takes minutes.
set -eu

build=$(cd "${1:-build/test}" && pwd)
size=${2:-1920x1080}
frames=${3:-300}
binary="$build/driftglow"
[ -x "$binary" ] || { echo "no binary at $binary" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
seconds() { awk -v a="$2" -v b="$1" 'BEGIN { printf "%.1f", a - b }'; }

printf '%-6s %-10s %8s %12s %14s %10s\n' codec size render "probe count" "decode check" "file MB"
for codec in h264 ffv1; do
    file=$work/piece.mp4
    [ "$codec" = ffv1 ] && file=$work/piece.mkv
    t0=$(now)
    (cd "$build" && ./driftglow --headless --no-dialog --video "$file" --codec "$codec" --size "$size" \
        --frames "0:$frames" --no-audio) >/dev/null 2>&1
    t1=$(now)
    "$binary" --probe "$file" >/dev/null
    t2=$(now)
    "$binary" --probe "$file" --frames "0:$frames" >/dev/null
    t3=$(now)
    printf '%-6s %-10s %8s %12s %14s %10s\n' "$codec" "$size" "$(seconds "$t0" "$t1")" "$(seconds "$t1" "$t2")" \
        "$(seconds "$t2" "$t3")" "$(du -m "$file" | cut -f1)"
    rm -f "$file"
done
