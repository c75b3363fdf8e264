// A graphics test: the arena, the graphics state at its start values, and a
// display layout chosen by the test (the mode set's channel globals).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "../../tools/gfxtool/gfx_writer.h"
#include "graphics/blitters.h"
#include "graphics/graphics_vectors.h"
#include "graphics/images.h"
#include "support/arena.h"

namespace test_support {

enum class Layout { Rgb565, Rgb555, Rgb32 };

class GraphicsTest : public ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    ResetGraphicsVectors();
  }
  void TearDown() override {
    ResetGraphicsVectors();
    ArenaTest::TearDown();
  }

  // What a mode set does for the layout: channel globals, then the default link.
  void UseLayout(Layout layout) {
    switch (layout) {
      case Layout::Rgb565: SetPixelChannelMasks(0xf800, 0x7e0, 0x1f); break;
      case Layout::Rgb555: SetPixelChannelMasks(0x7c00, 0x3e0, 0x1f); break;
      case Layout::Rgb32: SetPixelChannelMasks(0xff0000, 0xff00, 0xff); break;
    }
    ASSERT_TRUE(InitPixelFormat(0, 0, 0, 0).Ok());
    if (layout == Layout::Rgb32) {
      InstallDrawingRoutines32();
    } else {
      InstallDrawingRoutines16();
    }
  }

  GfxResource* AsGfx(std::vector<uint8_t>& bytes) { return reinterpret_cast<GfxResource*>(bytes.data()); }
  PalResource* AsPal(std::vector<uint8_t>& bytes) { return reinterpret_cast<PalResource*>(bytes.data()); }
};

}  // namespace test_support
