/*
 * Feeds made-up buttons, motion and wheel steps into the host's mouse device, lets PollMouse turn
 * them into queued events, and checks what GetMouseEvent hands out. Two positions run side by
 * side: the poll moves the live one at once, while MouseX and the button and wheel state follow
 * only as events are taken. Most helpers poll right after feeding, so a test decides when input is
 * seen by when it drains the queue. Ticks are set by hand, so no result depends on real time. The
 * cursor tests add a shape table on top of the same mouse state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/drivers/presentation.h"
#include "graphics/graphics_vectors.h"
#include "graphics/mouse_cursor.h"
#include "host/dinput.h"
#include "platform/mouse_input.h"
#include "platform/program_entry.h"
#include "support/arena.h"

namespace {

// The polled system mouse on the host's device, with the screen of a 640 x 480
// mode: SetVideoModeWithCursor is what gives the poll its screen.
class MouseTest : public test_support::ArenaTest {
 protected:
  // The window handle is set before the device is created, and the screen comes last, because the
  // mode set centres a mouse that the resets have already cleared.
  void SetUp() override {
    ArenaTest::SetUp();
    ResetGraphicsVectors();
    ResetMouseInput();
    ResetMouseCursor();
    MainWindow = reinterpret_cast<host::HWND>(&fakeWindow_);
    ASSERT_TRUE(CreateMouseDevice().Ok());
    SetScreen(640, 480);
  }
  void TearDown() override {
    ResetMouseInput();
    ResetMouseCursor();
    ResetGraphicsVectors();
    MainWindow = nullptr;
    ArenaTest::TearDown();
  }
  // The poll's clamp follows the last mode set; a stand-in mode set says so.
  static Status FakeModeSet(uint32_t, uint32_t, uint32_t, uint32_t) { return Success(); }
  // The globals and the mode set get the same size, so the clamp and the centring work from one
  // screen.
  void SetScreen(uint32_t width, uint32_t height) {
    ScreenWidth = width;
    ScreenHeight = height;
    GraphicsVectorsSetVideoMode(width, height);
  }
  void GraphicsVectorsSetVideoMode(uint32_t width, uint32_t height);

  void At(uint32_t tick) { MouseTickCount = tick; }
  // The tick is set before both the feed and the poll, so the event carries it whichever of the
  // two reads the clock.
  void Button(uint32_t button, bool pressed, uint32_t tick) {
    At(tick);
    host::FeedMouseButton(button, pressed);
    PollMouse();
  }
  void Move(int32_t dx, int32_t dy) {
    host::FeedMouseMotion(dx, dy);
    PollMouse();
  }
  // Taking an event also publishes its position, buttons and wheel steps, so after this call those
  // globals describe the last event drained.
  std::vector<MouseEventTaken> Drain() {
    std::vector<MouseEventTaken> events;
    while (const std::optional<MouseEventTaken> e = GetMouseEvent()) events.push_back(*e);
    return events;
  }
  // Empties the queue and searches from the newest event back. Each call therefore judges only
  // presses made since the last drain, and moves or releases after the press do not matter.
  bool LastPressWasDouble() {
    const std::vector<MouseEventTaken> events = Drain();
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->Type >= MOUSE_BUTTON0_DOWN && it->Type <= MOUSE_BUTTON1_DOWN)
        return (it->Buttons & MOUSE_DOUBLE_CLICK) != 0;
    ADD_FAILURE() << "no press";
    return false;
  }

  int fakeWindow_ = 0;
};

void MouseTest::GraphicsVectorsSetVideoMode(uint32_t width, uint32_t height) {
  // The plain mode set goes into the vector before the cursor hook is installed; the other order
  // would overwrite the hook, and the poll would get no screen.
  GraphicsVectors.SetVideoMode = FakeModeSet;
  InstallCursorModeHook();
  // Static because DisplaySurface keeps pointing at it after this method returns.
  static PixelSurface surface{};
  surface.BytesPerPixel = 2;
  DisplaySurface = &surface;
  ASSERT_TRUE(GraphicsVectors.SetVideoMode(width, height, 16, 0).Ok());
  ASSERT_EQ(DisplayLock.load(), 0u);
}

TEST_F(MouseTest, ModeSetCentresTheMouse) {
  EXPECT_EQ(MouseX.load(), 320);
  EXPECT_EQ(MouseLiveY.load(), 240);
}

// The limit itself is outside. A release at 110 and a press at 125 are 15 ticks apart and count;
// 130 to 146 is exactly 16 and does not.
TEST_F(MouseTest, DoubleClickNeedsTheSecondPressWithin16TicksOfTheRelease) {
  Button(0, true, 100);
  Button(0, false, 110);
  Button(0, true, 125);
  EXPECT_TRUE(LastPressWasDouble());
  Button(0, false, 130);
  Button(0, true, 146);
  EXPECT_FALSE(LastPressWasDouble());
}

// Distance is taken per axis from the previous press: 4 on both axes still counts, 5 on one does
// not. The ticks are one apart, so time cannot decide the result.
TEST_F(MouseTest, DoubleClickNeedsThePressWithinFourPixels) {
  Button(0, true, 1);
  Button(0, false, 2);
  Move(4, -4);
  Button(0, true, 3);
  EXPECT_TRUE(LastPressWasDouble());
  Button(0, false, 4);
  Move(5, 0);
  Button(0, true, 5);
  EXPECT_FALSE(LastPressWasDouble());
}

// Position (0, 0) and tick 3 lie close to an all-zero record of an earlier press, so the reset
// state has to rule the double click out by other means.
TEST_F(MouseTest, FirstPressAfterStartIsNoDoubleClick) {
  SetMousePosition(0, 0);
  Button(1, true, 3);
  EXPECT_FALSE(LastPressWasDouble());
}

TEST_F(MouseTest, DoubleClickGroupsKeepTheirOwnReleaseButShareThePress) {
  Button(0, true, 1);
  Button(0, false, 2);
  // Only one tick after button 0's release and at the same place, so a release tick shared by the
  // groups would wrongly make this a double click.
  Button(1, true, 3);  // another group: no double click
  EXPECT_FALSE(LastPressWasDouble());
  Button(1, false, 4);
  Button(0, true, 5);  // near the press of button 1, 3 ticks after button 0's release
  EXPECT_TRUE(LastPressWasDouble());
}

TEST_F(MouseTest, EventTypesAndButtonBits) {
  Button(0, true, 0);
  Button(1, true, 0);
  Button(2, true, 0);
  Button(3, false, 0);
  Button(1, false, 0);
  const std::vector<MouseEventTaken> events = Drain();
  ASSERT_EQ(events.size(), 5u);
  // Button 1 holds bit 4, while buttons 2 and 3 share bit 2. The release of button 3, which was
  // never pressed, still gives an event and clears that bit: 7 becomes 5.
  const uint32_t types[] = {1, 3, 2, 6, 7};
  const uint32_t bits[] = {1, 5, 7, 5, 1};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(events[i].Type, types[i]) << i;
    EXPECT_EQ(events[i].Buttons & ~MOUSE_DOUBLE_CLICK, bits[i]) << i;
  }
  EXPECT_EQ(MouseButtons.load(), 1u);
}

// Overshoot is the distance past the edge plus one, so 0 means the edge is not touched. From x =
// 10 a move of -30 reaches -20, giving 20 + 1 = 21. Each poll works it out afresh instead of
// adding to it.
TEST_F(MouseTest, ClampGivesOvershootBeyondEveryEdge) {
  SetMousePosition(10, 10);
  Move(-30, 0);
  EXPECT_EQ(MouseLiveX.load(), 0);
  EXPECT_EQ(MouseOvershoot[OVERSHOOT_LEFT].load(), 21);
  Move(0, 1);  // resting on the edge
  EXPECT_EQ(MouseOvershoot[OVERSHOOT_LEFT].load(), 1);
  Move(1000, 0);
  EXPECT_EQ(MouseLiveX.load(), 639);
  EXPECT_EQ(MouseOvershoot[OVERSHOOT_LEFT].load(), 0);
  EXPECT_EQ(MouseOvershoot[OVERSHOOT_RIGHT].load(), 1000 - 639 + 1);
  Move(0, 1000);
  EXPECT_EQ(MouseLiveY.load(), 479);
  EXPECT_EQ(MouseOvershoot[OVERSHOOT_RIGHT].load(), 1);
  EXPECT_EQ(MouseOvershoot[OVERSHOOT_BOTTOM].load(), 11 + 1000 - 479 + 1);
}

// Wheel steps arrive as events of type MOUSE_MOVE, so the type does not tell them apart.
// MouseWheel does, and must be read before the next event is taken.
TEST_F(MouseTest, WheelStepsAreSignedAndOnlyOnTheWheelEvent) {
  host::FeedMouseWheel(2);
  host::FeedMouseWheel(-1);
  Move(3, 0);
  const std::vector<MouseEventTaken> events = Drain();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Type, MOUSE_MOVE);
  EXPECT_EQ(events[2].Type, MOUSE_MOVE);
  EXPECT_EQ(MouseWheel.load(), 0);  // published by the last event, a move
  host::FeedMouseWheel(2);
  PollMouse();
  ASSERT_TRUE(GetMouseEvent().has_value());
  EXPECT_EQ(MouseWheel.load(), 2);
}

// The 256 moves the device kept meet a ring that holds one less than its size, so one is dropped
// and the last event stands at 320 + 255 = 575.
TEST_F(MouseTest, FullRingKeepsUnreadEventsAndDropsNewOnes) {
  for (int i = 0; i < 300; ++i) host::FeedMouseMotion(1, 0);  // the device keeps 256
  PollMouse();
  const std::vector<MouseEventTaken> events = Drain();
  EXPECT_EQ(events.size(), MOUSE_EVENT_RING_SIZE - 1);
  EXPECT_EQ(MouseEventsDropped.load(), 1u);
  EXPECT_EQ(MouseX.load(), 320 + int32_t(MOUSE_EVENT_RING_SIZE) - 1);  // the oldest were kept
  Move(1, 0);
  MouseVectors.FlushMouseEvents = FlushMouseEvents;
  // A flush discards the waiting move but brings the event position up to the live one.
  MouseVectors.FlushMouseEvents();
  EXPECT_FALSE(GetMouseEvent().has_value());
  EXPECT_EQ(MouseX.load(), MouseLiveX.load());
}

TEST_F(MouseTest, LostInputIsAcquiredAgainByThePoll) {
  UnacquireMouseDevice();
  host::FeedMouseMotion(5, 0);  // not buffered while unacquired
  PollMouse();
  EXPECT_FALSE(GetMouseEvent().has_value());
  AcquireMouseDevice();
  Move(5, 0);
  EXPECT_TRUE(GetMouseEvent().has_value());
}

TEST_F(MouseTest, RecreatingTheDeviceLosesNoInputButWaitsForReleasedButtons) {
  host::FeedMouseMotion(7, 0);
  RecreateMouseDevice();
  PollMouse();
  ASSERT_TRUE(GetMouseEvent().has_value());
  EXPECT_EQ(MouseX.load(), 327);
  Button(0, true, 1);
  // Fed but not polled, so this move is still in the device when the refused recreation is tried.
  // The press, the move and the release make the three events.
  host::FeedMouseMotion(1, 0);
  RecreateMouseDevice();  // a button is held: nothing happens
  Button(0, false, 2);
  EXPECT_EQ(Drain().size(), 3u);
}

class CursorTableTest : public MouseTest {
 protected:
  void SetUp() override {
    MouseTest::SetUp();
    // A record holds the hotspot, the first and last normal frame, the first and last pressed
    // frame, then the current frame of each. CursorShapeTable points into this vector, so it must
    // not grow during a test.
    shapes_ = {{2, 3, 0, 0, 1, 1, 0, 1}, {0, 0, 2, 4, 5, 6, 2, 5}};
    CursorShapeTable = shapes_.data();
    CursorCount = uint32_t(shapes_.size());
    CursorImageSet = reinterpret_cast<GfxResource*>(&fakeImages_);  // never drawn here
  }
  std::vector<CursorShapeRecord> shapes_;
  int fakeImages_ = 0;
};

TEST_F(CursorTableTest, ShapeOutOfRangeIsRefused) {
  ASSERT_TRUE(SetMouseCursor(1).Ok());
  // With two shapes, 2 is the first index out of range; the refusal leaves shape 1 selected.
  const Status refused = SetMouseCursor(CursorCount);
  EXPECT_TRUE(refused.Failed());
  EXPECT_EQ(refused.error, ERROR_CURSOR_SHAPE);
  EXPECT_EQ(CursorIndex.load(), 1u);
}

TEST_F(CursorTableTest, PlacementUsesTheHotspotAndThePressedFrameWhileHeld) {
  CursorPlacement place;
  ASSERT_TRUE(CurrentCursorPlacement(place));
  EXPECT_EQ(place.Frame, 0u);
  EXPECT_EQ(place.X, 320 - 2);
  EXPECT_EQ(place.Y, 240 - 3);
  Button(0, true, 0);
  Move(10, 0);
  ASSERT_TRUE(GetMouseEvent().has_value());  // only the press is published
  ASSERT_TRUE(CurrentCursorPlacement(place));
  EXPECT_EQ(place.Frame, 1u);
  EXPECT_EQ(place.X, 330 - 2);  // the live position
  // The move is still queued, so the event position remains 320 while the live one is 330.
  CursorAtEventPosition = 1;
  ASSERT_TRUE(CurrentCursorPlacement(place));
  EXPECT_EQ(place.X, 320 - 2);
}

TEST_F(CursorTableTest, AnimationAdvancesEverySecondTickAndNotWhileHidden) {
  ASSERT_TRUE(SetMouseCursor(1).Ok());
  AnimateMouseCursor();
  EXPECT_EQ(MouseTickCount.load(), 0u);  // hidden: not even the tick count
  CursorShowCount = 0;
  // The frame steps on even ticks: normal frames run 2, 3, 4 and wrap to 2, pressed ones alternate
  // between 5 and 6.
  const int32_t expectedNormal[] = {2, 3, 3, 4, 4, 2};
  const int32_t expectedPressed[] = {5, 6, 6, 5, 5, 6};
  for (int i = 0; i < 6; ++i) {
    AnimateMouseCursor();
    EXPECT_EQ(shapes_[1].NormalFrame, expectedNormal[i]) << i;
    EXPECT_EQ(shapes_[1].PressedFrame, expectedPressed[i]) << i;
  }
  EXPECT_EQ(MouseTickCount.load(), 6u);
}

// Stepping beyond the last frame returns to the first. With first 7 and last 3 each step lands
// past the end, so the frame settles on 7.
TEST_F(CursorTableTest, DamagedShapeFramesStayInTheirRange) {
  shapes_[1] = {0, 0, 7, 3, -5, 2, 100, -9};  // first after last, current outside
  ASSERT_TRUE(SetMouseCursor(1).Ok());
  CursorShowCount = 0;
  for (int i = 0; i < 4; ++i) AnimateMouseCursor();
  EXPECT_EQ(shapes_[1].NormalFrame, 7);
}

}  // namespace
