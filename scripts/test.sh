#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite through CTest,
# then runs it once more built with AddressSanitizer and UndefinedBehaviorSanitizer,
# then runs each fuzz target for a few seconds on its corpus and every kept crash,
# and last builds the Windows program and holds it, under Wine, against this build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$root/scripts/setup.sh" test

cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRIFTGLOW_WINDOWS_DIR= >/dev/null
cmake --build "$root/build/test" -j"$jobs"
(cd "$root/build/test" && ctest --output-on-failure -j"$jobs" "$@")

# Leak checking stays off: every resource lives until the process ends by design,
# and the GL driver keeps its own allocations to the end. Memory errors and
# undefined behaviour still end the test that meets them.
cmake -S "$root" -B "$root/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRIFTGLOW_SANITIZE=ON -DDRIFTGLOW_BENCH=OFF >/dev/null
cmake --build "$root/build/sanitize" -j"$jobs"
(cd "$root/build/sanitize" && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j"$jobs" "$@")

# The fuzz targets (clang, libFuzzer): only they and their seeds are built.
cmake -S "$root" -B "$root/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDRIFTGLOW_FUZZ=ON -DDRIFTGLOW_TESTS=OFF -DDRIFTGLOW_BENCH=OFF >/dev/null
cmake --build "$root/build/fuzz" -j"$jobs" --target fuzz_targets
(cd "$root/build/fuzz" && ctest --output-on-failure -j"$jobs" "$@")

# Windows: the libraries from Debian's source packages (cached outside the clone),
# the program, its unit tests and its download. Under Wine on a private Xvfb:
# the unit tests, then the download against the build above (tests/test_windows.cpp,
# label windows).
bash "$root/scripts/windows.sh" --with-tests
(cd "$root/build/windows" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$jobs" "$@")
stage=$(find "$root/build/windows/stage" -maxdepth 1 -name 'driftglow-*-windows-x64' -type d | head -n 1)
cmake -S "$root" -B "$root/build/test" -DDRIFTGLOW_WINDOWS_DIR="$stage" \
  -DDRIFTGLOW_WINDOWS_PROBE="$root/build/windows/tests/win_probe.exe" >/dev/null
cmake --build "$root/build/test" -j"$jobs" --target test_windows test_windows_native test_windows_paths
(cd "$root/build/test" && ctest --output-on-failure -j"$jobs" -L windows "$@")
