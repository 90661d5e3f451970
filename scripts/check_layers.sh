#!/usr/bin/env bash
# Checks that includes follow the layers, top to bottom: core > scenes > render,
# geometry > music > platform. A file may include its own layer and the ones below,
# and no modules (a.cpp with a.h) may include each other in a circle, within a
# folder or across folders. Includes are read as the compiler reads them: quotes
# or angle brackets, spaces allowed after the '#'. An include that names a folder
# of the tree outside the layers, or a quoted one that names no folder, cannot be
# ranked and is refused; angle-bracket includes of anything else are the system's.
# Usage: scripts/check_layers.sh [source folder]   (exit 1 and one line per fault)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

LAYERS="core scenes render geometry music platform"

rank() {
  case $1 in
    core) echo 5 ;; scenes) echo 4 ;; render | geometry) echo 3 ;; music) echo 2 ;; platform) echo 1 ;; *) echo 0 ;;
  esac
}

# Every include of a file as 'QUOTE PATH', QUOTE being " or <.
includes_of() {
  sed -E -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]*)[>"].*/\1 \2/p' "$1"
}

faults=0
edges=$(mktemp)
trap 'rm -f "$edges" "$edges.err"' EXIT

for layer in $LAYERS; do
  own=$(rank "$layer")
  for file in "$layer"/*.cpp "$layer"/*.h; do
    [ -e "$file" ] || continue
    from="$layer/$(basename "${file%.*}")"
    while read -r quote included; do
      [ -n "$included" ] || continue
      folder=${included%%/*}
      [ "$folder" = "$included" ] && folder=""
      if [ "$quote" = "<" ] && { [ -z "$folder" ] || [ ! -d "$folder" ]; }; then
        continue   # a system or library header
      fi
      if [ "$(rank "$folder")" -eq 0 ]; then
        echo "layers: $file includes $included, which belongs to no layer"
        faults=1
        continue
      fi
      if [ "$(rank "$folder")" -gt "$own" ]; then
        echo "layers: $file includes $included, a layer above its own"
        faults=1
      fi
      to="${included%.*}"
      [ "$to" = "$from" ] || echo "$from $to" >>"$edges"
    done < <(includes_of "$file")
  done
done

# tsort names the modules of a circle among the edges.
if [ -s "$edges" ] && ! tsort "$edges" >/dev/null 2>"$edges.err"; then
  echo "layers: modules include each other in a circle:$(grep -v 'input contains' "$edges.err" | sed 's/^tsort: *//' | sort -u | tr '\n' ' ')"
  faults=1
fi
[ "$faults" -eq 0 ] && echo "layers: every include follows the layers"
exit "$faults"
