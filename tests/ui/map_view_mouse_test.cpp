// The map view's callbacks on test01 in-process: one table of hover cases
// against the cursor shape, one of releases against the commands posted (a
// network role makes them queue, so they can be read), the rubber band's
// batches, and previews that leave the shared state alone.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/models.h"
#include "graphics/scene.h"
#include "platform/keyboard_input.h"
#include "session/net/lockstep_turns.h"
#include "session/state_hash.h"
#include "support/level_start.h"
#include "ui/ingame/map_view_mouse.h"
#include "ui/ingame/selection.h"
#include "ui/ingame/video_messages.h"
#include "world/drives.h"
#include "world/effects.h"
#include "world/module_instances.h"
#include "world/path_grid.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/world_pick.h"

namespace {

// Calls the map view's hover, drag, release, preview and camera callbacks directly on a started
// level and checks the cursor shape, the queued commands and the flags they leave. The fixture
// starts the level and installs the routines; its helpers turn the small unit refs below into
// bodies, depths, selections and peace settings. The callbacks read much of their input from
// globals (selection, modifier keys, game flags, command queue), so the table tests set whatever
// they vary before each call. The refs match the units that test01 places and mean nothing on
// another level.
enum : UnitRef { kNone = 0, kTankA = 1, kScoutB = 2, kFactory = 3, kScoutC = 4, kEnemyE = 6, kTree = 9 };
// One ground point serves nearly every case. Its second coordinate is negative, so in a command's
// unsigned field it is expected wrapped: -38000 becomes 4294929296.
constexpr int32_t kGroundX = 57000, kGroundY = -38000;

// Each test gets a freshly started level, but the game state around it is global and outlives the
// fixture, so a test that changes a global which TearDown does not reset must put it back itself.
class MapViewMouse : public ::testing::Test {
 protected:
  // The order counts: routines are installed before the level starts, the path grids are allocated
  // before passability is built, and the view's callbacks come last, once there is a view to
  // attach them to.
  void SetUp() override {
    InstallTerrainQueries();
    InstallDriveRoutines();
    InstallUnitOrderRoutines();
    InstallEffectRoutines();
    level = test_support::StartTestLevel("test01");
    ASSERT_TRUE(level.ok);
    view = level.view;
    ASSERT_TRUE(AllocPathGrids(view->Field).Ok());
    BuildStaticPassability(view);
    InstallSelectionRoutines();
    InstallMapViewCallbacks(view);
    // CameraDepthOf takes nothing but a point, so the depths that GroundDepthAt works out rest on
    // the camera set here. A test that moves the camera must compute its depths afterwards.
    SetCamera(view->EyeX, view->EyeY, view->EyeZ, view->NearDistance, view->Yaw, view->Pitch, view->ZoomShift);
    SetViewport(0, 0, 640, 480);
    KeyModifierState = 0;
  }
  // Clears the globals that would leak into the next test, above all the network role, which
  // decides whether commands are queued.
  void TearDown() override {
    NetRoleFlags = 0;
    KeyModifierState = 0;
    GameFlags = 0;
    ClearCommandQueue();
    // Units go before the level, since DestroyUnit still needs the view. The null test covers a
    // level that never got as far as having a pool.
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    UnloadLevel(view);
  }
  // Goes from the unit to its root module and on to the world object, the form in which the
  // callbacks receive what lies under the cursor. kNone gives nullptr, meaning nothing is there.
  static WorldObject* Body(UnitRef r) { return r == kNone ? nullptr : ModuleAt(UnitAt(r)->RootModule)->Object; }
  // The ground under the cursor just in front of the unit's own depth.
  static int32_t GroundDepthAt(UnitRef r, int32_t behind) {
    const int32_t* t = Body(r)->Transform.t;
    // A positive `behind` puts the ground nearer to the camera than the unit, a negative one
    // farther away. With -10 the ground is 10 deeper than the unit, so the unit is plainly in
    // front; with 0x1001 the unit lies 4097 behind the ground.
    return CameraDepthOf({t[0], t[1], t[2]}) - behind;
  }
  static void Select(std::initializer_list<UnitRef> units) {
    ClearSelection(CurrentSelection);
    for (const UnitRef r : units) AddUnitToSelection(UnitAt(r), CurrentSelection);
  }
  // Sets both directions, since each player has a mask of its own. 3 - p swaps 1 and 2: for p = 1
  // the bit is 1 << 2 in player 1's mask, for p = 2 it is 1 << 1 in player 2's. A set bit means
  // peace.
  static void SetHostile(bool hostile) {
    for (const uint32_t p : {1u, 2u}) {
      const uint32_t other = 3 - p;
      if (hostile) PlayerRecords[p].PeaceMask &= ~(1u << other);
      else PlayerRecords[p].PeaceMask |= 1u << other;
    }
  }
  // Returns a copy, so a result stays readable after the queue is cleared or grows further.
  std::vector<GameCommand> Posted() const {
    return {GameCommandQueue.Commands, GameCommandQueue.Commands + GameCommandQueue.End};
  }

