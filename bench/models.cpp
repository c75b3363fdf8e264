// Model rendering of 200 tanks (hull and turret) with their shadows on a flat
// field: the emitters (models, shadows) beside the fillers that draw what
// they emitted, in 32-bit colour at 640 x 480.
#include <benchmark/benchmark.h>

#include <string>

#include "../tools/modelview/model_scene.h"
#include "platform/memory_manager.h"
#include "platform/startup_services.h"

namespace {

// Sets up a fixed scene once and times its stages apart and together: filling the primitive list
// with models or shadows, then sorting and filling that list. The benchmarks share one static
// Battle and its single list, so each calls Start before emitting. Camera and tanks do not change
// between iterations, so each iteration repeats the same work.
constexpr int32_t WIDTH = 640, HEIGHT = 480;
constexpr int UNITS = 200;

struct Battle {
  scenes::MemoryDisplay display;
  PrimitiveList* list = nullptr;
  modelscene::Demo demo;  // its field and world; the models are added here
  std::vector<WorldObject*> units;
  // Room for two objects per tank, the hull and its turret.
  modelscene::Objects pool{2 * UNITS};
  bool ok = false;

  // Any failed step returns early and leaves ok false, which makes the benchmarks skip.
  Battle() {
    if (!InitMemoryManagerSized(ARENA_SIZE) || !display.Open(WIDTH, HEIGHT, 32)) return;
    InstallTerrainQueries();
    const Result<PrimitiveList*> created = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
    if (created.Failed() || CreateShadowTexture(64, 32, 64).Failed()) return;  // 256 tiles
    list = created.value;
    const std::string folder = std::string(VOSTRAK_MODEL_FOLDER);
    ModelResource* hull = demo.models.AddFile(folder + "/panzer.txt");
    ModelResource* turret = demo.models.AddFile(folder + "/panzerturm.txt");
    if (hull == nullptr || turret == nullptr) return;
    demo.world.Field = demo.Field();
    demo.world.SunAzimuth = 0x6c00;
    demo.world.SunElevation = -0x1c00;
    const Vector3 centre = modelscene::CellPosition(demo.Field(), 8, 8);
    for (int i = 0; i < UNITS; ++i) {
      WorldObject* o = pool.Add(hull, 0, 0, 0, i * 0x531);
      // A grid of 20 columns by 10 rows around the centre, 700 by 900 apart. Tank 27 is column 7,
      // row 1: x = -3 * 700 = -2100 and y = -4 * 900 = -3600 from the centre.
      PlaceObjectOnGround(&demo.world, o,
                          {.x = centre.x + (i % 20 - 10) * 700, .y = centre.y + (i / 20 - 5) * 900, .zOffset = 0});
      WorldObject* top = pool.Add(turret, 0, 0, 0, 0);
      top->LocalYaw = i * 0x377;
      pool.Attach(o, top, 0, 0);
      // Comes after the turret is attached and turned, so that the update sees the finished pair.
      UpdateObjectTransform(o);
      ComputeObjectRadius(o);
      // Only hulls are listed; the turret is reached through its attachment.
      units.push_back(o);
    }
    demo.view = {centre.x, centre.y, 16000, 0x4000, -0x2000};
    modelscene::SetUpFrame(demo.view, demo.Field(), WIDTH, HEIGHT, demo.world);
    ok = true;
  }

  // Empties the list and makes it the target in both places that name one, the current draw list
  // and the world. Without the reset, records would pile up from one iteration to the next.
  void Start() {
    ResetPrimitiveList();
    SetCurrentDrawList(list);
    demo.world.DrawList = list;
  }
  void EmitModels() {
    for (WorldObject* o : units) RenderWorldObject(o);
  }
  void EmitShadows() {
    BeginShadowPass();
    for (WorldObject* o : units) RenderObjectShadow(o, &demo.world);
    EndShadowPass();
  }
  void Draw() {
    SortDrawList(list, 0);
    SceneVectors.DrawTriangleList(list, 0, 0, WIDTH, HEIGHT);
  }
};

Battle& TheBattle() {
  static Battle battle;
  return battle;
}

void BM_EmitModels(benchmark::State& state) {
  Battle& b = TheBattle();
  if (!b.ok) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    b.Start();
    b.EmitModels();
  }
  // Start empties the list in each iteration, so this is the count of one frame, not a sum over
  // the run.
  state.counters["triangles"] = GetPrimitiveCount(b.list);
}

void BM_EmitShadows(benchmark::State& state) {
  Battle& b = TheBattle();
  if (!b.ok) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    b.Start();
    b.EmitShadows();
  }
  // A shadow takes SHADOW_FAN_RECORDS records in the list, hence the division.
  state.counters["fans"] = GetPrimitiveCount(b.list) / SHADOW_FAN_RECORDS;
}

// The filler time of the same frame: sorting and drawing what the emitters made.
void BM_DrawEmitted(benchmark::State& state) {
  Battle& b = TheBattle();
  if (!b.ok) return state.SkipWithError("set-up failed");
  // Emitted once, outside the timing, with shadows and models together in one list.
  b.Start();
  b.EmitShadows();
  b.EmitModels();
  for (auto _ : state) {
    // Each iteration needs fresh depth, or its triangles would be tested against the previous
    // frame's; the clear is part of the measured time.
    ClearDepthBuffer();
    b.Draw();
  }
  state.counters["triangles"] = GetPrimitiveCount(b.list);
}

void BM_WholeFrame(benchmark::State& state) {
  Battle& b = TheBattle();
  if (!b.ok) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    ClearDepthBuffer();
    b.Start();
    b.EmitShadows();
    b.Draw();
    // Discards the shadow records, so they must already be drawn. Depth is not cleared here: both
    // passes share one buffer.
    b.Start();
    b.EmitModels();
    b.Draw();
  }
}

BENCHMARK(BM_EmitModels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmitShadows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawEmitted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
