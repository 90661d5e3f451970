#!/usr/bin/env bash
# Installs what building and running need, builds in Release and runs the production
# from where it was started (it finds its data beside itself).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" run
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DDRIFTGLOW_TESTS=OFF -DDRIFTGLOW_BENCH=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" --target driftglow
exec "$root/build/release/driftglow" "$@"
