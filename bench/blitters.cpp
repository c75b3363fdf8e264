// Throughput of the 2D routines on a 32-bit target, in megapixels per second
// (items_per_second), beside memcpy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../tools/gfxtool/gfx_writer.h"
#include "graphics/blitters.h"
#include "graphics/graphics_vectors.h"
#include "platform/memory_manager.h"

namespace {

// Surface points into the buffer of Pixels, so Pixels must be declared, and thereby initialised,
// before it. A copied Target would still draw into the original's pixels.
struct Target {
  uint32_t Width, Height;
  std::vector<uint32_t> Pixels;
  PixelSurface Surface;
  Target(uint32_t w, uint32_t h)
      : Width(w), Height(h), Pixels(size_t(w) * h, 0xff204060),
        Surface{w, h, 4, reinterpret_cast<uint8_t*>(Pixels.data())} {}
  ClipRect All() const { return {0, 0, int32_t(Width), int32_t(Height)}; }
};

// The drawing routines and pixel layout of one depth (32 or 16 bits, 5-6-5).
void SetupBits(uint32_t bits) {
  // Kept across benchmarks: the memory manager is set up once, and tried again on the next call if
  // that failed. A depth of 0 matches no request, so the first call always installs routines.
  static bool ready = false;
  static uint32_t current = 0;
  if (!ready) ready = InitMemoryManagerSized(0x100000);
  if (current == bits) return;
  // Masks, pixel format and routines are switched together, as the 16-bit and 32-bit benchmarks
  // share one global routine table. Each benchmark that draws therefore asks for its depth first.
  current = bits;
  if (bits == 16) SetPixelChannelMasks(0xf800, 0x7e0, 0x1f);
  else SetPixelChannelMasks(0xff0000, 0xff00, 0xff);
  IgnoreFailure(InitPixelFormat(0, 0, 0, 0));
  if (bits == 16) InstallDrawingRoutines16();
  else InstallDrawingRoutines32();
}
void Setup32() { SetupBits(32); }

// An ARGB frame of the target's size; `alpha` 0 means a varying alpha ramp.
std::vector<uint8_t> ArgbFrame(uint32_t w, uint32_t h, uint32_t alpha) {
  std::vector<uint32_t> argb(size_t(w) * h);
  for (size_t i = 0; i < argb.size(); ++i) {
    // The ramp runs from 1 to 254 and starts again (pixel 253 gets 254, pixel 254 gets 1). No
    // pixel is fully transparent or fully opaque, so each one needs real blending.
    const uint32_t a = alpha != 0 ? alpha : uint32_t(1 + i % 254);
    // The multiplier scatters the colours, and the mask keeps them out of the alpha byte.
    argb[i] = (a << 24) | uint32_t((i * 2654435761u) & 0xffffff);
  }
  return gfxwriter::WriteGfx({{}, {gfxwriter::Frame::Argb(w, h, argb)}});
}

// Calls through the routine table, so the depth must have been set up before.
std::vector<uint8_t> PalettedFrame(uint32_t w, uint32_t h) {
  gfxwriter::Palette palette;
  // Only for i = 255 does the product pass 24 bits (0x10100FD). The extra bit falls into the alpha
  // byte, which is already 0xff, so every entry stays opaque.
  for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xff000000 | (i * 0x010203);
  std::vector<uint8_t> indices(size_t(w) * h);
  // 7 is odd, so the indices pass through all 256 palette entries before they repeat, and
  // neighbouring pixels always differ.
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i * 7);
  auto bytes = gfxwriter::WriteGfx({{palette}, {gfxwriter::Frame::Indexed(w, h, 0, indices)}});
  IgnoreFailure(GraphicsVectors.PrepareGfx(reinterpret_cast<GfxResource*>(bytes.data())));
  return bytes;
}

// For 32-bit targets only, at 4 bytes a pixel: 640 x 480 counts 307200 items and 1228800 bytes per
// iteration. The 16-bit benchmarks do their own count with 2 bytes.
void Finish(benchmark::State& state, const Target& t) {
  state.SetItemsProcessed(int64_t(state.iterations()) * t.Width * t.Height);
  state.SetBytesProcessed(int64_t(state.iterations()) * t.Width * t.Height * 4);
}

void BM_Memcpy(benchmark::State& state) {
  Target t(uint32_t(state.range(0)), uint32_t(state.range(1)));
  std::vector<uint32_t> source(t.Pixels.size(), 0xff123456);
  for (auto _ : state) {
    std::memcpy(t.Pixels.data(), source.data(), source.size() * 4);
    // Tells the compiler that the memory may be read, so it cannot drop copies whose result
    // nothing uses.
    benchmark::ClobberMemory();
  }
  Finish(state, t);
}

// Alpha is handed to ArgbFrame: 255 gives an opaque frame and 0 the varying ramp, so one body
// serves two benchmarks.
template <uint32_t Alpha>
void BM_DrawImageArgb(benchmark::State& state) {
  Setup32();
  Target t(uint32_t(state.range(0)), uint32_t(state.range(1)));
  auto gfx = ArgbFrame(t.Width, t.Height, Alpha);
  for (auto _ : state) {
    GraphicsVectors.DrawImage(&t.Surface, reinterpret_cast<GfxResource*>(gfx.data()), 0, 0, 0, t.All());
    benchmark::ClobberMemory();
  }
  Finish(state, t);
}

