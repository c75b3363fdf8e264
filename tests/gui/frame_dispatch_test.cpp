/*
 * Feeds mouse, key, tick and tooltip input straight into the dispatcher and checks which window
 * operations run, and in what order. The fixtures build small window trees, open them as screens
 * and give each record a name; the recording classes log into CallLog::calls, which the tests
 * compare with a list of strings. Capture, focus, top screen and tick count are globals shared by
 * the dispatcher and the tests, so a press left unreleased affects the next event. The log has to
 * be cleared before the part of a test that is to be compared.
 */
#include <gtest/gtest.h>

#include "gui/buttons.h"
#include "gui_fixture.h"
#include "platform/keyboard_input.h"
#include "platform/mouse_input.h"

namespace {

using test_support::CallLog;
using test_support::GuiTest;
using test_support::RecordingClass;

// Two screens: the bottom one full-screen with window "low"; above it a box
// with windows "a" and "b" side by side.
struct DispatchFixture : GuiTest {
  ScreenRootRecord bottom{}, box{};
  WindowRecord low, a, b;
  // OpenScreen gets the address of this table, so a test can fill in or clear a callback after the
  // screen is open and the next event sees the change.
  ScreenCallbacks boxCallbacks{};

  void SetUp() override {
    GuiTest::SetUp();
    CallLog::calls.clear();
    CallLog::names = {{&low, "low"}, {&a, "a"}, {&b, "b"}, {&box.Window, "box"}, {&bottom.Window, "bottom"}};
    PlaceRoot(bottom, 0, 0, 640, 480);
    Place(low, &RecordingClass, 0, 0, 640, 480);
    Attach(bottom.Window, low);
    PlaceRoot(box, 100, 100, 300, 200);
    // Child offsets count from the box's corner at (100, 100): a covers x 100 to 200 on the
    // display and b 200 to 300, so the tests hit a at (150, 150) and b at (250, 150).
    Place(a, &RecordingClass, 0, 0, 100, 100);
    Place(b, &RecordingClass, 100, 0, 200, 100);
    Attach(box.Window, a);
    Attach(box.Window, b);
    OpenScreen(&bottom.Window, nullptr);
    // Opened last, so the box is the top screen and bottom lies under it.
    OpenScreen(&box.Window, &boxCallbacks);
  }
};

// One raw event. Type 0 is a move; 1, 2 and 3 press the left, alternate and middle buttons; 4 and
// 5 release the left, 6 the alternate and 7 the middle one.
struct MouseStep {
  uint32_t type;
  int32_t x, y;
  int32_t wheel = 0;
  uint32_t buttons = 0;
};

TEST_F(DispatchFixture, MouseSequencesCallTheClassOperations) {
  // A press logs a drag right after its down. The matching release logs up for the window that
  // took the press, then hover for the window now under the mouse.
  struct Case {
    const char* name;
    std::vector<MouseStep> steps;
    std::vector<std::string> calls;
  } const cases[] = {
      {"move", {{0, 150, 150}}, {"hover a"}},
      {"wheel", {{0, 250, 150, 2}}, {"hover b", "wheel b"}},
      {"click", {{1, 150, 150}, {5, 150, 150}}, {"down a", "drag a", "up a", "hover a"}},
      {"drag off and release", {{1, 150, 150}, {0, 250, 150}, {5, 250, 150}},
       {"down a", "drag a", "drag a", "up a", "hover b"}},
      {"type 4 is a left release", {{1, 150, 150}, {4, 150, 150}}, {"down a", "drag a", "up a", "hover a"}},
      {"right release with a left capture", {{1, 150, 150}, {6, 150, 150}}, {"down a", "drag a"}},
      {"release without capture", {{5, 150, 150}, {7, 150, 150}}, {}},
      {"second press while captured", {{1, 150, 150}, {2, 250, 150}, {5, 150, 150}},
       {"down a", "drag a", "up a", "hover a"}},
      {"alternate press", {{2, 250, 150}, {6, 250, 150}}, {"down b", "drag b", "up b", "hover b"}},
      {"middle press", {{3, 250, 150}, {0, 260, 150}, {7, 260, 150}},
       {"mdown b", "mdrag b", "mdrag b", "mup b", "hover b"}},
      {"outside the box goes below and raises it", {{1, 10, 10}}, {"down low", "drag low"}},
  };
  // The test framework has already run SetUp once and will run TearDown after the body, so tearing
  // down first keeps the two paired.
  for (const Case& c : cases) {
    TearDown();  // every case starts from the fixture's two fresh screens
    SetUp();
    for (const MouseStep& s : c.steps) DispatchMouseEvent(s.type, s.buttons, s.x, s.y, s.wheel);
    EXPECT_EQ(CallLog::calls, c.calls) << c.name;
  }
}

TEST_F(DispatchFixture, PressFlagsMarkDoubleClicksAndAlternatePresses) {
  DispatchMouseEvent(MOUSE_BUTTON0_DOWN, MOUSE_DOUBLE_CLICK, 150, 150, 0);
  EXPECT_NE(a.Flags & WINDOW_ALTERNATE_PRESS, 0u);
  // The release is needed between presses: a press during a capture is ignored and would leave the
  // flag as it was.
  DispatchMouseEvent(MOUSE_BUTTON0_UP, 0, 150, 150, 0);
  DispatchMouseEvent(MOUSE_BUTTON0_DOWN, 1, 150, 150, 0);
  EXPECT_EQ(a.Flags & WINDOW_ALTERNATE_PRESS, 0u);
  DispatchMouseEvent(MOUSE_BUTTON0_UP, 0, 150, 150, 0);
  DispatchMouseEvent(MOUSE_BUTTON23_DOWN, 0, 150, 150, 0);  // the alternate press: always flagged
  EXPECT_NE(a.Flags & WINDOW_ALTERNATE_PRESS, 0u);
  EXPECT_EQ(CaptureButton, CAPTURE_RIGHT);
}

TEST_F(DispatchFixture, AModalScreenSwallowsPressesOutsideIt) {
  // The point (10, 10) lies outside the box. With this callback set the press ends here: no window
  // gets it, nothing is captured and the order of the screens stays.
  boxCallbacks.OnClickOutside = [](WindowRecord*) { return Status{true, 0, nullptr}; };
  DispatchMouseEvent(MOUSE_BUTTON0_DOWN, 0, 10, 10, 0);
  EXPECT_TRUE(CallLog::calls.empty());
  EXPECT_EQ(TopScreen, &box.Window);
  EXPECT_EQ(CaptureWindow, nullptr);

  // Without the callback the press reaches the screen below, which is raised.
  boxCallbacks.OnClickOutside = nullptr;
  DispatchMouseEvent(MOUSE_BUTTON0_DOWN, 0, 10, 10, 0);
  EXPECT_EQ(TopScreen, &bottom.Window);
  EXPECT_EQ(CaptureWindow, &low);
}

// Windows that use only the key named by their state.
bool UseOwnKey(WindowRecord* w, uint32_t key, uint32_t) {
  // Logged before the key is judged, so windows that decline it show up in the expected walk too.
  CallLog::Add("key", w);
  return w->State == key ? KEY_USED : KEY_DECLINED;
}
const WindowClassTable KeyClass = [] {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.KeyPress = UseOwnKey;
  return t;
}();

struct KeyFixture : GuiTest {
  ScreenRootRecord root{};
  WindowRecord first, second, third, disabled, plain;
  // Static because OnKey is a plain function pointer whose lambda can capture nothing; SetUp
  // therefore has to empty it for each test.
  static inline std::vector<uint32_t> unusedKeys;
  ScreenCallbacks callbacks{};

