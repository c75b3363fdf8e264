// The walkers' step on base01: 200 sample walkers (army 0x020) each stepping
// toward a waypoint, as a share of the 50 ms simulation step, beside 200
// tanks (0x011) driving toward theirs. Only the root modules' updates are
// timed: the walk and the leg solver against the plain drive.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/level_start.h"
#include "world/drives.h"
#include "world/module_kinds.h"
#include "world/module_update.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/walker.h"

namespace {

constexpr uint32_t kWalker = 0x020, kTank = 0x011;
constexpr uint32_t kUnits = 200;
constexpr double kStepSeconds = 0.05;

struct Fleet {
  std::vector<UnitRecord*> walkers, tanks;
  WorldView* view = nullptr;
};

// Units in rows of 20, 3500 apart (clear of each other), in the open south
// of the field, each with a waypoint far to the north.
Fleet& StartFleet() {
  static Fleet fleet = [] {
    Fleet f;
    InstallTerrainQueries();
    InstallDriveRoutines();
    InstallWalkerRoutines();
    static test_support::StartedLevel level = test_support::StartTestLevel("base01");
    if (!level.ok) return f;
    f.view = level.view;
    for (uint32_t i = 0; i < 2 * kUnits; ++i) {
      const bool walker = i < kUnits;
      const uint32_t n = i % kUnits;
      const int32_t x = 10000 + int32_t(n % 20) * 3500 + (walker ? 0 : 70000);
      const int32_t y = -80000 - int32_t(n / 20) * 3500;
      const Result<UnitRecord*> unit = CreateUnit(0, 0x4000, y, x, 1, walker ? kWalker : kTank, f.view);
      if (unit.Failed()) return Fleet{};
      (walker ? f.walkers : f.tanks).push_back(unit.value);
    }
    return f;
  }();
  return fleet;
}

void Aim(const std::vector<UnitRecord*>& units) {
  for (UnitRecord* unit : units) {
    unit->OrderFlags = UNIT_ORDER_MOVING;
    const WorldObject* o = ModuleAt(unit->RootModule)->Object;
    unit->Waypoint = unit->Destination = {o->Transform.t[0], o->Transform.t[1] + 200000};
  }
}

void ShareOfStep(benchmark::State& state) {
  state.counters["percent_of_50ms_step"] = benchmark::Counter(
      double(state.iterations()) * kStepSeconds / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Run(benchmark::State& state, bool walkers) {
  Fleet& f = StartFleet();
  if (f.view == nullptr) {
    state.SkipWithError("base01 did not start");
    return;
  }
  const std::vector<UnitRecord*>& units = walkers ? f.walkers : f.tanks;
  Aim(units);
  for (auto _ : state) {
    for (UnitRecord* unit : units) {
      ModuleInstance* root = ModuleAt(unit->RootModule);
      ModuleKindTable.Update[root->Type->Kind()](f.view, root);
    }
    benchmark::DoNotOptimize(units.front()->OrderFlags);
  }
  state.counters["units"] = double(units.size());
  ShareOfStep(state);
}

void Walkers200(benchmark::State& state) { Run(state, true); }
void Drives200(benchmark::State& state) { Run(state, false); }
BENCHMARK(Walkers200)->Unit(benchmark::kMicrosecond);
BENCHMARK(Drives200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
