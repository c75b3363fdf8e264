/*
 * Checks window records through their whole life: edges worked out from anchors, a screen template
 * relocated and laid out, the stack of open screens, the keyboard focus and the hit test. The
 * tests build records in memory, link them by offset or with the fixture's Attach, hand the root
 * to OpenScreen and read the result back from the records. They also read the shared globals
 * TopScreen and FocusWindow, and they write ScreenWidth and ScreenHeight to force a new layout.
 * Order matters: a window must be attached before its screen opens, because opening sets the
 * active flags, the edges and the focus.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "gui/buttons.h"
#include "gui_fixture.h"

namespace {

using test_support::GuiTest;

// The rows fit a 31-bit shift: 0x50000000 is 0.625 of 2^31, and 0.625 of 480 is 300. Half of 641
// is 320.5 and gives 320, so the fraction is dropped. In the last row the product is 0x1fffffffe,
// which no longer fits 32 bits, and the shift leaves 3.
TEST(AnchorEdge, IsTheShiftedProductNotRounded) {
  struct Case {
    uint32_t anchor;
    int32_t size;
    int32_t edge;
  } const cases[] = {
      {ANCHOR_FULL, 641, 641}, {ANCHOR_HALF, 641, 320}, {0, 641, 0},
      {0x50000000u, 480, 300}, {ANCHOR_FULL, 480, 480}, {0xffffffffu, 2, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AnchorEdge(c.anchor, c.size), c.edge) << std::hex << c.anchor << " of " << std::dec << c.size;
}

// Root, then two children linked by offsets, as a screen template is written.
struct ThreeRecordTemplate {
  // Root has to stay the first member: the children name their parent by offset 0, and a pointer
  // to the root record is also the pointer to the whole block.
  ScreenRootRecord Root;
  WindowRecord First;
  WindowRecord Second;
};

// First covers the top left quarter of the root and Second the bottom right quarter, with its left
// edge moved by LeftOffset. The two children exercise both kinds of link, parent and sibling.
ThreeRecordTemplate MakeTemplate() {
  ThreeRecordTemplate t{};
  const auto record = [](const WindowClassTable* cls) {
    WindowRecord w{};
    w.Class = cls;
    // This mark tells a template from a live record; the heap test reads it back from the source
    // to show that only the copy was changed.
    w.Width = w.Height = TEMPLATE_UNRELOCATED;
    // A missing link needs its own value, since offset 0 is a real link to the root. Relocation
    // turns it into nullptr.
    w.NextSibling = w.FirstChild = w.Parent = TEMPLATE_NO_LINK;
    return w;
  };
  t.Root.Window = record(&WindowClass);
  t.Root.Window.RightAnchor = t.Root.Window.BottomAnchor = ANCHOR_FULL;
  t.Root.Window.FirstChild = TemplateLink(offsetof(ThreeRecordTemplate, First));
  t.First = record(&WindowClass);
  t.First.Parent = TemplateLink(0);
  t.First.NextSibling = TemplateLink(offsetof(ThreeRecordTemplate, Second));
  t.First.Flags = WINDOW_HAS_FOCUS | WINDOW_ALTERNATE_PRESS;  // cleared by relocation
  t.First.RightAnchor = t.First.BottomAnchor = ANCHOR_HALF;
  t.Second = record(&WindowClass);
  t.Second.Parent = TemplateLink(0);
  t.Second.LeftAnchor = t.Second.TopAnchor = ANCHOR_HALF;
  t.Second.RightAnchor = t.Second.BottomAnchor = ANCHOR_FULL;
  // On a 640 pixel wide screen the left edge becomes 320 - 10 = 310 and the width 640 - 310 = 330.
  t.Second.LeftOffset = -10;
  return t;
}

TEST_F(GuiTest, HeapCopyIsRelocatedAndLaidOutWhileTheTemplateKeepsItsForm) {
  const ThreeRecordTemplate source = MakeTemplate();
  const Result<WindowRecord*> copy = CopyScreenTemplate(&source, sizeof source);
  ASSERT_TRUE(copy.Ok());
  const ScreenCallbacks none{};
  OpenScreen(copy.value, &none);
  // The copy keeps the byte layout of the template, so the same struct can be used to look at its
  // records.
  auto* live = reinterpret_cast<ThreeRecordTemplate*>(copy.value);

  EXPECT_EQ(live->Root.Window.FirstChild, &live->First);
  EXPECT_EQ(live->First.NextSibling, &live->Second);
  EXPECT_EQ(live->Second.NextSibling, nullptr);
  EXPECT_EQ(live->First.Parent, &live->Root.Window);
  EXPECT_EQ(live->Root.Window.Parent, nullptr);
  EXPECT_EQ(live->First.Flags & (WINDOW_HAS_FOCUS | WINDOW_ALTERNATE_PRESS), 0u);
  EXPECT_EQ(live->First.Flags & WINDOW_ACTIVE, WINDOW_ACTIVE);
  EXPECT_EQ(source.First.Width, TEMPLATE_UNRELOCATED);  // the static template stays a template

  EXPECT_EQ(live->Root.Window.Right, 640);
  EXPECT_EQ(live->Root.Window.Bottom, 480);
  EXPECT_EQ(live->First.Right, 320);
  EXPECT_EQ(live->Second.Left, 310);
  EXPECT_EQ(live->Second.Width, 330);

  // The same anchors must now give edges for the new size, without another relocation: the links
  // are already pointers.
  ScreenWidth = 1024;
  ScreenHeight = 768;
  RelayoutAllScreens();
  EXPECT_EQ(live->Root.Window.Right, 1024);
  EXPECT_EQ(live->Root.Window.Height, 768);
  EXPECT_EQ(live->Second.Bottom, 768);

  // Any window of a screen names the screen to close, here a child. The copy is freed only
  // afterwards, because the screen stack points into it until then.
  ASSERT_TRUE(CloseScreen(&live->Second).Ok());
  EXPECT_EQ(TopScreen, nullptr);
  FreeTemplateCopy(copy.value);
}

TEST_F(GuiTest, ReopeningAnInPlaceTemplateRelocatesNothingAndLaysOutAgain) {
  static ThreeRecordTemplate inPlace;
  // The record is static and stays relocated after a run, so it is written afresh here; a repeated
  // run would otherwise start with live pointers.
  inPlace = MakeTemplate();
  OpenScreen(&inPlace.Root.Window, nullptr);
  ASSERT_TRUE(CloseScreen(&inPlace.Root.Window).Ok());
  // Half of the new width is 400, which shows that the second opening lays out again although it
  // leaves the links alone.
  ScreenWidth = 800;
  OpenScreen(&inPlace.Root.Window, nullptr);
  EXPECT_EQ(inPlace.Root.Window.FirstChild, &inPlace.First);  // not relocated a second time
  EXPECT_EQ(inPlace.First.Parent, &inPlace.Root.Window);
  EXPECT_EQ(inPlace.Root.Window.Right, 800);
  EXPECT_EQ(inPlace.First.Right, 400);
}

struct StackFixture : GuiTest {
  // Static, as is refuse, so that the OnClose lambdas can reach both without a capture. SetUp
  // resets them because they outlive each test.
  static inline std::vector<int> closes;
  static inline bool refuse = false;
  ScreenRootRecord roots[3]{};
  WindowRecord buttons[3]{};
  ScreenCallbacks callbacks[3]{};

  void SetUp() override {
    GuiTest::SetUp();
    closes.clear();
    refuse = false;
    callbacks[0].OnClose = [](WindowRecord*) { return closes.push_back(0), Success(); };
    callbacks[1].OnClose = [](WindowRecord*) {
      closes.push_back(1);
      // The close is recorded before it is refused, so a refused screen still shows up in closes.
      return refuse ? Status{true, 0, nullptr} : Success();
    };
    callbacks[2].OnClose = [](WindowRecord*) { return closes.push_back(2), Success(); };
    for (int i = 0; i < 3; ++i) {
      PlaceRoot(roots[i], 10 * i, 10 * i, 100 + 10 * i, 100 + 10 * i);
      Place(buttons[i], &WindowClass, 1, 1, 20, 20, WINDOW_FOCUSABLE);
      Attach(roots[i].Window, buttons[i]);
      // Opened in the order 0, 1, 2, so screen 2 ends on top and its button holds the focus.
      OpenScreen(&roots[i].Window, &callbacks[i]);
    }
  }
};

TEST_F(StackFixture, ClosingTheMiddleScreenDropsTheOneAboveWithoutItsOnClose) {
  ASSERT_EQ(TopScreen, &roots[2].Window);
  EXPECT_EQ(FocusWindow, &buttons[2]);
  EXPECT_EQ(buttons[1].Flags & WINDOW_ACTIVE, 0u);

  // Screen 2 lies above the closed one and goes with it, yet only 1 is recorded. Screen 0 then
  // becomes active again and gets the focus back.
  ASSERT_TRUE(CloseScreen(&buttons[1]).Ok());
  EXPECT_EQ(closes, std::vector<int>{1});
  EXPECT_EQ(TopScreen, &roots[0].Window);
  EXPECT_EQ(ScreenAbove(&roots[0].Window), nullptr);
  EXPECT_EQ(buttons[0].Flags & WINDOW_ACTIVE, WINDOW_ACTIVE);
  EXPECT_EQ(FocusWindow, &buttons[0]);

  // A second close of the gone screen changes nothing.
  ASSERT_TRUE(CloseScreen(&roots[1].Window).Ok());
  EXPECT_EQ(TopScreen, &roots[0].Window);
}

TEST_F(StackFixture, RefusedCloseLeavesTheStackAsItWas) {
  refuse = true;
  // Closing runs from the top down: 2 closes, 1 refuses, and the walk stops there, so 0 is never
  // asked.
  EXPECT_TRUE(CloseAllScreens().Failed());
  EXPECT_EQ(closes, (std::vector<int>{2, 1}));
  EXPECT_EQ(TopScreen, &roots[1].Window);
  EXPECT_EQ(ScreenBelow(&roots[1].Window), &roots[0].Window);
}

TEST_F(StackFixture, RaisingTheBottomScreenRelinksTheStack) {
  // From bottom to top the stack goes from 0, 1, 2 to 1, 2, 0. The former top loses its active
  // flag and the raised screen takes the focus.
  RaiseScreen(&roots[0].Window);
  EXPECT_EQ(TopScreen, &roots[0].Window);
  EXPECT_EQ(ScreenBelow(&roots[0].Window), &roots[2].Window);
  EXPECT_EQ(ScreenBelow(&roots[1].Window), nullptr);
  EXPECT_EQ(ScreenAbove(&roots[1].Window), &roots[2].Window);
  EXPECT_EQ(FocusWindow, &buttons[0]);
  EXPECT_EQ(buttons[2].Flags & WINDOW_ACTIVE, 0u);
  EXPECT_EQ(buttons[0].Flags & WINDOW_ACTIVE, WINDOW_ACTIVE);
}

TEST_F(GuiTest, FocusFirstInTreeFollowsPreOrder) {
  // root { a(0x20) { b(0x20, disabled) { c(0x20) } } d(0x20) } : c is the last focusable
  // in pre-order, because a disabled window's children are still visited.
  ScreenRootRecord root{};
  WindowRecord a, b, c, d;
  PlaceRoot(root, 0, 0, 100, 100);
  Place(a, &WindowClass, 0, 0, 10, 10, WINDOW_FOCUSABLE);
  Place(b, &WindowClass, 0, 0, 10, 10, WINDOW_FOCUSABLE | WINDOW_DISABLED);
  Place(c, &WindowClass, 0, 0, 10, 10, WINDOW_FOCUSABLE);
  // Without the focusable flag d is passed over; otherwise it would follow c in pre-order and take
  // the focus.
  Place(d, &WindowClass, 0, 0, 10, 10, 0);
  Attach(root.Window, a);
  Attach(a, b);
  Attach(b, c);
  Attach(root.Window, d);
  OpenScreen(&root.Window, nullptr);
  EXPECT_EQ(FocusWindow, &c);
  EXPECT_EQ(c.Flags & WINDOW_HAS_FOCUS, WINDOW_HAS_FOCUS);

  FocusNextWindow();  // wraps past the root to a
  EXPECT_EQ(FocusWindow, &a);
  EXPECT_EQ(c.Flags & WINDOW_HAS_FOCUS, 0u);

  // A screen with no focusable window leaves the focus where it was.
  ScreenRootRecord bare{};
  WindowRecord plain;
  PlaceRoot(bare, 0, 0, 50, 50);
  Place(plain, &WindowClass, 0, 0, 5, 5);
  Attach(bare.Window, plain);
  OpenScreen(&bare.Window, nullptr);
  EXPECT_EQ(FocusWindow, &a);

  // Flag 0x2 wins at once, even ahead of later focusable windows.
  ScreenRootRecord third{};
  WindowRecord first, next;
  PlaceRoot(third, 0, 0, 50, 50);
  // By the rule that the last focusable window wins, next would get the focus; this flag ends the
  // search at first.
  Place(first, &WindowClass, 0, 0, 5, 5, WINDOW_FOCUS_FIRST);
  Place(next, &WindowClass, 0, 0, 5, 5, WINDOW_FOCUSABLE);
  Attach(third.Window, first);
  Attach(third.Window, next);
  OpenScreen(&third.Window, nullptr);
  EXPECT_EQ(FocusWindow, &first);
}

TEST_F(GuiTest, DisablingTheFocusedButtonByItsMessageMovesOrClearsTheFocus) {
  ScreenRootRecord root{};
  PushButtonRecord one{}, two{};
  PlaceRoot(root, 0, 0, 200, 100);
  Place(one.Window, &PushButton, 0, 0, 50, 20, WINDOW_FOCUSABLE);
  Place(two.Window, &PushButton, 60, 0, 110, 20, WINDOW_FOCUSABLE);
  // The list calls find a button by its message number, so the two numbers must differ.
  one.Message = 0x2001;
  two.Message = 0x2002;
  Attach(root.Window, one.Window);
  Attach(root.Window, two.Window);
  OpenScreen(&root.Window, nullptr);
  ASSERT_EQ(FocusWindow, &two.Window);

  DisableCommandInList(&root.Window, 0x2002);
  EXPECT_NE(two.Window.Flags & WINDOW_DISABLED, 0u);
  EXPECT_EQ(FocusWindow, &one.Window);

  DisableCommandInList(&root.Window, 0x2001);
  EXPECT_EQ(FocusWindow, nullptr);

  EnableCommandInList(&root.Window, 0x2002);
  EXPECT_EQ(two.Window.Flags & WINDOW_DISABLED, 0u);
  EXPECT_EQ(FocusWindow, &two.Window);  // offered to it: there was no focus
  EXPECT_NE(one.Window.Flags & WINDOW_DISABLED, 0u);
}

TEST_F(GuiTest, HitTestGivesTheTopmostEnabledWindow) {
  ScreenRootRecord root{};
  WindowRecord under, over, outside;
  PlaceRoot(root, 0, 0, 200, 200);
  Place(under, &WindowClass, 10, 10, 100, 100);
  Place(over, &WindowClass, 50, 50, 150, 150);
  Place(outside, &WindowClass, 0, 0, 0, 0, WINDOW_HIT_OUTSIDE);
  // Attach order is stacking order: the window attached last is asked first. At 60, 60 both under
  // and over contain the point, and over wins.
  Attach(root.Window, outside);
  Attach(root.Window, under);
  Attach(root.Window, over);
  OpenScreen(&root.Window, nullptr);

  EXPECT_EQ(WindowHitTest(&root.Window, 60, 60), &over);
  EXPECT_EQ(WindowHitTest(&root.Window, 20, 20), &under);
  over.Flags |= WINDOW_DISABLED;
  EXPECT_EQ(WindowHitTest(&root.Window, 60, 60), &under);
  EXPECT_EQ(WindowHitTest(&root.Window, 120, 120), &outside);  // asked although the point lies outside it
  // With every child disabled or missed, the root itself is the answer.
  outside.Flags |= WINDOW_DISABLED;
  EXPECT_EQ(WindowHitTest(&root.Window, 120, 120), &root.Window);
}

}  // namespace
