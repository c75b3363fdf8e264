// Fuzz target: an outside frame table of the map view's overlays is checked
// against an image set; an accepted one drives every building block and the
// rubber band with its offsets, into a small surface, without reading or
// writing out of bounds or overflowing. Seeds (tests/fuzz/corpus/overlay_frames):
// the sample data's select.dat and info.dat.
#include <cstdint>
#include <vector>

#include "../../tools/gfxtool/gfx_writer.h"
#include "graphics/blitters.h"
#include "graphics/graphics_vectors.h"
#include "graphics/images.h"
#include "platform/memory_manager.h"
#include "ui/ingame/selection_overlays.h"
#include "world/world_view.h"

namespace {

constexpr uint32_t kFrames = 0xB3;

GfxResource* Images() {
  static std::vector<uint8_t> block;
  static GfxResource* prepared = [] {
    if (!InitMemoryManagerSized(0x1000000)) return static_cast<GfxResource*>(nullptr);
    SetPixelChannelMasks(0xff0000, 0xff00, 0xff);
    if (InitPixelFormat(0, 0, 0, 0).Failed()) return static_cast<GfxResource*>(nullptr);
    InstallDrawingRoutines32();
    gfxwriter::ImageSet set;
    for (uint32_t i = 0; i < kFrames; ++i) {
      const uint32_t w = 1 + i % 7, h = 1 + i % 5;
      set.Frames.push_back(gfxwriter::Frame::Argb(w, h, std::vector<uint32_t>(w * h, 0xff000000u | i)));
    }
    block = gfxwriter::WriteGfx(set);
    const Result<GfxResource*> gfx = PrepareGfxBlock(block.data(), uint32_t(block.size()));
    return gfx.Ok() ? gfx.value : nullptr;
  }();
  return prepared;
}

void Exercise(const OverlayFrameSet& set) {
  static uint32_t pixels[64 * 48];
  static PixelSurface surface{64, 48, 4, reinterpret_cast<uint8_t*>(pixels)};
  DisplaySurface = &surface;
  OverlayDrawVectors = {GraphicsVectors.DrawImage, GraphicsVectors.TileImage};
  const ClipRect clip{0, 0, 64, 48};
  for (uint32_t entry = 0; entry < set.Count && entry < 0x40; ++entry) {
    OverlayPen pen{10, 10};
    pen = DrawOverlayPiece(set, clip, pen, entry);
    pen = DrawOverlayGauge(set, clip, pen, entry, 3, entry);
    DrawHorizontalBar(set, clip, pen.Y, pen.X, 50, 7, entry, entry);
    DrawHorizontalEdge(set, clip, 20, -5, 70, entry);
    DrawVerticalEdge(set, clip, 30, -5, 60, entry);
    DrawSegmentedBar(set, clip, 40, 0, 47, entry % 15, entry % 4, entry);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GfxResource* images = Images();
  if (images == nullptr || size > 0x10000) return 0;
  const std::vector<uint8_t> table(data, data + size);
  for (const uint32_t frames : {kFrames, 72u}) {
    if (CheckOverlayFrameTable(table.data(), uint32_t(size), frames).Failed()) continue;
    const OverlayFrameSet set{images, table.data(),
                              uint32_t((size - OVERLAY_TABLE_HEADER) / OVERLAY_FRAME_BYTES)};
    Exercise(set);
  }
  return 0;
}
