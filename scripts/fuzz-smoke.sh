#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each briefly from a copy of its
# seed corpus, so that every parser of outside input stays fuzzable and a fresh
# crash on the seeds shows up in CI. Longer runs: FUZZ_SECONDS=600.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VOSTRAK_FUZZ_BUILD_DIR:-$top/build-fuzz}"
seconds="${FUZZ_SECONDS:-10}"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DVOSTRAK_FUZZ=ON -DVOSTRAK_BENCHMARKS=OFF >/dev/null
targets=$(ninja -C "$build" -t targets all | grep -o '^fuzz_[a-z0-9_]*' | sort -u)
ninja -C "$build" $targets
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# One target from its seeds; its verdict goes into $work/<name>.verdict.
run_target() {
  local target="$1" name="${1#fuzz_}"
  mkdir -p "$work/$name"
  # Every target starts from seeds of the sample data: from nothing, a short
  # run stays on the surface of a format.
  if [[ -z "$(ls -A "$top/tests/fuzz/corpus/$name" 2>/dev/null)" ]]; then
    echo "fuzz $name: FAILED (no seeds in tests/fuzz/corpus/$name)" >"$work/$name.verdict"; return
  fi
  cp -r "$top/tests/fuzz/corpus/$name/." "$work/$name/"
  if "$build/$target" -max_total_time="$seconds" -print_final_stats=0 "$work/$name" >"$work/$name.log" 2>&1; then
    echo "fuzz $name: ok" >"$work/$name.verdict"
  else
    { echo "fuzz $name: FAILED"; tail -40 "$work/$name.log"; } >"$work/$name.verdict"
  fi
}
# Each target runs on one core: as many at once as there are cores.
parallel="$(nproc)"
for target in $targets; do
  while (( $(jobs -rp | wc -l) >= parallel )); do wait -n || true; done
  run_target "$target" &
done
wait
failed=0
for target in $targets; do
  name="${target#fuzz_}"
  cat "$work/$name.verdict"
  head -n 1 "$work/$name.verdict" | grep -q ': ok$' || failed=1
done
exit $failed
