#!/bin/sh
# Measures how long a headless run takes to end after a quit signal sent at
# different moments of its start-up (display, loading, the pause, the first
# frames), and its exit status, which must be 0 at every moment.
#
#   bench/quit_latency.sh [BUILD_DIR] [SIZE]     (defaults: build/test, 160x90)
#
# Run it on a quiet machine: the figures are wall time and include the time the
# process needs to close its display.
set -eu

build=${1:-build/test}
size=${2:-160x90}
binary="$build/driftglow"
[ -x "$binary" ] || { echo "no binary at $binary" >&2; exit 1; }

now() { date +%s.%N; }

printf '%-10s %-8s %s\n' "signal at" "status" "seconds to exit"
for delay in 0.05 0.2 0.5 1.0 1.5 2.0 2.5 3.0 3.5 4.0 5.0 6.0; do
    (cd "$build" && exec ./driftglow --headless --mute --size "$size") 2>/dev/null &
    pid=$!
    sleep "$delay"
    sent=$(now)
    kill -TERM "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    done_at=$(now)
    printf '%-10s %-8s %.3f\n' "$delay s" "$status" "$(awk -v a="$done_at" -v b="$sent" 'BEGIN { print a - b }')"
done