  void SetUp() override {
    GuiTest::SetUp();
    CallLog::calls.clear();
    unusedKeys.clear();
    CallLog::names = {{&first, "first"}, {&second, "second"}, {&third, "third"}, {&disabled, "disabled"},
                      {&plain, "plain"}};
    PlaceRoot(root, 0, 0, 640, 480);
    // root { first { disabled } plain second third }
    Place(first, &KeyClass, 0, 0, 10, 10, WINDOW_FOCUS_FIRST, 'f');
    // Sits inside first, where the key walk would meet it next, but is skipped because it is
    // disabled. The window plain is skipped for lack of the focusable flag.
    Place(disabled, &KeyClass, 0, 0, 10, 10, WINDOW_FOCUSABLE | WINDOW_DISABLED, 'd');
    Place(plain, &KeyClass, 0, 0, 10, 10, 0, 'p');
    Place(second, &KeyClass, 0, 0, 10, 10, WINDOW_FOCUSABLE, 's');
    Place(third, &KeyClass, 0, 0, 10, 10, WINDOW_FOCUSABLE, 't');
    Attach(root.Window, first);
    Attach(first, disabled);
    Attach(root.Window, plain);
    Attach(root.Window, second);
    Attach(root.Window, third);
    callbacks.OnKey = [](WindowRecord*, uint32_t key, uint32_t) { unusedKeys.push_back(key); };
    OpenScreen(&root.Window, &callbacks);
  }
};

TEST_F(KeyFixture, KeysGoToTheFocusThenInTreeOrderThenToOnKey) {
  ASSERT_EQ(FocusWindow, &first);
  DispatchKeyEvent('t', 0);
  EXPECT_EQ(CallLog::calls, (std::vector<std::string>{"key first", "key second", "key third"}));
  EXPECT_EQ(FocusWindow, &third);  // the window that used the key takes the focus

  CallLog::calls.clear();
  DispatchKeyEvent('s', 0);  // from third the walk wraps past the root
  EXPECT_EQ(CallLog::calls, (std::vector<std::string>{"key third", "key first", "key second"}));
  EXPECT_EQ(FocusWindow, &second);

  CallLog::calls.clear();
  // The walk starts at the focus and stops before it reaches second again, so each candidate is
  // asked once. A key that nobody uses leaves the focus alone.
  DispatchKeyEvent('x', 0);  // nobody: once round the tree, then the screen's OnKey
  EXPECT_EQ(CallLog::calls, (std::vector<std::string>{"key second", "key third", "key first"}));
  EXPECT_EQ(unusedKeys, std::vector<uint32_t>{'x'});
  EXPECT_EQ(FocusWindow, &second);
}

TEST_F(KeyFixture, AKeyWhileAButtonIsHeldIsLost) {
  // The capture is set by hand in place of a press. Second would use 's', yet neither the windows
  // nor OnKey get to see it.
  CaptureWindow = &second;
  CaptureButton = CAPTURE_LEFT;
  DispatchKeyEvent('s', 0);
  EXPECT_TRUE(CallLog::calls.empty());
  EXPECT_TRUE(unusedKeys.empty());
}

TEST_F(DispatchFixture, TicksBetweenFramesAreAllProcessed) {
  static int onTicks;
  onTicks = 0;
  boxCallbacks.OnTick = [](WindowRecord*) { ++onTicks; };
  a.Flags |= WINDOW_FOCUSABLE;
  SetFocusWindow(&a);
  // Stands for three ticks that piled up since the last frame. Each one runs OnTick and the focus
  // window's tick, and the count ends at zero.
  GuiTickCount = 3;
  DispatchGuiTicks(0);
  EXPECT_EQ(onTicks, 3);
  EXPECT_EQ(CallLog::calls, (std::vector<std::string>{"tick a", "tick a", "tick a"}));
  EXPECT_EQ(GuiTickCount.load(), 0u);
}

TEST_F(DispatchFixture, TooltipShowsAfterTheDelayAndNeverUnderACapture) {
  // a has a tooltip word ahead of its record.
  struct {
    // Must stay directly ahead of the window: ReadTooltipWord is given the window's address alone
    // and finds the word in front of it.
    TooltipWord word;
    WindowRecord window;
  } tipped{};
  Place(tipped.window, &RecordingClass, 0, 0, 100, 100, WINDOW_HAS_TOOLTIP | WINDOW_TOOLTIP_TEXT);
  tipped.word.Text = reinterpret_cast<uintptr_t>(u"tip");
  box.Window.FirstChild = nullptr;
  Attach(box.Window, tipped.window);
  // The window was attached after the screen was opened, so the layout has to run again before the
  // mouse can find it.
  WindowLayout(&box.Window);

  UpdateTooltipTarget(150, 150);
  EXPECT_EQ(TooltipTarget.Target, &tipped.window);
  EXPECT_EQ(ReadTooltipWord(&tipped.window), reinterpret_cast<uintptr_t>(u"tip"));
  // Eleven steps leave 1, so the countdown starts at 12 and the twelfth step shows the tooltip.
  for (int i = 0; i < 11; ++i) StepTooltip();
  EXPECT_EQ(TooltipTarget.Countdown, 1u);
  StepTooltip();
  EXPECT_EQ(TooltipTarget.Countdown, 0u);  // shown

  UpdateTooltipTarget(10, 10);  // outside the top screen
  EXPECT_EQ(TooltipTarget.Target, nullptr);

  UpdateTooltipTarget(150, 150);
  CaptureWindow = &tipped.window;
  // The mouse has not moved; the capture alone makes the step drop the target.
  StepTooltip();
  EXPECT_EQ(TooltipTarget.Target, nullptr);
}

}  // namespace
