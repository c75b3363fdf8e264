// Replays recorded primitive lists of three scenes through the software
// fillers (one core) at 640x480 and 1024x768, 16 and 32 bit, beside a memset
// of the same pixels (the memory limit). Goal: terrain + battle under 16 ms
// per frame at 1024x768x32.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "../tools/sceneview/scenes.h"
#include "platform/memory_manager.h"

namespace {

enum Scene { TERRAIN, BATTLE, FULL, TERRAIN_AND_BATTLE };

// A filled and sorted list kept as recorded, restored before each replay
// (drawing rewrites the records in place).
struct Recording {
  std::vector<TriangleRecord> records;
  uint32_t count = 0;
};

struct Bench {
  scenes::MemoryDisplay display;
  PrimitiveList* list = nullptr;
  scenes::Textures textures;
  bool ready = false;

  bool Open(uint32_t width, uint32_t height, uint32_t bits) {
    if (!ready) {
      if (!InitMemoryManagerSized(ARENA_SIZE)) return false;
      const Result<PrimitiveList*> created = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
      if (created.Failed() || !textures.Build()) return false;
      list = created.value;
      ready = true;
    }
    return display.Open(width, height, bits);
  }

  Recording Record(Scene scene, int32_t width, int32_t height) {
    ResetPrimitiveList();
    if (scene == TERRAIN) scenes::FillTerrain(list, textures, width, height);
    if (scene == BATTLE) scenes::FillBattle(list, textures, width, height, 20000);
    if (scene == FULL) scenes::FillFull(list, textures, width, height);
    SortDrawList(list, 0);
    Recording r;
    r.count = list->Count;
    r.records.assign(list->Records, list->Records + list->Count);
    return r;
  }

  void Restore(const Recording& r) {
    ResetPrimitiveList();
    for (uint32_t i = 0; i < r.count; ++i) ReservePrimitive(list);
    std::memcpy(list->Records, r.records.data(), r.count * sizeof(TriangleRecord));
    SortDrawList(list, 0);
  }
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

void BM_Replay(benchmark::State& state) {
  const Scene scene = Scene(state.range(0));
  const uint32_t width = uint32_t(state.range(1)), height = uint32_t(state.range(2)), bits = uint32_t(state.range(3));
  Bench& bench = TheBench();
  if (!bench.Open(width, height, bits)) {
    state.SkipWithError("no display");
    return;
  }
  std::vector<Recording> passes;
  if (scene == TERRAIN_AND_BATTLE) {
    passes.push_back(bench.Record(TERRAIN, int32_t(width), int32_t(height)));
    passes.push_back(bench.Record(BATTLE, int32_t(width), int32_t(height)));
  } else {
    passes.push_back(bench.Record(scene, int32_t(width), int32_t(height)));
  }
  uint64_t triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ClearDepthBuffer();
    state.ResumeTiming();
    for (const Recording& pass : passes) {
      state.PauseTiming();
      bench.Restore(pass);
      state.ResumeTiming();
      RasterState.ListRenderer(bench.list, 0, 0, int32_t(width), int32_t(height));
      triangles += pass.count;
    }
    benchmark::ClobberMemory();
  }
  state.counters["triangles/frame"] = double(triangles) / double(state.iterations());
  state.counters["frame_ms"] = benchmark::Counter(double(state.iterations()) * 1e-3, benchmark::Counter::kIsRate |
                                                                                       benchmark::Counter::kInvert);
}

void BM_Memset(benchmark::State& state) {
  const size_t bytes = size_t(state.range(1)) * size_t(state.range(2)) * size_t(state.range(3) / 8);
  std::vector<uint8_t> pixels(bytes);
  uint8_t value = 0;
  for (auto _ : state) {
    std::memset(pixels.data(), value++, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void Sizes(benchmark::internal::Benchmark* b, bool withScenes) {
  for (int64_t scene : {TERRAIN, BATTLE, FULL, TERRAIN_AND_BATTLE}) {
    for (auto [w, h] : {std::pair<int64_t, int64_t>{640, 480}, {1024, 768}})
      for (int64_t bits : {16, 32}) b->Args({scene, w, h, bits});
    if (!withScenes) break;
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Replay)->ArgNames({"scene", "w", "h", "bits"})->Apply([](auto* b) { Sizes(b, true); });
BENCHMARK(BM_Memset)->ArgNames({"_", "w", "h", "bits"})->Apply([](auto* b) { Sizes(b, false); });

}  // namespace

BENCHMARK_MAIN();
