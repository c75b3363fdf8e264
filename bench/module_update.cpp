// The module tree update over 1024 units of eight modules each (the whole
// module pool), as a share of the 50 ms simulation step, beside one plain
// pass over the same modules (the floor any walk of the trees pays).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "shared/world_object.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_update.h"

namespace {

// Each benchmark calls Start for the arena and the module pool, fills them with Build, times its
// loop and ends with Stop. UpdateAllModuleTrees enters the trees by their roots and follows the
// child links, while PlainModulePass reads the same pool straight through by index. The pool, the
// type table and the BenchWorld vectors point into one another, so Build needs the pool that Start
// allocates, and Stop runs only after the world has left its scope.
constexpr uint32_t UNITS = 1024, MODULES_PER_UNIT = 8;
constexpr double STEP_SECONDS = 0.05;

// The kinds of one unit's modules: an idle building or a power plant at the
// root, parts and a gun below.
constexpr uint32_t ROOT_KINDS[2] = {MODULE_KIND_PLAIN_BUILDING, MODULE_KIND_POWER_PLANT};
constexpr uint32_t PART_KIND = MODULE_KIND_GUN_A;

// Owns the memory that ModulePool and ModuleTypeTable point into. Build sizes objects and units
// once, before it takes addresses in them, because a later reallocation would leave those pointers
// dangling.
struct BenchWorld {
  std::vector<std::vector<uint8_t>> records;
  std::vector<WorldObject> objects;
  std::vector<UnitRecord> units;
  std::vector<ModuleInstance*> roots;
};

// Fields not written here stay zero. The table keeps a pointer to the inner vector's bytes, which
// stay in place even if the outer vector moves its elements.
const ModuleType* RegisterType(BenchWorld& world, uint32_t slot, uint32_t kind) {
  world.records.emplace_back(MT_FIXED_SIZE, 0);
  uint8_t* r = world.records.back().data();
  WriteU32(r + MT_SIZE, MT_FIXED_SIZE);
  WriteU32(r + MT_ID, slot + 1);
  WriteU32(r + MT_KIND, kind);
  WriteU32(r + MT_MAX_HIT_POINTS, 1000);
  WriteU32(r + MT_SELF_REPAIR, 5);
  WriteU32(r + MT_COST, 640);
  WriteU32(r + MT_SMOKE_HEALTH, 40);
  WriteU32(r + MT_TURN_RATE, 0x100);
  WriteU32(r + MT_PERIODIC_SHOT, uint32_t(-1));
  ModuleTypeTable[slot] = ModuleType{r, slot + 1, 0, nullptr, {}, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &ModuleTypeTable[slot];
}

void Build(BenchWorld& world) {
  world.records.reserve(3);
  const ModuleType* roots[2] = {RegisterType(world, 0, ROOT_KINDS[0]), RegisterType(world, 1, ROOT_KINDS[1])};
  const ModuleType* part = RegisterType(world, 2, PART_KIND);
  world.objects.assign(UNITS * MODULES_PER_UNIT, WorldObject{});
  world.units.assign(UNITS, UnitRecord{});
  std::memset(static_cast<void*>(ModulePool), 0, MODULE_POOL_CAPACITY * sizeof(ModuleInstance));
  for (uint32_t u = 0; u < UNITS; ++u) {
    // Unit u owns eight neighbouring pool entries: unit 3 has 24 to 31.
    ModuleInstance* m = &ModulePool[u * MODULES_PER_UNIT];
    for (uint32_t k = 0; k < MODULES_PER_UNIT; ++k) {
      ModuleInstance& module = m[k];
      module.Type = k == 0 ? roots[u % 2] : part;
      module.Object = &world.objects[u * MODULES_PER_UNIT + k];
      module.Object->Flags = OBJECT_IN_USE;
      module.Unit = &world.units[u];
      module.HitPoints = (u + k) % 3 == 0 ? 600 : 1000;  // some repair, some smoke
      // Staggers the starting delays over 0 to 4: unit 1, module 2 gets 9 % 5 = 4.
      module.RepairDelay = int32_t((u * 7 + k) % 5);
      module.Flags = (u % 5 == 0) ? uint32_t(MODULE_UNPOWERED) : 0u;
    }
    // The root holds six children; the first child holds the eighth module.
    m[0].ChildCount = MODULE_CHILD_SLOTS;
    for (uint32_t k = 0; k < MODULE_CHILD_SLOTS; ++k) m[0].Slots[k].Module = &m[k + 1];
    m[1].ChildCount = 1;
    // The root's slots are full, so the eighth module makes a third level, and each module is
    // linked exactly once.
    m[1].Slots[0].Module = &m[7];
    world.roots.push_back(&m[0]);
  }
}

void ShareOfStep(benchmark::State& state) {
  // The rate divides by the elapsed seconds and the inversion turns the result into a percentage:
  // at 500 us per iteration, 0.0005 / 0.0005 gives 1 percent.
  state.counters["percent_of_50ms_step"] = benchmark::Counter(
      double(state.iterations()) * STEP_SECONDS / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

bool Start(benchmark::State& state) {
  // The pool is requested only once the arena exists.
  if (!InitMemoryManagerSized(0x4000000) || AllocModulePool().Failed()) {
    state.SkipWithError("no arena");
    return false;
  }
  return true;
}

void Stop() {
  // The type table points into records that are already freed by now, so it is cleared. The pool
  // goes back before its arena shuts down.
  std::memset(static_cast<void*>(ModuleTypeTable), 0, sizeof(ModuleTypeTable));
  FreeModulePool();
  ShutdownMemoryManager();
}

void UpdateAllModuleTrees(benchmark::State& state) {
  if (!Start(state)) return;
  {
    BenchWorld world;
    Build(world);
    WorldView view{};
    // The world is not rebuilt between iterations, so each update continues from the state the
    // last one left.
    for (auto _ : state) {
      for (ModuleInstance* root : world.roots) UpdateModuleTree(&view, root);
      benchmark::DoNotOptimize(ModulePool[0].HitPoints);
    }
    state.counters["modules"] = double(UNITS * MODULES_PER_UNIT);
    ShareOfStep(state);
  }
  Stop();
}
BENCHMARK(UpdateAllModuleTrees)->Unit(benchmark::kMicrosecond);

void PlainModulePass(benchmark::State& state) {
  if (!Start(state)) return;
  {
    BenchWorld world;
    Build(world);
    for (auto _ : state) {
      int64_t sum = 0;
      for (uint32_t i = 0; i < UNITS * MODULES_PER_UNIT; ++i) sum += ModulePool[i].HitPoints;
      benchmark::DoNotOptimize(sum);
    }
    ShareOfStep(state);
  }
  Stop();
}
BENCHMARK(PlainModulePass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
