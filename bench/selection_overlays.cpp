// The status frames of 32 selected units (test01's units in turn, own and
// foreign, factory with its queue) drawn with the sample select set into a
// 1024 x 768 32-bit frame, beside a copy of that frame; reported as the share
// of one frame at 60 frames a second and as a ratio to the copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "graphics/blitters.h"
#include "graphics/fonts.h"
#include "shared/session_values.h"
#include "support/level_start.h"
#include "ui/ingame/selection.h"
#include "ui/ingame/selection_overlays.h"
#include "world/world_view.h"

namespace {

constexpr uint32_t WIDTH = 1024, HEIGHT = 768, FRAMES = 32;
constexpr double FRAME_SECONDS = 1.0 / 60;

struct Scene {
  test_support::StartedLevel level;
  // One uint32_t per pixel: 1024 * 768 = 786432 entries, or 3 MiB. The copy has the same size, as
  // the memcpy takes its length from pixels.
  std::vector<uint32_t> pixels = std::vector<uint32_t>(WIDTH * HEIGHT);
  std::vector<uint32_t> copy = std::vector<uint32_t>(WIDTH * HEIGHT);
  PixelSurface surface{WIDTH, HEIGHT, 4, nullptr};
  std::vector<const UnitRecord*> units;
  bool ok = false;
};

Scene& TheScene() {
  static Scene s = [] {
    Scene out;
    out.level = test_support::StartTestLevel("test01");
    if (!out.level.ok || LoadFonts().Failed()) return out;
    // Eight bits per channel in the low 24 bits of a pixel. The masks are set before
    // InitPixelFormat and the 32-bit routines are installed.
    SetPixelChannelMasks(0xff0000, 0xff00, 0xff);
    if (InitPixelFormat(0, 0, 0, 0).Failed()) return out;
    InstallDrawingRoutines32();
    if (LoadOverlayGraphics(&ParticipantState(0)->Selection).Failed()) return out;
    // The surface keeps a raw pointer into the vector, so pixels must not be resized from here on.
    out.surface.Pixels = reinterpret_cast<uint8_t*>(out.pixels.data());
    DisplaySurface = &out.surface;
    OverlayDrawVectors = {GraphicsVectors.DrawImage, GraphicsVectors.TileImage};
    LocalPlayer = 1;
    // Slots that are empty or hold a unit without an object are passed over, so the list may be
    // shorter than eight.
    for (uint32_t i = 1; i <= 8; ++i)
      if (const UnitRecord* unit = UnitAt(i); unit != nullptr && unit->Object != 0) out.units.push_back(unit);
    // DrawFrames takes an index modulo units.size(), so an empty list would divide by zero; it
    // counts as a failed scene instead.
    out.ok = !out.units.empty();
    return out;
  }();
  return s;
}

// Lays the frames out in four rows of eight and repeats the units as needed. Frame 9 has left 40 +
// 1 * 120 = 160 and top 60 + 1 * 170 = 230; with five units it shows units[4]. The last, frame 31,
// ends at right 950 and bottom 620, so no rectangle leaves the 1024 x 768 surface.
void DrawFrames(Scene& s) {
  for (uint32_t i = 0; i < FRAMES; ++i) {
    const int32_t left = 40 + int32_t(i % 8) * 120, top = 60 + int32_t(i / 8) * 170;
    DrawUnitStatusOverlay({0, 0, int32_t(WIDTH), int32_t(HEIGHT)}, top, left, top + 50, left + 70,
                          s.units[i % s.units.size()]);
  }
}

void BM_StatusOverlays32(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok) {
    state.SkipWithError("test01 or the overlay sets did not load");
    return;
  }
  for (auto _ : state) {
    DrawFrames(s);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StatusOverlays32);

// Needs no test of ok: both buffers get their full size from the member initialisers, even when
// the scene fails to load.
void BM_FrameCopy(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    std::memcpy(s.copy.data(), s.pixels.data(), s.pixels.size() * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameCopy);

// Takes the clock once around all runs and divides, so the cost of reading it is spread over them.
// runs must not be zero.
template <typename Body>
double MeanSeconds(uint32_t runs, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < runs; ++i) body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Scene& s = TheScene();
  if (!s.ok) return 1;
  // Timed again here because the printed line needs both means at once. A mean of 0.001 s would
  // print as 1000 us and 100 * 0.001 * 60 = 6 % of a frame.
  const double overlays = MeanSeconds(200, [&] { DrawFrames(s); });
  const double copy = MeanSeconds(200, [&] { std::memcpy(s.copy.data(), s.pixels.data(), s.pixels.size() * 4); });
  std::printf("status overlays of %u units: %.1f us, %.2f %% of a 60 Hz frame, ratio_to_copy %.2f\n", FRAMES,
              overlays * 1e6, 100 * overlays / FRAME_SECONDS, overlays / copy);
  benchmark::Shutdown();
  return 0;
}
