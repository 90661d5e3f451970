#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the production from its build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DDRIFTGLOW_TESTS=OFF -DDRIFTGLOW_BENCH=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" --target driftglow
cd "$root/build/release"
exec ./driftglow "$@"
