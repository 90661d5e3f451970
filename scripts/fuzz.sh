#!/usr/bin/env bash
# Runs every libFuzzer target for SECONDS each (default 180), two at a time, and
# reports per target: executions, coverage (cov and ft of libFuzzer's last line),
# the corpus it ended with (corp of that line), the inputs it added, and crashes.
# Builds the fuzz build (clang, AddressSanitizer and UBSan) under build/fuzz
# first (only the targets and their seeds). What the runs find stays under
# build/fuzz/runs: the corpus grows there from run to run and crash inputs are
# saved there; nothing is written into the sources. A crash input, once its
# fault is mended, belongs in tests/fuzz/regressions/TARGET/.
# Exit status: 0 when no target crashed, 1 otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-180}
parallel=2
build=$root/build/fuzz
runs=$build/runs

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDRIFTGLOW_FUZZ=ON -DDRIFTGLOW_TESTS=OFF -DDRIFTGLOW_BENCH=OFF >/dev/null
cmake --build "$build" -j"$parallel" --target fuzz_targets >/dev/null

targets=()
for source in "$root"/tests/fuzz/fuzz_*.cpp; do
  name=$(basename "$source" .cpp)
  [ "$name" = fuzz_support ] || targets+=("${name#fuzz_}")
done

run_target() {
  local name=$1 dirs=() dir
  mkdir -p "$runs/corpus/$name" "$runs/crashes/$name"
  for dir in "$build/tests/fuzz/seeds/$name" "$root/tests/fuzz/corpus/$name" "$root/tests/fuzz/regressions/$name"; do
    [ -d "$dir" ] && dirs+=("$dir")
  done
  set +e
  "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -close_fd_mask=3 -detect_leaks=0 \
    -artifact_prefix="$runs/crashes/$name/" "$runs/corpus/$name" "${dirs[@]}" >"$runs/$name.log" 2>&1
  echo $? >"$runs/$name.status"
}

mkdir -p "$runs"
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $parallel at a time" >&2
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$name" &
done
wait

failed=0
printf '%-14s %12s %8s %8s %8s %8s  %s\n' target executions cov ft corpus new crashes
for name in "${targets[@]}"; do
  log=$runs/$name.log
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 || true)
  executions=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
  [ -n "$executions" ] || executions=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$last")
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corpus=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$last")
  new=$(find "$runs/corpus/$name" -type f | wc -l)
  crashes=$(find "$runs/crashes/$name" -type f | wc -l)
  status=$(cat "$runs/$name.status")
  result="$crashes"
  if [ "$status" != 0 ] || [ "$crashes" != 0 ]; then
    failed=1
    result="$crashes (status $status; inputs in $runs/crashes/$name, log $log)"
  fi
  printf '%-14s %12s %8s %8s %8s %8s  %s\n' "$name" "${executions:-?}" "${cov:-?}" "${ft:-?}" "${corpus:-?}" "$new" "$result"
done
exit $failed
