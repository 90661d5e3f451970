#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite through CTest,
# then runs it once more built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$root/scripts/setup.sh" test

cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/test" -j"$jobs"
(cd "$root/build/test" && ctest --output-on-failure -j"$jobs" "$@")

# Leak checking stays off: every resource lives until the process ends by design,
# and the GL driver keeps its own allocations to the end. Memory errors and
# undefined behaviour still end the test that meets them.
cmake -S "$root" -B "$root/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRIFTGLOW_SANITIZE=ON -DDRIFTGLOW_BENCH=OFF >/dev/null
cmake --build "$root/build/sanitize" -j"$jobs"
(cd "$root/build/sanitize" && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j"$jobs" "$@")
