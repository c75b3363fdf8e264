// The simulation step on the test level test02, and the state hash's share of
// it, in one run (goal: the hash under 5% of a step).
#include <benchmark/benchmark.h>

#include "session/state_hash.h"
#include "support/level_start.h"

namespace {

test_support::StartedLevel& Level() {
  static test_support::StartedLevel level = test_support::StartTestLevel("test02");
  return level;
}

void BM_SimulationStep(benchmark::State& state) {
  if (!Level().ok) {
    state.SkipWithError("test02 did not load");
    return;
  }
  for (auto _ : state) test_support::RunOneStep();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimulationStep);

void BM_StateHash(benchmark::State& state) {
  if (!Level().ok) {
    state.SkipWithError("test02 did not load");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ComputeStateHash());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateHash);

}  // namespace

BENCHMARK_MAIN();
