#include <gtest/gtest.h>

#include "../../tools/gfxtool/gfx_writer.h"
#include "gui/buttons.h"
#include "gui/drag_item.h"
#include "gui/sprite_frame.h"
#include "gui/text_box.h"
#include "widget_fixture.h"

namespace {

using test_support::OTHER_MESSAGE;
using test_support::WIDGET_MESSAGE;
using test_support::WidgetTest;

// A tab at (100, 100) showing the round radio picture, with one button as its
// drop target at (200, 100) and a plain button of the screen at (400, 300).
struct DragTest : WidgetTest {
  DragItemRecord item{};
  PushButtonRecord target{};
  PushButtonRecord other{};
  void SetUp() override {
    WidgetTest::SetUp();
    display.Open(32);
    Place(item.Window, &DragItem, 100, 100, 113, 113, WINDOW_HIT_OUTSIDE);
    item.Message = NO_MESSAGE;
    item.Images = WinGfx;
    item.RestFrame = FRAME_RADIO;
    item.PickedFrame = FRAME_RADIO_CHECKED;
    Place(target.Window, &PushButton, 200, 100, 260, 130);
    target.Message = WIDGET_MESSAGE;
    Attach(item.Window, target.Window);
    Place(other.Window, &PushButton, 400, 300, 460, 330);
    other.Message = OTHER_MESSAGE;
    Attach(root.Window, other.Window);
    Attach(root.Window, item.Window);
    Open();
  }
  bool PickedUp() const { return (item.Window.State & DRAG_PICKED_UP) != 0; }
};

TEST_F(DragTest, TargetsAreLaidOutAgainstTheParentAndTheItemNeverMoves) {
  EXPECT_EQ(target.Window.Left, 200);
  EXPECT_EQ(item.Window.Left, 100);
  EXPECT_EQ(item.Window.Right, 113);
  Click(106, 106);
  EXPECT_EQ(item.Window.Left, 100);
  EXPECT_EQ(item.Window.Right, 113);
}

TEST_F(DragTest, APressReleasedWithoutMovingLeavesTheItemHeld) {
  Click(106, 106);
  EXPECT_TRUE(PickedUp());
  EXPECT_EQ(HeldDragItem, &item.Window);
  EXPECT_NE(item.Window.State & DRAG_HELD, 0u);
  // A press and release on a target acts on it; the tab stays open.
  Click(230, 115);
  EXPECT_EQ(TakePosts().size(), 1u);
  EXPECT_TRUE(PickedUp());
  EXPECT_EQ(HeldDragItem, &item.Window);
  // A press on the tab's own picture closes it.
  Click(106, 106);
  EXPECT_FALSE(PickedUp());
  EXPECT_EQ(HeldDragItem, nullptr);
  EXPECT_TRUE(TakePosts().empty());
}

TEST_F(DragTest, AnyOtherPressPutsTheHeldItemDownAndGoesOn) {
  Click(106, 106);
  ASSERT_EQ(HeldDragItem, &item.Window);
  Click(430, 315);
  EXPECT_FALSE(PickedUp());
  EXPECT_EQ(HeldDragItem, nullptr);
  const auto posts = TakePosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].id, OTHER_MESSAGE);
}

TEST_F(DragTest, DraggingAcrossAButtonPressesAndReleasesItWithoutActing) {
  Press(106, 106);
  EXPECT_TRUE(PickedUp());
  Move(230, 115);
  EXPECT_EQ(item.Target, &target.Window);
  EXPECT_NE(target.Window.State & BUTTON_PRESSED, 0u);
  Move(300, 200);  // off the button: let go without acting
  EXPECT_EQ(item.Target, nullptr);
  EXPECT_EQ(target.Window.State & BUTTON_PRESSED, 0u);
  EXPECT_TRUE(TakePosts().empty());
  Move(231, 116);
  Release(231, 116);  // released over it: the button acts
  const auto posts = TakePosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].id, WIDGET_MESSAGE);
  EXPECT_EQ(HeldDragItem, &item.Window);  // not held before: held now
  // Released in empty space: put down.
  Press(106, 106);  // on its picture while picked up: put down at once
  EXPECT_FALSE(PickedUp());
  Release(106, 106);
  Press(106, 106);
  Move(300, 200);
  Release(300, 200);
  EXPECT_FALSE(PickedUp());
  EXPECT_EQ(HeldDragItem, nullptr);
  EXPECT_EQ(DragItem.Hover(&item.Window, 106, 106), DRAG_CURSOR_SHAPE);
}

