// The economy step on a 259-row field with 1024 units and 2048 harvest claims,
// as a share of the 50 ms simulation step, beside one plain pass over the same
// cells (the floor any walk of the field pays).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "world/player_economy.h"

namespace {

// Times TickPlayerEconomy against a synthetic field and unit list. Build fills a BenchWorld and
// points the EconomyLinks hooks at it, so the economy code reads fields, units and modules from
// these vectors through the global World pointer. EconomyStep writes the claims and advances the
// tick counter before each tick; PlainCellPass only sums one flag over the same cells.
constexpr uint32_t WIDTH = 259, HEIGHT = 259;
constexpr uint32_t UNITS = 1024, CLAIMS = 2048;
constexpr double STEP_SECONDS = 0.05;

struct BenchWorld {
  std::vector<uint8_t> fieldBytes;
  std::vector<ListedUnit> units;
  std::vector<ModulePowerInfo> modules;  // ModuleRef i + 1
  std::vector<uint32_t> claimCells;
  std::vector<uint32_t> claimWords;
};
// The hooks have no captures and reach the data through this pointer. It is valid only while the
// BenchWorld last given to Build is alive.
BenchWorld* World = nullptr;

FieldMap* Field() { return reinterpret_cast<FieldMap*>(World->fieldBytes.data()); }
// The cells follow the header directly in the same buffer, row by row.
FieldCell* Cells() { return reinterpret_cast<FieldCell*>(Field() + 1); }

void Build(BenchWorld& world) {
  world.fieldBytes.assign(sizeof(FieldMap) + size_t(WIDTH) * HEIGHT * sizeof(FieldCell), 0);
  // Must be set before Field or Cells is called.
  World = &world;
  Field()->Width = WIDTH;
  Field()->Height = HEIGHT;
  FieldCell* cells = Cells();
  for (uint32_t r = 0; r < HEIGHT; ++r) {
    for (uint32_t c = 0; c < WIDTH; ++c) {
      uint32_t flags = 0;
      if (c == 0) flags |= CELL_BORDER_FIRST_COLUMN;
      if (r == 0) flags |= CELL_BORDER_FIRST_ROW;
      if (c + 1 == WIDTH) flags |= CELL_BORDER_LAST_COLUMN;
      if (r + 1 == HEIGHT) flags |= CELL_BORDER_LAST_ROW;
      // Patches of both resources: ragged blobs a few dozen cells across.
      const uint32_t blob = ((c / 24) * 7 + (r / 20) * 3) % 5;
      if (blob == 1 && ((c * 5 + r * 3) % 11) != 0) flags |= CELL_RESOURCE_A;
      if (blob == 3 && ((c * 7 + r) % 13) != 0) flags |= CELL_RESOURCE_B;
      cells[size_t(r) * WIDTH + c].Flags = flags;
    }
  }
  for (uint32_t i = 0; i < UNITS; ++i) {
    ModulePowerInfo root{0, (i % 4 == 0) ? MODULE_TYPE_CHILDREN_POWERED : 0u, i % 23, 0x10 + (i % 7) * 0x10, {}};
    const ModuleRef rootRef = ModuleRef(world.modules.size() + 1);
    world.modules.push_back(root);
    if (i % 4 == 0) {
      // Written through the index, not a kept reference, because push_back may move the vector.
      // The child's reference is the size before it is added, plus one.
      world.modules[rootRef - 1].Children[0] = ModuleRef(world.modules.size() + 1);
      world.modules.push_back({0, 0, 3, 0x20, {}});
    }
    world.units.push_back({i + 1, 1 + i % 7, rootRef, 0, 0, 0});
  }
  // Stepping by 7919, which shares no factor with the 67081 cells, scatters the claims and visits
  // no cell twice.
  for (uint32_t i = 0, cell = 0; i < CLAIMS && cell < WIDTH * HEIGHT; ++cell) {
    const uint32_t flags = cells[(cell * 7919) % (WIDTH * HEIGHT)].Flags;
    const uint32_t resource = flags & (CELL_RESOURCE_A | CELL_RESOURCE_B);
    if (resource == 0 || (flags & CELL_BLOCKED_MASK) != 0) continue;
    world.claimCells.push_back((cell * 7919) % (WIDTH * HEIGHT));
    // Packs the resource flag, a number from 1 to 7 at bit 13 and 40 in the top byte. Claim 9 gets
    // 1 + 9 % 7 = 3, or 0x6000.
    world.claimWords.push_back(resource | ((1 + i % 7) << 13) | (40u << 24));
    ++i;
  }
  // There is no real view: ViewField ignores its argument and returns the bench field.
  EconomyLinks.MapView = [] { return static_cast<WorldView*>(nullptr); };
  EconomyLinks.ViewField = [](WorldView*) { return Field(); };
  EconomyLinks.ForEachListedUnit = [](WorldView*, ListedUnitVisitor visit, void* context) {
    for (const ListedUnit& unit : World->units) visit(context, unit);
  };
  EconomyLinks.ReadModule = [](ModuleRef m, ModulePowerInfo& out) {
    // Reference 0 and anything past the end are reported as absent.
    if (m == 0 || m > World->modules.size()) return false;
    out = World->modules[m - 1];
    return true;
  };
  EconomyLinks.SetModuleUnpowered = [](ModuleRef m, bool unpowered) {
    // Expects a reference that ReadModule accepts, as it is used directly as an index plus one.
    uint32_t& flags = World->modules[m - 1].Flags;
    flags = unpowered ? (flags | MODULE_UNPOWERED) : (flags & ~MODULE_UNPOWERED);
  };
  EconomyLinks.KindPowerPriority = [](uint32_t kind) { return int32_t(kind); };
}

// The extractors write their claims again every step.
void WriteClaims(BenchWorld& world) {
  FieldCell* cells = Cells();
  for (size_t i = 0; i < world.claimCells.size(); ++i) {
    cells[world.claimCells[i]].ClaimWord = world.claimWords[i];
    // Claimants cycle through all 1280 modules, the 1024 roots and their 256 children.
    cells[world.claimCells[i]].ClaimantModule = ModuleRef(i % world.modules.size() + 1);
  }
}

void ShareOfStep(benchmark::State& state) {
  state.counters["percent_of_50ms_step"] = benchmark::Counter(
      double(state.iterations()) * STEP_SECONDS / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void EconomyStep(benchmark::State& state) {
  if (!InitMemoryManagerSized(0x4000000) || AllocPowerDemandList().Failed() || ResetPlayerRecords().Failed()) {
    state.SkipWithError("no arena");
    return;
  }
  BenchWorld world;
  Build(world);
  for (auto _ : state) {
    WriteClaims(world);
    ++GameTickCounter;
    TickPlayerEconomy();
    benchmark::DoNotOptimize(PlayerRecords[1].StockA);
  }
  state.counters["claims"] = double(world.claimCells.size());
  ShareOfStep(state);
  // The list goes back while its arena still exists.
  FreePowerDemandList();
  PlayerStatistics = nullptr;
  ShutdownMemoryManager();
}
BENCHMARK(EconomyStep)->Unit(benchmark::kMicrosecond);

void PlainCellPass(benchmark::State& state) {
  // Needs no arena, since Build and the pass use only the vectors.
  BenchWorld world;
  Build(world);
  for (auto _ : state) {
    FieldCell* cells = Cells();
    uint32_t sum = 0;
    for (size_t i = 0; i < size_t(WIDTH) * HEIGHT; ++i) sum += cells[i].Flags & CELL_RESOURCE_A;
    benchmark::DoNotOptimize(sum);
  }
  ShareOfStep(state);
}
BENCHMARK(PlainCellPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