  test_support::StartedLevel level;
  WorldView* view = nullptr;
};

// One mouse situation, shared by the hover and the release tables. The initializer_list only
// refers to its elements, so a Pointer must not be copied out to outlive its table.
struct Pointer {
  std::initializer_list<UnitRef> selection;
  uint32_t keys;
  UnitRef under;
  // False stands for a cursor over no ground at all; the callback then gets VIEW_NO_DEPTH instead
  // of a depth.
  bool ground;
};

TEST_F(MapViewMouse, HoverShapesBySelectionModifiersAndWhatLiesUnderTheCursor) {
  struct Case {
    Pointer p;
    bool hostile;
    int32_t shape;
  } cases[] = {
      {{{}, 0, kNone, true}, false, CURSOR_NORMAL},
      {{{}, 0, kScoutB, true}, false, CURSOR_OWN_UNIT},
      {{{}, 0, kEnemyE, true}, false, CURSOR_OTHER_UNIT},
      {{{}, 0, kTree, true}, false, CURSOR_NORMAL},  // the neutral owner is left out
      {{{kTankA}, 0, kNone, true}, false, CURSOR_MOVE_HERE},
      {{{kTankA}, 0, kNone, false}, false, CURSOR_CANNOT_GO},
      {{{kTankA}, 0, kScoutB, true}, false, CURSOR_OWN_UNIT},
      {{{kTankA}, 0, kEnemyE, true}, false, CURSOR_OTHER_UNIT},
      {{{kTankA}, 0, kEnemyE, true}, true, CURSOR_ATTACK},
      {{{kTankA}, KEY_CTRL, kNone, true}, false, CURSOR_ATTACK},
      {{{kTankA}, KEY_CTRL, kScoutB, true}, false, CURSOR_ATTACK_FRIEND},
      {{{kTankA}, KEY_CTRL, kTankA, true}, false, CURSOR_NORMAL},  // itself
      {{{kTankA}, KEY_CTRL, kEnemyE, true}, true, CURSOR_ATTACK},
      {{{kTankA}, KEY_CTRL | KEY_SHIFT, kEnemyE, true}, true, CURSOR_OTHER_UNIT},
      {{{kTankA}, KEY_SHIFT, kScoutB, true}, false, CURSOR_OWN_UNIT},
      {{{kTankA}, KEY_ALT, kEnemyE, true}, true, CURSOR_OTHER_UNIT},
      {{{kTankA}, KEY_SHIFT, kNone, true}, false, CURSOR_MOVE_HERE},
      {{{kFactory}, 0, kNone, true}, false, CURSOR_NORMAL},  // a building alone cannot move
      {{{kEnemyE}, 0, kNone, true}, false, CURSOR_NORMAL},   // a foreign look gives no orders
      {{{kEnemyE}, 0, kScoutB, true}, false, CURSOR_OWN_UNIT},
  };
  // Selection, peace and keys are all set anew for each row, so rows can be added or moved without
  // affecting one another.
  for (const Case& c : cases) {
    Select(c.p.selection);
    SetHostile(c.hostile);
    KeyModifierState = c.p.keys;
    // Three cases: no ground gives VIEW_NO_DEPTH, a unit under the cursor gets ground 10 deeper
    // than itself so that it wins the pick, and bare ground gets the plain depth 0x8000.
    const int32_t ground = c.p.ground ? (c.p.under != kNone ? GroundDepthAt(c.p.under, -10) : 0x8000) : VIEW_NO_DEPTH;
    const int32_t shape = OnMapViewHover(view, Body(c.p.under), 0, kGroundX, kGroundY, ground);
    EXPECT_EQ(shape, c.shape) << "under " << c.p.under << " keys " << c.p.keys << " selected "
                              << c.p.selection.size();
  }
  // Paused or blocked: the normal arrow; hover units are reset either way.
  Select({kTankA});
  GameFlags = GAME_PAUSED;
  // The same hover with the tank selected gives CURSOR_OWN_UNIT in the table above, so the arrow
  // here comes from the pause alone.
  EXPECT_EQ(OnMapViewHover(view, Body(kScoutB), 0, kGroundX, kGroundY, GroundDepthAt(kScoutB, -10)), CURSOR_NORMAL);
  EXPECT_EQ(view->HoverOverlayUnit, nullptr);
}

// Checks both sides of the limit: at exactly 0x1000 the scout is still what the cursor points at,
// one more and the hover acts as on bare ground, which for a selected tank means a move.
TEST_F(MapViewMouse, AnObjectMoreThan0x1000BehindTheGroundCountsAsGround) {
  Select({kTankA});
  KeyModifierState = 0;
  EXPECT_EQ(OnMapViewHover(view, Body(kScoutB), 0, kGroundX, kGroundY, GroundDepthAt(kScoutB, 0x1000)),
            CURSOR_OWN_UNIT);
  EXPECT_EQ(OnMapViewHover(view, Body(kScoutB), 0, kGroundX, kGroundY, GroundDepthAt(kScoutB, 0x1001)),
            CURSOR_MOVE_HERE);
}

TEST_F(MapViewMouse, RallyModeShapesByModifiers) {
  ModuleInstance* root = ModuleAt(UnitAt(kFactory)->RootModule);
  root->KindState[6] = 0xF0;  // categories 1 and 4 in the hangar
  root->KindState[7] = 0xF4;
  Select({kFactory});
  // The expected indices add up like a mask: Shift asks for 1, Alt for 2, Ctrl for 4, and only
  // what the hangar holds remains. Here it holds 1 and 4, so no key gives 1 + 4 = 5, Alt gives 0,
  // and Shift with Ctrl gives 5 again.
  const struct {
    uint32_t keys;
    int32_t shape;
  } cases[] = {{0, RallyCursorTable[5]},         {KEY_SHIFT, RallyCursorTable[1]}, {KEY_ALT, RallyCursorTable[0]},
               {KEY_CTRL, RallyCursorTable[4]}, {KEY_SHIFT | KEY_CTRL, RallyCursorTable[5]}};
  for (const auto& c : cases) {
    KeyModifierState = c.keys;
    EXPECT_EQ(OnMapViewHover(view, nullptr, 0, kGroundX, kGroundY, 0x8000), c.shape) << c.keys;
  }
  // Shift and Ctrl are still down from the last row; an own unit under the cursor takes precedence
  // over the rally shape even so.
  EXPECT_EQ(OnMapViewHover(view, Body(kScoutB), 0, kGroundX, kGroundY, GroundDepthAt(kScoutB, -10)), CURSOR_OWN_UNIT);
}

TEST_F(MapViewMouse, ReleasesPostTheirCommands) {
  // Only the attack on the ground carries a height, so it is read from the terrain here rather
  // than written down as a number.
  const int32_t z = GetFloatHeightForView(view, kGroundX, kGroundY).height;
  struct Case {
    Pointer p;
    bool hostile, alternate;
    // The command id sits above the low byte of Word, which is expected to be zero because Word is
    // compared whole. An empty list means that the release must post nothing.
    std::vector<GameCommand> posted;
  } cases[] = {
      {{{}, 0, kScoutB, true}, false, false, {{CMD_SELECT_UNIT << 8, kScoutB, 0, 0}}},
      {{{}, 0, kTree, true}, false, false, {}},
      {{{kEnemyE}, 0, kScoutB, true}, false, false, {{CMD_SELECT_UNIT << 8, kScoutB, 0, 0}}},
      {{{kTankA}, 0, kNone, true}, false, false, {{CMD_MOVE_SELECTION << 8, uint32_t(kGroundX), uint32_t(kGroundY), 0}}},
      {{{kTankA}, 0, kNone, false}, false, false, {}},
      {{{kTankA}, KEY_SHIFT, kNone, true}, false, false, {{CMD_ADD_WAYPOINT << 8, uint32_t(kGroundX), uint32_t(kGroundY), 0}}},
      {{{kTankA}, KEY_ALT, kNone, true}, false, false, {{CMD_ADD_WAYPOINT << 8, uint32_t(kGroundX), uint32_t(kGroundY), 0}}},
      {{{kTankA}, KEY_CTRL, kNone, true}, false, false,
       {{CMD_ATTACK_GROUND << 8, uint32_t(kGroundX), uint32_t(kGroundY), uint32_t(z)}}},
      {{{kTankA}, KEY_CTRL | KEY_SHIFT, kNone, true}, false, false, {}},
      {{{kTankA}, 0, kScoutB, true}, false, false, {{CMD_SELECT_UNIT << 8, kScoutB, 0, 0}}},
      {{{kTankA}, 0, kScoutB, true}, false, true, {{CMD_SELECT_SAME_TYPE << 8, kScoutB, 0, 0}}},
      {{{kTankA}, 0, kEnemyE, true}, false, false, {}},
      {{{kTankA}, 0, kEnemyE, true}, true, false, {{CMD_ATTACK_UNIT << 8, kEnemyE, 0, 0}}},
      {{{kTankA}, KEY_CTRL, kScoutB, true}, false, false, {{CMD_ATTACK_UNIT << 8, kScoutB, 0, 0}}},
      {{{kTankA}, KEY_CTRL, kTankA, true}, false, false, {}},
      {{{kTankA, kScoutB}, KEY_SHIFT, kScoutB, true}, false, false, {{CMD_REMOVE_UNITS_FROM_SELECTION << 8, kScoutB, 0, 0}}},
      {{{kTankA}, KEY_SHIFT, kScoutB, true}, false, false, {{CMD_ADD_UNITS_TO_SELECTION << 8, kScoutB, 0, 0}}},
      {{{kTankA}, KEY_SHIFT, kEnemyE, true}, true, false, {{CMD_SELECT_UNIT << 8, kEnemyE, 0, 0}}},
  };
  NetRoleFlags = NET_ROLE_HOST;
  for (const Case& c : cases) {
    ClearCommandQueue();
    Select(c.p.selection);
    SetHostile(c.hostile);
    KeyModifierState = c.p.keys;
    // The view lives through the whole loop, so the bit has to be cleared as well as set. On an
    // own unit it turns a plain selection into one of the same type.
    if (c.alternate) view->State |= VIEW_ALTERNATE_PRESS;
    else view->State &= ~VIEW_ALTERNATE_PRESS;
    const int32_t ground = c.p.ground ? (c.p.under != kNone ? GroundDepthAt(c.p.under, -10) : 0x8000) : VIEW_NO_DEPTH;
    OnMapViewButtonUp(view, Body(c.p.under), 0, kGroundX, kGroundY, ground);
    const std::vector<GameCommand> posted = Posted();
    // Must be an ASSERT: the loop below indexes both lists by the posted count and would run past
    // a shorter expected list.
    ASSERT_EQ(posted.size(), c.posted.size()) << "under " << c.p.under << " keys " << c.p.keys;
    for (size_t i = 0; i < posted.size(); ++i) {
      EXPECT_EQ(posted[i].Word, c.posted[i].Word) << std::hex << posted[i].Word;
      EXPECT_EQ(posted[i].A, c.posted[i].A);
      EXPECT_EQ(posted[i].B, c.posted[i].B);
      EXPECT_EQ(posted[i].C, c.posted[i].C);
    }
  }
  // A shown rubber band only disappears.
  ClearCommandQueue();
  Select({kTankA});
  KeyModifierState = 0;
  view->State |= VIEW_DRAG_FRAME;
  // Without the band this same release would post a move, as the table's tank row shows.
  OnMapViewButtonUp(view, nullptr, 0, kGroundX, kGroundY, 0x8000);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(view->State & VIEW_DRAG_FRAME, 0u);
}

TEST_F(MapViewMouse, RallyReleasesSendOnlyTheCategoriesTheHangarsHold) {
  ModuleInstance* root = ModuleAt(UnitAt(kFactory)->RootModule);
  root->KindState[6] = 0xF2;  // category 2 only
  NetRoleFlags = NET_ROLE_HOST;
  // Only category 2 is held, so a key combination counts only if it includes Alt: Shift with Alt
  // asks for 1 + 2 and 2 remains, Shift alone leaves nothing to send. No key asks for everything
  // held, again 2.
  const struct {
    uint32_t keys;
    uint32_t command;  // 0: nothing
  } cases[] = {{KEY_ALT, RallyCommandTable[2]}, {KEY_SHIFT, 0}, {KEY_CTRL, 0}, {0, RallyCommandTable[2]},
               {KEY_SHIFT | KEY_ALT, RallyCommandTable[2]}};
  for (const auto& c : cases) {
    ClearCommandQueue();
    Select({kFactory});
    KeyModifierState = c.keys;
    MapViewInput.RallyModeFlags = 0;
    // An arbitrary heading that must come back unchanged in the third argument of the rally
    // command.
    MapViewInput.RallyHeading = 0x1234;
    GameFlags |= GAME_RALLY_PRESS;
    OnMapViewButtonUp(view, nullptr, 0, kGroundX, kGroundY, 0x8000);
    const std::vector<GameCommand> posted = Posted();
    // Checked before the rows part ways, because the press must end even when no command follows.
    EXPECT_EQ(GameFlags & GAME_RALLY_PRESS, 0u);
    if (c.command == 0) {
      EXPECT_TRUE(posted.empty()) << c.keys;
      continue;
    }
    ASSERT_EQ(posted.size(), 2u) << c.keys;
    EXPECT_EQ(CommandId(posted[0]), c.command);
    EXPECT_EQ(posted[0].A, uint32_t(kGroundX));
    EXPECT_EQ(posted[0].C, 0x1234u);
    EXPECT_EQ(CommandId(posted[1]), uint32_t(CMD_CLEAR_SELECTION));
  }
}

TEST_F(MapViewMouse, TheRubberBandAddsAtMostTwelveUnitsAStepInCommandsOfThree) {
  // Two rows of seven for player 1: i / 7 picks the row and i % 7 the place in it, so i = 8 lands
  // at -36700, 52900.
  for (int i = 0; i < 14; ++i) ASSERT_FALSE(CreateUnit(0, 0, -36000 - 700 * (i / 7), 52000 + 900 * (i % 7), 1, 0x010, view).Failed());
  // No frame is drawn in this test, so the flags that drawing would leave are set by hand.
  for (WorldObject* o = view->VisibleList; o != nullptr; o = o->Next) o->Flags |= OBJECT_DRAWN | OBJECT_PICKABLE;
  NetRoleFlags = NET_ROLE_HOST;
  view->DragPressX = 0;
  view->DragPressY = 0;
  view->DragCurrentX = 23;
  view->DragCurrentY = 23;
  OnMapViewDrag(view, nullptr, 0, kGroundX, kGroundY, 0x8000);
  EXPECT_EQ(view->State & VIEW_DRAG_FRAME, 0u);  // 23 pixels: not yet
  // One axis is enough: the vertical distance stays at 23 while the horizontal one reaches 24, and
  // the band appears. That first step only clears the old selection and adds nobody yet.
  view->DragCurrentX = 24;
  OnMapViewDrag(view, nullptr, 0, kGroundX, kGroundY, 0x8000);
  ASSERT_NE(view->State & VIEW_DRAG_FRAME, 0u);
  ASSERT_EQ(Posted().size(), 1u);
  EXPECT_EQ(CommandId(Posted()[0]), uint32_t(CMD_CLEAR_SELECTION));
  ClearCommandQueue();
  view->DragCurrentX = 4000;  // everything the camera shows, whatever the screen
  view->DragCurrentY = 4000;
  OnMapViewDrag(view, nullptr, 0, kGroundX, kGroundY, 0x8000);
  const std::vector<GameCommand> posted = Posted();
  // Twelve units at three to a command make four commands.
  ASSERT_EQ(posted.size(), 4u);
  for (const GameCommand& c : posted) {
    EXPECT_EQ(CommandId(c), uint32_t(CMD_ADD_UNITS_TO_SELECTION));
    // Ref 0 is no unit, so a product other than zero shows that all three places are filled.
    EXPECT_NE(c.A * c.B * c.C, 0u);
    for (const uint32_t r : {c.A, c.B, c.C}) EXPECT_EQ(UnitAt(r)->Player, 1u);
  }
  // What is queued already is not asked for again.
  OnMapViewDrag(view, nullptr, 0, kGroundX, kGroundY, 0x8000);
  // The queue was not cleared in between, so the earlier four are subtracted. 19 - 12 = 7 units
  // remain, sent as 3 + 3 + 1.
  const size_t again = Posted().size() - posted.size();
  EXPECT_EQ(again, 3u);  // the other 7 of player 1's 19 units
}

TEST_F(MapViewMouse, PreviewsAndMarkersLeaveEveryStateHashAsWithout) {
  // The factory held for placement, then a rally preview, then the markers of
  // a moving selection: each pass makes and frees its temporary units and
  // effects between the steps, and the shared state is the same after it.
  ModuleAt(UnitAt(kFactory)->RootModule)->KindState[6] = 0xF0;
  const auto listed = [this] {
    uint32_t n = 0;
    for (const WorldObject* o = view->VisibleList; o != nullptr; o = o->Next) ++n;
    return n;
  };
  // Three phases of 50 steps: an item held, a rally preview, then the markers of a moving
  // selection, whose orders are given once at step 100.
  for (int s = 0; s < 150; ++s) {
    const bool held = s < 50, rally = s >= 50 && s < 100;
    MapViewInput.PlacementPreviewType = held ? 0x12D : 0;
    if (held) GameFlags |= GAME_ITEM_HELD;
    if (rally) Select({kFactory});
    if (s == 100) {
      Select({kTankA, kScoutB});
      OrderSelectionMove(-38000, 57000, CurrentSelection);
      OrderSelectionAddWaypoint(-40000, 56000, CurrentSelection);
    }
    // Taken after the phase's own selection and orders, which may change the state, so that any
    // difference found later comes from the hover and the two preview passes.
    const uint64_t before = ComputeStateHash();
    const uint32_t random = SharedRandomState;
    const uint32_t objects = listed();
    (void)OnMapViewHover(view, nullptr, 0, 52000 + 100 * s, -38000, 0x8000);
    // Pass 0 makes the temporary units and effects, pass 1 below removes them. The checks for
    // their presence belong between the two.
    DrawPlacementPreview(0, view);
    if (held) {
      EXPECT_NE(MapViewInput.PreviewUnit, nullptr) << s;
    }
    if (rally) {
      EXPECT_NE(MapViewInput.RallyPreviewUnit, nullptr) << s;
    }
    if (s == 100) {
      EXPECT_GE(listed(), objects + 3) << "two destinations and a waypoint";
    }
    DrawPlacementPreview(1, view);
    EXPECT_EQ(listed(), objects) << s;
    EXPECT_EQ(ComputeStateHash(), before) << s;
    // Compared on its own as well: a preview that drew from the shared random numbers would change
    // what later steps get.
    EXPECT_EQ(SharedRandomState, random) << s;
    // The flag is dropped before the step, so the simulation runs without a held item; the next
    // round sets it again.
    GameFlags &= ~GAME_ITEM_HELD;
    test_support::RunOneStep();
  }
}

TEST_F(MapViewMouse, AHeldItemThatFitsShowsInThePreviewColourForOnePass) {
  MapViewInput.PlacementPreviewType = 0x12D;
  GameFlags |= GAME_ITEM_HELD;
  (void)OnMapViewHover(view, nullptr, 0, kGroundX, kGroundY, 0x8000);
  DrawPlacementPreview(0, view);
  // An ASSERT, because the next line follows the pointer.
  ASSERT_NE(MapViewInput.PreviewUnit, nullptr);
  EXPECT_EQ(UnitObject(view, MapViewInput.PreviewUnit)->Colour, 0xCFFFFFFFu);
  DrawPlacementPreview(1, view);
  EXPECT_EQ(MapViewInput.PreviewUnit, nullptr);
  GameFlags &= ~GAME_ITEM_HELD;
}

// Only the cursor shown at the event is reset to 0 by a camera move; a jump that is merely offered
// stays on offer.
TEST_F(MapViewMouse, MovingTheCameraEndsTheOfferToReturnFromAnEvent) {
  for (const int32_t shape : {VIDEO_CURSOR_AT_EVENT, VIDEO_CURSOR_JUMP_OFFERED}) {
    VideoWindow.CursorShape = shape;
    view->CameraChanged(view);
    EXPECT_EQ(VideoWindow.CursorShape, shape == VIDEO_CURSOR_AT_EVENT ? 0 : shape);
  }
  // TearDown does not touch VideoWindow, and the last round leaves the offered shape in it.
  VideoWindow.CursorShape = 0;
}

}  // namespace
