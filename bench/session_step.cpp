// The simulation step on the test level test02, and the state hash's share of
// it, in one run (goal: the hash under 5% of a step that hashes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "session/state_hash.h"
#include "support/level_start.h"

namespace {

using Clock = std::chrono::steady_clock;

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

// Each step followed by its hash, as a game that writes or compares hashes
// runs them, both timed alternately in the same loop.
void BM_HashShareOfStep(benchmark::State& state) {
  if (!Level().ok) {
    state.SkipWithError("test02 did not load");
    return;
  }
  Clock::duration step{}, hash{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    test_support::RunOneStep();
    const Clock::time_point stepped = Clock::now();
    benchmark::DoNotOptimize(ComputeStateHash());
    hash += Clock::now() - stepped;
    step += stepped - start;
  }
  const double n = double(state.iterations());
  const double stepUs = std::chrono::duration<double, std::micro>(step).count() / n;
  const double hashUs = std::chrono::duration<double, std::micro>(hash).count() / n;
  state.counters["step_us"] = stepUs;
  state.counters["hash_us"] = hashUs;
  state.counters["hash_share"] = hashUs / (stepUs + hashUs);
  std::printf("test02: step %.1f us, state hash %.2f us: %.2f%% of a hashed step (goal below 5%%)\n", stepUs, hashUs,
              100.0 * hashUs / (stepUs + hashUs));
}
BENCHMARK(BM_HashShareOfStep)->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
