// Target selection of 1024 armed units on a 259 x 256 map (two players,
// each unit seeing every other), and a computer player's look at that world
// (object list and the lattice scan over the movement grid), as shares of the
// 50 ms simulation step, beside plain passes over the same objects and cells.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "shared/world_object.h"
#include "resources/field_map.h"
#include "world/ai/ai_parameters.h"
#include "world/ai/ai_placement.h"
#include "world/ai/ai_turn.h"
#include "world/fog_visibility.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/path_grid.h"
#include "world/target_selection.h"
#include "world/terrain_queries.h"
#include "world/units.h"

namespace {

constexpr uint32_t UNITS = 1024;
constexpr double STEP_SECONDS = 0.05;
// The world extent of a 259 x 256 map, and the units' weapon range.
constexpr int32_t MAP_WIDTH = 259 * 2305, MAP_HEIGHT = 256 * 1999;
// A circle of this radius covers about 0.6 % of the map's area, so with 1024 units spread evenly
// about six lie within range of each, three of them the other player's.
constexpr uint32_t WEAPON_RANGE = 24000;

// Build stores the addresses of both vectors in the global type table, the pools and the view.
// After that neither vector may be resized, and a copy of the struct would still point into the
// original.
struct BenchWorld {
  std::vector<uint8_t> record = std::vector<uint8_t>(MT_FIXED_SIZE, 0);
  std::vector<WorldObject> objects = std::vector<WorldObject>(UNITS);
  WorldView view{};
};

// Needs the pools that Start allocates. Module, unit and object number u belong together, and all
// 1024 modules share the one type record.
void Build(BenchWorld& world) {
  uint8_t* r = world.record.data();
  WriteU32(r + MT_SIZE, MT_FIXED_SIZE);
  WriteU32(r + MT_ID, 1);
  WriteU32(r + MT_KIND, MODULE_KIND_TRACKED_DRIVE);
  WriteU32(r + MT_ARMOUR_CLASS, 1);
  WriteU32(r + MT_MAX_HIT_POINTS, 1000);
  WriteU32(r + MT_ACCELERATION, 5);
  ModuleTypeTable[0] = ModuleType{r, 1, 0, nullptr, {}, nullptr, nullptr, nullptr, nullptr, nullptr};
  std::memset(static_cast<void*>(ModulePool), 0, MODULE_POOL_CAPACITY * sizeof(ModuleInstance));
  std::memset(static_cast<void*>(UnitPool), 0, UNIT_POOL_CAPACITY * sizeof(UnitRecord));
  world.view.ObjectPool = world.objects.data();
  world.view.PoolCapacity = UNITS;
  // The fixed seed gives the same positions in every run. The low eight bits of each value are
  // dropped because in a generator that wraps at 2^32 they repeat after short periods.
  uint32_t seed = 12345;
  for (uint32_t u = 0; u < UNITS; ++u) {
    seed = seed * 1103515245u + 12345u;
    const int32_t x = int32_t((seed >> 8) % uint32_t(MAP_WIDTH));
    seed = seed * 1103515245u + 12345u;
    const int32_t y = -int32_t((seed >> 8) % uint32_t(MAP_HEIGHT));
    ModuleInstance& root = ModulePool[u];
    UnitRecord& unit = UnitPool[u];
    WorldObject& object = world.objects[u];
    root.Type = &ModuleTypeTable[0];
    root.Object = &object;
    root.Unit = &unit;
    root.HitPoints = 700 + int32_t(u % 300);
    object.Flags = OBJECT_IN_USE | OBJECT_LISTED;
    object.Class = WORLD_CLASS_UNIT;
    object.Owner = &root;
    object.Transform.t[0] = x;
    object.Transform.t[1] = y;
    object.BandMaskX = MakeBandMask(0, x);
    object.BandMaskY = MakeBandMask(0, y);
    // Each object goes in at the head, so the list runs from unit 1023 down to unit 0, backwards
    // through the array.
    object.Next = world.view.VisibleList;
    if (world.view.VisibleList != nullptr) world.view.VisibleList->Previous = &object;
    world.view.VisibleList = &object;
    // Links are stored as index + 1, so that 0 can mean none: unit 0 holds 1 in both fields.
    unit.RootModule = u + 1;
    unit.Object = u + 1;
    unit.Player = 1 + u % 2;
    unit.WeaponRange = WEAPON_RANGE;
    // Binary 10 in all sixteen two-bit pairs, so the value is the same whichever pair is looked
    // at.
    unit.VisibilityPairs = 0xAAAAAAAA;
    for (int32_t& sum : unit.AttackSums) sum = 40 + int32_t(u % 7);
  }
  // The shift binds before the or: player 1 gets binary 011 and player 2 gets 101. Neither mask
  // holds the other's bit, so the two are at war and have targets to choose from.
  for (uint32_t p = 0; p < PLAYER_COUNT; ++p) PlayerRecords[p].PeaceMask = 1u << p | 1u;
}

// The library divides the counter by the measured time and then inverts it, which leaves time /
// (iterations * 0.0005). One millisecond per iteration gives 0.001 / 0.0005 = 2 percent. Call it
// after the loop, when the iteration count is final.
void ShareOfStep(benchmark::State& state) {
  state.counters["percent_of_50ms_step"] = benchmark::Counter(
      double(state.iterations()) * STEP_SECONDS / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The arena comes first, and the || stops at the first step that fails. On false the caller must
// return before it builds a world, since Build writes into the pools.
bool Start(benchmark::State& state) {
  if (!InitMemoryManagerSized(0x4000000) || AllocModulePool().Failed() || AllocUnitPool().Failed()) {
    state.SkipWithError("no arena");
    return false;
  }
  return true;
}

// Called after the block that holds the world has ended. Entry 0 of the type table then points
// into a destroyed record, so the table is cleared before the next benchmark; the pool is freed
// while the memory manager still runs.
void Stop() {
  std::memset(static_cast<void*>(ModuleTypeTable), 0, sizeof(ModuleTypeTable));
  FreeModulePool();
  ShutdownMemoryManager();
}

void UpdateTargetOfEveryUnit(benchmark::State& state) {
  if (!Start(state)) return;
  {
    BenchWorld world;
    Build(world);
    for (auto _ : state) {
      for (uint32_t u = 0; u < UNITS; ++u) {
        UnitPool[u].AttackState = 0;  // select again every time
        UnitPool[u].AttackCountdown = 0;
        UpdateTarget(&world.view, &UnitPool[u]);
      }
      benchmark::DoNotOptimize(UnitPool[0].Target);
    }
    state.counters["units"] = double(UNITS);
    ShareOfStep(state);
  }
  Stop();
}
BENCHMARK(UpdateTargetOfEveryUnit)->Unit(benchmark::kMicrosecond);

// The yardstick for the object work: it follows the same list and reads one field of each object,
// so its time is little more than the cost of reaching them.
void PlainObjectPass(benchmark::State& state) {
  if (!Start(state)) return;
  {
    BenchWorld world;
    Build(world);
    for (auto _ : state) {
      int64_t sum = 0;
      for (const WorldObject* o = world.view.VisibleList; o != nullptr; o = o->Next) sum += o->Transform.t[0];
      benchmark::DoNotOptimize(sum);
    }
    ShareOfStep(state);
  }
  Stop();
}
BENCHMARK(PlainObjectPass)->Unit(benchmark::kMicrosecond);


// The field and the lists of the analysis: the lower half of the map known to
// player 1, a field of resources every 16 vertices.
constexpr uint32_t FIELD_COLUMNS = 259, FIELD_ROWS = 256;
// The global work lists point into this struct's vectors, so the destructor empties them. It is
// declared after the world and inside the block, so the path grids are freed before Stop shuts the
// memory manager down.
struct BenchField {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(sizeof(FieldMap) + FIELD_COLUMNS * FIELD_ROWS * sizeof(FieldCell));
  std::vector<std::vector<uint32_t>> lists;
  FieldMap* Field() { return reinterpret_cast<FieldMap*>(bytes.data()); }

  bool Build(BenchWorld& world) {
    Field()->Width = FIELD_COLUMNS;
    Field()->Height = FIELD_ROWS;
    for (uint32_t r = 0; r < FIELD_ROWS; ++r)
      for (uint32_t c = 0; c < FIELD_COLUMNS; ++c) {
        FieldCell& cell = FieldCellAt(Field(), c, r);
        cell.Visibility[1] = r < FIELD_ROWS / 2 ? VISIBILITY_EXPLORED : 0;
        // Columns and rows 5, 21, ... 245 match, 16 of each, which marks 256 cells; 128 of them
        // lie in the explored rows 0 to 127.
        if (c % 16 == 5 && r % 16 == 5) cell.Flags |= CELL_RESOURCE_A;
      }
    world.view.Field = Field();
    const uint32_t shapes[AI_WORK_LIST_COUNT][2] = {{128, 2}, {64, 2}, {128, 2}, {512, 2}, {8, 2},  {32, 4},  {64, 4},
                                                    {64, 4},  {32, 4}, {1024, 1}, {256, 1}, {1024, 1}, {32, 4}};
    for (uint32_t i = 0; i < AI_WORK_LIST_COUNT; ++i) {
      // Growing the outer vector moves the inner ones without moving their buffers, so the
      // pointers already handed to earlier lists stay valid. A shape of {512, 2} takes 1024 words.
      lists.emplace_back(shapes[i][0] * shapes[i][1]);
      AiWorkLists[i] = {lists.back().data(), shapes[i][0], shapes[i][1], 0};
    }
    return AllocPathGrids(Field()).Ok();
  }
  ~BenchField() {
    FreePathGrids();
    for (AiWorkList& list : AiWorkLists) list = {};
  }
};

void AnalyseSituation(benchmark::State& state) {
  if (!Start(state)) return;
  {
    BenchWorld world;
    Build(world);
    BenchField field;
    if (!field.Build(world)) {
      state.SkipWithError("no grid");
    } else {
      for (auto _ : state) {
        // Player 1 is the one whose visibility the field's Build fills in; for another player the
        // whole map would be unexplored.
        AnalyseAiSituation(1, &world.view);
        benchmark::DoNotOptimize(AiWorkLists[AI_LIST_EXPLORATION_TARGETS].count);
      }
      state.counters["cells"] = double(FIELD_COLUMNS * FIELD_ROWS);
      ShareOfStep(state);
    }
  }
  Stop();
}
BENCHMARK(AnalyseSituation)->Unit(benchmark::kMicrosecond);

void PlainCellPass(benchmark::State& state) {
  if (!Start(state)) return;
  {
    BenchWorld world;
    Build(world);
    BenchField field;
    if (!field.Build(world)) {
      state.SkipWithError("no grid");
    } else {
      for (auto _ : state) {
        uint32_t sum = 0;
        // The first and last rows are left out, which leaves 254 * 259 = 65786 vertices. The grid
        // has four cells per vertex each way, so row 1, column 0 reads grid row 5, column 2.
        for (uint32_t r = 1; r + 1 < FIELD_ROWS; ++r)
          for (uint32_t c = 0; c < FIELD_COLUMNS; ++c)
            sum += FieldCellAt(field.Field(), c, r).Visibility[1] + PathGrid[GridIndex(int32_t(4 * r + 1), int32_t(4 * c + 2))].Flags;
        benchmark::DoNotOptimize(sum);
      }
      ShareOfStep(state);
    }
  }
  Stop();
}
BENCHMARK(PlainCellPass)->Unit(benchmark::kMicrosecond);

// The room test of a building site in the middle of the same field's grid
// (1036 x 1024 cells, all open), beside one plain pass over the grid's cells.
void SiteRoomTest(benchmark::State& state) {
  if (!Start(state)) return;
  {
    BenchWorld world;
    Build(world);
    BenchField field;
    if (!field.Build(world)) {
      state.SkipWithError("no grid");
    } else {
      // Each row is shifted by 1152, half a column's width, so x depends on the row too: 129 *
      // 2305 + 128 * 1152 = 444801. Rows run towards negative y.
      const int32_t x = 2305 * int32_t(FIELD_COLUMNS / 2) + 1152 * int32_t(FIELD_ROWS / 2);
      const int32_t y = -1999 * int32_t(FIELD_ROWS / 2);
      for (auto _ : state) benchmark::DoNotOptimize(SiteHasRoom(2240, y, x));
      state.counters["grid_cells"] = double(PathGridWidth) * PathGridHeight;
      ShareOfStep(state);
    }
  }
  Stop();
}
BENCHMARK(SiteRoomTest)->Unit(benchmark::kMicrosecond);

void PlainGridPass(benchmark::State& state) {
  if (!Start(state)) return;
  {
    BenchWorld world;
    Build(world);
    BenchField field;
    if (!field.Build(world)) {
      state.SkipWithError("no grid");
    } else {
      for (auto _ : state) {
        uint32_t sum = 0;
        // One factor is widened before the multiplication, so the product is formed in 64 bits;
        // here it is 1036 * 1024 = 1060864 cells.
        for (uint64_t i = 0; i < uint64_t(PathGridWidth) * PathGridHeight; ++i) sum += PathGrid[i].Flags;
        benchmark::DoNotOptimize(sum);
      }
      ShareOfStep(state);
    }
  }
  Stop();
}
BENCHMARK(PlainGridPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
