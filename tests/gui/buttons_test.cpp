/*
 * Drives push buttons, picture buttons, check boxes and radio buttons through mouse, key and
 * animation steps, then compares what they posted with how their state bits ended. A script of
 * letters becomes events aimed at one button below a full-screen root, and the message queue is
 * emptied into a shared vector once the script has run. SetUp clears that vector, so tests that
 * loop over cases call TearDown and SetUp for each one. A button has to be placed before it is
 * opened, because the aim point is taken from its rectangle.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/buttons.h"
#include "gui_fixture.h"
#include "platform/keyboard_input.h"
#include "platform/mouse_input.h"

namespace {

using test_support::GuiTest;

std::vector<uintptr_t> posts;
// Entry 0 of the table registered for group 0x20, so this is where BUTTON_MESSAGE arrives.
void RecordPost(uintptr_t argument) { posts.push_back(argument); }
constexpr MessageId BUTTON_MESSAGE = MakeMessageId(0x20, 0);

// A button in a full-screen root, driven through the frame's dispatch: D press
// inside, U release, O drag off, I drag back on, S Space, E Enter, X Esc.
struct ButtonFixture : GuiTest {
  ScreenRootRecord root{};
  PushButtonRecord push{};
  AnimButtonRecord anim{};
  int32_t x = 0, y = 0;

  void SetUp() override {
    GuiTest::SetUp();
    posts.clear();
    static const GuiMessageHandler table[] = {RecordPost};
    IgnoreFailure(RegisterMessageGroup(0x20, table));
    PlaceRoot(root, 0, 0, 640, 480);
  }

  // Needs a placed button: for a rectangle from (10, 10) to (110, 40) the aim point becomes (60,
  // 25).
  void Open(WindowRecord& button) {
    Attach(root.Window, button);
    OpenScreen(&root.Window, nullptr);
    x = (button.Left + button.Right) / 2;
    y = (button.Top + button.Bottom) / 2;
  }

  void Run(WindowRecord& button, const std::string& events) {
    for (char e : events) {
      switch (e) {
        case 'D': DispatchMouseEvent(MOUSE_BUTTON0_DOWN, 1, x, y, 0); break;
        case 'U': DispatchMouseEvent(MOUSE_BUTTON0_UP, 0, x, y, 0); break;
        // The assignments outlast the call, so a U that follows is released at (600, 400) and not
        // over the button.
        case 'O': DispatchMouseEvent(MOUSE_MOVE, 1, x = 600, y = 400, 0); break;
        case 'I':
          x = (button.Left + button.Right) / 2;
          y = (button.Top + button.Bottom) / 2;
          DispatchMouseEvent(MOUSE_MOVE, 1, x, y, 0);
          break;
        case 'S': DispatchKeyEvent(' ', 0); break;
        case 'E': DispatchKeyEvent(KEY_ENTER, 0); break;
        case 'X': DispatchKeyEvent(KEY_ESCAPE, 0); break;
      }
    }
    // Posts wait in the queue until here, so a count covers the whole script and not a single
    // event.
    DispatchMessages();
  }
};

struct ButtonCase {
  const char* name;
  uint32_t state;
  uint32_t flags;
  const char* events;
  size_t posts;
  bool pressedAfter;
};

// The two toggle rows differ from acts on press in the second press: a toggle posts again and
// clears the pressed bit (2 posts, not pressed), while a plain acts-on-press button is already
// down and posts nothing more (1 post, still pressed).
const ButtonCase BUTTON_CASES[] = {
    {"click", 0, 0, "DU", 1, false},
    {"drag off and release", 0, 0, "DOU", 0, false},
    {"drag off and back on", 0, 0, "DOIU", 1, false},
    {"acts on press", BUTTON_ACTS_ON_PRESS, 0, "DU", 1, true},
    {"acts on press, pressed again", BUTTON_ACTS_ON_PRESS, 0, "DUDU", 1, true},
    {"toggle", BUTTON_ACTS_ON_PRESS | BUTTON_TOGGLE, 0, "D", 1, true},
    {"toggle twice", BUTTON_ACTS_ON_PRESS | BUTTON_TOGGLE, 0, "DUDU", 2, false},
    {"disabled", 0, WINDOW_DISABLED, "DUSEX", 0, false},
    {"space with the focus", 0, WINDOW_FOCUSABLE, "S", 1, false},
    {"space ignored", BUTTON_IGNORE_SPACE, WINDOW_FOCUSABLE, "S", 0, false},
    {"space on a toggle", BUTTON_ACTS_ON_PRESS | BUTTON_TOGGLE, WINDOW_FOCUSABLE, "SS", 2, false},
    {"space on acts on press", BUTTON_ACTS_ON_PRESS, WINDOW_FOCUSABLE, "SS", 1, true},
    {"enter on the default button", BUTTON_DEFAULT, WINDOW_FOCUSABLE, "E", 1, false},
    {"enter on another button", BUTTON_CANCEL, WINDOW_FOCUSABLE, "E", 0, false},
    {"esc on the cancel button", BUTTON_CANCEL, WINDOW_FOCUSABLE, "X", 1, false},
};

TEST_F(ButtonFixture, PushButtonStatesAgainstEventSequences) {
  for (const ButtonCase& c : BUTTON_CASES) {
    // The framework has already run SetUp for the first case and will run TearDown after the last
    // one, so this order keeps the pairs balanced.
    TearDown();
    SetUp();
    Place(push.Window, &PushButton, 10, 10, 110, 40, c.flags, c.state);
    push.Message = BUTTON_MESSAGE;
    Open(push.Window);
    Run(push.Window, c.events);
    EXPECT_EQ(posts.size(), c.posts) << c.name;
    // Several rows expect no post at all, and then there is no first element to look at.
    if (!posts.empty()) {
      EXPECT_EQ(posts[0], reinterpret_cast<uintptr_t>(&push.Window)) << c.name;
    }
    EXPECT_EQ((push.Window.State & BUTTON_PRESSED) != 0, c.pressedAfter) << c.name;
  }
}

TEST_F(ButtonFixture, PictureButtonHitByItsRectangleActsAsAPushButton) {
  for (const ButtonCase& c : BUTTON_CASES) {
    if (c.state & (BUTTON_DEFAULT | BUTTON_CANCEL)) continue;  // keys on picture buttons: below
    TearDown();
    SetUp();
    // The record is given no pictures, so the rectangle bit is what lets the centre of the button
    // count as a hit.
    Place(anim.Window, &AnimButton, 10, 10, 110, 40, c.flags, c.state | ANIM_HIT_RECTANGLE);
    anim.Message = BUTTON_MESSAGE;
    Open(anim.Window);
    Run(anim.Window, c.events);
    EXPECT_EQ(posts.size(), c.posts) << c.name;
    EXPECT_EQ((anim.Window.State & BUTTON_PRESSED) != 0, c.pressedAfter) << c.name;
  }
}

TEST_F(ButtonFixture, DefaultButtonRimDoesNotReactToTheMouse) {
  Place(push.Window, &PushButton, 10, 10, 110, 40, 0, BUTTON_DEFAULT);
  push.Message = BUTTON_MESSAGE;
  Open(push.Window);
  // Run leaves x alone when the script has no O or I, so the column set here is the one pressed.
  // Left + 1 is 11 and still rim; Left + 2 is 12 and already reacts.
  x = push.Window.Left + 1;
  Run(push.Window, "DU");
  EXPECT_TRUE(posts.empty());
  x = push.Window.Left + 2;
  Run(push.Window, "DU");
  EXPECT_EQ(posts.size(), 1u);
}

TEST_F(ButtonFixture, AnimatedButtonPostsOnceAtTheEndOfItsCycle) {
  Place(anim.Window, &AnimButton, 10, 10, 110, 40, 0, ANIM_HIT_RECTANGLE | ANIM_ANIMATED | ANIM_END_OF_CYCLE);
  anim.Message = BUTTON_MESSAGE;
  anim.NormalFirstFrame = 0;
  anim.NormalEndFrame = 4;
  anim.PressedFirstFrame = 4;
  anim.PressedEndFrame = 8;
  // Starts away from zero so that the check after the press can tell that the press set the
  // counter back.
  anim.Counter = 2;
  Open(anim.Window);
  Run(anim.Window, "DU");
  EXPECT_TRUE(posts.empty());  // not at the press
  EXPECT_NE(anim.Window.State & ANIM_POST_PENDING, 0u);
  EXPECT_EQ(anim.Counter, 0u);
  // More steps than the four frames of a range, to show that the steps after the post do not post
  // again.
  for (int i = 0; i < 10; ++i) AnimButtonStep(&anim);
  DispatchMessages();
  EXPECT_EQ(posts.size(), 1u);
  EXPECT_EQ(anim.Window.State & ANIM_POST_PENDING, 0u);
}

TEST_F(ButtonFixture, AnimatedButtonsStartAtRandomFrames) {
  AnimButtonRecord buttons[2]{};
  for (AnimButtonRecord& b : buttons) {
    b.Window.Class = &AnimButton;
    b.Window.Width = TEMPLATE_UNRELOCATED;
    b.Window.NextSibling = b.Window.FirstChild = b.Window.Parent = TEMPLATE_NO_LINK;
    b.Window.State = ANIM_ANIMATED;
    // A wide range leaves little chance that both buttons draw the same start frame.
    b.NormalEndFrame = 1000;
    RelocateWindowList(&b.Window, reinterpret_cast<uint8_t*>(&b));
    EXPECT_LT(b.Counter, 1000u);
  }
  EXPECT_NE(buttons[0].Counter, buttons[1].Counter);
}

TEST_F(ButtonFixture, CheckBoxFlipsAndRadioButtonStaysChecked) {
  CheckBoxRecord check{}, radio{};
  Place(check.Window, &CheckBox, 10, 10, 110, 30, WINDOW_FOCUSABLE, BUTTON_TOGGLE | CHECK_THIRD_STATE);
  Place(radio.Window, &CheckBox, 10, 50, 110, 70, WINDOW_FOCUSABLE, BUTTON_PRESSED);
  check.Message = radio.Message = BUTTON_MESSAGE;
  Attach(root.Window, check.Window);
  Attach(root.Window, radio.Window);
  OpenScreen(&root.Window, nullptr);

  SetFocusWindow(&check.Window);
  Run(check.Window, "S");
  // The first Space takes the box out of the third state and checks it; the second one unchecks
  // it. Each posts once.
  EXPECT_EQ(check.Window.State & (BUTTON_PRESSED | CHECK_THIRD_STATE), BUTTON_PRESSED);
  Run(check.Window, "S");
  EXPECT_EQ(check.Window.State & BUTTON_PRESSED, 0u);
  EXPECT_EQ(posts.size(), 2u);

  SetFocusWindow(&radio.Window);
  posts.clear();
  // The key counts as handled although the radio button is already checked and has nothing to
  // post.
  EXPECT_TRUE(CheckBox.KeyPress(&radio.Window, ' ', 0));
  DispatchMessages();
  EXPECT_TRUE(posts.empty());
  EXPECT_NE(radio.Window.State & BUTTON_PRESSED, 0u);

  WindowRecord* both[] = {&check.Window, &radio.Window};
  // Checks the first button of the group and clears the radio button, so the search finds index 0.
  SelectRadioButton(&check.Window, 2, both);
  EXPECT_EQ(FindCheckedButton(2, both), 0u);
  check.Window.Flags |= WINDOW_DISABLED;
  // The checked button is now disabled and the enabled one is unchecked, so neither qualifies.
  EXPECT_FALSE(FindCheckedEnabledButton(2, both).has_value());
  EXPECT_TRUE(IsButtonCheckedEnabled(&radio.Window).Ok());  // flag clear: not checked
}

}  // namespace
