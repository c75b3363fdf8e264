/*
 * Checks that drawing the minimap and pressing on it agree. A small picture is built in memory,
 * and for three pairs of scale and angle each pixel of the window has to show the cell that
 * MinimapPointAt gives for it. A press then has to store the point of that same function and post
 * one message.
 */
#include "gui/minimap_view.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/images.h"
#include "platform/bytes.h"
#include "platform/resource_header.h"
#include "widget_fixture.h"

namespace {

using test_support::WIDGET_MESSAGE;
using test_support::WidgetTest;

constexpr uint32_t SIDE = 5;

// A one-frame ARGB picture of SIDE x SIDE cells, each its own colour.
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> bytes(0x260 + SIDE * SIDE * 4, 0);
  WriteResourceHeader(bytes.data(), TAG_GFX, uint32_t(bytes.size()), 0);
  WriteU32(bytes.data() + GFX_FRAME_COUNT, 1);
  WriteU32(bytes.data() + GFX_FRAME_TABLE_OFFSET, 0x200);
  const uint32_t frame[8] = {SIDE, SIDE, uint32_t(GFX_PALETTE_ARGB), 0x260, 0, 0, SIDE, SIDE};
  for (uint32_t i = 0; i < 8; ++i) WriteU32(bytes.data() + 0x200 + 4 * i, frame[i]);
  // The colours run from 0x102030 for cell 0 to 0xd080f0 for cell 24, so none is 0 and none spills
  // into the top byte. That leaves 0 free to mean "outside the picture" in Expected.
  for (uint32_t i = 0; i < SIDE * SIDE; ++i) WriteU32(bytes.data() + 0x260 + 4 * i, 0x00102030u + i * 0x00080408u);
  return bytes;
}

struct MinimapViewTest : WidgetTest {
  MinimapViewRecord view{};
  std::vector<uint8_t> picture = Picture();

  uint32_t Expected(int32_t x, int32_t y) const {
    const MinimapPoint p = MinimapPointAt(&view, x, y);
    // Points carry 12 fraction bits. The shift rounds down, so -1 becomes cell -1, which is
    // outside; a division would turn it into cell 0.
    const int32_t column = p.x >> 12, row = p.y >> 12;
    if (column < 0 || row < 0 || column >= int32_t(SIDE) || row >= int32_t(SIDE)) return 0;
    return ReadU32(picture.data() + 0x260 + 4 * (uint32_t(row) * SIDE + uint32_t(column))) & 0xffffff;
  }
};

TEST_F(MinimapViewTest, DrawShowsWhatAPressThereSelects) {
  display.Open(32);
  display.Clear(0x123456);
  Place(view.Window, &MinimapView, 100, 100, 160, 150);
  view.Window.Left = view.Window.Top = 100;
  view.Window.Right = 160;
  view.Window.Bottom = 150;
  view.Image = reinterpret_cast<GfxResource*>(picture.data());
  view.CentreX = (SIDE << 12) / 2;
  view.CentreY = (SIDE << 12) / 2;
  view.MessageId = WIDGET_MESSAGE;
  const struct {
    int32_t scale, angle;
  } cases[] = {{0x400, 0}, {0x300, 0x2000}, {0x800, 0x9000}};
  for (const auto& c : cases) {
    view.Scale = c.scale;
    view.Angle = c.angle;
    MinimapView.Draw(&view.Window, display.All());
    uint32_t mismatches = 0, shown = 0;
    for (int32_t y = 100; y < 150; ++y)
      for (int32_t x = 100; x < 160; ++x) {
        mismatches += display.Pixel(x, y) != Expected(x, y);
        shown += Expected(x, y) != 0;
      }
    EXPECT_EQ(mismatches, 0u) << c.scale << " " << c.angle;
    // Without this, a view lying wholly outside the picture would pass with 0 everywhere.
    EXPECT_GT(shown, 0u);
    EXPECT_EQ(display.Pixel(99, 99), 0x123456u);  // nothing outside the window
    EXPECT_EQ(display.Pixel(160, 150), 0x123456u);
  }
  MinimapView.ButtonDown(&view.Window, 120, 110, 0);
  const MinimapPoint pressed = MinimapPointAt(&view, 120, 110);
  EXPECT_EQ(view.PressX, pressed.x);
  EXPECT_EQ(view.PressY, pressed.y);
  EXPECT_EQ(TakePosts().size(), 1u);
}

}  // namespace
