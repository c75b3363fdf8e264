// A Glide test: the display driver started on a machine with the boards the
// test describes (one default board unless it says otherwise), the cursor hook
// in front of the mode set, and helpers for texture sets on the board.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "graphics/drivers/direct3d_textures.h"
#include "graphics/drivers/directdraw_driver.h"
#include "graphics/drivers/glide_driver.h"
#include "graphics/drivers/glide_frame.h"
#include "graphics/drivers/glide_textures.h"
#include "graphics/mouse_cursor.h"
#include "graphics/scene.h"
#include "graphics_fixture.h"
#include "host/glide.h"
#include "platform/bytes.h"
#include "platform/libraries.h"
#include "platform/memory_manager.h"
#include "platform/mouse_input.h"
#include "platform/program_entry.h"

namespace test_support {

class GlideTest : public GraphicsTest {
 protected:
  // The boards of the machine; a test changes them before calling Start.
  std::vector<host::GlideBoardDescription> boards{host::DefaultGlideBoard()};

  void SetUp() override {
    GraphicsTest::SetUp();
    ResetSceneState();
    ResetDisplayDriver();
    ResetGlideDriver();
    ResetMouseInput();
    ResetMouseCursor();
    MainWindow = reinterpret_cast<host::HWND>(&fakeWindow_);
    ASSERT_TRUE(ResolveStaticImports().Ok());
    gfxwriter::ImageSet set;  // a 4 x 4 white cursor with its hotspot at 1, 1
    set.Frames.push_back(gfxwriter::Frame::Argb(4, 4, std::vector<uint32_t>(16, 0xffffffff)));
    cursorImages_ = gfxwriter::WriteGfx(set);
    shapes_ = {{1, 1, 0, 0, 0, 0, 0, 0}};
    CursorImageSet = AsGfx(cursorImages_);
    CursorShapeTable = shapes_.data();
    CursorCount = 1;
    CursorMaxWidth = CursorMaxHeight = 4;
  }

  void TearDown() override {
    for (TextureSet* set : sets_) FreeTextureSetGlide(set);
    if (started_) ShutdownDisplayDriver();
    ResetGlideDriver();
    ResetDisplayDriver();
    ResetDirect3DTextures();
    ResetMouseInput();
    ResetMouseCursor();
    ResetSceneState();
    FreeAllLibraries();
    host::SetGlideBoardsForTest({});
    MainWindow = nullptr;
    GraphicsTest::TearDown();
  }

  void Start() {
    host::SetGlideBoardsForTest(boards);
    ASSERT_TRUE(InitDisplayDriver().Ok());
    InstallCursorModeHook();
    started_ = true;
  }

  Status SetGlideMode(uint32_t width = 640, uint32_t height = 480) {
    return GraphicsVectors.SetVideoMode(width, height, 16, 0);
  }

  // The first device after the Glide boards: a DirectDraw display.
  uint32_t DirectDrawDevice() const {
    for (uint32_t i = 0; i < DisplayDeviceCount; ++i)
      if (ReadU32(DisplayDeviceList[i].Identity) != DEVICE_KIND_GLIDE) return i;
    return 0;
  }

  // A texture set of one gfx block, prepared and given Glide textures.
  TextureSet* LoadSet(const gfxwriter::ImageSet& images) {
    blocks_.push_back(gfxwriter::WriteGfx(images));
    const Result<TextureSet*> set = PrepareTextureSetDefault(AsGfx(blocks_.back()));
    EXPECT_TRUE(set.Ok());
    if (set.Failed()) return nullptr;
    sets_.push_back(LoadTextureSetGlide(set.value));
    return sets_.back();
  }
  void FreeSet(TextureSet* set) {
    FreeTextureSetGlide(set);
    sets_.erase(std::remove(sets_.begin(), sets_.end(), set), sets_.end());
  }
  static DriverTexture* Record(TextureSet* set, uint32_t frame = 0) { return set->Entries()[frame].Driver; }

  static uint32_t FreeArena() { return GetFreeMemoryTotal().value; }

  int fakeWindow_ = 0;
  bool started_ = false;
  std::vector<uint8_t> cursorImages_;
  std::vector<CursorShapeRecord> shapes_;
  std::vector<std::vector<uint8_t>> blocks_;
  std::vector<TextureSet*> sets_;
};

// An ARGB frame of one colour.
inline gfxwriter::Frame SolidFrame(uint32_t width, uint32_t height, uint32_t argb) {
  return gfxwriter::Frame::Argb(width, height, std::vector<uint32_t>(size_t(width) * height, argb));
}

}  // namespace test_support
