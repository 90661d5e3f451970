#!/usr/bin/env bash
# Checks that includes follow the layers, top to bottom: core > scenes > render,
# geometry > music > platform. A file may include its own layer and the ones below;
# within core/ the modules must not include each other in a circle.
# Usage: scripts/check_layers.sh [source folder]   (exit 1 and one line per fault)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

rank() {
  case $1 in
    core) echo 5 ;; scenes) echo 4 ;; render | geometry) echo 3 ;; music) echo 2 ;; platform) echo 1 ;; *) echo 0 ;;
  esac
}

faults=0
for layer in core scenes render geometry music platform; do
  own=$(rank "$layer")
  for file in "$layer"/*.cpp "$layer"/*.h; do
    [ -e "$file" ] || continue
    while read -r included; do
      [ -n "$included" ] || continue
      if [ "$(rank "${included%%/*}")" -gt "$own" ]; then
        echo "layers: $file includes $included, a layer above its own"
        faults=1
      fi
    done < <(sed -n 's/^#include "\([a-z_]*\/[a-z_0-9.]*\)".*/\1/p' "$file")
  done
done

# Module a (core/a.cpp and core/a.h) depends on module b when either includes
# core/b.h; tsort names a circle among those edges.
edges=$(for file in core/*.cpp core/*.h; do
  from=$(basename "${file%.*}")
  sed -n 's/^#include "core\/\([a-z_0-9]*\)\.h".*/\1/p' "$file" | while read -r to; do
    [ "$to" = "$from" ] || echo "$from $to"
  done
done)
if [ -n "$edges" ] && ! printf '%s\n' "$edges" | tsort >/dev/null 2>/tmp/layers_tsort.$$; then
  echo "layers: core/ modules include each other in a circle:$(grep -v 'input contains' /tmp/layers_tsort.$$ | sed 's/^tsort://' | sort -u | tr '\n' ' ')"
  faults=1
fi
rm -f /tmp/layers_tsort.$$
[ "$faults" -eq 0 ] && echo "layers: every include follows the layers"
exit "$faults"
