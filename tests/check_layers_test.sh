#!/usr/bin/env bash
# The layer checker passes on the tree and refuses each kind of fault planted in a
# copy of it: an include up the layers, one in angle brackets (with spaces after
# the '#'), a circle of modules inside render/, includes it cannot rank, an include
# up from a system's own folder, and a file above platform/ that asks which system
# it is built for.
# Usage: tests/check_layers_test.sh SOURCE_FOLDER   (exit 1 with the failed case)
set -euo pipefail
source_dir=$(cd "$1" && pwd)
check="$source_dir/scripts/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

if ! out=$(bash "$check" "$source_dir"); then
  echo "FAIL: the tree itself is refused: $out"
  failed=1
fi

# Case: name | file that gets the line | the line | what the report must say.
cases=(
  "up the layers|platform/files.cpp|#include \"core/options.h\"|platform/files.cpp includes core/options.h, a layer above its own"
  "angle brackets|platform/files.cpp|#  include <scenes/precalc.h>|platform/files.cpp includes scenes/precalc.h, a layer above its own"
  "circle in render/|render/texture.cpp|#include \"render/render_target.h\"|circle:.*render/render_target render/texture"
  "no folder|render/shader.cpp|#include \"shader_local.h\"|render/shader.cpp includes shader_local.h, which belongs to no layer"
  "folder outside the layers|scenes/segments.cpp|#include <tools/model/make_model.h>|scenes/segments.cpp includes tools/model/make_model.h, which belongs to no layer"
  "up from a system's folder|platform/linux/system.cpp|#include \"music/music.h\"|platform/linux/system.cpp includes music/music.h, a layer above its own"
  "a system test in core/|core/export_file.cpp|#ifdef _WIN32|core/export_file.cpp:[0-9]* asks which system it is built for"
  "a system test in render/|render/texture.cpp|#if defined(__linux__)|render/texture.cpp:[0-9]* asks which system it is built for"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name file line expected <<<"$row"
  copy="$work/tree"
  rm -rf "$copy"
  mkdir -p "$copy"
  for folder in "$source_dir"/*/; do
    folder=$(basename "$folder")
    case $folder in
      core | scenes | render | geometry | music | platform) cp -r "$source_dir/$folder" "$copy/" ;;
      *) mkdir "$copy/$folder" ;;   # present, so an include naming it is judged
    esac
  done
  [ -e "$copy/$file" ] || { echo "FAIL: $name: $file is not in the tree"; failed=1; continue; }
  # After the file's first include, as a developer would add it.
  awk -v planted="$line" '{ print } /^#include/ && !done { print planted; done = 1 }' "$source_dir/$file" >"$copy/$file"
  if out=$(bash "$check" "$copy"); then
    echo "FAIL: $name: accepted: $out"
    failed=1
  elif ! grep -q -- "$expected" <<<"$out"; then
    echo "FAIL: $name: refused without saying '$expected': $out"
    failed=1
  else
    echo "ok: $name: $out"
  fi
done
exit "$failed"
