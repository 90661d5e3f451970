#!/bin/sh
# Measures the rendered soundtrack: format, duration, integrated loudness and
# true peak of the whole song, then short-term loudness section by section so
# the arrangement can be checked against the picture's timeline.
#
#   bench/measure_soundtrack.sh [FILE.mp3]     (default: build/data/driftglow_v09.mp3)
#
# Needs ffmpeg and ffprobe (a measuring tool only, not used by the build).
set -eu

file=${1:-build/data/driftglow_v09.mp3}
if [ ! -f "$file" ]; then
    echo "no such file: $file" >&2
    exit 1
fi
for tool in ffmpeg ffprobe; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is needed for measuring" >&2; exit 1; }
done

echo "file:        $file ($(wc -c < "$file") bytes)"
ffprobe -v error -select_streams a:0 \
    -show_entries stream=codec_name,sample_rate,channels,bit_rate:format=duration \
    -of default=noprint_wrappers=1 "$file" | sed 's/^/             /'

# Whole song: integrated loudness, loudness range and true peak (decoded as the player hears it).
ffmpeg -hide_banner -nostats -i "$file" -af ebur128=peak=true -f null - 2>&1 |
    awk '/Summary:/ { on = 1 } on && /I:|LRA:|Peak:/ { sub(/^ +/, ""); print "             " $0 }'

# Sample peak and DC offset of the decoded stream.
ffmpeg -hide_banner -nostats -i "$file" -af astats=metadata=0:measure_perchannel=none -f null - 2>&1 |
    awk '/Overall/ { on = 1 } on && /DC offset|Peak level dB|RMS level dB/ { sub(/^.*\] /, ""); print "             " $0 }'

# Loudness per section, in patterns of 16 beats at 130 BPM (7.3846 s each).
pattern=7.384615384615385
echo "sections (patterns from-to: integrated LUFS, true peak dBTP)"
for range in 0:3.15 3.25:6.7 6.7:16.7 16.7:20 20:24.4 24.4:26 26:34 34:36 36:36.5 36.5:45.475 \
             45.475:45.6 45.6:52.5 52.5:56.5 56.5:60.5 60.5:61 61:63 63:65 65:66; do
    from=${range%:*}
    to=${range#*:}
    start=$(awk -v p="$from" -v s="$pattern" 'BEGIN { printf "%.3f", p * s }')
    length=$(awk -v a="$from" -v b="$to" -v s="$pattern" 'BEGIN { printf "%.3f", (b - a) * s }')
    ffmpeg -hide_banner -nostats -ss "$start" -t "$length" -i "$file" -af ebur128=peak=true -f null - 2>&1 |
        awk -v r="$range" '/Summary:/ { on = 1 } on && /I:/ { i = $2 } on && /Peak:/ { p = $2 }
                           END { printf "  %-14s %8s LUFS  %8s dBTP\n", r, i, p }'
done
