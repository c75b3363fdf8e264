/*
 * Tests the scroll view and the caption label that stands for a text field. The scroll tests open
 * a view around a content window and send it layout calls, mouse events and ticks; offsets are
 * zero or negative, since they are added to the content's position. The caption tests open a block
 * of linked records and follow clicks and keys from the label into the field. A helper walks a
 * whole window tree to check that the focus flag and FocusWindow agree after each step.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gui/buttons.h"
#include "gui/caption_label.h"
#include "gui/edit_fields.h"
#include "gui/lists.h"
#include "gui/scroll_view.h"
#include "platform/keyboard_input.h"
#include "widget_fixture.h"

namespace {

using test_support::OTHER_MESSAGE;
using test_support::WIDGET_MESSAGE;
using test_support::WidgetTest;

// A 200 x 100 view at (100, 100), both bars allowed at the bottom and right,
// around a plain content window of the given size.
struct ScrollTest : WidgetTest {
  ScrollViewRecord view{};
  WindowRecord content{};
  void Make(int32_t width, int32_t height, uint32_t state = SCROLL_ALLOW_H_BOTTOM | SCROLL_ALLOW_V_RIGHT) {
    Place(view.Window, &ScrollView, 100, 100, 300, 200, 0, state);
    view.ArrowStepX = view.ArrowStepY = 15;
    Place(content, &WindowClass, 0, 0, width, height);
    Attach(view.Window, content);
    Attach(root.Window, view.Window);
    display.Open(32);
    ScrollView.Relocate(&view.Window, nullptr);
    Open();
  }
  // Taken from the loaded picture, so the expected sizes follow the artwork.
  int32_t BarThickness() const { return WinGfxPieceSize(0x5e).Width; }
};

// A bar appears only where it is allowed and the content is larger than the space left. At 195 x
// 300 the vertical bar leaves 184 pixels, which calls for the horizontal bar too, unless only the
// vertical one is allowed.
TEST_F(ScrollTest, BarsComeAndGoWithTheContentAndOneCanCallTheOther) {
  struct Case {
    int32_t width, height;
    uint32_t allow;
    uint32_t bars;
  } const cases[] = {
      {150, 80, SCROLL_ALLOW_H_BOTTOM | SCROLL_ALLOW_V_RIGHT, 0},
      {150, 300, SCROLL_ALLOW_H_BOTTOM | SCROLL_ALLOW_V_RIGHT, SCROLL_V_RIGHT},
      {400, 80, SCROLL_ALLOW_H_BOTTOM | SCROLL_ALLOW_V_RIGHT, SCROLL_H_BOTTOM},
      // 195 wide fits until the vertical bar takes 16 pixels.
      {195, 300, SCROLL_ALLOW_H_BOTTOM | SCROLL_ALLOW_V_RIGHT, SCROLL_V_RIGHT | SCROLL_H_BOTTOM},
      {195, 300, SCROLL_ALLOW_V_RIGHT, SCROLL_V_RIGHT},
      {150, 300, SCROLL_ALLOW_V_LEFT, SCROLL_V_LEFT},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Make(c.width, c.height, c.allow);
    // The low four bits tell which bars are present; the bits that allow them lie elsewhere. Of
    // the four, 0xc picks the two vertical bars.
    EXPECT_EQ(view.Window.State & 0xf, c.bars) << c.width << "x" << c.height;
    EXPECT_EQ(GetScrollViewportSize(&view.Window).Width, 200 - ((c.bars & 0xc) ? BarThickness() : 0));
    // Only a bar on the left pushes the content aside.
    EXPECT_EQ(content.Left, 100 + ((c.bars & SCROLL_V_LEFT) ? BarThickness() : 0));
  }
  EXPECT_EQ(GetScrollViewportSize(&content).Width, 0);
}

TEST_F(ScrollTest, ShorteningTheContentRemovesTheBarAndResetsTheOffset) {
  Make(150, 300, SCROLL_ALLOW_V_RIGHT);
  ScrollIntoView(&view.Window, 0, 250, 10, 260);
  // Row 260 has to reach the bottom of a viewport 100 high: 100 - 260.
  EXPECT_EQ(view.OffsetY, -160);
  EXPECT_EQ(content.Top, 100 - 160);
  content.BottomOffset = 50;
  // Writing the offset alone moves nothing; this call measures again, finds that 50 pixels fit
  // into 100, drops the bar and goes back to the start.
  ScrollViewLayout(&view.Window);
  EXPECT_EQ(view.Window.State & SCROLL_V_RIGHT, 0u);
  EXPECT_EQ(view.OffsetY, 0);
  ScrollIntoView(&content, 0, 0, 1, 1);  // not a scroll view: nothing
}

// Each case starts from the offset the one before it left. 150..170 needs 100 - 170 = -70, and
// then 120..130 is already in view and moves nothing. 500..800 is taller than the viewport, so its
// top is shown at -500 and not its bottom at -700.
TEST_F(ScrollTest, ScrollIntoViewMovesTheLeastWithTheTopEdgeWinning) {
  Make(150, 1000, SCROLL_ALLOW_V_RIGHT);
  struct Case {
    int32_t top, bottom, offset;
  } const cases[] = {{10, 20, 0}, {150, 170, -70}, {120, 130, -70}, {20, 30, -20}, {500, 800, -500}, {0, 5, 0}};
  for (const Case& c : cases) {
    ScrollIntoView(&view.Window, 0, c.top, 10, c.bottom);
    EXPECT_EQ(view.OffsetY, c.offset) << c.top << ".." << c.bottom;
  }
}

TEST_F(ScrollTest, HoldingTheDownArrowScrolls15PerTickUntilTheEnd) {
  Make(150, 160, SCROLL_ALLOW_V_RIGHT);  // 60 pixels to scroll
  const int32_t x = 300 - BarThickness() / 2, y = 199;
  Press(x, y);
  EXPECT_NE(view.Window.State & SCROLL_DOWN_ARROW, 0u);
  std::vector<int32_t> offsets;
  for (int i = 0; i < 6; ++i) {
    // One tick is made due before each dispatch, so every pass of the loop is one step of 15 until
    // the 60 pixels are used up.
    GuiTickCount = 1;
    DispatchGuiTicks(0);
    offsets.push_back(view.OffsetY);
  }
  EXPECT_EQ(offsets, (std::vector<int32_t>{-15, -30, -45, -60, -60, -60}));
  Release(x, y);
  EXPECT_EQ(view.Window.State & SCROLL_PRESS_BITS, 0u);
}

TEST_F(ScrollTest, ATrackClickPagesAWholeViewportAndTheThumbFollowsTheCursor) {
  Make(150, 1000, SCROLL_ALLOW_V_RIGHT);
  const int32_t x = 300 - BarThickness() / 2;
  Press(x, 170);
  // The press moves 50 pixels, half of the 100 in view, and the release moves the other half.
  EXPECT_EQ(view.OffsetY, -50);
  Release(x, 170);
  EXPECT_EQ(view.OffsetY, -100);
  // Thumb: 100 x 68 / 1000, at least twice its end piece.
  const int32_t thumb = view.ThumbBottom - view.ThumbTop;
  EXPECT_EQ(thumb, std::max(100 * 68 / 1000, 2 * WinGfxPieceSize(0xc2).Height));
  // ThumbTop counts from the view's top edge at 100, so this is the thumb's second row. After the
  // move that same row has to be under the cursor again.
  const int32_t grab = 100 + view.ThumbTop + 1;
  Press(x, grab);
  EXPECT_NE(view.Window.State & SCROLL_V_THUMB, 0u);
  Move(x, grab + 10);
  EXPECT_EQ(view.ThumbTop + 100 + 1, grab + 10);
  Move(x, 400);  // far below: clamped at the end
  // 1000 pixels of content less the 100 in view.
  EXPECT_EQ(view.OffsetY, -900);
  Release(x, 400);
}

// One step down gives -14. With the list class, two more steps add -30, which makes -44. Ten steps
// up would pass the start and stop at 0.
TEST_F(ScrollTest, WheelStepsAre15OverListsAnd14OverOtherContent) {
  Make(150, 1000, SCROLL_ALLOW_V_RIGHT);
  Move(150, 150, 0);
  DispatchMouseEvent(MOUSE_MOVE, 0, 150, 150, -1);
  EXPECT_EQ(view.OffsetY, -14);
  // Only the class table changes, so the step size has to come from the class of the content.
  content.Class = &StringList;
  DispatchMouseEvent(MOUSE_MOVE, 0, 150, 150, -2);
  EXPECT_EQ(view.OffsetY, -44);
  DispatchMouseEvent(MOUSE_MOVE, 0, 150, 150, 10);  // positive steps scroll towards the start
  EXPECT_EQ(view.OffsetY, 0);
}

// RecordWarp is a plain function that cannot reach a test's locals, so the positions are kept here
// and cleared before use.
std::vector<std::pair<int32_t, int32_t>> warps;
void RecordWarp(int32_t x, int32_t y) { warps.push_back({x, y}); }

TEST_F(ScrollTest, MiddleButtonPanningPutsTheCursorBack) {
  Make(400, 1000);
  // The table is shared with the other tests, so it is put back at the end.
  const MouseVectorTable saved = MouseVectors;
  MouseVectors.SetMousePosition = RecordWarp;
  warps.clear();
  DispatchMouseEvent(MOUSE_BUTTON1_DOWN, MOUSE_BIT_BUTTON1, 150, 150, 0);
  EXPECT_NE(view.Window.State & SCROLL_PANNING, 0u);
  EXPECT_EQ(CursorAtEventPosition.load(), 1u);
  EXPECT_EQ(ScrollView.Hover(&view.Window, 0, 0), 1);
  DispatchMouseEvent(MOUSE_MOVE, MOUSE_BIT_BUTTON1, 140, 130, 0);
  // The content moves with the cursor: 10 to the left and 20 up from the press point.
  EXPECT_EQ(view.OffsetX, -10);
  EXPECT_EQ(view.OffsetY, -20);
  // The cursor was put back, so the next event is relative to the press point.
  DispatchMouseEvent(MOUSE_MOVE, MOUSE_BIT_BUTTON1, 150, 150, 0);
  DispatchMouseEvent(MOUSE_MOVE, MOUSE_BIT_BUTTON1, 145, 150, 0);
  EXPECT_EQ(view.OffsetX, -15);
  // One warp for each move away from the press point. The event at (150, 150) in between is no
  // movement and causes none.
  EXPECT_EQ(warps, (std::vector<std::pair<int32_t, int32_t>>{{150, 150}, {150, 150}}));
  DispatchMouseEvent(MOUSE_BUTTON1_UP, 0, 145, 150, 0);
  EXPECT_EQ(view.Window.State & SCROLL_PANNING, 0u);
  EXPECT_EQ(CursorAtEventPosition.load(), 0u);
  MouseVectors = saved;
}

TEST_F(ScrollTest, ScrollViewWithFramesAndBothBarsLooksAsApproved) {
  struct Screen {
    ScrollViewRecord view;
    StringListRecord list;
  } s{};
  static const char16_t* rows[] = {u"Alpha",   u"Bravo",  u"Charlie", u"Delta",  u"Echo",   u"Foxtrot",
                                   u"Golf",    u"Hotel",  u"India",   u"Juliett", u"Kilo",   u"Lima",
                                   u"Mike",    u"November and a very long row that needs the horizontal bar"};
  uint64_t hashes[2];
  int i = 0;
  AtBothDepths([&] {
    // The records still hold what the first depth left in them, so they start afresh. The root's
    // child link is cleared below for the same reason, before the view is attached again.
    s = {};
    Place(s.view.Window, &ScrollView, 100, 80, 400, 260, 0,
          SCROLL_ALLOW_H_BOTTOM | SCROLL_ALLOW_V_RIGHT | SCROLL_FRAME_OUTER | SCROLL_FRAME_INNER |
              SCROLL_BACKGROUND_EDIT);
    s.view.ArrowStepX = s.view.ArrowStepY = 15;
    Place(s.list.Window, &StringList, 0, 0, 0, 0, WINDOW_FOCUSABLE);
    s.list.Message = WIDGET_MESSAGE;
    Attach(s.view.Window, s.list.Window);
    root.Window.FirstChild = nullptr;
    Attach(root.Window, s.view.Window);
    Open();
    SetStringListItems(&s.list.Window, rows, 14);
    SelectStringListRow(&s.list.Window, 12);
    // Set directly, so the pressed track is in the picture without a mouse press.
    s.view.Window.State |= SCROLL_TRACK_UP;
    display.DrawScreens();
    display.Dump("scroll_view");
    hashes[i++] = display.Hash();
    ASSERT_TRUE(CloseScreen(&root.Window).Ok());
  });
  EXPECT_EQ(hashes[0], 12678350770898319689u);
  EXPECT_EQ(hashes[1], 17664512121418297161u);
}

// A caption standing for a text field, built as a template and opened.
struct CaptionBlock {
  // Has to stay first: the other records name it as their parent by offset 0.
  ScreenRootRecord Root;
  CaptionLabelRecord Label;
  TextEditRecord<16> Edit;
  PushButtonRecord Other;
};

struct CaptionTest : WidgetTest {
  CaptionBlock t{};
  void Make() {
    auto record = [](WindowRecord& w, const WindowClassTable* cls) {
      w.Class = cls;
      w.Width = w.Height = TEMPLATE_UNRELOCATED;
      w.NextSibling = w.FirstChild = w.Parent = TEMPLATE_NO_LINK;
    };
    record(t.Root.Window, &WindowClass);
    record(t.Label.Window, &CaptionLabel);
    record(t.Edit.Head.Window, &TextEdit);
    record(t.Other.Window, &PushButton);
    t.Root.Window.RightAnchor = t.Root.Window.BottomAnchor = ANCHOR_FULL;
    t.Root.Window.FirstChild = TemplateLink(offsetof(CaptionBlock, Label));
    t.Label.Window.Parent = TemplateLink(0);
    t.Label.Window.NextSibling = TemplateLink(offsetof(CaptionBlock, Edit));
    t.Label.Window.LeftOffset = 20, t.Label.Window.TopOffset = 20, t.Label.Window.RightOffset = 120,
    t.Label.Window.BottomOffset = 40;
    t.Label.Window.State = CAPTION_TEXT_REFERENCE | CAPTION_CENTRE_Y;
    // Also stored as an offset, and turned into a pointer when the screen opens.
    t.Label.Buddy = TemplateLink(offsetof(CaptionBlock, Edit));
    t.Label.Text = u"Name";
    t.Edit.Head.Window.Parent = TemplateLink(0);
    t.Edit.Head.Window.NextSibling = TemplateLink(offsetof(CaptionBlock, Other));
    t.Edit.Head.Window.LeftOffset = 130, t.Edit.Head.Window.TopOffset = 20, t.Edit.Head.Window.RightOffset = 300,
    t.Edit.Head.Window.BottomOffset = 40;
    t.Edit.Head.Window.State = EDIT_FRAMED | EDIT_BACKGROUND;
    // The same 16 as in TextEditRecord<16>; change both together.
    t.Edit.Head.Capacity = 16;
    t.Edit.Head.Message = WIDGET_MESSAGE;
    t.Other.Window.Parent = TemplateLink(0);
    t.Other.Window.Flags = WINDOW_FOCUSABLE;
    t.Other.Window.LeftOffset = 20, t.Other.Window.TopOffset = 60, t.Other.Window.RightOffset = 120,
    t.Other.Window.BottomOffset = 90;
    t.Other.Label = 0x100;  // "OK"
    OpenScreen(&t.Root.Window, nullptr);
  }
};

// Exactly the focus window carries the focus flag.
void ExpectOneFocusFlag(WindowRecord* root, const char* step) {
  int flagged = 0;
  WindowRecord* w = root;
  // The walk starts at the root and ends when it comes round to it again, so the test has to
  // follow the first step.
  do {
    if (w->Flags & WINDOW_HAS_FOCUS) {
      ++flagged;
      EXPECT_EQ(w, FocusWindow) << step;
    }
    w = NextInTreeOrder(w);
  } while (w != root);
  // No flag at all is expected when there is no focus window or when it belongs to another screen.
  EXPECT_EQ(flagged, FocusWindow && GetRootWindow(FocusWindow) == root ? 1 : 0) << step;
}

TEST_F(CaptionTest, AClickOnTheLabelPlacesTheCaretAndTypingGoesIntoTheField) {
  display.Open(32);
  Make();
  EXPECT_EQ(t.Label.Buddy, &t.Edit.Head.Window);
  // Opening moves the role of taking the focus from the field to its label.
  EXPECT_EQ(t.Edit.Head.Window.Flags & WINDOW_TAKES_FOCUS, 0u);
  EXPECT_NE(t.Label.Window.Flags & WINDOW_FOCUSABLE, 0u);
  // Presses on the buddy reach it through the label.
  EXPECT_EQ(t.Root.Window.Class->HitTest(&t.Root.Window, 200, 30), &t.Edit.Head.Window);
  // Asked directly, the label answers for its buddy's area as well. The root finds the field
  // there, which is the later of the two siblings.
  EXPECT_EQ(CaptionLabel.HitTest(&t.Label.Window, 200, 30), &t.Label.Window);
  Click(60, 30);
  EXPECT_EQ(FocusWindow, &t.Label.Window);
  ExpectOneFocusFlag(&t.Root.Window, "click");
  for (char16_t c : std::u16string(u"Kim")) Key(c);
  EXPECT_EQ(std::u16string(t.Edit.Text), u"Kim");
  EXPECT_EQ(t.Edit.Head.Caret, 3u);
  EXPECT_EQ(FocusWindow, &t.Label.Window);
  ExpectOneFocusFlag(&t.Root.Window, "typing");
  // The caret blinks while the label holds the focus for the field.
  for (int i = 0; i < 8; ++i) {
    GuiTickCount = 1;
    DispatchGuiTicks(0);
  }
  // The caret blinks, so this depends on the number of ticks above; eight of them end with it
  // shown.
  EXPECT_NE(t.Edit.Head.Window.State & EDIT_CARET_SHOWN, 0u);
  ExpectOneFocusFlag(&t.Root.Window, "ticks");
  // Tab is declined, so it stays free for the caller to handle.
  EXPECT_FALSE(CaptionLabel.KeyPress(&t.Label.Window, KEY_TAB, 0));
  t.Label.Window.State |= CAPTION_SWALLOW_ALT;
  // With this flag an Alt key counts as used but goes no further, so the text stays "Kim".
  EXPECT_TRUE(CaptionLabel.KeyPress(&t.Label.Window, u'x', KEY_LEFT_ALT));
  EXPECT_EQ(std::u16string(t.Edit.Text), u"Kim");
  display.DrawScreens();
  display.Dump("caption");
}

TEST_F(CaptionTest, ALabelWhoseBuddyIsDisabledIsNotHitAndDrawsDisabled) {
  display.Open(32);
  Make();
  // Only the field's flag is set, so the label has to look at its buddy each time it is hit or
  // drawn.
  t.Edit.Head.Window.Flags |= WINDOW_DISABLED;
  EXPECT_EQ(CaptionLabel.HitTest(&t.Label.Window, 60, 30), nullptr);
  display.Clear();
  CaptionLabel.Draw(&t.Label.Window, display.All());
  const uint64_t drawn = display.Hash({20, 20, 120, 40});
  display.Clear();
  const TextSize size = MeasureText(WindowStyle.DisabledTextStyle, u"Name");
  DrawTextAligned(DisplaySurface, display.All(), WindowStyle.DisabledTextStyle, u"Name",
                  {20, 20 + ((20 - size.Height) >> 1)});
  EXPECT_EQ(display.Hash({20, 20, 120, 40}), drawn);
}

TEST_F(CaptionTest, OnlyTheFocusWindowCarriesTheFocusFlagThroughScreenChanges) {
  display.Open(32);
  Make();
  ExpectOneFocusFlag(&t.Root.Window, "open");
  // Gives the first screen a focus that it has to lose when the second one covers it.
  SetFocusWindow(&t.Label.Window);
  // A second screen on top, then raising the first again.
  ScreenRootRecord second{};
  PushButtonRecord button{};
  PlaceRoot(second, 0, 0, 640, 480);
  Place(button.Window, &PushButton, 10, 10, 50, 50, WINDOW_FOCUSABLE);
  Attach(second.Window, button.Window);
  OpenScreen(&second.Window, nullptr);
  // Both trees are checked after each change, so a flag left behind in the screen that lost the
  // focus is found too.
  ExpectOneFocusFlag(&t.Root.Window, "covered");
  ExpectOneFocusFlag(&second.Window, "second open");
  RaiseScreen(&t.Root.Window);
  ExpectOneFocusFlag(&t.Root.Window, "raised");
  ExpectOneFocusFlag(&second.Window, "lowered");
  DisableIfCommand(&t.Other.Window, 0);
  t.Other.Message = OTHER_MESSAGE;
  // Runs along the siblings from the first child and disables the button that now carries this
  // message.
  DisableCommandInList(t.Root.Window.FirstChild, OTHER_MESSAGE);
  ExpectOneFocusFlag(&t.Root.Window, "disabled");
  Click(60, 30);  // the caption hands the focus to its field and takes it back
  ExpectOneFocusFlag(&t.Root.Window, "caption");
  ASSERT_TRUE(CloseScreen(&t.Root.Window).Ok());
  ExpectOneFocusFlag(&t.Root.Window, "closed");
  ExpectOneFocusFlag(&second.Window, "top again");
  ASSERT_TRUE(CloseScreen(&second.Window).Ok());
  // Reopened in place: the window that had the focus before does not keep its flag.
  OpenScreen(&t.Root.Window, nullptr);
  ExpectOneFocusFlag(&t.Root.Window, "reopened");
  EXPECT_EQ(button.Window.Flags & WINDOW_HAS_FOCUS, 0u);
}

}  // namespace
