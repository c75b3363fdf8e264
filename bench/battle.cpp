// 200 tanks against 200 on battle01, all fighting, and as many as fill the
// unit pool (1024 units with the level's own): the simulation step's mean and worst time against the 50 ms budget
// of a step (goal: the mean below 5 ms), the shots in flight, and the share of
// the object ray test (line of fire and shot flight) in the step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "session/state_hash.h"
#include "support/level_start.h"
#include "world/drives.h"
#include "world/path_grid.h"
#include "world/shots.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/weapons.h"

namespace {

constexpr uint32_t kTank = 0x011;
constexpr uint32_t kSteps = 400;
constexpr double kBudgetMs = 50.0;

using Clock = std::chrono::steady_clock;
ObjectRayHit (*RealRay)(WorldView*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const WorldObject*) = nullptr;
Clock::duration RayTime{};
uint64_t RayCalls = 0;
ObjectRayHit TimedRay(WorldView* view, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch, int32_t length,
                      const WorldObject* ignore) {
  const Clock::time_point start = Clock::now();
  const ObjectRayHit hit = RealRay(view, x, y, z, yaw, pitch, length, ignore);
  RayTime += Clock::now() - start;
  ++RayCalls;
  return hit;
}

uint32_t LiveUnits() {
  uint32_t n = 0;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) n += UnitPool[i].Object != 0;
  return n;
}

// A fresh battle01 with `side` tanks a side (0: as many as fill the unit pool)
// in blocks 1000 apart, ten columns for 200 (20 rows), sixteen for more,
// 6000 between their fronts.
bool StartBattle(uint32_t& side) {
  InstallTerrainQueries();
  InstallDriveRoutines();
  InstallUnitOrderRoutines();
  InstallShotRoutines();
  InstallWeaponRoutines();
  static WorldView* last = nullptr;
  if (last != nullptr) {
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(last, &UnitPool[i]);
    EndLevel();
    last = nullptr;
  }
  GameTickCounter = 1;
  const test_support::StartedLevel level = test_support::StartTestLevel("battle01");
  if (!level.ok) return false;
  WorldView* view = last = level.view;
  // The pool holds at most every unit: the full form fills it, the level's own included.
  if (side == 0) side = (UNIT_POOL_CAPACITY - LiveUnits()) / 2;
  const uint32_t columns = side > 200 ? 16 : 10;
  for (uint32_t i = 0; i < side; ++i) {
    const int32_t row = int32_t(i / columns), column = int32_t(i % columns);
    const int32_t y = -34000 - row * 1000;
    if (CreateUnit(CREATE_UNIT_COUNT_BUILD | CREATE_UNIT_START_RESEARCH, 0, y, 47000 - column * 1000, 1, kTank, view).Failed()) return false;
    if (CreateUnit(CREATE_UNIT_COUNT_BUILD | CREATE_UNIT_START_RESEARCH, 0x8000, y, 53000 + column * 1000, 2, kTank, view).Failed()) return false;
  }
  if (AllocPathGrids(view->Field).Failed()) return false;
  BuildStaticPassability(view);
  RebuildDynamicOccupancy(view->VisibleList);
  if (RealRay == nullptr) RealRay = ShotCalls.TraceRayToObjects;
  ShotCalls.TraceRayToObjects = TimedRay;
  return true;
}

void Battle(benchmark::State& state, uint32_t side) {
  if (!StartBattle(side)) {
    state.SkipWithError("battle01 did not start");
    return;
  }
  const uint32_t unitsAtStart = LiveUnits();
  for (auto _ : state) {
    Clock::duration total{}, worst{};
    RayTime = {};
    RayCalls = 0;
    uint64_t shots = 0;
    uint32_t mostShots = 0, worstStep = 0;
    for (uint32_t s = 0; s < kSteps; ++s) {
      const Clock::time_point start = Clock::now();
      test_support::RunOneStep();
      const Clock::duration took = Clock::now() - start;
      total += took;
      if (took > worst) {
        worst = took;
        worstStep = s;
      }
      uint32_t inFlight = 0;
      for (uint32_t i = 0; i < SHOT_POOL_CAPACITY; ++i) inFlight += ShotPool[i].Object != 0;
      shots += inFlight;
      mostShots = std::max(mostShots, inFlight);
    }
    // The same hash before and after a change of the step's code: it gives the same battle.
    std::printf("state hash after %" PRIu32 " steps: %016" PRIx64 "\n", kSteps, ComputeStateHash());
    const double meanMs = std::chrono::duration<double, std::milli>(total).count() / kSteps;
    const double worstMs = std::chrono::duration<double, std::milli>(worst).count();
    state.counters["mean_ms"] = meanMs;
    state.counters["worst_ms"] = worstMs;
    state.counters["worst_step"] = worstStep;
    state.counters["mean_after_first_ms"] =
        (std::chrono::duration<double, std::milli>(total).count() - (worstStep == 0 ? worstMs : 0.0)) /
        (worstStep == 0 ? kSteps - 1 : kSteps);
    state.counters["mean_of_budget"] = meanMs / kBudgetMs;
    state.counters["worst_of_budget"] = worstMs / kBudgetMs;
    state.counters["shots_mean"] = double(shots) / kSteps;
    state.counters["shots_most"] = mostShots;
    state.counters["ray_share"] = std::chrono::duration<double>(RayTime).count() /
                                  std::max(std::chrono::duration<double>(total).count(), 1e-9);
    state.counters["rays_per_step"] = double(RayCalls) / kSteps;
    state.counters["units_at_start"] = double(unitsAtStart);
    state.counters["units_at_end"] = double(LiveUnits());
  }
}

void BM_Battle200Against200(benchmark::State& state) { Battle(state, 200); }
void BM_BattleOfAFullUnitPool(benchmark::State& state) { Battle(state, 0); }
BENCHMARK(BM_Battle200Against200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BattleOfAFullUnitPool)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
