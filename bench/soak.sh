#!/usr/bin/env bash
# A soak: the production plays in a window under a private Xvfb with --loop for
# MINUTES, while random keys (Page Up, Page Down, Home, Pause) arrive every few
# hundred milliseconds, and its resident memory is sampled every few seconds.
# Memory that keeps growing once the song has looped once is a leak; a process
# that dies on the way is a crash. It prints the samples to a file, then the
# resident size at the first loop and at the end, the least-squares slope after
# the first loop (MB per hour), the keys sent and the process's exit status
# after an Escape.
#
#   bench/soak.sh MINUTES [BUILD_DIR] [SIZE]   (defaults: build/test, 640x360)
#
# SOAK_FIRST_LOOP_SECONDS moves the point after which the slope is taken (one
# song, 490 s, by default), for a short trial run of the script itself.
#
# Speed is not measured here; a busy machine only lowers the frame rate.
set -euo pipefail

minutes=${1:?usage: bench/soak.sh MINUTES [BUILD_DIR] [SIZE]}
build=$(cd "${2:-build/test}" && pwd)
size=${3:-640x360}
binary="$build/driftglow"
[ -x "$binary" ] || { echo "soak: no program at $binary" >&2; exit 1; }
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "soak: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# One song: 66 patterns of 16 beats at 130 beats a minute, plus the 2 s pause.
song_seconds=${SOAK_FIRST_LOOP_SECONDS:-490}
sample_seconds=5
work=$(mktemp -d)
samples="$work/rss.txt"
xvfb_pid=""
demo_pid=""

cleanup() {
    [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT

# Xvfb chooses a free display itself and writes its number to the descriptor.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "soak: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy

"$binary" --no-dialog --windowed --size "$size" --loop > "$work/out.txt" 2>&1 &
demo_pid=$!
window=$(xdotool search --sync --onlyvisible --name 'driftglow' | head -n1)

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$demo_pid/status" 2>/dev/null || true; }

keys=(Prior Next Home Pause)
start=$(date +%s)
end=$((start + minutes * 60))
next_sample=$start
sent=0
alive=1
while [ "$(date +%s)" -lt "$end" ]; do
    if ! kill -0 "$demo_pid" 2>/dev/null; then alive=0; break; fi
    now=$(date +%s)
    if [ "$now" -ge "$next_sample" ]; then
        echo "$((now - start)) $(rss_kb)" >> "$samples"
        next_sample=$((now + sample_seconds))
    fi
    xdotool windowfocus "$window" key "${keys[RANDOM % ${#keys[@]}]}" 2>/dev/null && sent=$((sent + 1))
    sleep "0.$((200 + RANDOM % 400))"
done

status=""
if [ "$alive" -eq 1 ]; then
    # A frozen picture must still answer Escape.
    xdotool windowfocus "$window" key Escape 2>/dev/null || true
    for _ in $(seq 200); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$demo_pid" 2>/dev/null; then
        status="still running 20 s after Escape"
        kill "$demo_pid" 2>/dev/null || true
    fi
fi
code=0
wait "$demo_pid" || code=$?
demo_pid=""
if [ "$alive" -eq 0 ]; then status="died before the end with exit $code"
elif [ -z "$status" ]; then status="exit $code after Escape"; fi

kept="$build/soak_rss.txt"
cp "$samples" "$kept"
awk -v after="$song_seconds" -v keys="$sent" -v status="$status" -v minutes="$minutes" '
    { t[NR] = $1; m[NR] = $2 / 1024 }
    END {
        n = 0; sx = sy = sxx = sxy = 0; first = -1
        for (i = 1; i <= NR; i++) {
            if (t[i] < after) continue
            if (first < 0) first = i
            n++; sx += t[i]; sy += m[i]; sxx += t[i] * t[i]; sxy += t[i] * m[i]
        }
        printf "soak: %d min, %d keys sent, %s\n", minutes, keys, status
        printf "resident: %.1f MB at start, %.1f MB at the first loop, %.1f MB at the end, peak ", m[1], (first > 0 ? m[first] : 0), m[NR]
        peak = 0; for (i = 1; i <= NR; i++) if (m[i] > peak) peak = m[i]
        printf "%.1f MB\n", peak
        if (n >= 3 && n * sxx - sx * sx > 0)
            printf "slope after the first loop: %+.2f MB/hour over %d samples\n", (n * sxy - sx * sy) / (n * sxx - sx * sx) * 3600, n
        else
            printf "slope after the first loop: too few samples (run longer than %d s)\n", after
    }' "$samples"
echo "samples (seconds, KiB): $kept"
rm -rf "$work"