void BM_DrawImagePaletted(benchmark::State& state) {
  Setup32();
  Target t(uint32_t(state.range(0)), uint32_t(state.range(1)));
  auto gfx = PalettedFrame(t.Width, t.Height);
  for (auto _ : state) {
    GraphicsVectors.DrawImage(&t.Surface, reinterpret_cast<GfxResource*>(gfx.data()), 0, 0, 0, t.All());
    benchmark::ClobberMemory();
  }
  Finish(state, t);
}

void BM_DrawImageAdd(benchmark::State& state) {
  Setup32();
  Target t(uint32_t(state.range(0)), uint32_t(state.range(1)));
  auto gfx = ArgbFrame(t.Width, t.Height, 255);
  for (auto _ : state) {
    GraphicsVectors.DrawImageAdd(&t.Surface, reinterpret_cast<GfxResource*>(gfx.data()), 0, 0, 0, t.All());
    benchmark::ClobberMemory();
  }
  Finish(state, t);
}

void BM_StretchImage(benchmark::State& state) {
  Setup32();
  Target t(uint32_t(state.range(0)), uint32_t(state.range(1)));
  // Half the size each way, so every source pixel covers 2 x 2 target pixels. Finish counts the
  // target's pixels: 76800 source pixels count as 307200.
  auto gfx = ArgbFrame(t.Width / 2, t.Height / 2, 255);
  for (auto _ : state) {
    GraphicsVectors.StretchImage(&t.Surface, reinterpret_cast<GfxResource*>(gfx.data()), 0, 0, 0,
                                 int32_t(t.Width), int32_t(t.Height));
    benchmark::ClobberMemory();
  }
  Finish(state, t);
}

// The 16-bit form, beside memcpy of its (half as many) bytes.
void BM_Memcpy16(benchmark::State& state) {
  const size_t n = size_t(state.range(0)) * size_t(state.range(1));
  std::vector<uint16_t> target(n, 0x1234), source(n, 0x4321);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), n * 2);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n) * 2);
}

void BM_StretchImage16(benchmark::State& state) {
  SetupBits(16);
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  // Target holds 32-bit pixels, so the 16-bit surface is put together here with 2 bytes a pixel.
  std::vector<uint16_t> pixels(size_t(w) * h, 0x1234);
  PixelSurface surface{w, h, 2, reinterpret_cast<uint8_t*>(pixels.data())};
  auto gfx = ArgbFrame(w / 2, h / 2, 255);
  for (auto _ : state) {
    GraphicsVectors.StretchImage(&surface, reinterpret_cast<GfxResource*>(gfx.data()), 0, 0, 0, int32_t(w), int32_t(h));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 2);
}

// An opaque ARGB picture drawn onto a 16-bit screen (the menu page's picture);
// the third argument 1 shifts the brightness, so that every pixel goes
// through the colour look-up.
void BM_DrawImagePlain16(benchmark::State& state) {
  SetupBits(16);
  // Comes after SetupBits, which fills the routine table this call goes through.
  GraphicsVectors.SetBrightnessContrast(state.range(2) != 0 ? 0x30000 : DEFAULT_BRIGHTNESS, DEFAULT_CONTRAST);
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  std::vector<uint16_t> pixels(size_t(w) * h, 0x1234);
  PixelSurface surface{w, h, 2, reinterpret_cast<uint8_t*>(pixels.data())};
  auto gfx = ArgbFrame(w, h, 255);
  for (auto _ : state) {
    GraphicsVectors.DrawImage(&surface, reinterpret_cast<GfxResource*>(gfx.data()), 0, 0, 0,
                              {0, 0, int32_t(w), int32_t(h)});
    benchmark::ClobberMemory();
  }
  // The setting is global, and SetupBits returns early when the depth stays the same, so a shifted
  // brightness left here could slow the benchmarks that follow.
  GraphicsVectors.SetBrightnessContrast(DEFAULT_BRIGHTNESS, DEFAULT_CONTRAST);
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 2);
}

void BM_FillRectBlend(benchmark::State& state) {
  Setup32();
  Target t(uint32_t(state.range(0)), uint32_t(state.range(1)));
  // The target is not refilled between iterations: each blend works on the result of the one
  // before.
  for (auto _ : state) {
    GraphicsVectors.FillRectBlend(&t.Surface, 0x80000000, 0, 0, int32_t(t.Width), int32_t(t.Height), t.All());
    benchmark::ClobberMemory();
  }
  Finish(state, t);
}

// Starts with the arrow so that it can be appended to a registration; each benchmark then runs
// with 307200 and with 786432 pixels.
#define SIZES ->Args({640, 480})->Args({1024, 768})
BENCHMARK(BM_Memcpy) SIZES;
BENCHMARK(BM_DrawImageArgb<255>)->Name("BM_DrawImagePlain") SIZES;
BENCHMARK(BM_DrawImagePaletted) SIZES;
BENCHMARK(BM_DrawImageArgb<0>)->Name("BM_DrawImageAlpha") SIZES;
BENCHMARK(BM_DrawImageAdd) SIZES;
BENCHMARK(BM_StretchImage) SIZES;
BENCHMARK(BM_Memcpy16) SIZES;
BENCHMARK(BM_StretchImage16) SIZES;
// Lists its arguments itself, because the function reads a third one that SIZES does not supply.
BENCHMARK(BM_DrawImagePlain16)->Args({640, 480, 0})->Args({640, 480, 1})->Args({1024, 768, 0})->Args({1024, 768, 1});
BENCHMARK(BM_FillRectBlend) SIZES;

}  // namespace

BENCHMARK_MAIN();
