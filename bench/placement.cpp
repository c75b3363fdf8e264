// One frame of the placement preview: FindPlacementNear for a power plant
// among 1000 units (the level place01 filled with vehicles and depots), as a
// share of the 50 ms step. A refused point tries all five points, each
// walking every listed unit for the site, the reach and the exit rules.
#include <benchmark/benchmark.h>

#include "support/level_start.h"
#include "world/army_types.h"
#include "world/drives.h"
#include "world/module_kinds.h"
#include "world/path_grid.h"
#include "world/placement.h"
#include "world/terrain_queries.h"

namespace {

constexpr uint32_t UNITS = 1000;
constexpr uint32_t ARMY_SCOUT = 0x010, ARMY_PLANT = 0x136, ARMY_FACTORY = 0x12D;
constexpr double STEP_SECONDS = 0.05;

int32_t VertexX(int32_t column, int32_t row) { return column * FIELD_COLUMN_STEP + row * FIELD_ROW_SHIFT; }
int32_t VertexY(int32_t row) { return -row * FIELD_ROW_STEP; }

test_support::StartedLevel& Level() {
  static test_support::StartedLevel level = [] {
    InstallTerrainQueries();
    InstallArmyTypeLinks();
    InstallDriveRoutines();
    InstallPlacementRoutines();
    test_support::StartedLevel started = test_support::StartTestLevelWithPlayers("place01", 1);
    if (!started.ok || AllocPathGrids(started.view->Field).Failed()) {
      started.ok = false;
      return started;
    }
    // Scouts on a lattice over the field, a factory (build reach) every 50th.
    for (uint32_t i = 0; i + 9 < UNITS; ++i) {
      const int32_t column = 2 + int32_t(i % 38), row = 2 + int32_t(i / 38) % 36;
      const uint32_t army = i % 50 == 0 ? ARMY_FACTORY : ARMY_SCOUT;
      if (CreateUnit(0, 0, VertexY(row) + 700, VertexX(column, row) + 900, 1, army, started.view).Failed()) {
        started.ok = false;
        return started;
      }
    }
    BuildStaticPassability(started.view);
    RebuildDynamicOccupancy(started.view->VisibleList);
    return started;
  }();
  return level;
}

void BM_PlacementPreviewFrame(benchmark::State& state) {
  if (!Level().ok) {
    state.SkipWithError("place01 did not load");
    return;
  }
  uint32_t i = 0, found = 0;
  for (auto _ : state) {
    const int32_t column = 3 + int32_t(i % 36), row = 3 + int32_t(i / 36 % 33);
    ++i;
    found += FindPlacementNear(0, 0, VertexY(row), VertexX(column, row), ARMY_PLANT, 1, Level().view).has_value();
  }
  benchmark::DoNotOptimize(found);
  state.counters["units"] = double(UNITS);
  state.counters["percent_of_50ms_step"] = benchmark::Counter(
      double(state.iterations()) * STEP_SECONDS / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlacementPreviewFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
