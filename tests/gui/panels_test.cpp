/*
 * Drives sliders, progress bars, page stacks and image boxes through their class tables and
 * through simulated mouse input, then compares fields, posted messages, focus and pixels with
 * fixed results. The fixtures place a record, attach it to the root and only then open the screen.
 * The slider and progress loops rebuild the fixture for every case. Two tests need no window: they
 * check how transfer counters become a progress bar, and that a reader never gets a snapshot mixed
 * from two writes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gui/buttons.h"
#include "gui/panels.h"
#include "gui/screen_root.h"
#include "gui/value_bars.h"
#include "platform/keyboard_input.h"
#include "widget_fixture.h"

namespace {

using test_support::OTHER_MESSAGE;
using test_support::WIDGET_MESSAGE;
using test_support::WidgetTest;

// The slider is 200 wide and 18 high at (100, 100), so with a knob 10 wide its track has 190
// positions. Make needs a fixture that has just been set up, because it attaches the slider and
// opens the screen.
struct SliderTest : WidgetTest {
  SliderRecord slider{};
  void Make(int32_t min, int32_t max, int32_t value, int32_t step, uint32_t state = 0, uint32_t flags = 0) {
    Place(slider.Window, &Slider, 100, 100, 300, 118, flags, state);
    slider.Minimum = min;
    slider.Maximum = max;
    slider.Value = value;
    slider.Step = step;
    slider.Message = WIDGET_MESSAGE;
    Attach(root.Window, slider.Window);
    Open();
  }
};

// An arrow key moves by the step and is held to the range, so 98 + 5 gives 100 and 3 - 5 gives 0;
// with either Ctrl key it jumps to the end. A key that is used posts one message, and a declined
// one posts none and leaves the value alone.
TEST_F(SliderTest, KeysStepJumpAndClampWhileOtherKeysAreDeclined) {
  struct Case {
    const char* name;
    uint32_t state, flags;
    int32_t value;
    uint32_t key, modifiers;
    bool used;
    int32_t after;
  } const cases[] = {
      {"98 Right", 0, 0, 98, KEY_RIGHT, 0, true, 100},
      {"98 Ctrl+Left", 0, 0, 98, KEY_LEFT, KEY_LEFT_CTRL, true, 0},
      {"50 Left", 0, 0, 50, KEY_LEFT, 0, true, 45},
      {"3 Left", 0, 0, 3, KEY_LEFT, 0, true, 0},
      {"right Ctrl+Right", 0, 0, 3, KEY_RIGHT, KEY_RIGHT_CTRL, true, 100},
      {"Up on a horizontal slider", 0, 0, 50, KEY_UP, 0, false, 50},
      {"vertical Up", SLIDER_VERTICAL, 0, 50, KEY_UP, 0, true, 55},
      {"vertical Right", SLIDER_VERTICAL, 0, 50, KEY_RIGHT, 0, false, 50},
      {"reversed keeps the keys", SLIDER_REVERSED, 0, 50, KEY_RIGHT, 0, true, 55},
      {"disabled", 0, WINDOW_DISABLED, 50, KEY_RIGHT, 0, false, 50},
  };
  for (const Case& c : cases) {
    // Ends the set-up of the case before, or the framework's own on the first pass. The
    // framework's final TearDown then matches the last SetUp made here.
    TearDown();
    SetUp();
    Make(0, 100, c.value, 5, c.state, c.flags);
    const bool used = Slider.KeyPress(&slider.Window, c.key, c.modifiers);
    EXPECT_EQ(used, c.used) << c.name;
    EXPECT_EQ(slider.Value, c.after) << c.name;
    EXPECT_EQ(TakePosts().size(), c.used ? 1u : 0u) << c.name;
  }
}

TEST_F(SliderTest, DragPostsAtEveryCallAndRoundsHalvesDown) {
  // Knob 10 wide: track 190 pixels for a range of 380, so one pixel is two
  // units and the press at the knob's centre maps straight to the value.
  display.Open(32);
  Make(0, 380, 0, 1);
  Press(100 + 5 + 50, 105);  // the frame calls Drag at once
  EXPECT_EQ(slider.Value, 100);
  Move(100 + 5 + 50, 105);  // same place: posts anyway
  Move(100 + 2, 105);        // left of the knob's centre: at least 0
  EXPECT_EQ(slider.Value, 0);
  Move(400, 105);  // far right: at most the maximum
  EXPECT_EQ(slider.Value, 380);
  Release(400, 105);
  // The press and the three moves; the release adds none.
  EXPECT_EQ(TakePosts().size(), 4u);
  EXPECT_EQ(slider.Window.State & SLIDER_DRAGGING, 0u);

  // A range of 1 over 190 pixels: 95 pixels is exactly half, which rounds down.
  TearDown();
  SetUp();
  display.Open(32);
  Make(0, 1, 0, 1);
  Press(100 + 5 + 95, 105);
  EXPECT_EQ(slider.Value, 0);
  // 96 of 190 pixels is just over half, so it rounds to 1.
  Move(100 + 5 + 96, 105);
  EXPECT_EQ(slider.Value, 1);
}

TEST_F(SliderTest, ReversedDragMirrorsAndAPressBelowTheKnobIsNotADrag) {
  display.Open(32);
  Make(0, 380, 0, 1, SLIDER_REVERSED);
  Press(100 + 5 + 50, 105);
  // 50 pixels stand for 100 units, counted from the far end: 380 - 100.
  EXPECT_EQ(slider.Value, 280);
  Release(100 + 5 + 50, 105);
  // Empties the queue, so the check below sees only what the second press posts.
  TakePosts();
  slider.Window.Bottom += 20;  // a press lower than the knob's height
  Press(150, 125);
  EXPECT_EQ(slider.Window.State & SLIDER_DRAGGING, 0u);
  EXPECT_TRUE(TakePosts().empty());
}

// The turn is multiplied by the step and then held to the range: 50 + 3 * 5 is 65, and 65 - 30 * 5
// stops at 0. The last two turns go upwards from 0, so either one would show in the value if it
// were accepted. Only the first two turns post.
TEST_F(SliderTest, WheelStepsByTheStepAndNotWhileDraggingOrDisabled) {
  Make(0, 100, 50, 5);
  Slider.Wheel(&slider.Window, 0, 0, 3);
  EXPECT_EQ(slider.Value, 65);
  Slider.Wheel(&slider.Window, 0, 0, -30);
  EXPECT_EQ(slider.Value, 0);
  slider.Window.State |= SLIDER_DRAGGING;
  Slider.Wheel(&slider.Window, 0, 0, 1);
  slider.Window.State &= ~SLIDER_DRAGGING;
  slider.Window.Flags |= WINDOW_DISABLED;
  Slider.Wheel(&slider.Window, 0, 0, 1);
  EXPECT_EQ(slider.Value, 0);
  EXPECT_EQ(TakePosts().size(), 2u);
}

TEST_F(SliderTest, DisableAndEnableByItsOwnMessage) {
  Make(0, 100, 50, 5, 0, WINDOW_FOCUSABLE);
  EXPECT_EQ(FocusWindow, &slider.Window);
  Slider.DisableCommand(&slider.Window, OTHER_MESSAGE);
  EXPECT_EQ(slider.Window.Flags & WINDOW_DISABLED, 0u);
  // Disabling takes the focus away from the slider. Nothing else here can receive it, so it
  // becomes null until the slider is enabled again.
  Slider.DisableCommand(&slider.Window, WIDGET_MESSAGE);
  EXPECT_NE(slider.Window.Flags & WINDOW_DISABLED, 0u);
  EXPECT_EQ(FocusWindow, nullptr);
  Slider.EnableCommand(&slider.Window, WIDGET_MESSAGE);
  EXPECT_EQ(FocusWindow, &slider.Window);
}

// Where the knob is drawn: the first column in the knob's top row that shows
// the knob's face colour, relative to the slider.
int32_t KnobColumn(const test_support::MemoryDisplay& d, const SliderRecord& s) {
  // This pixel lies outside the slider, and the slider leaves the same colour in its top row
  // beside the knob.
  const uint32_t background = d.Pixel(0, 0);
  for (int32_t x = s.Window.Left; x < s.Window.Right; ++x)
    if (d.Pixel(x, s.Window.Top) != background) return x - s.Window.Left;
  return -1;
}

// The column is the value's share of the 190 pixel track, rounded down. Reversed, 25 of 100 is
// placed as 75: 142.5 becomes 142, while taking 47 from 190 would give 143. Values beyond the
// range stop at its ends, and the empty range 7..7 gives column 0.
TEST_F(SliderTest, KnobPlacementIncludingAnEmptyRange) {
  struct Case {
    int32_t min, max, value;
    uint32_t state;
    int32_t column;
  } const cases[] = {
      {0, 100, 0, 0, 0},         {0, 100, 100, 0, 190},   {0, 100, 50, 0, 95},
      {7, 7, 7, 0, 0},           {0, 100, 150, 0, 190},   {0, 100, -5, 0, 0},
      {0, 100, 100, SLIDER_REVERSED, 0}, {0, 100, 25, SLIDER_REVERSED, 142},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Make(c.min, c.max, c.value, 1, c.state);
    AtBothDepths([&] {
      slider.Window.Class->Draw(&slider.Window, display.All());
      display.Dump("slider");
      EXPECT_EQ(KnobColumn(display, slider), c.column) << c.min << ".." << c.max << " at " << c.value;
    });
  }
}

struct ProgressTest : WidgetTest {
  ProgressBarRecord bar{};
  void Make(uint32_t min, uint32_t max, uint32_t value) {
    Place(bar.Window, &ProgressBar, 100, 100, 300, 114, 0, PROGRESS_SHOW_PERCENT);
    bar.Minimum = min;
    bar.Maximum = max;
    bar.Value = value;
    Attach(root.Window, bar.Window);
    Open();
  }
};

// The fill rounds down but the text rounds to the nearest percent: 1 of 200 is 0.96 of a column,
// so nothing is filled, yet 0.5 percent reads "1%". Values outside the range are held to its ends,
// and the range 0..0 counts as empty.
TEST_F(ProgressTest, FillAndPercentageAtAndBeyondTheEnds) {
  // Trough ends 4 wide; the fill shows its own colour in row 7.
  struct Case {
    uint32_t min, max, value;
    int32_t filledColumns;  // of the 192 inner columns
    const char16_t* text;
  } const cases[] = {
      {0, 100, 50, 96, u"50%"},   {0, 100, 250, 192, u"100%"}, {0, 100, 100, 192, u"100%"},
      {10, 20, 10, 0, u"0%"},     {10, 20, 3, 0, u"0%"},       {0, 0, 0, 0, u"0%"},
      {0, 3, 1, 64, u"33%"},      {0, 200, 1, 0, u"1%"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Make(c.min, c.max, c.value);
    // Hides the percentage, whose pixels could otherwise be counted as fill in row 7.
    bar.Window.State = 0;
    AtBothDepths([&] {
      const uint32_t value = bar.Value;
      // Drawn at its minimum the bar shows the bare trough. Each column is compared with its own
      // empty colour, so the trough need not be of one colour.
      bar.Value = bar.Minimum;
      ProgressBar.Draw(&bar.Window, display.All());
      uint32_t empty[192];
      for (int32_t x = 104; x < 296; ++x) empty[x - 104] = display.Pixel(x, 107);
      bar.Value = value;
      ProgressBar.Draw(&bar.Window, display.All());
      int32_t filled = 0;
      for (int32_t x = 104; x < 296; ++x) filled += display.Pixel(x, 107) != empty[x - 104];
      EXPECT_EQ(filled, c.filledColumns) << c.value << " of " << c.min << ".." << c.max;
      // The percentage: the same pixels as the text drawn alone at the same place.
      bar.Window.State = PROGRESS_SHOW_PERCENT;
      display.Clear();
      ProgressBar.Draw(&bar.Window, display.All());
      const uint64_t withText = display.Hash({200, 100, 300, 114});
      bar.Window.State = 0;
      // The fill is drawn again beneath the text, so the two hashes can differ only through the
      // percentage.
      display.Clear();
      ProgressBar.Draw(&bar.Window, display.All());
      DrawTextAligned(DisplaySurface, display.All(), WindowStyle.ProgressTextStyle, c.text,
                      {200, 100 + WindowStyle.ProgressTextOffset});
      EXPECT_EQ(display.Hash({200, 100, 300, 114}), withText) << c.value << " of " << c.min << ".." << c.max;
    });
  }
  EXPECT_EQ(ProgressBar.Hover(&bar.Window, 0, 0), PROGRESS_CURSOR_SHAPE);
}

// Receiving shows the block size less the missing bytes: 1000 - 400 is 600, and 5000 missing of
// 1000 gives 0, not an unsigned wrap. Serving shows the least progress among the counted peers, so
// {500, 600, 1} with a count of 2 gives 500. A count of 99 uses only the seven entries. The bar is
// hidden once the value reaches the block size.
TEST(TransferProgress, ReceivingAndServingViewsClampWhatPeersReport) {
  struct Case {
    const char* name;
    TransferCounterSnapshot counters;
    bool shown;
    uint32_t max, value;
  } const cases[] = {
      {"nothing", {}, false, 0, 0},
      {"receiving", {1000, 400, 0, 0, {}}, true, 1000, 600},
      {"received", {1000, 0, 0, 0, {}}, false, 1000, 1000},
      {"more missing than the block", {1000, 5000, 0, 0, {}}, true, 1000, 0},
      {"serving, least peer", {0, 0, 800, 3, {500, 200, 700}}, true, 800, 200},
      {"serving, peers beyond the count ignored", {0, 0, 800, 2, {500, 600, 1}}, true, 800, 500},
      {"serving, no peers", {0, 0, 800, 0, {}}, false, 0, 0},
      {"serving, all done", {0, 0, 800, 1, {800}}, false, 800, 800},
      {"serving, a peer reports too much", {0, 0, 800, 2, {9000, 900}}, false, 800, 800},
      {"peer count beyond the table", {0, 0, 800, 99, {1, 2, 3, 4, 5, 6, 7}}, true, 800, 1},
  };
  for (const Case& c : cases) {
    ProgressBarRecord bar{};
    EXPECT_EQ(TransferProgressOf(c.counters, bar), c.shown) << c.name;
    // The last two columns of the table are compared only for rows that show the bar.
    if (c.shown) {
      EXPECT_EQ(bar.Minimum, 0u) << c.name;
      EXPECT_EQ(bar.Maximum, c.max) << c.name;
      EXPECT_EQ(bar.Value, c.value) << c.name;
    }
  }
}

TEST(TransferProgress, TheReaderSeesOnlyWholeSnapshots) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (uint32_t i = 1; !stop.load(); ++i) {
      // Every field holds the same number, so a read that mixes two writes shows up as fields that
      // differ.
      TransferCounterSnapshot s{i, i, i, i, {i, i, i, i, i, i, i}};
      WriteTransferCounters(s);
    }
  });
  for (int n = 0; n < 20000; ++n) {
    const TransferCounterSnapshot s = ReadTransferCounters();
    ASSERT_EQ(s.ReceiveBytesMissing, s.ReceiveBlockSize);
    ASSERT_EQ(s.ServeBlockSize, s.ReceiveBlockSize);
    ASSERT_EQ(s.PeerReceived[6], s.ReceiveBlockSize);
  }
  stop.store(true);
  writer.join();
  // The counters are shared by the whole program, so they are emptied for whatever runs next.
  WriteTransferCounters({});
}

// Three pages, each with a button posting OTHER_MESSAGE and one that posts
// WIDGET_MESSAGE, focusable.
struct PageTest : WidgetTest {
  PageStackRecord<3> stack{};
  PushButtonRecord buttons[3][2]{};
  void SetUp() override {
    WidgetTest::SetUp();
    // The last argument, the window's state, holds the number of pages.
    Place(stack.Window, &PageStack, 10, 10, 300, 300, 0, 3);
    Attach(root.Window, stack.Window);
    for (int p = 0; p < 3; ++p) {
      for (int b = 0; b < 2; ++b) {
        Place(buttons[p][b].Window, &PushButton, 10, 10 + 40 * b, 100, 40 + 40 * b, WINDOW_FOCUSABLE);
        buttons[p][b].Message = b == 0 ? OTHER_MESSAGE : WIDGET_MESSAGE;
        // Set by hand because only the shown page hangs below the stack as its children; the
        // others are reached through Pages alone.
        buttons[p][b].Window.Parent = &stack.Window;
      }
      // A page is a chain of siblings, and Pages keeps the first of them.
      buttons[p][0].Window.NextSibling = &buttons[p][1].Window;
      stack.Pages[p] = &buttons[p][0].Window;
    }
    stack.Window.FirstChild = stack.Pages[0];
    Open();
  }
};

TEST_F(PageTest, DisableCommandReachesEveryPageAndLayoutPlacesHiddenPages) {
  // Sent while page 0 is shown, so pages 1 and 2 can get it only through Pages. Afterwards page 0
  // still has to be the shown one.
  PageStack.DisableCommand(&stack.Window, WIDGET_MESSAGE);
  for (int p = 0; p < 3; ++p) {
    EXPECT_NE(buttons[p][1].Window.Flags & WINDOW_DISABLED, 0u) << p;
    EXPECT_EQ(buttons[p][0].Window.Flags & WINDOW_DISABLED, 0u) << p;
    EXPECT_EQ(buttons[p][1].Window.Left, 20) << p;  // laid out while hidden
  }
  EXPECT_EQ(stack.Window.FirstChild, stack.Pages[0]);
  SelectPage(&stack.Window, 1);
  EXPECT_NE(buttons[1][1].Window.Flags & WINDOW_DISABLED, 0u);
  EXPECT_EQ(GetPageIndex(&stack.Window), 1u);
  // Only the shown page is hit; the stack itself never is.
  EXPECT_EQ(PageStack.HitTest(&stack.Window, 50, 25), &buttons[1][0].Window);
  EXPECT_EQ(PageStack.HitTest(&stack.Window, 250, 250), nullptr);
}

TEST_F(PageTest, SelectPageMovesTheFocusAndIgnoresTheShownPageAndBadIndexes) {
  ASSERT_EQ(FocusWindow, &buttons[0][1].Window);  // the last focusable of the tree
  SetFocusWindow(&buttons[0][0].Window);
  // Page 0 is shown already. Treating this as a change would be free to move the focus off the
  // button just chosen.
  SelectPage(&stack.Window, 0);
  EXPECT_EQ(FocusWindow, &buttons[0][0].Window);
  // One past the last page.
  SelectPage(&stack.Window, 3);
  EXPECT_EQ(stack.Window.FirstChild, stack.Pages[0]);
  SelectPage(&stack.Window, 2);
  EXPECT_EQ(FocusWindow, &buttons[2][0].Window);
  EXPECT_EQ(buttons[0][0].Window.Flags & WINDOW_HAS_FOCUS, 0u);
  // This button is on page 2 but does not start it, and the index is found by comparing with the
  // first window of each page.
  stack.Window.FirstChild = &buttons[2][1].Window;  // none of the list
  EXPECT_FALSE(GetPageIndex(&stack.Window).has_value());
}

// Links in a template are byte offsets from the start of the block, and opening the screen turns
// them into pointers. Root therefore has to come first, as offset 0 names it. The stack's own
// child link starts empty; opening fills it from Pages[0], here PageB, and turns PAGE_NONE into
// null.
TEST_F(PageTest, RelocationConvertsPageOffsetsAndShowsPageZero) {
  struct Block {
    ScreenRootRecord Root;
    PageStackRecord<2> Stack;
    WindowRecord PageA, PageB;
  };
  Block t{};
  auto record = [](WindowRecord& w) {
    w.Class = &WindowClass;
    w.Width = w.Height = TEMPLATE_UNRELOCATED;
    w.NextSibling = w.FirstChild = w.Parent = TEMPLATE_NO_LINK;
  };
  record(t.Root.Window);
  record(t.Stack.Window);
  record(t.PageA);
  record(t.PageB);
  t.Root.Window.RightAnchor = t.Root.Window.BottomAnchor = ANCHOR_FULL;
  t.Root.Window.FirstChild = TemplateLink(offsetof(Block, Stack));
  t.Stack.Window.Class = &PageStack;
  t.Stack.Window.Parent = TemplateLink(0);
  t.Stack.Window.State = 2;
  t.Stack.Pages[0] = TemplateLink(offsetof(Block, PageB));
  t.Stack.Pages[1] = PAGE_NONE;
  t.PageB.Parent = TemplateLink(offsetof(Block, Stack));
  OpenScreen(&t.Root.Window, nullptr);
  EXPECT_EQ(t.Stack.Window.FirstChild, &t.PageB);
  EXPECT_EQ(t.Stack.Pages[1], nullptr);
  EXPECT_EQ(t.PageB.Parent, &t.Stack.Window);
  EXPECT_NE(t.PageB.Width, TEMPLATE_UNRELOCATED);
  ASSERT_TRUE(CloseScreen(&t.Root.Window).Ok());
}

TEST_F(WidgetTest, APressOnATransparentPartOfAnImageBoxGoesToTheWindowBelow) {
  // The round radio button picture: its corners are transparent.
  PushButtonRecord below{};
  ImageBoxRecord image{};
  Place(below.Window, &PushButton, 100, 100, 140, 140);
  below.Message = OTHER_MESSAGE;
  Place(image.Window, &ImageBox, 100, 100, 113, 113);
  image.Images = WinGfx;
  image.Frame = FRAME_RADIO;
  Attach(root.Window, below.Window);
  // Attached last, so the image lies on top and is asked first wherever the two overlap.
  Attach(root.Window, image.Window);
  AtBothDepths([&] {
    image.Images = WinGfx;
    Open();
    struct Case {
      uint32_t state, flags;
      int32_t x, y;
      const WindowRecord* hit;
    } const cases[] = {
        {0, 0, 100, 100, &below.Window},
        {0, 0, 106, 106, &image.Window},
        {IMAGE_HIT_RECTANGLE, 0, 100, 100, &image.Window},
        {IMAGE_NEVER_HIT, 0, 106, 106, &below.Window},
        {0, WINDOW_HIT_OUTSIDE, 100, 100, &below.Window},
        {0, WINDOW_HIT_OUTSIDE, 106, 106, &image.Window},
    };
    for (const auto& c : cases) {
      image.Window.State = c.state;
      // Swaps only this one bit and keeps the other flags as they are.
      image.Window.Flags = (image.Window.Flags & ~WINDOW_HIT_OUTSIDE) | c.flags;
      EXPECT_EQ(root.Window.Class->HitTest(&root.Window, c.x, c.y), c.hit) << c.x << "," << c.y;
    }
    image.Window.State = 0;
    // A transparent corner again. The image box has no message, so the single post comes from the
    // button below.
    Click(100, 100);
    EXPECT_EQ(TakePosts().size(), 1u);
    ASSERT_TRUE(CloseScreen(&root.Window).Ok());
  });
}

// A screen of every class of this file, drawn at both depths and compared to
// the hashes of the pictures that were looked at.
TEST_F(WidgetTest, PanelsScreenLooksAsItWasApproved) {
  struct Screen {
    GroupBoxRecord group;
    FillPanelRecord tint, tiles;
    ImageBoxRecord centred, stretched;
    ProgressBarRecord progress;
    SliderRecord horizontal, vertical, disabled;
  } s{};
  root.Window.Class = &ScreenRoot;
  root.Window.State = SCREEN_ROOT_BACKGROUND | SCREEN_ROOT_FRAME;
  Place(s.group.Window, &GroupBox, 20, 20, 300, 200, 0, GROUP_BOX_TITLE_CENTRED);
  s.group.Title = 0x10c;  // "Resolution"
  Place(s.tint.Window, &FillPanel, 10, 10, 100, 80);
  s.tint.FrameOrColour = 0x80ff0000;
  Place(s.tiles.Window, &FillPanel, 110, 10, 260, 80, 0, FILL_REPEAT_RIGHT | FILL_REPEAT_DOWN | FILL_SHADOW);
  s.tiles.ShadowX = s.tiles.ShadowY = 2;
  s.tiles.FrameOrColour = FRAME_CHECK_BOX_CHECKED;
  Place(s.centred.Window, &ImageBox, 10, 90, 100, 150, 0, IMAGE_CENTRE_X | IMAGE_CENTRE_Y | IMAGE_SHADOW);
  s.centred.ShadowX = s.centred.ShadowY = 3;
  s.centred.Frame = FRAME_RADIO_CHECKED;
  Place(s.stretched.Window, &ImageBox, 110, 90, 260, 150, 0, IMAGE_STRETCH);
  s.stretched.Frame = 0x7;
  Place(s.progress.Window, &ProgressBar, 20, 220, 300, 234, 0, PROGRESS_SHOW_PERCENT);
  s.progress.Maximum = 1000;
  // 61.8 percent, which rounds to "62%" over a fill of 168 of the 272 inner columns.
  s.progress.Value = 618;
  Place(s.horizontal.Window, &Slider, 20, 250, 300, 268);
  s.horizontal.Maximum = 10;
  s.horizontal.Value = 3;
  Place(s.vertical.Window, &Slider, 320, 20, 338, 200, 0, SLIDER_VERTICAL);
  s.vertical.Maximum = 10;
  s.vertical.Value = 8;
  Place(s.disabled.Window, &Slider, 20, 280, 300, 298, WINDOW_DISABLED);
  s.disabled.Maximum = 10;
  s.disabled.Value = 7;
  // These four are children of the group box, so their places count from its corner at (20, 20)
  // and not from the screen's.
  for (WindowRecord* w : {&s.tint.Window, &s.tiles.Window, &s.centred.Window, &s.stretched.Window})
    Attach(s.group.Window, *w);
  for (WindowRecord* w : {&s.group.Window, &s.progress.Window, &s.horizontal.Window, &s.vertical.Window,
                          &s.disabled.Window})
    Attach(root.Window, *w);
  uint64_t hashes[2];
  int i = 0;
  AtBothDepths([&] {
    s.tiles.Images = s.centred.Images = s.stretched.Images = WinGfx;
    Open();
    display.DrawScreens();
    display.Dump("panels");
    // One hash per depth, in the order AtBothDepths runs them. A change of any pixel changes the
    // hash, so new values should be entered only after looking at the dumped pictures.
    hashes[i++] = display.Hash();
    ASSERT_TRUE(CloseScreen(&root.Window).Ok());
  });
  EXPECT_EQ(hashes[0], 8422302109342199785u);
  EXPECT_EQ(hashes[1], 5930677308626875976u);
}

}  // namespace
