#!/usr/bin/env bash
# Checks that includes follow the layers, top to bottom: core > scenes > render,
# geometry > music > platform. A file may include its own layer and the ones below,
# and no modules (a.cpp with a.h) may include each other in a circle, within a
# folder or across folders. Includes are read as the compiler reads them: quotes
# or angle brackets, spaces allowed after the '#'. An include that names a folder
# of the tree outside the layers, or a quoted one that names no folder, cannot be
# ranked and is refused; angle-bracket includes of anything else are the system's.
# A layer's subfolders (platform/linux/, platform/windows/) belong to it. Above
# platform/ and music/ no file asks which system it is built for (_WIN32, __linux__
# and the like): what differs between the systems lives below.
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
  for file in "$layer"/*.cpp "$layer"/*.h "$layer"/*/*.cpp "$layer"/*/*.h; do
    [ -e "$file" ] || continue
    from="${file%.*}"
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

SYSTEM_MACROS='_WIN32|_WIN64|WIN32|__MINGW32__|__MINGW64__|_MSC_VER|__CYGWIN__|__linux__|__linux|__unix__|__unix|__APPLE__|__gnu_linux__'
for layer in core scenes render geometry; do
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    echo "layers: ${hit%%:*}:$(cut -d: -f2 <<<"$hit") asks which system it is built for; what differs between the systems belongs in platform/"
    faults=1
  done < <(grep -rnwE --include='*.cpp' --include='*.h' "$SYSTEM_MACROS" "$layer" 2>/dev/null || true)
done

# tsort names the modules of a circle among the edges.
if [ -s "$edges" ] && ! tsort "$edges" >/dev/null 2>"$edges.err"; then
  echo "layers: modules include each other in a circle:$(grep -v 'input contains' "$edges.err" | sed 's/^tsort: *//' | sort -u | tr '\n' ' ')"
  faults=1
fi
[ "$faults" -eq 0 ] && echo "layers: every include follows the layers, and no file above platform/ asks for its system"
exit "$faults"
