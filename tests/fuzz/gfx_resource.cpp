// Fuzz target: an outside 'gfx' or 'pal' block is checked, prepared, measured,
// hit-tested, drawn into both depths and cut; none of it may read or write
// out of bounds. Seed corpus: the sample images of the game folder (engine/*.gfx).
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/blitters.h"
#include "graphics/graphics_vectors.h"
#include "graphics/images.h"
#include "platform/memory_manager.h"

namespace {

bool Setup() {
  if (!InitMemoryManagerSized(0x1000000)) return false;
  SetPixelChannelMasks(0xf800, 0x7e0, 0x1f);
  return InitPixelFormat(0, 0, 0, 0).Ok();
}

void Exercise(GfxResource* gfx) {
  static uint16_t pixels16[64 * 48];
  static uint32_t pixels32[64 * 48];
  PixelSurface s16{64, 48, 2, reinterpret_cast<uint8_t*>(pixels16)};
  PixelSurface s32{64, 48, 4, reinterpret_cast<uint8_t*>(pixels32)};
  const ClipRect clip{-8, -8, 70, 50};
  const uint32_t frames = ReadU32(GfxBytes(gfx) + GFX_FRAME_COUNT);
  for (uint32_t f = 0; f < frames && f < 8; ++f) {
    IgnoreFailure(GetImageSize(gfx, f));
    HitTestImage(gfx, f, 0, 0, 3, 2);
    DrawImage16(&s16, gfx, f, -3, 5, clip);
    DrawImageTinted16(&s16, gfx, f, 0x7f000000, 2, -1, clip);
    DrawImageAdd16(&s16, gfx, f, 1, 1, clip);
    DrawImage32(&s32, gfx, f, 4, -2, clip);
    DrawImageBlend32(&s32, gfx, f, 0, 0, clip);
    DrawImageZoomed32(&s32, gfx, f, 3, -5, -5, clip);
    DrawImageWithPalette32(&s32, gfx, f, 1, 0, 0, clip);
    StretchImage32(&s32, gfx, f, 0, 0, 20, 10);
    TileImage(&s32, gfx, f, -7, -7, 64, 48, clip);
    Result<GfxResource*> cut = ExtractImage(gfx, f);
    if (cut.Ok()) IgnoreFailure(KernelVectors.MemoryVectors.Free(cut.value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready || size > 0x100000) return 0;
  std::vector<uint8_t> block(data, data + size);
  block.resize(size + 1);  // never empty
  const Result<GfxResource*> gfx = PrepareGfxBlock(block.data(), uint32_t(size));
  if (gfx.Ok()) {
    InstallDrawingRoutines16();
    Exercise(gfx.value);
  }
  std::vector<uint8_t> pal(data, data + size);
  pal.resize(size + 1);
  IgnoreFailure(PreparePalBlock(pal.data(), uint32_t(size)));
  return 0;
}
