/*
 * Draws frames of a world view with the scene calls replaced by recorders, so that events shows
 * the order of the passes and whether the view's lock was held at each one. Other tests pick
 * objects and send pointer events. A pick considers only objects marked as drawn, so a test draws
 * a frame first or sets the mark itself. The camera stands at the origin looking along +x, which
 * puts an object at (x, 0, 0) under the viewport's centre, (160, 120).
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../graphics/model_fixture.h"
#include "graphics/primitive_list.h"
#include "graphics/scene.h"
#include "graphics/screen_triangles.h"
#include "platform/resource_header.h"
#include "platform/keyboard_input.h"
#include "platform/mouse_input.h"
#include "world/terrain_queries.h"
#include "world/world_objects.h"
#include "world/world_pick.h"
#include "world/world_view.h"
#include "world/world_view_camera.h"

namespace {

// A box from -100 to 100 on each axis, so an object at distance x spans x - 100 to x + 100.
const char* const CUBE = R"(
lod
part
box -100 100 -100 100 -100 100
)";

// What the frame did, in order, and whether the lock was held at each point.
std::vector<std::string> events;
// The hooks capture nothing, so the lock, the view and the release hook they use live at namespace
// scope, and SetUp resets them for each test.
SpinLockWord viewLock{0};
WorldView* currentView = nullptr;
void (*onRelease)(int call) = nullptr;
int releaseCalls = 0;

// Adds "+" if the lock is held at this moment and "-" if it is free.
void Note(const std::string& what) { events.push_back(what + (viewLock.load() != 0 ? "+" : "-")); }

class WorldViewTest : public test_support::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // A frame collects its primitives in this list, so it has to exist before the first draw;
    // TearDown frees it before the base class cleans up.
    ASSERT_TRUE(CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY).Ok());
    saved = SceneVectors;
    SceneVectors.ClearViewport = [](int32_t, int32_t, int32_t, int32_t) { Note("clear"); };
    SceneVectors.BeginScene = [] { Note("begin"); };
    SceneVectors.EndScene = [] { Note("end"); };
    SceneVectors.SortDrawList = [](PrimitiveList*, uint32_t) { Note("sort"); };
    SceneVectors.DrawTriangleList = [](PrimitiveList*, int32_t, int32_t, int32_t, int32_t) { Note("draw"); };
    savedHooks = WorldViewHooks;
    WorldViewHooks.RenderTerrain = [](FieldMap*, WorldView*) { Note("terrain"); };
    events.clear();
    releaseCalls = 0;
    onRelease = nullptr;
    viewLock = 0;
    view.Left = 0, view.Top = 0, view.Right = 320, view.Bottom = 240;
    view.Class = &WorldViewClass;
    view.NearDistance = 0x100;
    view.ZoomShift = 5;
    view.SceneColours[4] = 0xFFFFFFFF;
    view.Lock = &viewLock;
    // The call number starts at 1, so a test can act at one chosen point between two passes.
    view.ReleaseRoutine = [] { Note("release"); if (onRelease) onRelease(++releaseCalls); };
    // In phase 1 the note also lists the objects marked as drawn, in list order, each by the
    // letter of its pool slot: slot 0 is a, slot 1 is b.
    view.PassCallback = [](int32_t phase, WorldView* v) {
      std::string drawn;
      for (WorldObject* o = v->VisibleList; o; o = o->Next)
        if (o->Flags & OBJECT_DRAWN) drawn += char('a' + (o - v->ObjectPool));
      Note("pass" + std::to_string(phase) + (phase == 1 ? "[" + drawn + "]" : ""));
    };
    // The count must match the size of pool, or objects would be handed out beyond its end.
    SetViewObjectPool(&view, pool, 8);
    currentView = &view;
    cube = models.AddText(CUBE);
    ASSERT_NE(cube, nullptr);
  }
  void TearDown() override {
    SceneVectors = saved;
    WorldViewHooks = savedHooks;
    KeyModifierState = 0;
    MouseButtons = 0;
    FreePrimitiveList(ThePrimitiveList());
    ModelTest::TearDown();
  }
  // A listed unit object with the cube at (x, y, z) in front of the camera (which looks along +x).
  WorldObject* Add(int32_t x, int32_t y, int32_t z, uint32_t flags = OBJECT_PICKABLE) {
    Result<WorldObject*> r = AllocWorldObject(&view);
    EXPECT_TRUE(r.Ok());
    WorldObject* o = r.value;
    o->Model = cube;
    o->PartMask = 0xFFFFFFFF;
    o->Colour = 0xFFFFFFFF;
    o->UpElevation = ANGLE_QUARTER;
    o->Scale = 0x1000;
    o->Flags |= flags;
    o->Transform.t[0] = x, o->Transform.t[1] = y, o->Transform.t[2] = z;
    // The order counts: the transform is derived from the fields set above, and linking comes last
    // so that the list never holds a half-built object.
    UpdateObjectTransform(o);
    ComputeObjectRadius(o);
    LinkWorldObject(o);
    return o;
  }
  // The clip covers the whole viewport, which makes this a full redraw; a smaller clip counts as a
  // partial one.
  void Frame() { DrawWorldView(ViewWindow(&view), ClipRect{0, 0, 320, 240}); }
  char Letter(const WorldObject* o) { return char('a' + (o - pool)); }

  SceneVectorTable saved;
  WorldViewHookTable savedHooks;
  WorldView view{};
  WorldObject pool[8]{};
  ModelResource* cube = nullptr;
};

TEST_F(WorldViewTest, PassesRunInOrderUnderTheLockAndLetGoBetween) {
  std::vector<uint8_t> field = modelscene::MakeField(11, 4, 0);
  view.Field = reinterpret_cast<FieldMap*>(field.data());
  view.State = VIEW_TERRAIN_PASS | VIEW_SHADOW_PASS;
  WorldObject* early = Add(2000, 0, 0, OBJECT_PICKABLE | OBJECT_EARLY_PASS);
  WorldObject* main = Add(2000, 300, 0);
  WorldObject* clear = Add(2000, -300, 0);
  clear->Colour = 0x00FFFFFF;  // opacity 0: not drawn, so not pickable either
  // Marked as drawn beforehand, so that the test can see the pass take the mark away.
  clear->Flags |= OBJECT_DRAWN;
  WorldObject* hidden = Add(2000, 0, 300, OBJECT_HIDDEN | OBJECT_DRAWN);
  Frame();
  const std::string e(1, Letter(early)), m(1, Letter(main)), c(1, Letter(clear)), h(1, Letter(hidden));
  // New objects go to the front of the list, so it reads hidden, clear, main, early. At the early
  // pass the hidden and clear objects still carry the marks set by hand and main is not drawn yet.
  // At the main pass clear has lost its mark and main has gained one. The lock is free at each
  // release and held again at the next step.
  const std::vector<std::string> expected = {
      "clear-", "begin+", "release-", "release-",                                  // set-up, lights
      "pass0+", "pass1[" + h + c + e + "]+", "sort+", "draw+", "release-",         // early objects
      "terrain+", "sort+", "draw+", "release-",                                    // terrain
      "sort+", "draw+", "release-",                                                // shadows
      "pass0+", "pass1[" + h + m + e + "]+", "sort+", "draw+", "release-",         // main objects, list order
      "end+", "release-"};                                                         // overlays, then let go
  EXPECT_EQ(events, expected);
  EXPECT_EQ(viewLock.load(), 0u);
  EXPECT_EQ(clear->Flags & OBJECT_DRAWN, 0u);
  EXPECT_NE(hidden->Flags & OBJECT_DRAWN, 0u);  // skipped by every pass, so left alone
  EXPECT_NE(view.State & VIEW_TERRAIN_VALID, 0u);
  EXPECT_GT(view.PrimitiveCount, 0u);
}

TEST_F(WorldViewTest, APartialRedrawAndAMissingFieldChangeWhatRuns) {
  view.State = VIEW_TERRAIN_PASS;  // terrain pass on, but no field
  Add(2000, 0, 0);
  // Only the left half is redrawn, which must not count as a valid transform of the whole terrain.
  DrawWorldView(ViewWindow(&view), ClipRect{0, 0, 160, 240});
  EXPECT_EQ(std::count(events.begin(), events.end(), "terrain+"), 0);
  EXPECT_EQ(std::count(events.begin(), events.end(), "sort+"), 2);  // the two object passes
  EXPECT_EQ(view.State & VIEW_TERRAIN_VALID, 0u);  // the next frame transforms the whole terrain again
  events.clear();
  view.State = VIEW_HIDDEN;
  Frame();
  // A hidden view does nothing at all: it neither clears the viewport nor calls the release
  // routine.
  EXPECT_TRUE(events.empty());
}

TEST_F(WorldViewTest, TheReleaseRoutineMayFreeAndCreateObjectsBetweenPasses) {
  WorldObject* doomed = Add(2000, 0, 0);
  static WorldObject* victim;
  static WorldObject* newcomer;
  // Assigned here and not in the declarations, because a static initialiser would run only once if
  // the test were repeated.
  victim = doomed;
  newcomer = nullptr;
  onRelease = [](int call) {
    // Calls 1 and 2 follow the set-up and the lights, so the third comes between the early and the
    // main pass, with the lock free.
    if (call != 3) return;  // after the early pass
    FreeWorldObject(victim);
    Result<WorldObject*> r = AllocWorldObject(currentView);
    newcomer = r.value;
    newcomer->Model = currentView->ObjectPool[1].Model;
    newcomer->PartMask = 0xFFFFFFFF;
    newcomer->Colour = 0xFFFFFFFF;
    newcomer->Scale = 0x1000;
    newcomer->UpElevation = ANGLE_QUARTER;
    // Only x is set; y and z rely on the slot having been cleared when it was handed out again.
    newcomer->Transform.t[0] = 2500;
    UpdateObjectTransform(newcomer);
    ComputeObjectRadius(newcomer);
    LinkWorldObject(newcomer);
  };
  Add(2000, 400, 0);  // slot b keeps a model for the newcomer to copy
  Frame();
  ASSERT_NE(newcomer, nullptr);
  EXPECT_EQ(newcomer, doomed);  // the freed slot, cleared and reused
  // The main pass has to read the list afresh after the release. A pointer kept from before would
  // miss the newcomer or follow a freed object.
  EXPECT_NE(newcomer->Flags & OBJECT_DRAWN, 0u);
  EXPECT_EQ(view.VisibleList, newcomer);
}

TEST_F(WorldViewTest, ThePickTakesDrawnPickableUnitsByPriorityThenDepth) {
  WorldObject* near = Add(1500, 0, 0);
  WorldObject* far = Add(2500, 0, 0);
  WorldObject* notPickable = Add(1200, 0, 0, 0);
  // This shot and the object that is not pickable are both nearer than the expected result, so the
  // pick has to pass over them.
  WorldObject* shot = Add(1300, 0, 0);
  shot->Class = WORLD_CLASS_SHOT;
  Frame();
  PickResult pick = PickObjectAtCursor(&view, 160, 120);
  EXPECT_EQ(pick.object, near);
  // The depth is that of the object's centre, not of its front face at 1400.
  EXPECT_NEAR(pick.depth, 1500, 2);
  EXPECT_EQ(PickObjectAtCursor(&view, 2, 2).object, nullptr);
  EXPECT_EQ(PickObjectAtCursor(&view, 2, 2).depth, VIEW_NO_DEPTH);
  // A vehicle behind a building wins, unless the nearest-wins rule of the room is on.
  static const WorldObject* vehicle;
  vehicle = far;
  // Priority 2 beats 0 although the object lies 1000 units farther away. Depth decides only
  // between equal priorities.
  ObjectPickPriority = [](const WorldObject* o) { return o == vehicle ? 2 : 0; };
  EXPECT_EQ(PickObjectAtCursor(&view, 160, 120).object, far);
  view.State |= VIEW_ROOM;
  EXPECT_EQ(PickObjectAtCursor(&view, 160, 120).object, near);
  view.State &= ~uint32_t(VIEW_ROOM);
  ObjectPickPriority = [](const WorldObject*) { return 0; };
  // Waiving the pickable flag finds the nearer object; an undrawn one is never found.
  view.State |= VIEW_PICK_ALL;
  EXPECT_EQ(PickObjectAtCursor(&view, 160, 120).object, notPickable);
  notPickable->Flags &= ~uint32_t(OBJECT_DRAWN);
  // The shot at 1300 is nearer than this object at 1500 and is still not taken, so waiving the
  // pickable flag does not waive the class.
  EXPECT_EQ(PickObjectAtCursor(&view, 160, 120).object, near);
}

TEST_F(WorldViewTest, AnObjectHalfBehindTheNearPlaneIsPickedThroughItsFrontFaces) {
  WorldObject* o = Add(0x100 + 50, 0, 0);  // the box reaches 50 units past the near plane
  // No frame is drawn in this test, so the drawn mark, the camera and the viewport are set by
  // hand.
  o->Flags |= OBJECT_DRAWN;
  SetCamera(0, 0, 0, 0x100, 0, 0, 5);
  SetViewport(0, 0, 320, 240);
  // The far face x = +100 lies in front; the point on its projection hits.
  EXPECT_EQ(IsPointOverProjectedBox(&view, o, 160, 120).object, o);
  // A box wholly behind the near plane has no face to hit.
  o->Transform.t[0] = 0x100 - 150;
  EXPECT_EQ(IsPointOverProjectedBox(&view, o, 160, 120).object, nullptr);
  // With the box-centre depth the depth includes the unrotated centre.
  o->Transform.t[0] = 2000;
  view.State |= VIEW_PICK_BOX_CENTRE;
  EXPECT_NEAR(IsPointOverProjectedBox(&view, o, 160, 120).depth, 2000, 2);
}

TEST(ScreenTriangleTest, EitherWindingEdgesInsideDegenerateEmpty) {
  // The triangle is (0, 0), (100, 0), (0, 100), tried in both windings. Corners and edges count as
  // inside; (60, 60) is outside because its sum, 120, exceeds 100.
  const struct {
    int32_t px, py;
    bool inside;
  } cases[] = {{10, 10, true}, {0, 0, true}, {50, 0, true}, {100, 100, false}, {-1, 5, false}, {60, 60, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsPointInScreenTriangle(c.px, c.py, 0, 0, 100, 0, 0, 100), c.inside) << c.px << "," << c.py;
    EXPECT_EQ(IsPointInScreenTriangle(c.px, c.py, 0, 0, 0, 100, 100, 0), c.inside) << c.px << "," << c.py;
  }
  // Three points on one line enclose nothing, so even (5, 5), which lies on that line, is outside.
  EXPECT_FALSE(IsPointInScreenTriangle(5, 5, 0, 0, 10, 10, 20, 20));
  // The corners are up to 2^32 - 1 apart, so differences taken in 32 bits would wrap and give a
  // wrong answer.
  EXPECT_TRUE(IsPointInScreenTriangle(0, 0, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, 0, INT32_MAX));
}

TEST_F(WorldViewTest, HoverShapesDuringACameraDrag) {
  // In standard mode each shape stands for what the drag would do: 1 moves, 0x25 turns, 0xF
  // pitches, 0x11 zooms, 0xE turns and zooms, 0x10 turns and pitches. Where the drag would do
  // nothing the shape is 0, as it is for a locked camera or a view in no mode.
  const struct {
    uint32_t state, modifiers;
    bool held;
    int32_t shape;
  } cases[] = {
      {VIEW_CAMERA_LOCKED | VIEW_STANDARD_MODE, 0, false, 0},
      {VIEW_ORBIT_MODE, 0, false, 0x10},
      {VIEW_ORBIT_MODE, 0, true, 0x11},
      {VIEW_FREE_MODE, 0, false, 0x13},
      {VIEW_FREE_MODE, 0, true, 0x14},
      {VIEW_FREE_MODE, KEY_LEFT_CTRL, false, 0x12},
      {VIEW_FREE_MODE, KEY_RIGHT_CTRL, true, 0x11},
      {VIEW_STANDARD_MODE, KEY_LEFT_CTRL, true, 0xF},
      {VIEW_STANDARD_MODE, KEY_LEFT_ALT, false, 0x11},
      {VIEW_STANDARD_MODE, KEY_RIGHT_SHIFT, false, 0x25},
      {VIEW_STANDARD_MODE, 0, false, 1},
      {VIEW_STANDARD_MODE, 0, true, 0x25},
      {VIEW_STANDARD_MODE | VIEW_YAW_DRAG_ZOOMS, 0, true, 0xE},
      {VIEW_STANDARD_MODE | VIEW_YAW_DRAG_PITCHES, 0, true, 0x10},
      {VIEW_STANDARD_MODE | VIEW_SWAPPED_BUTTONS, 0, false, 0x25},
      {VIEW_STANDARD_MODE | VIEW_SWAPPED_BUTTONS | VIEW_YAW_DRAG_ZOOMS, 0, false, 0xE},
      {VIEW_STANDARD_MODE | VIEW_SWAPPED_BUTTONS | VIEW_YAW_DRAG_PITCHES, 0, false, 0x10},
      {VIEW_STANDARD_MODE | VIEW_SWAPPED_BUTTONS, 0, true, 0},
      {VIEW_STANDARD_MODE | VIEW_SWAPPED_BUTTONS | VIEW_YAW_DRAG_ZOOMS, 0, true, 0xF},
      {VIEW_STANDARD_MODE | VIEW_SWAPPED_BUTTONS | VIEW_YAW_DRAG_PITCHES, 0, true, 0x11},
      {0, 0, false, 0},
  };
  for (const auto& c : cases) {
    view.State = c.state | VIEW_CAMERA_DRAG;
    KeyModifierState = c.modifiers;
    MouseButtons = c.held ? MOUSE_BIT_BUTTON0 : 0;
    EXPECT_EQ(WorldViewHover(ViewWindow(&view), 5, 5), c.shape) << std::hex << c.state << " " << c.modifiers << " "
                                                                 << c.held;
  }
  // Outside a camera drag the owner's callbacks decide, the pressed one while the first button is held.
  view.State = VIEW_STANDARD_MODE;
  EXPECT_EQ(WorldViewHover(ViewWindow(&view), 5, 5), 0);
  view.OnHover = [](WorldView*, WorldObject*, int32_t, int32_t, int32_t, int32_t) { return 7; };
  view.OnHoverPressed = [](WorldView*, WorldObject*, int32_t, int32_t, int32_t, int32_t) { return 8; };
  EXPECT_EQ(WorldViewHover(ViewWindow(&view), 5, 5), 7);
  // Both marks are set, and the pressed callback wins over the camera drag's own shape.
  view.State |= VIEW_FIRST_BUTTON_HELD | VIEW_CAMERA_DRAG;
  EXPECT_EQ(WorldViewHover(ViewWindow(&view), 5, 5), 8);
}

int clicks = 0;

TEST_F(WorldViewTest, ACameraDragShorterThanSevenTicksIsAClick) {
  // The locked camera still starts and ends the drag, so a short press counts as a click in a view
  // that cannot be moved.
  view.State = VIEW_STANDARD_MODE | VIEW_CAMERA_LOCKED;
  view.OnClick = [](WorldView*) { ++clicks; };
  // The two values sit on either side of the limit: 6 ticks are still a click, 7 are a drag.
  for (uint32_t ticks : {6u, 7u}) {
    clicks = 0;
    WorldViewCameraDragBegin(ViewWindow(&view), 10, 10, 0);
    EXPECT_NE(view.State & VIEW_CAMERA_DRAG, 0u);
    EXPECT_EQ(CursorAtEventPosition.load(), 1u);
    for (uint32_t i = 0; i < ticks; ++i) WorldViewTick(ViewWindow(&view));
    // No drag step ran, so an action bit is set by hand to show that the end of the drag clears
    // it.
    view.State |= VIEW_ACTION_MOVE;
    WorldViewCameraDragEnd(ViewWindow(&view), 10, 10, 0);
    EXPECT_EQ(clicks, ticks == 6 ? 1 : 0) << ticks;
    EXPECT_EQ(view.State & (VIEW_CAMERA_DRAG | VIEW_ACTION_MASK), 0u);
    EXPECT_EQ(CursorAtEventPosition.load(), 0u);
  }
}

TEST_F(WorldViewTest, PointerEventsPickAndReportToTheOwner) {
  static WorldObject* reported;
  reported = nullptr;
  WorldObject* o = Add(2000, 0, 0);
  // Marks the object as drawn; without this frame the press below would find nothing.
  Frame();
  view.OnButtonDown = [](WorldView*, WorldObject* object, int32_t, int32_t, int32_t, int32_t) { reported = object; };
  WorldViewButtonDown(ViewWindow(&view), 160, 120, 0);
  EXPECT_EQ(reported, o);
  EXPECT_EQ(view.HoveredObject, o);
  EXPECT_NE(view.State & VIEW_FIRST_BUTTON_HELD, 0u);
  EXPECT_EQ(view.DragPressX, 160);
  // At (20, 30) the cursor is off the box, so the new pick clears the hovered object while the
  // button is still held.
  WorldViewDrag(ViewWindow(&view), 20, 30, 0);
  EXPECT_EQ(view.DragCurrentX, 20);
  EXPECT_EQ(view.HoveredObject, nullptr);
  WorldViewButtonUp(ViewWindow(&view), 160, 120, 0);
  EXPECT_EQ(view.State & VIEW_FIRST_BUTTON_HELD, 0u);
}


TEST_F(WorldViewTest, GroundInFrontOfTheHoveredObjectClearsItAfterTheFrame) {
  std::vector<uint8_t> field = modelscene::MakeField(11, 4, 0);
  view.Field = reinterpret_cast<FieldMap*>(field.data());
  view.State = VIEW_TERRAIN_PASS;
  static WorldObject* hovered;
  static int32_t groundDepth;
  hovered = Add(2000, 0, 0);
  // The terrain pass finds the ground under the cursor (and here, an object behind it).
  WorldViewHooks.RenderTerrain = [](FieldMap*, WorldView* v) {
    v->HoveredObject = hovered;
    v->HoveredDepth = 2000;
    v->GroundDepth = groundDepth;
  };
  // Ground at 900 lies in front of the object at 2000 and hides it; ground at 3000 lies behind it.
  // The comparison has to wait until after the passes, because the ground depth is known only once
  // the terrain has been drawn.
  groundDepth = 900;
  Frame();
  EXPECT_EQ(view.HoveredObject, nullptr);
  groundDepth = 3000;
  Frame();
  EXPECT_EQ(view.HoveredObject, hovered);
}

TEST_F(WorldViewTest, SetViewFieldRefusesAnotherTagOrVersionAndComputesNormals) {
  std::vector<uint8_t> bytes = modelscene::MakeField(11, 4, 2048);
  FieldMap* field = reinterpret_cast<FieldMap*>(bytes.data());
  // Zeroed so that a normal computed by SetViewField can be told from one that was already there.
  FieldCellAt(field, 5, 2).GroundNormal = 0;
  field->Version = 0x00060005;
  SetViewField(&view, field);
  EXPECT_EQ(view.Field, nullptr);
  // The version is put right before the tag is made wrong, so each refusal tests one of the two
  // checks.
  field->Version = FIELD_VERSION;
  field->Tag = TAG_LEV;
  SetViewField(&view, field);
  EXPECT_EQ(view.Field, nullptr);
  field->Tag = TAG_FLD;
  // Set beforehand to show that a new field makes the terrain transformed for the old one invalid.
  view.State = VIEW_TERRAIN_VALID;
  SetViewField(&view, field);
  EXPECT_EQ(view.Field, field);
  EXPECT_NE(FieldCellAt(field, 5, 2).GroundNormal, 0u);
  EXPECT_EQ(view.State & VIEW_TERRAIN_VALID, 0u);
}

}  // namespace
