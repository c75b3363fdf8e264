#!/bin/sh
# The long network runs outside the suite: 2, 3 and 8 machines of test02 for
# 2000 steps with mouse orders, straight and through a relay that drops,
# duplicates and delays 10% of the datagrams, then eight machines for an hour
# of game time (72000 steps) through the relay with one client killed midway.
# Every machine must write the same state hashes (the killed one their start).
#
#   scripts/soak-network.sh [build folder]   default: build
#   SOAK_STEPS=n      steps of the 2000-step runs
#   SOAK_HOUR_STEPS=n steps of the hour run (0: leave it out)
#   SOAK_ONLY=hour    the hour run alone
set -eu
build=${1:-build}
tests="$build/vostrak_e2e_tests"
[ -x "$tests" ] || { echo "soak-network: $tests is not built" >&2; exit 1; }
steps=${SOAK_STEPS:-2000}
hour=${SOAK_HOUR_STEPS:-72000}
only=${SOAK_ONLY:-}
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

run() {  # machines steps faults kill-at
  echo "soak-network: $1 machines, $2 steps, faults $3%, kill at $4"
  VOSTRAK_SOAK_MACHINES=$1 VOSTRAK_SOAK_STEPS=$2 VOSTRAK_SOAK_FAULTS=$3 VOSTRAK_SOAK_KILL_AT=$4 \
    "$tests" --gtest_also_run_disabled_tests --gtest_filter=NetworkSoak.DISABLED_LongGame
}

if [ "$only" != hour ]; then
  for machines in 2 3 8; do
    run "$machines" "$steps" -1 0
    run "$machines" "$steps" 10 0
  done
fi
if [ "$hour" -gt 0 ]; then
  run 8 "$hour" 10 $((hour / 2))
fi
echo "soak-network: every run alike"