TEST_F(DragTest, ADisabledItemNeitherDrawsNorReacts) {
  item.Window.Flags |= WINDOW_DISABLED;
  Click(106, 106);
  EXPECT_FALSE(PickedUp());
  display.Clear();
  const uint64_t before = display.Hash();
  DragItem.Draw(&item.Window, display.All());
  EXPECT_EQ(display.Hash(), before);
  item.Window.Flags &= ~WINDOW_DISABLED;
  DragItem.Draw(&item.Window, display.All());
  EXPECT_NE(display.Hash(), before);
}

TEST_F(WidgetTest, SpriteFramePiecesLieInTheirOwnOrder) {
  // Nine solid frames: the eight pieces of distinct sizes and colours, then the fill.
  const struct {
    uint32_t w, h, colour;
  } pieces[9] = {{4, 5, 0xff100000}, {6, 7, 0xff200000}, {3, 2, 0xff300000}, {2, 3, 0xff400000}, {5, 3, 0xff500000},
                 {7, 6, 0xff600000}, {8, 4, 0xff700000}, {3, 5, 0xff800000}, {4, 4, 0xff0000f0}};
  gfxwriter::ImageSet set;
  for (const auto& p : pieces)
    set.Frames.push_back(gfxwriter::Frame::Argb(p.w, p.h, std::vector<uint32_t>(size_t(p.w) * p.h, p.colour)));
  std::vector<uint8_t> bytes = gfxwriter::WriteGfx(set);
  AtBothDepths([&] {
    std::vector<uint8_t> copy = bytes;
    GfxResource* gfx = reinterpret_cast<GfxResource*>(copy.data());
    ASSERT_TRUE(GraphicsVectors.PrepareGfx(gfx).Ok());
    SpriteFrameRecord s{};
    Place(s.Window, &SpriteFrame, 0, 0, 0, 0);
    s.Window.Left = 100, s.Window.Top = 100, s.Window.Right = 140, s.Window.Bottom = 130;
    s.Images = gfx;
    s.FirstFrame = 0;
    s.FillFrame = 8;
    display.Clear(0);
    SpriteFrame.Draw(&s.Window, display.All());
    auto red = [&](int32_t x, int32_t y) { return display.Pixel(x, y) >> 16; };
    struct Probe {
      int32_t x, y;
      uint32_t red;
    } const probes[] = {
        {100, 100, 0x10}, {101, 104, 0x10}, {139, 100, 0x20}, {136, 106, 0x20},  // corners at the top
        {104, 100, 0x30}, {133, 101, 0x30},                                    // top edge between them
        {100, 105, 0x40}, {101, 123, 0x40},                                    // left edge down to above f + 5
        {139, 107, 0x50}, {135, 125, 0x50},                                    // right edge below f + 1, above f + 6
        {100, 124, 0x60}, {106, 129, 0x60}, {132, 126, 0x70}, {139, 129, 0x70},  // bottom corners
        {107, 129, 0x80}, {131, 125, 0x80},                                    // bottom edge
        {110, 110, 0x00}, {134, 124, 0x00},  // the inside holds the fill, drawn last
    };
    for (const Probe& p : probes)
      EXPECT_EQ(red(p.x, p.y) & 0xf0, p.red) << p.x << "," << p.y << " at " << display.Bits();
    EXPECT_EQ(display.Pixel(110, 110) & 0xf0, 0xf0u);
    EXPECT_EQ(display.Pixel(102, 102) & 0xf0, 0xf0u);  // inset by the left edge's width and the top edge's height
    s.Window.Flags |= WINDOW_DISABLED;
    display.Clear(0);
    SpriteFrame.Draw(&s.Window, display.All());
    EXPECT_EQ(display.Pixel(110, 110), 0u);
    GraphicsVectors.UnprepareGfx(gfx);
  });
}

TEST_F(WidgetTest, TextBoxWrapWidthFollowsTheWindowAfterAModeChange) {
  TextBoxRecord box{};
  Place(box.Window, &TextBox, 10, 10, -10, 200);
  box.Window.RightAnchor = ANCHOR_FULL;
  box.Window.State = TEXT_BOX_TEXT_REFERENCE;
  box.Text = u"A text long enough to wrap differently in a wider window than in a narrow one.";
  Attach(root.Window, box.Window);
  root.Window.RightAnchor = root.Window.BottomAnchor = ANCHOR_FULL;
  root.Window.RightOffset = root.Window.BottomOffset = 0;
  display.Open(32);
  Open();
  TextBox.Draw(&box.Window, display.All());
  EXPECT_EQ(box.WrapWidth, 620);
  ScreenWidth = 320;
  RelayoutAllScreens();
  TextBox.Draw(&box.Window, display.All());
  EXPECT_EQ(box.WrapWidth, 300);
  box.Window.State |= TEXT_BOX_KEEP_WRAP_WIDTH;
  ScreenWidth = 640;
  RelayoutAllScreens();
  TextBox.Draw(&box.Window, display.All());
  EXPECT_EQ(box.WrapWidth, 300);
}

}  // namespace
