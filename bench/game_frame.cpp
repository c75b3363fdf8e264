// A game frame of battle01 at 1024 x 768 x 32 on one core: the map view over
// the whole screen with its terrain, 200 fighting tanks and the level's own
// units with their shadows, the shots and effects of the battle, all passes
// filled, sorted and drawn by the software fillers on one thread (goal: below
// 16 ms). The frame's triangles (every pass, as captured from the fillers)
// are then drawn alone by our fillers and, where OSMesa is found, by llvmpipe
// on one thread; the run ends with the ratios. VOSTRAK_BENCH_FRAME=file.png
// writes our frame, VOSTRAK_BENCH_FRAME_MESA=file.png llvmpipe's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tools/sceneview/scenes.h"
#include "graphics/rasterizer.h"
#include "graphics/shadows.h"
#include "host/ddraw.h"
#include "mesa_replay.h"

#ifndef VOSTRAK_BENCH_OSMESA
#define VOSTRAK_BENCH_OSMESA 0
#endif
#include "support/level_start.h"
#include "world/drives.h"
#include "world/path_grid.h"
#include "world/shots.h"
#include "world/terrain_graphics.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/weapons.h"
#include "world/world_view_camera.h"

namespace {

constexpr uint32_t WIDTH = 1024, HEIGHT = 768;
constexpr uint32_t kTank = 0x011;
constexpr uint32_t kSide = 100;
constexpr uint32_t kBattleSteps = 160;  // the fronts have met: shots in flight, their effects

using Clock = std::chrono::steady_clock;

// Every pass the fillers draw in a frame, as drawn: the Mesa replay loads them.
struct CapturedPass {
  std::vector<TriangleRecord> records;
};
std::vector<CapturedPass> Captured;
bool Capturing = false;
void (*RealDraw)(PrimitiveList*, int32_t, int32_t, int32_t, int32_t) = nullptr;
void CapturingDraw(PrimitiveList* list, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (Capturing) Captured.push_back({std::vector<TriangleRecord>(list->Records, list->Records + list->Count)});
  RealDraw(list, left, top, right, bottom);
}

struct Frame {
  scenes::MemoryDisplay display;
  WorldView* view = nullptr;
  uint32_t units = 0;
  bool ok = false;
};

Frame& TheFrame() {
  static Frame frame = [] {
    Frame f;
    InstallTerrainQueries();
    InstallTerrainGraphics();
    InstallDriveRoutines();
    InstallUnitOrderRoutines();
    InstallShotRoutines();
    InstallWeaponRoutines();
    GameTickCounter = 1;
    static test_support::StartedLevel level = test_support::StartTestLevel("battle01");
    if (!level.ok) return f;
    WorldView* view = level.view;
    // Two blocks of 10 rows by 10, 1000 apart, 6000 between their fronts.
    for (uint32_t i = 0; i < kSide; ++i) {
      const int32_t row = int32_t(i / 10), column = int32_t(i % 10);
      const int32_t y = -34000 - row * 1000;
      if (CreateUnit(CREATE_UNIT_COUNT_BUILD, 0, y, 47000 - column * 1000, 1, kTank, view).Failed()) return f;
      if (CreateUnit(CREATE_UNIT_COUNT_BUILD, 0x8000, y, 53000 + column * 1000, 2, kTank, view).Failed()) return f;
    }
    if (AllocPathGrids(view->Field).Failed()) return f;
    BuildStaticPassability(view);
    RebuildDynamicOccupancy(view->VisibleList);
    for (uint32_t s = 0; s < kBattleSteps; ++s) test_support::RunOneStep();
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) f.units += UnitPool[i].Object != 0;

    if (!f.display.Open(WIDTH, HEIGHT, 32) || CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY).Failed()) return f;
    SetRasterThreads(1);
    if (CreateShadowTextureFromSettings().Failed()) return f;
    view->Left = 0, view->Top = 0, view->Right = int32_t(WIDTH), view->Bottom = int32_t(HEIGHT);
    view->Class = &WorldViewClass;
    view->State |= VIEW_STANDARD_MODE | VIEW_TERRAIN_PASS | VIEW_SHADOW_PASS;
    view->State &= ~VIEW_SOUND_LISTENER;
    // Over the middle of the battle, looking north-east down on both fronts.
    SetViewCameraTarget(view, 50000, -42000, 0, 16000, 0x2000, -0x1400);
    RealDraw = SceneVectors.DrawTriangleList;
    SceneVectors.DrawTriangleList = CapturingDraw;
    f.view = view;
    f.ok = true;
    return f;
  }();
  return frame;
}

void DrawFrame(Frame& f) {
  std::memset(f.display.pixels.data(), 0, f.display.pixels.size());
  ClearDepthBuffer();
  DrawWorldView(ViewWindow(f.view), ClipRect{0, 0, int32_t(WIDTH), int32_t(HEIGHT)});
}

double OursMs = 0, MesaMs = 0;
uint64_t Triangles = 0;

