// A display in memory for widget tests: the drawing routines of a 16- or
// 32-bit layout, a back buffer the test reads, and the sample game folder's
// fonts, window graphics and window texts loaded for that layout. Frames can be hashed,
// read pixel by pixel and written as PNG pictures (VOSTRAK_TEST_FRAMES=dir).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "graphics/blitters.h"
#include "graphics/graphics_vectors.h"
#include "gui/window_records.h"
#include "host/ddraw.h"
#include "platform/startup_services.h"
#include "graphics/fonts.h"
#include "resources/archives.h"
#include "resources/string_tables.h"
#include "support/start_folder.h"

namespace test_support {

class MemoryDisplay {
 public:
  // Call after the arena exists; the current folder is the game folder until Close.
  void Open(uint32_t bitsPerPixel, uint32_t width = 640, uint32_t height = 480) {
    inGameFolder_.emplace(VOSTRAK_GAME_DIR);
    InitKernelServices();
    ResetGraphicsVectors();
    bits_ = bitsPerPixel;
    if (bits_ == 16) SetPixelChannelMasks(0xf800, 0x7e0, 0x1f);
    else SetPixelChannelMasks(0xff0000, 0xff00, 0xff);
    ASSERT_TRUE(InitPixelFormat(0, 0, 0, 0).Ok());
    if (bits_ == 16) InstallDrawingRoutines16();
    else InstallDrawingRoutines32();
    ScreenWidth = width;
    ScreenHeight = height;
    const Result<PixelSurface*> surface = CreateSurface(width, height, bits_ / 8);
    ASSERT_TRUE(surface.Ok());
    DisplaySurface = surface.value;
    ASSERT_TRUE(LoadFonts().Ok());
    const Result<GfxResource*> win = GraphicsVectors.LoadGfxFile(u"engine\\win.gfx");
    ASSERT_TRUE(win.Ok());
    WinGfx = win.value;
    ASSERT_TRUE(LoadStringTable(STRING_TABLE_WINDOW, u"texte\\winclass.str").Ok());
    open_ = true;
  }
  void Close() {
    if (!open_) return;
    open_ = false;
    FreeStringTable(STRING_TABLE_WINDOW);
    // The main archive's directory lies in this test's arena.
    if (MainArchive) IgnoreFailure(CloseArchive(MainArchive));
    WinGfx = nullptr;
    FontImageSets[0] = FontImageSets[1] = nullptr;
    DisplaySurface = nullptr;
    ResetGraphicsVectors();
    inGameFolder_.reset();
  }

  void Clear(uint32_t rgb = 0x404040) {
    for (uint32_t y = 0; y < DisplaySurface->Height; ++y)
      for (uint32_t x = 0; x < DisplaySurface->RowLength; ++x) Store(x, y, rgb);
  }
  ClipRect All() const { return {0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight)}; }
  // Draws the whole screen stack from the bottom up, as a frame does.
  void DrawScreens() {
    WindowRecord* bottom = TopScreen;
    while (bottom && ScreenBelow(bottom)) bottom = ScreenBelow(bottom);
    for (WindowRecord* s = bottom; s; s = ScreenAbove(s)) s->Class->Draw(s, All());
  }

  // 0xRRGGBB; a 16-bit pixel has its fields widened by repeating their top bits.
  uint32_t Pixel(int32_t x, int32_t y) const {
    const uint8_t* row = DisplaySurface->Pixels + size_t(y) * DisplaySurface->RowLength * (bits_ / 8);
    if (bits_ == 32) return reinterpret_cast<const uint32_t*>(row)[x] & 0xffffff;
    const uint32_t p = reinterpret_cast<const uint16_t*>(row)[x];
    const uint32_t r = (p >> 11) & 0x1f, g = (p >> 5) & 0x3f, b = p & 0x1f;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
  }
  // FNV-1a over the pixels of a rectangle (the whole display by default).
  uint64_t Hash(ClipRect r = {0, 0, 0, 0}) const {
    if (r.Right == 0) r = All();
    uint64_t h = 1469598103934665603ull;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x) {
        h ^= Pixel(x, y);
        h *= 1099511628211ull;
      }
    return h;
  }
  // Writes the frame as <VOSTRAK_TEST_FRAMES>/<name>.png when the switch is set.
  void Dump(const std::string& name) const {
    const char* dir = std::getenv("VOSTRAK_TEST_FRAMES");
    if (dir == nullptr || *dir == 0) return;
    host::PresentedFrame frame;
    frame.width = DisplaySurface->RowLength;
    frame.height = DisplaySurface->Height;
    frame.rgb.resize(size_t(frame.width) * frame.height);
    for (uint32_t y = 0; y < frame.height; ++y)
      for (uint32_t x = 0; x < frame.width; ++x) frame.rgb[size_t(y) * frame.width + x] = Pixel(int32_t(x), int32_t(y));
    std::filesystem::create_directories(dir);
    host::WritePng(std::string(dir) + "/" + name + "_" + std::to_string(bits_) + ".png", frame);
  }
  uint32_t Bits() const { return bits_; }

 private:
  void Store(uint32_t x, uint32_t y, uint32_t rgb) {
    uint8_t* row = DisplaySurface->Pixels + size_t(y) * DisplaySurface->RowLength * (bits_ / 8);
    if (bits_ == 32) {
      reinterpret_cast<uint32_t*>(row)[x] = rgb;
    } else {
      const uint32_t r = (rgb >> 19) & 0x1f, g = (rgb >> 10) & 0x3f, b = (rgb >> 3) & 0x1f;
      reinterpret_cast<uint16_t*>(row)[x] = uint16_t((r << 11) | (g << 5) | b);
    }
  }

  bool open_ = false;
  uint32_t bits_ = 32;
  std::optional<CurrentFolderChange> inGameFolder_;
};

}  // namespace test_support
