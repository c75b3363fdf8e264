// The terrain pass of a 259 x 256 field at 1024 x 768 x 32: RenderTerrain
// with a full transform (camera moved) and with the cached transforms, then
// the sort and the software draw of what it emitted, beside a memset of the
// frame. (The llvmpipe comparison of bench/rasterizer is not run here.)
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../tools/modelview/model_scene.h"
#include "../tools/sceneview/scenes.h"
#include "graphics/primitive_list.h"
#include "graphics/rasterizer.h"
#include "graphics/scene.h"
#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "shared/world_object.h"
#include "world/terrain_graphics.h"
#include "world/terrain_render.h"
#include "world/world_view_camera.h"

namespace {

constexpr uint32_t WIDTH = 1024, HEIGHT = 768;

// field points into bytes, so bytes must be declared before it and never be resized; a copied
// bench would still point at the first one's cells.
struct TerrainBench {
  std::vector<uint8_t> bytes = modelscene::MakeField(259, 256, 0);
  FieldMap* field = reinterpret_cast<FieldMap*>(bytes.data());
  std::vector<uint8_t> ground = std::vector<uint8_t>(GROUND_TABLE_SIZE, 0);
  scenes::MemoryDisplay display;
  WorldView view{};
  bool ready = false;

  // The library calls a benchmark function several times, for each argument pair and while it
  // looks for an iteration count. ready lets the later calls skip the set-up.
  bool Open() {
    if (ready) return true;
    if (!InitMemoryManagerSized(ARENA_SIZE) || CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY).Failed()) return false;
    if (!display.Open(WIDTH, HEIGHT, 32)) return false;
    TerrainGraphics = {nullptr, 0, ground.data()};
    FieldCell* cells = FieldCells(field);
    for (uint32_t i = 0; i < 259u * 256u; ++i) {
      // The product wraps at 32 bits and the shift keeps its top ten bits, 0 to 1023, so heights
      // run from -512 to 511. Cell 0 gets -512 and cell 1 gets 632 - 512 = 120. The field is the
      // same in every run.
      cells[i].GroundHeight = int32_t((i * 2654435761u) >> 22) - 512;  // rough ground
      cells[i].WaterDepth = (i % 7) == 0 ? 100 : -100;
      cells[i].FogShade = 255;
      // Replaces only the terrain bits and keeps the other flags. The value changes every 300
      // cells: cell 650 gets 2, cell 900 is back at 0.
      cells[i].Flags = (cells[i].Flags & ~CELL_TERRAIN_MASK) | ((i / 300) % 3);
    }
    // Comes after the loop because the normals depend on the finished heights.
    InitFieldCells(field);
    ComputeAllTerrainNormals(field);
    BuildTerrainLightTable(0xFFC0C0C0, 0xFF404040, 0xA0808080);
    SetTerrainLightDirection(field, 0x6c00, -0x1c00);
    const FieldCell& middle = FieldCellAt(field, 129, 128);
    SetViewCameraAngles(&view, 0x400, 0x4000, -0x2000, 6);
    SetViewCameraTarget(&view, middle.WorldX, middle.WorldY, 0, 0x40000, 0x4000, -0x2000);
    SetSceneClipRect(0, 0, WIDTH, HEIGHT);
    // Hands the view's camera over to the scene, so the angles and target must be set first. The
    // frustum planes are built last, from the clip rectangle, camera and viewport now in force.
    SetCamera(view.EyeX, view.EyeY, view.EyeZ, view.NearDistance, view.Yaw, view.Pitch, view.ZoomShift);
    SetViewport(0, 0, WIDTH, HEIGHT);
    BuildFrustumPlanes();
    ready = true;
    return true;
  }

  // Clearing VIEW_TERRAIN_VALID asks for a full transform, and the bit is set again once
  // RenderTerrain has run. A cached frame therefore needs an earlier frame with the same camera.
  // The primitive list is emptied each time, so the returned count belongs to this frame alone.
  uint32_t Frame(bool cached, bool draw) {
    if (!cached) view.State &= ~uint32_t(VIEW_TERRAIN_VALID);
    view.DrawList = ResetPrimitiveList();
    view.GroundDepth = VIEW_NO_DEPTH;
    RenderTerrain(field, &view);
    view.State |= VIEW_TERRAIN_VALID;
    const uint32_t count = view.DrawList->Count;
    if (draw) {
      // Depths left from the previous frame would otherwise hide parts of this one.
      ClearDepthBuffer();
      SortDrawList(view.DrawList, 0);
      RasterState.ListRenderer(view.DrawList, 0, 0, int32_t(WIDTH), int32_t(HEIGHT));
    }
    return count;
  }
};

TerrainBench& TheBench() {
  static TerrainBench bench;
  return bench;
}

// range(0): 0 full transform, 1 cached; range(1): 1 with sort and draw.
void BM_RenderTerrain(benchmark::State& state) {
  TerrainBench& bench = TheBench();
  if (!bench.Open()) {
    state.SkipWithError("no display");
    return;
  }
  // The untimed full frame below fills the transforms, so that even the first timed pass of a
  // cached run finds them.
  const bool cached = state.range(0) != 0, draw = state.range(1) != 0;
  (void)bench.Frame(false, false);
  uint64_t triangles = 0;
  for (auto _ : state) {
    triangles += bench.Frame(cached, draw);
    benchmark::ClobberMemory();
  }
  state.counters["triangles/frame"] = double(triangles) / double(state.iterations());
  // kIsRate divides by the elapsed seconds and kInvert turns the result over, which gives
  // milliseconds per frame: 500 passes in 2 s are 0.5 / 2 = 0.25, inverted 4 ms.
  state.counters["frame_ms"] = benchmark::Counter(double(state.iterations()) * 1e-3, benchmark::Counter::kIsRate |
                                                                                       benchmark::Counter::kInvert);
}

void BM_MemsetFrame(benchmark::State& state) {
  std::vector<uint8_t> pixels(size_t(WIDTH) * HEIGHT * 4);
  uint8_t value = 0;
  for (auto _ : state) {
    std::memset(pixels.data(), value++, pixels.size());
    benchmark::ClobberMemory();
  }
  state.counters["frame_ms"] = benchmark::Counter(double(state.iterations()) * 1e-3, benchmark::Counter::kIsRate |
                                                                                       benchmark::Counter::kInvert);
}

}  // namespace

// The first two pairs time RenderTerrain alone, the last two add the sort and draw.
BENCHMARK(BM_RenderTerrain)->ArgNames({"cached", "draw"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});
BENCHMARK(BM_MemsetFrame);
BENCHMARK_MAIN();