void BM_GameFrameOurs(benchmark::State& state) {
  Frame& f = TheFrame();
  if (!f.ok) return state.SkipWithError("battle01 did not start");
  for (int warm = 0; warm < 3; ++warm) DrawFrame(f);
  Clock::duration total{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    DrawFrame(f);
    total += Clock::now() - start;
    benchmark::ClobberMemory();
  }
  Captured.clear();
  Capturing = true;
  DrawFrame(f);
  Capturing = false;
  Triangles = 0;
  for (const CapturedPass& pass : Captured) Triangles += pass.records.size();
  OursMs = std::chrono::duration<double, std::milli>(total).count() / double(state.iterations());
  state.counters["ms"] = OursMs;
  state.counters["of_16ms"] = OursMs / 16.0;
  state.counters["passes"] = double(Captured.size());
  state.counters["triangles"] = double(Triangles);
  state.counters["units"] = double(f.units);
  if (const char* path = std::getenv("VOSTRAK_BENCH_FRAME"); path != nullptr && *path != 0)
    host::WriteRgbPng(path, WIDTH, HEIGHT, f.display.Rgb().data());
}
BENCHMARK(BM_GameFrameOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The captured passes alone through our fillers, as llvmpipe gets them: the
// clears, then per pass the sort and the fill.
double FillMs = 0;
void BM_GameFrameOursFillOnly(benchmark::State& state) {
  if (Captured.empty()) return state.SkipWithError("no frame captured");
  Frame& f = TheFrame();
  PrimitiveList* list = ResetPrimitiveList();
  Clock::duration total{};
  for (auto _ : state) {
    Clock::duration frame{};
    Clock::time_point start = Clock::now();
    std::memset(f.display.pixels.data(), 0, f.display.pixels.size());
    ClearDepthBuffer();
    frame += Clock::now() - start;
    for (const CapturedPass& pass : Captured) {
      ResetPrimitiveList();
      for (size_t i = 0; i < pass.records.size(); ++i) ReservePrimitive(list);
      std::memcpy(list->Records, pass.records.data(), pass.records.size() * sizeof(TriangleRecord));
      start = Clock::now();
      SortDrawList(list, 0);
      RealDraw(list, 0, 0, int32_t(WIDTH), int32_t(HEIGHT));
      frame += Clock::now() - start;
    }
    total += frame;
    benchmark::ClobberMemory();
  }
  ResetPrimitiveList();
  FillMs = std::chrono::duration<double, std::milli>(total).count() / double(state.iterations());
  state.counters["ms"] = FillMs;
}
BENCHMARK(BM_GameFrameOursFillOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

#if VOSTRAK_BENCH_OSMESA
// The captured passes through llvmpipe on one thread (LP_NUM_THREADS=0, set
// before the first context: llvmpipe reads it once per process).
void BM_GameFrameMesa(benchmark::State& state) {
  if (Captured.empty()) return state.SkipWithError("no frame captured");
  mesa_replay::MesaRenderer mesa;
  if (!mesa.Open(WIDTH, HEIGHT, 32)) {
    mesa.Close();
    return state.SkipWithError("no OSMesa context");
  }
  PrimitiveList* list = ResetPrimitiveList();
  for (const CapturedPass& pass : Captured) {
    ResetPrimitiveList();
    for (size_t i = 0; i < pass.records.size(); ++i) ReservePrimitive(list);
    std::memcpy(list->Records, pass.records.data(), pass.records.size() * sizeof(TriangleRecord));
    SortDrawList(list, 0);
    mesa.Load(list);
  }
  ResetPrimitiveList();
  for (int warm = 0; warm < 3; ++warm) mesa.Frame();  // shaders compiled, buffers touched
  Clock::duration total{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    mesa.Frame();
    total += Clock::now() - start;
  }
  if (const char* path = std::getenv("VOSTRAK_BENCH_FRAME_MESA"); path != nullptr && *path != 0) {
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < HEIGHT; ++y)
      for (uint32_t x = 0; x < WIDTH; ++x) {
        const uint8_t* p = mesa.pixels.data() + 4 * (size_t(HEIGHT - 1 - y) * WIDTH + x);  // rows bottom up
        rgb.insert(rgb.end(), {p[2], p[1], p[0]});
      }
    host::WriteRgbPng(path, WIDTH, HEIGHT, rgb.data());
  }
  mesa.Close();
  MesaMs = std::chrono::duration<double, std::milli>(total).count() / double(state.iterations());
  state.counters["ms"] = MesaMs;
}
BENCHMARK(BM_GameFrameMesa)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  setenv("LP_NUM_THREADS", "0", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (OursMs > 0) {
    std::printf("\ngame frame 1024x768x32, one thread: ours %.2f ms (goal below 16 ms), %llu triangles\n", OursMs,
                static_cast<unsigned long long>(Triangles));
    if (VOSTRAK_BENCH_OSMESA == 0)
      std::printf("no llvmpipe comparison (OSMesa not found at build time)\n");
    else if (MesaMs > 0)
      std::printf("llvmpipe, one thread, the same triangles: %.2f ms; whole frame ours / llvmpipe %.2f;\n"
                  "our sort and fill of those triangles alone %.2f ms, ours / llvmpipe %.2f (below 1 is faster)\n",
                  MesaMs, OursMs / MesaMs, FillMs, FillMs / MesaMs);
  }
  return 0;
}
