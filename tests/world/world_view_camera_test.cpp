/*
 * Moves a view's camera through its window events (drag, wheel, tick) and its direct setters over
 * a small field, and checks the angles, distances and positions that result. Input arrives through
 * globals for the modifier keys, the mouse buttons and the overshoot past the screen edges, which
 * TearDown clears. Putting the mouse back is recorded instead of done, and the view's change
 * callback only counts. The view starts with wide limits, so a test that needs a tighter one sets
 * it itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../../tools/modelview/model_scene.h"
#include "platform/keyboard_input.h"
#include "platform/mouse_input.h"
#include "world/terrain_queries.h"
#include "world/world_view.h"
#include "world/world_view_camera.h"

namespace {

struct MousePut {
  int calls = 0;
  int32_t x = 0, y = 0;
};
// The recording lambdas capture nothing, so what they write has to live outside the fixture.
MousePut mousePut;
int cameraChanges = 0;

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = MouseVectors;
    // The whole record is replaced, with the old count read first, so it holds the number of calls
    // and the last position.
    MouseVectors.SetMousePosition = [](int32_t x, int32_t y) { mousePut = {mousePut.calls + 1, x, y}; };
    mousePut = {};
    cameraChanges = 0;
    view.PitchMinimum = -0x4000, view.PitchMaximum = 0x4000;
    view.DistanceMinimum = 0x400, view.DistanceMaximum = 0x7F000;
    view.CameraChanged = [](WorldView*) { ++cameraChanges; };
    view.Field = field();
    const Vector3 middle = modelscene::CellPosition(field(), 10, 8);
    // The target is the middle cell at height 0, seen from 0x10000 away, facing +y (yaw 0x4000)
    // and 45 degrees down (pitch -0x2000).
    SetViewCameraTarget(&view, middle.x, middle.y, 0, 0x10000, 0x4000, -0x2000);
  }
  void TearDown() override {
    MouseVectors = saved;
    KeyModifierState = 0;
    MouseButtons = 0;
    for (auto& o : MouseOverShootRef()) o = 0;
  }
  // Atomics cannot be copied, so the array is handed out by reference and cleared element by
  // element.
  static std::atomic<int32_t> (&MouseOverShootRef())[4] { return MouseOvershoot; }
  // Points into bytes, which must not be resized while the view holds this address.
  FieldMap* field() { return reinterpret_cast<FieldMap*>(bytes.data()); }
  // One drag step of (dx, dy) from the press point.
  void Drag(int32_t dx, int32_t dy) {
    // Setting the press point anew makes each call a step of exactly (dx, dy), whatever the step
    // before it left behind.
    view.PressX = 100, view.PressY = 100;
    WorldViewCameraDrag(ViewWindow(&view), 100 + dx, 100 + dy, 0);
  }

  MouseVectorTable saved;
  std::vector<uint8_t> bytes = modelscene::MakeField(19, 16, 0);
  WorldView view{};
};

TEST_F(CameraTest, FixedPlayLimitsHoldInStandardModeOnly) {
  view.State = VIEW_STANDARD_MODE | VIEW_PLAY_LIMITS;
  KeyModifierState = KEY_LEFT_ALT;
  // A step of 100000 overshoots any limit set here, so the result is the limit itself. Alt makes
  // the drag zoom and, further down, Ctrl makes it pitch.
  Drag(0, -100000);
  EXPECT_EQ(view.TargetDistance, PLAY_DISTANCE_MINIMUM);
  Drag(0, 100000);
  EXPECT_EQ(view.TargetDistance, PLAY_DISTANCE_MAXIMUM);
  // A drag moves the current distance along with the target distance at once, leaving nothing for
  // the tick to ease.
  EXPECT_EQ(view.CurrentDistance, PLAY_DISTANCE_MAXIMUM);
  KeyModifierState = KEY_RIGHT_CTRL;
  Drag(0, -100000);
  EXPECT_EQ(view.Pitch, PLAY_PITCH_MINIMUM);
  Drag(0, 100000);
  EXPECT_EQ(view.Pitch, PLAY_PITCH_MAXIMUM);
  // The view's own limits without the option; none but the fixed floor in another mode with it.
  view.State = VIEW_STANDARD_MODE;
  view.DistanceMaximum = 0x30000;
  KeyModifierState = KEY_LEFT_ALT;
  Drag(0, 100000);
  EXPECT_EQ(view.TargetDistance, 0x30000);
  view.State = VIEW_ORBIT_MODE | VIEW_PLAY_LIMITS;
  MouseButtons = MOUSE_BIT_BUTTON0;  // held: the orbit drag zooms
  Drag(0, -100000);
  EXPECT_EQ(view.TargetDistance, CAMERA_NEAR_MINIMUM);
  Drag(0, 100000);
  // With 4096 units for a wheel step of 64, the speed is 64, so this is 6,400,000 above the floor.
  // That is far past the 0x30000 set above, which shows that no upper limit applies in this mode.
  EXPECT_EQ(view.TargetDistance, CAMERA_NEAR_MINIMUM + 100000 * CAMERA_ZOOM_SPEED);
}

TEST_F(CameraTest, DragStepsByModeModifierAndButton) {
  // Each row gives the action bits that one drag step must leave. In free mode the held button
  // matters only with Ctrl, where it turns yaw and pitch into zoom. With swapped buttons the held
  // drag takes the axis that the yaw drag option leaves over: pitch if yaw also zooms, zoom if yaw
  // also pitches, and nothing without an option.
  const struct {
    uint32_t state, modifiers;
    bool held;
    uint32_t action;
  } cases[] = {
      {VIEW_ORBIT_MODE, 0, false, VIEW_ACTION_YAW | VIEW_ACTION_PITCH},
      {VIEW_ORBIT_MODE, 0, true, VIEW_ACTION_ZOOM},
      {VIEW_FREE_MODE, 0, false, VIEW_ACTION_MOVE},
      {VIEW_FREE_MODE, KEY_LEFT_CTRL, false, VIEW_ACTION_YAW | VIEW_ACTION_PITCH},
      {VIEW_FREE_MODE, 0, true, VIEW_ACTION_MOVE},
      {VIEW_FREE_MODE, KEY_LEFT_CTRL, true, VIEW_ACTION_ZOOM},
      {VIEW_STANDARD_MODE, KEY_LEFT_CTRL, false, VIEW_ACTION_PITCH},
      {VIEW_STANDARD_MODE, KEY_LEFT_ALT, true, VIEW_ACTION_ZOOM},
      {VIEW_STANDARD_MODE, KEY_LEFT_SHIFT, false, VIEW_ACTION_YAW},
      {VIEW_STANDARD_MODE, 0, false, VIEW_ACTION_MOVE},
      {VIEW_STANDARD_MODE, 0, true, VIEW_ACTION_YAW},
      {VIEW_STANDARD_MODE | VIEW_YAW_DRAG_ZOOMS, 0, true, VIEW_ACTION_YAW | VIEW_ACTION_ZOOM},
      {VIEW_STANDARD_MODE | VIEW_YAW_DRAG_PITCHES, 0, true, VIEW_ACTION_YAW | VIEW_ACTION_PITCH},
      {VIEW_STANDARD_MODE | VIEW_SWAPPED_BUTTONS, 0, false, VIEW_ACTION_YAW},
      {VIEW_STANDARD_MODE | VIEW_SWAPPED_BUTTONS, 0, true, 0},
      {VIEW_STANDARD_MODE | VIEW_SWAPPED_BUTTONS | VIEW_YAW_DRAG_ZOOMS, 0, true, VIEW_ACTION_PITCH},
      {VIEW_STANDARD_MODE | VIEW_SWAPPED_BUTTONS | VIEW_YAW_DRAG_PITCHES, 0, true, VIEW_ACTION_ZOOM},
  };
  for (const auto& c : cases) {
    // All action bits start set, so a step that only added its own bits would fail.
    view.State = c.state | VIEW_ACTION_MASK;
    KeyModifierState = c.modifiers;
    MouseButtons = c.held ? MOUSE_BIT_BUTTON0 : 0;
    const int before = mousePut.calls, changes = cameraChanges;
    // Both axes move, so an action on either one has something to work with.
    Drag(3, 2);
    EXPECT_EQ(view.State & VIEW_ACTION_MASK, c.action) << std::hex << c.state << " " << c.modifiers << " " << c.held;
    // This holds for the row without an action too: the mouse is still put back at the press point
    // and the change callback still runs.
    EXPECT_EQ(mousePut.calls, before + 1);
    EXPECT_EQ(mousePut.x, 100);
    EXPECT_EQ(cameraChanges, changes + 1);
    // The saved camera follows each drag, so a later restore returns to where the user left the
    // view.
    EXPECT_EQ(view.SavedCamera.Yaw, view.Yaw);
    EXPECT_EQ(view.SavedCamera.TargetDistance, view.TargetDistance);
  }
  // Locked, or in no mode: nothing happens and the mouse stays where the user moved it.
  for (uint32_t state : {uint32_t(VIEW_STANDARD_MODE | VIEW_CAMERA_LOCKED), 0u}) {
    view.State = state;
    const WorldView before = view;
    Drag(50, 50);
    // The count started at 0 and each row above added one, so equality means that neither of these
    // two drags touched the mouse.
    EXPECT_EQ(mousePut.calls, int(std::size(cases)));
    EXPECT_EQ(view.EyeX, before.EyeX);
    EXPECT_EQ(view.Yaw, before.Yaw);
  }
}

TEST_F(CameraTest, AWheelStepPassesMinus64ToTheZoom) {
  view.State = VIEW_STANDARD_MODE;
  const int32_t distance = view.TargetDistance, pitch = view.Pitch;
  WorldViewWheel(ViewWindow(&view), 0, 0, 1);
  EXPECT_EQ(view.TargetDistance, distance + CAMERA_WHEEL_STEP * CAMERA_ZOOM_SPEED);  // 4096 nearer
  EXPECT_EQ(view.State & VIEW_ACTION_MASK, VIEW_ACTION_ZOOM);
  EXPECT_EQ(view.SavedCamera.TargetDistance, view.TargetDistance);
  // Unlike a drag, a wheel step saves the camera without running the change callback.
  EXPECT_EQ(cameraChanges, 0);
  KeyModifierState = KEY_LEFT_CTRL;
  WorldViewWheel(ViewWindow(&view), 0, 0, -2);
  // Two steps backward pass +128, and Ctrl sends them to the pitch instead of the distance.
  EXPECT_EQ(view.Pitch, pitch + 2 * 64 * CAMERA_PITCH_SPEED);
  EXPECT_EQ(view.State & VIEW_ACTION_MASK, VIEW_ACTION_PITCH);
  for (uint32_t state : {uint32_t(VIEW_STANDARD_MODE | VIEW_CAMERA_LOCKED), 0u}) {
    view.State = state;
    const int32_t before = view.TargetDistance;
    WorldViewWheel(ViewWindow(&view), 0, 0, 5);
    EXPECT_EQ(view.TargetDistance, before);
  }
}

TEST_F(CameraTest, PanningKeepsHeightsAndTheRetargetPutsTheTargetOnTheGround) {
  // Without uneven ground the target height would stay 0 and the check in the loop would prove
  // little.
  FieldCellAt(field(), 11, 8).GroundHeight = 3000;  // a spike near the middle
  view.State = VIEW_STANDARD_MODE;
  const int32_t eyeZ = view.EyeZ, targetZ = view.TargetZ;
  // Called directly, the pan moves x and y only. It is the drag that puts the target back on the
  // ground afterwards.
  PanViewCamera(&view, 7, -5);
  EXPECT_EQ(view.EyeZ, eyeZ);
  EXPECT_EQ(view.TargetZ, targetZ);
  for (int step = 0; step < 6; ++step) {
    Drag(40, 0);  // an unmodified drag pans, then re-targets
    const TerrainHeight ground = GetGroundHeightAt(field(), view.TargetX, view.TargetY);
    ASSERT_TRUE(ground.ok);
    EXPECT_NEAR(view.TargetZ, ground.height, 8) << step;
  }
}

TEST_F(CameraTest, AfterARetargetOverAHillTheEasingMovesTheEyeBack) {
  // Raising all the ground to 6000 makes the line of sight meet it sooner than at height 0, so the
  // retarget shortens the current distance and leaves a gap to ease.
  for (uint32_t r = 0; r < 16; ++r)
    for (uint32_t c = 0; c < 19; ++c) FieldCellAt(field(), c, r).GroundHeight = 6000;
  view.State = VIEW_STANDARD_MODE;
  RetargetViewOnTerrain(&view);
  ASSERT_LT(view.CurrentDistance, view.TargetDistance);
  const int32_t goal = view.TargetDistance;
  int32_t last = view.CurrentDistance;
  int ticks = 0;
  // The easing stops once it is within a sixteenth of the goal: for a goal of 65536 that is from
  // 61440 on. The product is taken in 64 bits so that it cannot overflow, and the tick limit ends
  // the loop if the easing never gets there.
  while (int64_t(view.CurrentDistance) < int64_t(goal) * 15 / 16 && ticks < 1000) {
    WorldViewTick(ViewWindow(&view));
    EXPECT_EQ(view.CurrentDistance, last + CAMERA_EASING_STEP);
    last = view.CurrentDistance;
    ++ticks;
  }
  EXPECT_GT(ticks, 0);
  WorldViewTick(ViewWindow(&view));
  EXPECT_EQ(view.CurrentDistance, last);  // within 15/16..17/16: it rests
  // The eye lies on the orbit at the eased distance.
  const Vector3 back = AnglesToVector(view.Pitch, view.Yaw, view.CurrentDistance);
  EXPECT_EQ(view.EyeZ, view.TargetZ - back.z);
  // Locked, orbit, free and fixed play limits do not ease.
  for (uint32_t state : {VIEW_CAMERA_LOCKED, VIEW_ORBIT_MODE, VIEW_FREE_MODE, VIEW_PLAY_LIMITS}) {
    view.State = VIEW_STANDARD_MODE | state;
    // Half the goal is far outside the resting band, so a tick that eased would show.
    view.CurrentDistance = goal / 2;
    WorldViewTick(ViewWindow(&view));
    EXPECT_EQ(view.CurrentDistance, goal / 2);
  }
}

TEST_F(CameraTest, ARetargetWithoutGroundMeetsHeightZeroOrKeepsTheTarget) {
  view.Field = nullptr;
  view.State = VIEW_STANDARD_MODE;
  // The eye stands 500 + 16384 x 0.7071, about 12085, high. Looking 45 degrees down it meets
  // height 0 about 12085 ahead, at a distance of about 17091.
  SetViewCameraTarget(&view, 1000, 2000, 500, 0x4000, 0x4000, -0x2000);
  RetargetViewOnTerrain(&view);
  EXPECT_EQ(view.TargetZ, 0);
  // 45 degrees down from the eye's height: as far ahead as the eye is high.
  EXPECT_NEAR(view.TargetY - view.EyeY, view.EyeZ, 4);
  EXPECT_NEAR(view.TargetX, view.EyeX, 4);
  EXPECT_NEAR(view.CurrentDistance, int32_t(view.EyeZ * 1.41421356), 4);
  // Level, upward, or so flat that the distance leaves 32 bits: the target stays.
  for (const auto& [pitch, z] : {std::pair{0, 500}, std::pair{0x1000, 500}, std::pair{-1, 0x7FFF0000}}) {
    view.Pitch = pitch;
    view.EyeZ = z;
    // Arbitrary marks, set again for each case, so that any write to the target shows.
    view.TargetX = 11, view.TargetY = 22, view.TargetZ = 33;
    RetargetViewOnTerrain(&view);
    EXPECT_EQ(view.TargetX, 11) << pitch;
    EXPECT_EQ(view.TargetZ, 33) << pitch;
  }
}

TEST_F(CameraTest, TheEdgeScrollPansByTheSettingAndShowsItsArrow) {
  view.State = VIEW_STANDARD_MODE;
  // The shapes run clockwise from the top edge, 0x2F, to the top left corner, 0x36. The overshoot
  // amounts differ on purpose: only which edges are passed decides the shape.
  const struct {
    int32_t left, right, top, bottom;
    int32_t shape;
  } cases[] = {
      {0, 0, 0, 0, 0},       {0, 0, 3, 0, 0x2F},    {0, 5, 1, 0, 0x30}, {0, 2, 0, 0, 0x31}, {0, 1, 0, 9, 0x32},
      {0, 0, 0, 1, 0x33},    {4, 0, 0, 1, 0x34},    {1, 0, 0, 0, 0x35}, {1, 0, 1, 0, 0x36},
  };
  for (const auto& c : cases) {
    MouseOvershoot[OVERSHOOT_LEFT] = c.left;
    MouseOvershoot[OVERSHOOT_RIGHT] = c.right;
    MouseOvershoot[OVERSHOOT_TOP] = c.top;
    MouseOvershoot[OVERSHOOT_BOTTOM] = c.bottom;
    const int32_t eyeX = view.EyeX, eyeY = view.EyeY;
    EXPECT_EQ(ScrollViewAtScreenEdge(&view), c.shape) << c.left << c.right << c.top << c.bottom;
    if (c.shape == 0) {
      EXPECT_EQ(view.EyeX, eyeX);
      EXPECT_EQ(view.EyeY, eyeY);
    }
  }
  // Past the right edge, facing +y: the camera moves by 32 x k toward +x, its right.
  for (auto& o : MouseOvershoot) o = 0;
  MouseOvershoot[OVERSHOOT_RIGHT] = 1;
  // The pan grows with the distance, so k is taken from the current distance before the scroll
  // moves anything.
  const int32_t k = (CAMERA_MOVE_SPEED * view.CurrentDistance) >> 16;
  const int32_t eyeX = view.EyeX, eyeY = view.EyeY;
  ScrollViewAtScreenEdge(&view);
  EXPECT_NEAR(view.EyeX - eyeX, int32_t(EDGE_SCROLL_DEFAULT_SPEED) * k, 2);
  EXPECT_NEAR(view.EyeY, eyeY, 2);
}

TEST_F(CameraTest, PositionAnglesTargetAndSavedCamera) {
  view.State = VIEW_STANDARD_MODE;
  // Near distance 0x100 is raised to the minimum, yaw 0x12345 wraps to its low 16 bits, and pitch
  // -0x5000 stops at the view's limit of -0x4000.
  SetViewCameraAngles(&view, 0x100, 0x12345, -0x5000, 7);
  EXPECT_EQ(view.NearDistance, CAMERA_NEAR_MINIMUM);
  EXPECT_EQ(view.Yaw, 0x2345);
  EXPECT_EQ(view.Pitch, -0x4000);
  EXPECT_EQ(view.ZoomShift, 7);
  view.PitchMinimum = -0x1000;
  SetViewCameraAngles(&view, 0x800, 0, -0x3000, 7);
  EXPECT_EQ(view.Pitch, -0x1000);
  view.State |= VIEW_PLAY_LIMITS;  // the option waives the view's own pitch limits here
  SetViewCameraAngles(&view, 0x800, 0, -0x3000, 7);
  EXPECT_EQ(view.Pitch, -0x3000);
  SetViewCameraTarget(&view, 0, 0, 0, 1000, 0, 0);
  // With the target at the origin, an eye at (300, 400, 0) is 500 away by the 3-4-5 triangle. Both
  // distances take that value.
  SetViewCameraPosition(&view, 300, 400, 0);
  EXPECT_EQ(view.CurrentDistance, 500);
  EXPECT_EQ(view.TargetDistance, 500);
  SaveViewCamera(&view);
  // Moves the camera well away, so that the restore has something to undo.
  SetViewCameraPosition(&view, 9000, 9000, 9000);
  RestoreViewCamera(&view);
  EXPECT_EQ(GetViewCameraPosition(&view).x, 300);
  EXPECT_EQ(view.TargetDistance, 500);
  // Stands for a zoom still under way; the commit makes the distance reached the one aimed for.
  view.CurrentDistance = 777;
  CommitViewZoom(&view);
  EXPECT_EQ(view.TargetDistance, 777);
  EXPECT_EQ(GetViewCameraAngles(&view).nearDistance, 0x800);
}

}  // namespace
