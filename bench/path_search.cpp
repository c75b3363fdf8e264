// The path search on the path01 field: long searches with FindPath against a
// plain A* on the same grid (same masks, costs 3/4/12, hex heuristic, binary
// heap) in the same run; one step of 200 units re-planning; the grid copy
// against the whole arrangement it serves; the drive update of 1000 moving
// units.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <iterator>
#include <queue>
#include <vector>

#include "platform/bytes.h"
#include "platform/memory_manager.h"
#include "shared/world_object.h"
#include "world/drives.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/path_search.h"
#include "world/player_economy.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/units.h"
#include "world/world_objects.h"
#include "graphics/models.h"

namespace {

// Measures path planning and driving in one shared world, which TheWorld builds on first use and
// which the benchmarks then change in place. They run in the order of registration, and that order
// matters: DriveUpdate1000 adds units and gives orders that stay, so it comes last, after the runs
// that expect 200 units. SummaryReporter collects the times as runs finish, and main prints the
// comparisons from them at the end.
constexpr uint32_t OBJECTS = 2200;
constexpr int32_t ROVER_RADIUS = 1000;

// The view, the units and the modules hold pointers into these members, so the object must stay at
// one address and its vectors must keep their size once Build has run.
struct BenchWorld {
  bool ok = false;
  std::vector<uint8_t> field;
  std::vector<WorldObject> objects = std::vector<WorldObject>(OBJECTS);
  std::vector<uint8_t> record = std::vector<uint8_t>(0x300, 0);
  ModuleType type{};
  WorldView view{};
  std::vector<UnitRecord*> units;
  FieldMap* Field() { return reinterpret_cast<FieldMap*>(field.data()); }
};

// Never deleted, because the global pools and links refer to it until the process ends.
BenchWorld* World = nullptr;

void Word(BenchWorld& w, uint32_t offset, int32_t value) { WriteU32(w.record.data() + offset, uint32_t(value)); }

// Each row is shifted sideways against the one before, so x needs the row as well as the column.
// Rows run towards negative y.
int32_t VertexX(int32_t column, int32_t row) { return column * FIELD_COLUMN_STEP + row * FIELD_ROW_SHIFT; }
int32_t VertexY(int32_t row) { return -row * FIELD_ROW_STEP; }

// The unit's position in w.units is also its index in UnitPool and ModulePool, so units are only
// ever appended. Returns null when the objects or the unit pool run out.
UnitRecord* AddUnit(BenchWorld& w, int32_t x, int32_t y, uint32_t player) {
  const uint32_t i = uint32_t(w.units.size());
  const Result<WorldObject*> object = AllocWorldObject(&w.view);
  if (object.Failed() || i >= UNIT_POOL_CAPACITY) return nullptr;
  ModuleInstance& m = ModulePool[i];
  UnitRecord& u = UnitPool[i];
  WorldObject* o = object.value;
  m.Type = &w.type;
  m.Object = o;
  m.Unit = &u;
  // References are stored as index plus one: unit 0 has root module 1, which ModuleAt turns back
  // into a pointer.
  u.RootModule = i + 1;
  u.Object = uint32_t(o - w.objects.data()) + 1;
  u.Player = player;
  o->Owner = &m;
  o->Class = WORLD_CLASS_UNIT;
  o->UpElevation = 0x4000;
  LinkWorldObject(o);
  PlacementTable[2](&w.view, o, {x, y, 0});
  UpdateObjectBandMasks(o, ROVER_RADIUS);
  // All three targets start at the unit's own position, so it has nowhere to go until a benchmark
  // says otherwise.
  u.Destination = u.Anchor = u.Waypoint = {x, y};
  w.units.push_back(&u);
  return &u;
}

// Returns false if the field is missing or malformed or if memory runs out. The order matters: the
// arena comes before the pools, the pools before the units, and the units before the occupancy,
// which is built from the view's list of them.
bool Build(BenchWorld& w) {
  std::ifstream in(VOSTRAK_PATH01_FIELD, std::ios::binary);
  w.field.assign(std::istreambuf_iterator<char>(in), {});
  // A missing file leaves the vector empty and fails the size test, so the check that follows
  // always gets at least a full header.
  if (w.field.size() < sizeof(FieldMap) || CheckFieldMap(w.field.data(), w.field.size()).Failed()) return false;
  if (!InitMemoryManagerSized(0x6000000) || AllocUnitPool().Failed() || AllocModulePool().Failed()) return false;
  InstallTerrainQueries();
  InstallDriveRoutines();
  FieldMap* field = w.Field();
  ComputeAllTerrainNormals(field);
  for (uint32_t r = 0; r < field->Height; ++r)
    for (uint32_t c = 0; c < field->Width; ++c) {
      FieldCellAt(field, c, r).Visibility[1] = 1;  // explored by both players
      FieldCellAt(field, c, r).Visibility[2] = 1;
    }
  w.view.Field = field;
  SetViewObjectPool(&w.view, w.objects.data(), OBJECTS);
  w.type.Record = w.record.data();
  // All units share this one type record. Whatever is not written below stays zero.
  Word(w, MT_KIND, MODULE_KIND_DRIVE);
  Word(w, MT_SIZE_CLASS, 0);
  Word(w, MT_TERRAIN_CLASS, 4);
  Word(w, MT_MOVEMENT_CLASS, 2);
  Word(w, MT_SPEED, 40);
  Word(w, MT_ACCELERATION, 10);
  Word(w, MT_TURN_RATE, 0x400);
  Word(w, MT_TURN_ACCELERATION, 0x100);
  Word(w, MT_KIND_PARAMETER_1, 0x800);
  Word(w, MT_KIND_PARAMETER_2, 0x2000);
  Word(w, MT_KIND_PARAMETER_3, 0x400);
  Word(w, MT_FOOTPRINT_RADIUS, ROVER_RADIUS);
  Word(w, MT_LOW_PITCH, 10500);
  Word(w, MT_SECOND_SLOPE, 12500);
  Word(w, MT_SAFE_WATER_DEPTH, 500);
  // 200 rovers of two players on the open ground west of the ridge.
  for (int32_t i = 0; i < 200; ++i) AddUnit(w, VertexX(140 + (i % 20) * 2, 60 + (i / 20) * 8), VertexY(60 + (i / 20) * 8), 1 + uint32_t(i & 1));
  // A static can be used without a capture, which keeps the lambda convertible to a plain function
  // pointer.
  static WorldView* current = nullptr;
  current = &w.view;
  EconomyLinks.MapView = [] { return current; };
  if (AllocPathGrids(field).Failed()) return false;
  BuildStaticPassability(&w.view);
  RebuildDynamicOccupancy(w.view.VisibleList);
  return true;
}

BenchWorld& TheWorld() {
  // The library may call a benchmark function several times while it settles on an iteration
  // count, so the set-up is done once. A failed build is kept too, and every benchmark then skips
  // itself.
  if (World == nullptr) {
    World = new BenchWorld;
    World->ok = Build(*World);
  }
  return *World;
}

// The reference: A* from the start to the goal on the same grid.
uint32_t PlainAStar(GridCellPoint start, GridCellPoint goal, MoverMasks masks) {
  const int32_t width = int32_t(PathGridWidth);
  // Static to keep its memory between searches. The refill of the whole grid is still part of each
  // search's time.
  static std::vector<uint32_t> cost;
  cost.assign(size_t(PathGridWidth) * PathGridHeight, PATH_COST_UNREACHED);
  struct Entry {
    uint32_t f, index;
    // The comparison is reversed because priority_queue yields its largest element: an entry with
    // f = 30 must come out before one with 40.
    bool operator<(const Entry& o) const { return f > o.f; }
  };
  std::priority_queue<Entry> open;
  const uint32_t goalIndex = GridIndex(goal.row, goal.column);
  // Three is the cheapest step, so the estimate never exceeds the true remaining cost, and the
  // goal's cost is final when it is first taken from the heap.
  auto h = [&](uint32_t index) {
    return 3u * uint32_t(GridHexDistance(goal.row - int32_t(index) / width, goal.column - int32_t(index) % width));
  };
  const uint32_t startIndex = GridIndex(start.row, start.column);
  cost[startIndex] = 0;
  open.push({h(startIndex), startIndex});
  // Six neighbours, not eight: because of the row shift, (-1, -1) and (1, 1) are not adjacent.
  static constexpr int32_t kSteps[6][2] = {{-1, 0}, {-1, 1}, {0, 1}, {0, -1}, {1, -1}, {1, 0}};
  while (!open.empty()) {
    const Entry e = open.top();
    open.pop();
    if (e.index == goalIndex) return cost[goalIndex];
    const uint32_t g = cost[e.index];
    // A cell that gets cheaper is pushed again instead of being moved in the heap. If g fell from
    // 20 to 15 with h = 30, the old entry still says 50 where 45 is now due, and it is dropped.
    if (e.f != g + h(e.index)) continue;  // a stale entry
    const int32_t row = int32_t(e.index) / width, column = int32_t(e.index) % width;
    for (const auto& d : kSteps) {
      const int32_t r = row + d[0], c = column + d[1];
      // Must come before GridIndex, since a cell outside has no valid index in the grid.
      if (!IsGridCellInside(r, c)) continue;
      const uint32_t n = GridIndex(r, c), flags = PathGrid[n].Flags;
      if ((flags & GRID_BORDER) != 0) continue;
      // A cell with none of the known flags costs 4, and its hard and soft flags are not looked
      // at. Otherwise a hard flag closes it, a soft one makes it cost 12, as much as four clear
      // cells, and a clear one costs 3.
      uint32_t step = 4;
      if ((flags & masks.known) != 0) {
        if ((flags & masks.hard) != 0) continue;
        step = (flags & masks.soft) != 0 ? 12 : 3;
      }
      // Strictly less, so that an equally good route does not push the cell again.
      if (g + step < cost[n]) {
        cost[n] = g + step;
        open.push({g + step + h(n), n});
      }
    }
  }
  return PATH_COST_UNREACHED;
}

// Grid coordinates, column first, while GridIndex and the step table take the row first.
struct Trip {
  int32_t fromColumn, fromRow, toColumn, toRow;
};
// Long searches: across the lake, through the ridge's passes, corner to corner.
constexpr Trip TRIPS[] = {{20, 30, 240, 200}, {60, 230, 240, 40}, {150, 128, 240, 128}, {30, 128, 180, 128}};

void FindPathLong(benchmark::State& state) {
  BenchWorld& w = TheWorld();
  if (!w.ok) return state.SkipWithError("path01 field or arena missing");
  UnitRecord* mover = w.units[0];
  ModuleInstance* root = ModuleAt(mover->RootModule);
  // The search starts from the object's position, so the loop moves unit 0 about by writing its
  // transform. The occupancy is not rebuilt, so all searches see the same grid.
  const int32_t homeX = root->Object->Transform.t[0], homeY = root->Object->Transform.t[1];
  for (auto _ : state)
    for (const Trip& t : TRIPS) {
      root->Object->Transform.t[0] = VertexX(t.fromColumn, t.fromRow);
      root->Object->Transform.t[1] = VertexY(t.fromRow);
      // FindPath takes y before x, and x needs the target row as well.
      benchmark::DoNotOptimize(FindPath(VertexY(t.toRow), VertexX(t.toColumn, t.toRow), root, &w.view));
    }
  // Puts the unit back for the benchmarks that follow.
  root->Object->Transform.t[0] = homeX;
  root->Object->Transform.t[1] = homeY;
  state.SetItemsProcessed(state.iterations() * int64_t(std::size(TRIPS)));
}
BENCHMARK(FindPathLong)->Unit(benchmark::kMicrosecond);

void PlainAStarLong(benchmark::State& state) {
  BenchWorld& w = TheWorld();
  if (!w.ok) return state.SkipWithError("path01 field or arena missing");
  // Taken from the same unit that FindPathLong moves, so both searches obey the same terrain
  // rules.
  const MoverMasks masks = MakeMoverMasks(ModuleAt(w.units[0]->RootModule));
  for (auto _ : state)
    for (const Trip& t : TRIPS)
      benchmark::DoNotOptimize(PlainAStar(WorldToGridCell(VertexX(t.fromColumn, t.fromRow), VertexY(t.fromRow)),
                                          WorldToGridCell(VertexX(t.toColumn, t.toRow), VertexY(t.toRow)), masks));
  state.SetItemsProcessed(state.iterations() * int64_t(std::size(TRIPS)));
}
BENCHMARK(PlainAStarLong)->Unit(benchmark::kMicrosecond);

// One simulation step in which all 200 units ask for a new plan.
void StepOf200Replans(benchmark::State& state) {
  BenchWorld& w = TheWorld();
  if (!w.ok) return state.SkipWithError("path01 field or arena missing");
  for (auto _ : state)
    for (size_t i = 0; i < w.units.size(); ++i) {
      // Ten goal rows from 20 to 218, all in column 240, so twenty units share each goal.
      const int32_t row = 20 + int32_t(i % 10) * 22;
      benchmark::DoNotOptimize(
          FindPath(VertexY(row), VertexX(240, row), ModuleAt(w.units[i]->RootModule), &w.view));
    }
  state.counters["units"] = double(w.units.size());
}
BENCHMARK(StepOf200Replans)->Unit(benchmark::kMillisecond);

void CopyGridOnly(benchmark::State& state) {
  BenchWorld& w = TheWorld();
  if (!w.ok) return state.SkipWithError("path01 field or arena missing");
  for (auto _ : state) {
    // The second swap undoes the first, so each pass starts with the grids in the same roles.
    CopyPathGrid();
    SwapPathGrids();
    SwapPathGrids();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(CopyGridOnly)->Unit(benchmark::kMicrosecond);

// The arrangement in the crowd of 200, as the game does it (a change log) and
// on a copy of the grid: compare with CopyGridOnly for the copy's share.
void ArrangeInCrowd(benchmark::State& state) {
  BenchWorld& w = TheWorld();
  if (!w.ok) return state.SkipWithError("path01 field or arena missing");
  // Unit 55 stands inside the block of rovers, with neighbours on all sides.
  ModuleInstance* root = ModuleAt(w.units[55]->RootModule);
  const int32_t x = root->Object->Transform.t[0], y = root->Object->Transform.t[1];
  // Argument 0 selects the change log and 1 the copy. The switch is global, so it is reset after
  // the loop.
  PathArrangeOnCopy = state.range(0) != 0;
  // The target lies 3000 units away on each axis; subtracting from y leads towards higher rows.
  for (auto _ : state) benchmark::DoNotOptimize(ArrangeMoversOnPath(y - 3000, x + 3000, root, &w.view));
  PathArrangeOnCopy = false;
}
BENCHMARK(ArrangeInCrowd)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The drive update of 1000 moving units (the 200 plus 800 more), waypoints
// far ahead so that none re-plans.
void DriveUpdate1000(benchmark::State& state) {
  BenchWorld& w = TheWorld();
  if (!w.ok) return state.SkipWithError("path01 field or arena missing");
  // The condition looks at the total, so a repeated call adds nobody. The last of the 800, i =
  // 799, stands at column 137, row 172.
  for (int32_t i = 0; w.units.size() < 1000; ++i)
    if (AddUnit(w, VertexX(20 + (i % 40) * 3, 20 + (i / 40) * 8), VertexY(20 + (i / 40) * 8), 1) == nullptr) break;
  for (UnitRecord* u : w.units) {
    const WorldObject* o = ModuleAt(u->RootModule)->Object;
    u->OrderFlags = UNIT_ORDER_MOVING;
    // Set again on every call from where the unit is now, 1048576 units ahead in x.
    u->Waypoint = u->Destination = {o->Transform.t[0] + 0x100000, o->Transform.t[1]};
  }
  for (auto _ : state)
    for (UnitRecord* u : w.units) UpdateDrive(&w.view, ModuleAt(u->RootModule));
  state.counters["units"] = double(w.units.size());
}
BENCHMARK(DriveUpdate1000)->Unit(benchmark::kMicrosecond);

// Keeps the CPU time per iteration (microseconds) of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    // Aggregates and runs without iterations are left out. Times arrive in each benchmark's own
    // unit, so milliseconds are scaled: 12 ms is kept as 12000.
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        times[run.benchmark_name()] = run.GetAdjustedCPUTime() *
                                      (run.time_unit == benchmark::kMillisecond ? 1000.0 : 1.0);
    // Without this call the normal console table would not appear.
    ConsoleReporter::ReportRuns(runs);
  }
  double Get(const char* name) const {
    // A benchmark that was filtered out or skipped reads as zero, and PrintSummary leaves out the
    // lines that depend on it.
    const auto it = times.find(name);
    return it == times.end() ? 0.0 : it->second;
  }
};

void PrintSummary(const SummaryReporter& r) {
  const double searches = double(std::size(TRIPS));
  // One iteration makes all four trips, so the time is divided down to a single search.
  const double ours = r.Get("FindPathLong") / searches, plain = r.Get("PlainAStarLong") / searches;
  const double step = r.Get("StepOf200Replans"), copy = r.Get("CopyGridOnly");
  const double logged = r.Get("ArrangeInCrowd/0"), copied = r.Get("ArrangeInCrowd/1");
  std::printf("\nsummary (CPU time)\n");
  if (ours > 0 && plain > 0)
    std::printf("  long search: FindPath %.0f us, plain A* %.0f us per search, ratio %.2f\n", ours, plain,
                ours / plain);
  // The step is in microseconds: 10000 prints as 10.0 ms and, divided by 500, as 20% of the step.
  if (step > 0)
    std::printf("  step of 200 units re-planning: %.1f ms, %.0f%% of the 50 ms step\n", step / 1000, step / 500);
  if (copy > 0 && copied > 0)
    std::printf("  arrangement in the crowd: %.1f us with the change log, %.1f us on a copy of the grid; "
                "the copy (%.1f us) is %.0f%% of the latter\n",
                logged, copied, copy, 100 * copy / copied);
  if (r.Get("DriveUpdate1000") > 0)
    std::printf("  drive update of 1000 moving units: %.0f us per step\n", r.Get("DriveUpdate1000"));
}

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the custom reporter is used and its summary
// follows the runs.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
