#!/usr/bin/env bash
# Seeds for the fuzz targets made from the generated data: a few of the small
# JPEGs, and the shader family that shares a text, as the shader target reads
# its input (the fragment file, a NUL byte, the shared text).
# Usage: make_seeds.sh MAKE_IMAGES SOURCE_DIR SEEDS_DIR
set -euo pipefail
make_images=$1 source=$2 seeds=$3
rm -rf "$seeds"
mkdir -p "$seeds/images/dens" "$seeds/jpeg" "$seeds/shader_source"
"$make_images" "$seeds/images" >/dev/null
cp "$seeds/images/empty.jpg" "$seeds/images/v1.jpg" "$seeds/jpeg/"
cp "$seeds/images/dens/po106.jpg" "$seeds/jpeg/density_slice.jpg"
rm -rf "$seeds/images"
{ cat "$source/glsl/raycast_q.fs"; printf '\0'; cat "$source/glsl/julia_common.glsl"; } >"$seeds/shader_source/raycast_q"
touch "$seeds/seeds.stamp"
