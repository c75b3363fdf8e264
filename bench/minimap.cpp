// The minimap's two redraws on a 259 x 256 field with 1024 units: the terrain
// plane (every 32nd game-window tick) and the composed picture with fog and
// dots (every 4th), beside a memcpy of one frame. One run; reported in
// microseconds and as a ratio to the copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "../tools/modelview/model_scene.h"
#include "platform/bytes.h"
#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "shared/world_object.h"
#include "world/minimap.h"
#include "world/module_instances.h"
#include "world/player_records.h"
#include "world/unit_records.h"
#include "world/units.h"

namespace {

// Builds one synthetic field with a linked list of units, hands it to the minimap through
// MinimapSources, and times the redraws against copying a finished frame. The benchmarks share a
// single static fixture, and each calls Open before touching the minimap, so whichever runs first
// pays for the set-up. The library times the main loop; the ratio comes from separate hundred-call
// runs after it.
constexpr uint32_t COLUMNS = 259, ROWS = 256, UNITS = 1024;

struct MinimapBench {
  std::vector<uint8_t> bytes = modelscene::MakeField(COLUMNS, ROWS, 0);
  // Points into bytes, as MinimapSources later points at view and palette: the object must stay in
  // place and bytes must not be resized.
  FieldMap* field = reinterpret_cast<FieldMap*>(bytes.data());
  std::vector<uint8_t> palette = std::vector<uint8_t>(256 * 8, 0);
  std::vector<WorldObject> objects = std::vector<WorldObject>(UNITS);
  WorldView view{};
  std::vector<uint32_t> copy = std::vector<uint32_t>(COLUMNS * ROWS);
  bool ready = false;

  // Does the set-up once; after a failure ready stays false, so the next benchmark tries again
  // from the start.
  bool Open() {
    if (ready) return true;
    if (!InitMemoryManagerSized(ARENA_SIZE) || AllocUnitPool().Failed() || AllocModulePool().Failed()) return false;
    // Entries are 8 bytes apart with the colour in the first four. The OR keeps the top byte at
    // 0xFF even where the product overflows 24 bits: entry 255 gives 0x030201F9, stored as
    // 0xFF0201F9.
    for (uint32_t i = 0; i < 256; ++i) WriteU32(&palette[8 * i], 0xFF000000u | i * 0x030507u);
    FieldCell* cells = FieldCells(field);
    for (uint32_t i = 0; i < COLUMNS * ROWS; ++i) {
      // The wrapping product's top 12 bits scatter the heights between -512 and 3583, the same on
      // every run.
      cells[i].GroundHeight = int32_t((i * 2654435761u) >> 20) - 512;
      cells[i].WaterDepth = (i % 7) == 0 ? 100 : -100;
      cells[i].Flags = (i / 300) % 26 | ((i % 11) == 0 ? uint32_t(CELL_RESOURCE_A) : 0u);
      // Index 1 matches ViewPlayer below; the three values alternate from cell to cell.
      cells[i].Visibility[1] = uint8_t((i % 3) == 0 ? 0 : (i % 3) == 1 ? 0x80 : 0x08);
    }
    view.Field = field;
    view.ViewPlayer = 1;
    for (uint32_t p = 0; p < 8; ++p) PlayerRecords[p].ColourIndex = p;
    // Units as the pools hold them: object -> root module -> unit.
    for (uint32_t i = 0; i < UNITS; ++i) {
      WorldObject& object = objects[i];
      ModuleInstance& module = ModulePool[i];
      UnitRecord& unit = UnitPool[i];
      // Counted from 1, since a zero Object marks an unused unit slot.
      unit.Object = i + 1;
      unit.Player = 1 + i % 7;
      module.Unit = &unit;
      object.Owner = &module;
      object.Class = WORLD_CLASS_UNIT;
      object.Colour = (i % 5) == 0 ? 0x80FFFFFF : 0xFFFFFFFF;
      // 40503 has no factor in common with the 66304 cells, so no two units share one: unit 1
      // takes cell 40503, unit 2 cell 81006 - 66304 = 14702.
      const FieldCell& at = cells[(i * 40503u) % (COLUMNS * ROWS)];
      object.Transform.t[0] = at.WorldX;
      object.Transform.t[1] = at.WorldY;
      object.Next = i + 1 < UNITS ? &objects[i + 1] : nullptr;
    }
    view.VisibleList = objects.data();
    MinimapSources = {&view, palette.data(), 0xFF2040A0, false, nullptr};
    ready = CreateMinimap().Ok();
    return ready;
  }
};

MinimapBench& Bench() {
  static MinimapBench bench;
  return bench;
}

// Nanoseconds of one call, as the mean of a hundred.
template <class Routine>
double MeanNanoseconds(Routine routine) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    routine();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / 100;
}

double CopyNanoseconds() {
  return MeanNanoseconds([] { std::memcpy(Bench().copy.data(), MinimapFramePixels(1), COLUMNS * ROWS * 4); });
}

// The ratio of the routine's time to the copy's, measured side by side.
template <class Routine>
void ReportRatio(benchmark::State& state, Routine routine) {
  // Above 1 the routine is slower than the copy: 50 us against 10 us reports 5.
  state.counters["ratio_to_copy"] = MeanNanoseconds(routine) / CopyNanoseconds();
}

void BM_CopyFrame(benchmark::State& state) {
  if (!Bench().Open()) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    std::memcpy(Bench().copy.data(), MinimapFramePixels(1), COLUMNS * ROWS * 4);
    benchmark::ClobberMemory();
  }
}

void BM_RenderMinimapTerrain(benchmark::State& state) {
  if (!Bench().Open()) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    RenderMinimapTerrain();
    benchmark::ClobberMemory();
  }
  ReportRatio(state, RenderMinimapTerrain);
}

void BM_RenderMinimapObjects(benchmark::State& state) {
  if (!Bench().Open()) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    RenderMinimapObjects();
    benchmark::ClobberMemory();
  }
  ReportRatio(state, RenderMinimapObjects);
}

BENCHMARK(BM_CopyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderMinimapTerrain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderMinimapObjects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
