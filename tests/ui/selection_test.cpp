// Selection sets, their commands and the map view's mouse callbacks on the
// sample level test01 in-process: player 1's tank A (unit 1), scout B (2),
// factory (3), scouts C (4) and D (5); player 2's tank E (6) and scouts
// (7, 8); trees of the neutral owner from unit 9.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graphics/scene.h"
#include "platform/keyboard_input.h"
#include "session/net/lockstep_turns.h"
#include "session/state_hash.h"
#include "support/level_start.h"
#include "ui/ingame/map_view_mouse.h"
#include "ui/ingame/selection.h"
#include "world/drives.h"
#include "world/module_instances.h"
#include "world/path_grid.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/world_pick.h"

namespace {

// Drives selection sets through encoded game commands and direct calls on a started level, then
// reads the results from unit records, module state words, control groups and the state hash. The
// fixture installs the routines, starts the level and builds the path grids before a test runs,
// and undoes this afterwards because units, flags and the command queue are globals. A command
// acts on the set of the participant in its low byte: 0 is player 1, whose set is
// CurrentSelection, and 1 is bound to player 2. Offsets link the tests: adding a unit recomputes
// them, and a move subtracts them from its target.
enum : UnitRef { kTankA = 1, kScoutB = 2, kFactory = 3, kScoutC = 4, kScoutD = 5, kEnemyE = 6, kTree = 9 };

class Selection : public ::testing::Test {
 protected:
  // Order matters: the level must have started before its view is read, and the grids must be
  // allocated before passability and occupancy are filled in. The asserts stop a failed start from
  // reaching the test body.
  void SetUp() override {
    InstallTerrainQueries();
    InstallDriveRoutines();
    InstallUnitOrderRoutines();
    level = test_support::StartTestLevel("test01");
    ASSERT_TRUE(level.ok);
    view = level.view;
    ASSERT_TRUE(AllocPathGrids(view->Field).Ok());
    BuildStaticPassability(view);
    RebuildDynamicOccupancy(view->VisibleList);
    InstallSelectionRoutines();
    InstallMapViewCallbacks(view);
    (void)BindPlayerState(1, 2, u"other");
    // These are globals that an earlier test may have left set, so they are cleared here as well
    // as in TearDown.
    NetRoleFlags = 0;
    KeyModifierState = 0;
  }
  void TearDown() override {
    NetRoleFlags = 0;
    KeyModifierState = 0;
    GameFlags = 0;
    ClearCommandQueue();
    // GoogleTest calls TearDown even when SetUp failed an assert, so the pool may not exist yet.
    // Units are destroyed before UnloadLevel because DestroyUnit still works on the view.
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    UnloadLevel(view);
  }
  // Goes through the root module to the object whose Transform holds the unit's position; tests
  // write t[0] and t[1] there to place a unit.
  static WorldObject* Body(UnitRef r) { return ModuleAt(UnitAt(r)->RootModule)->Object; }
  static void Run(uint32_t id, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t participant = 0) {
    // The first word holds the command id above bit 8 and the participant in the low byte, so a
    // participant must stay below 256 or it would alter the id.
    ExecuteGameCommand({id << 8 | participant, a, b, c});
  }
  // Skips empty slots, which hold 0, and sorts the rest, so expected lists are written in
  // ascending order whatever slots the units took.
  static std::vector<UnitRef> Selected(const SelectionSet& set) {
    std::vector<UnitRef> out;
    for (const UnitRef r : set.Units)
      if (r != 0) out.push_back(r);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Factory hangar slots (state words from 0x078) and the rally counters (0x0DC).
  static void SetHangar(UnitRef factory, std::initializer_list<uint32_t> armies) {
    // Four armies fill words 6 to 9 and later slots keep their values. There is no length check: a
    // 17th entry would land on word 22, where the rally test reads its point.
    ModuleInstance* root = ModuleAt(UnitAt(factory)->RootModule);
    uint32_t i = 0;
    for (const uint32_t army : armies) root->KindState[6 + i++] = army;
  }
  static uint32_t RallyCounters(UnitRef factory) { return ModuleAt(UnitAt(factory)->RootModule)->KindState[31]; }

  test_support::StartedLevel level;
  WorldView* view = nullptr;
};

TEST_F(Selection, AFullSetTakesNoMoreButStillRecomputesTheOffsets) {
  std::vector<UnitRecord*> units;
  for (int i = 0; i < 34; ++i) {
    // Lays the units out in rows of eight so that they stand apart: i = 33 gives x = -38000 - 2400
    // and y = 50000 + 900.
    const Result<UnitRecord*> made = CreateUnit(0, 0, -38000 - 600 * (i / 8), 50000 + 900 * (i % 8), 1, 0x010, view);
    ASSERT_FALSE(made.Failed());
    units.push_back(made.value);
  }
  for (int i = 0; i < 32; ++i) AddUnitToSelection(units[i], CurrentSelection);
  const SelectionSet before = *CurrentSelection;
  // A marker value no recomputation should give. If the refused add returned early, it would still
  // be there afterwards.
  units[0]->FormationOffset = {12345, 12345};
  AddUnitToSelection(units[32], CurrentSelection);
  EXPECT_TRUE(std::equal(std::begin(before.Units), std::end(before.Units), std::begin(CurrentSelection->Units)));
  EXPECT_FALSE(IsUnitInSelection(units[32], CurrentSelection));
  EXPECT_NE(units[0]->FormationOffset.X, 12345);
  // A freed unit leaves every set.
  Run(CMD_ADD_UNITS_TO_SELECTION, UnitReference(units[0]), 0, 0, 1);
  // By now the unit is in two sets, the local one and that of participant 1, so both checks below
  // have something to remove.
  DestroyUnit(view, units[0]);
  EXPECT_FALSE(IsUnitInSelection(units[0], CurrentSelection));
  EXPECT_FALSE(IsUnitInSelection(units[0], &PlayerStates[1]->Selection));
}

TEST_F(Selection, OffsetsAreCentreMinusPositionWithDivisionTowardZero) {
  // The x sum is 6, so the centre is 2 and the offsets are 2, 1 and -3. The y values are all -7,
  // so that centre is -7 and the offset 0.
  const int32_t xs[3] = {0, 1, 5};
  const UnitRef refs[3] = {kTankA, kScoutB, kScoutC};
  for (int i = 0; i < 3; ++i) {
    Body(refs[i])->Transform.t[0] = xs[i];
    Body(refs[i])->Transform.t[1] = -7;
    AddUnitToSelection(UnitAt(refs[i]), CurrentSelection);
  }
  EXPECT_EQ(UnitAt(kTankA)->FormationOffset.X, 2);
  EXPECT_EQ(UnitAt(kScoutB)->FormationOffset.X, 1);
  EXPECT_EQ(UnitAt(kScoutC)->FormationOffset.X, -3);
  EXPECT_EQ(UnitAt(kScoutC)->FormationOffset.Y, 0);
  Body(kScoutC)->Transform.t[0] = -5;  // sum -4: the centre is -1, not -2
  // Moving a body by hand leaves the stored offsets stale until this call.
  UpdateFormationOffsets(CurrentSelection);
  EXPECT_EQ(UnitAt(kTankA)->FormationOffset.X, -1);
}

TEST_F(Selection, SpreadIsAnExtentPastTheLimitsSigned) {
  // One axis may span 0x5000 but not 0x5001, and -0x2801 to 0x2800 spans 0x5001. Spans of 0x3800
  // on both axes pass while one more on x does not, so the two are also limited together. The last
  // case spans 0xFFFFFFFE, which would read as -2 in a signed 32-bit difference and must still
  // count as spread.
  struct Case {
    int32_t x0, y0, x1, y1;
    bool spread;
  } cases[] = {
      {0, 0, 0x5000, 0, false},  {0, 0, 0x5001, 0, true},       {-0x2801, 0, 0x2800, 0, true},
      {0, 0, 0, 0x5001, true},   {0, 0, 0x3800, 0x3800, false}, {0, 0, 0x3801, 0x3800, true},
      {-0x7fffffff, 0, 0x7fffffff, 0, true},
  };
  AddUnitToSelection(UnitAt(kTankA), CurrentSelection);
  AddUnitToSelection(UnitAt(kScoutB), CurrentSelection);
  for (const Case& c : cases) {
    // Offsets are written directly, so the bodies' positions play no part. Recomputing them here
    // would overwrite the case.
    UnitAt(kTankA)->FormationOffset = {c.x0, c.y0};
    UnitAt(kScoutB)->FormationOffset = {c.x1, c.y1};
    EXPECT_EQ(IsFormationSpread(CurrentSelection), c.spread) << std::hex << c.x1 << " " << c.y1;
  }
  ClearSelection(CurrentSelection);
  EXPECT_FALSE(IsFormationSpread(CurrentSelection));
}

TEST_F(Selection, AMoveKeepsTheShapeUnlessSpread) {
  Run(CMD_SELECT_UNIT, kScoutC);
  Run(CMD_ADD_UNITS_TO_SELECTION, kScoutB);
  // As an offset is centre minus position, target minus offset equals target plus the unit's place
  // relative to the centre, which keeps the shape.
  const UnitPoint a = UnitAt(kScoutC)->FormationOffset, b = UnitAt(kScoutB)->FormationOffset;
  // Command words are unsigned, so a negative coordinate travels as its two's complement and must
  // come back as -38000.
  Run(CMD_MOVE_SELECTION, 57000, uint32_t(-38000));
  EXPECT_EQ(UnitAt(kScoutC)->Destination.X, 57000 - a.X);
  EXPECT_EQ(UnitAt(kScoutC)->Destination.Y, -38000 - a.Y);
  EXPECT_EQ(UnitAt(kScoutB)->Destination.X, 57000 - b.X);
  // Spread: every unit heads for the point itself.
  Run(CMD_ADD_UNITS_TO_SELECTION, kScoutD);
  // Guards the premise: if scout D stood close enough, the set would keep its shape and the checks
  // below would test the wrong branch.
  ASSERT_TRUE(IsFormationSpread(CurrentSelection));
  Run(CMD_MOVE_SELECTION, 60000, uint32_t(-39000));
  for (const UnitRef r : {kScoutC, kScoutB, kScoutD}) {
    EXPECT_EQ(UnitAt(r)->Destination.X, 60000) << r;
    EXPECT_EQ(UnitAt(r)->Destination.Y, -39000) << r;
  }
}

TEST_F(Selection, StopDropsFactoriesWithTheirRallyCountersAndOwnershipIsEveryUnit) {
  // Gives each of the three low counter bytes a different nonzero value, so a counter left
  // uncleared by the stop shows up.
  ModuleAt(UnitAt(kFactory)->RootModule)->KindState[31] = 0x030201;
  Run(CMD_SELECT_UNIT, kTankA);
  Run(CMD_ADD_UNITS_TO_SELECTION, kFactory);
  EXPECT_TRUE(IsSelectionOwnedBy(1));
  Run(CMD_STOP_SELECTION);
  EXPECT_EQ(Selected(*CurrentSelection), (std::vector<UnitRef>{kTankA}));
  EXPECT_EQ(RallyCounters(kFactory) & 0xFFFFFF, 0u);
  // A look at a foreign unit: not owned, and orders leave it alone.
  Run(CMD_ADD_UNITS_TO_SELECTION, kEnemyE);
  EXPECT_FALSE(IsSelectionOwnedBy(1));
  const UnitPoint before = UnitAt(kEnemyE)->Destination;
  Run(CMD_MOVE_SELECTION, 57000, uint32_t(-38000));
  EXPECT_EQ(UnitAt(kEnemyE)->Destination.X, before.X);
  EXPECT_EQ(UnitAt(kEnemyE)->Destination.Y, before.Y);
  // The tank in the same set did take the order; -31984 is the value the forged-command test
  // expects when no move reached it.
  EXPECT_NE(UnitAt(kTankA)->Destination.Y, -31984);
  ClearSelection(CurrentSelection);
  // An empty set counts as owned, since no unit in it belongs to someone else.
  EXPECT_TRUE(IsSelectionOwnedBy(1));
}

TEST_F(Selection, StoringIntoAGroupTakesTheUnitsOutOfEveryOtherGroup) {
  UnitRef(&groups)[CONTROL_GROUP_COUNT][CONTROL_GROUP_SLOTS] = PlayerRecords[1].ControlGroups;
  // Seeds the tank into two groups directly, bypassing the store command, so the store has to
  // search beyond the first match.
  groups[1][5] = kTankA;
  groups[7][0] = kTankA;
  groups[7][1] = kScoutC;
  Run(CMD_SELECT_UNIT, kTankA);
  Run(CMD_ADD_UNITS_TO_SELECTION, kScoutB);
  // The arguments are the group, the mode and the owning player, whose number is separate from the
  // participant issuing the command.
  Run(CMD_CONTROL_GROUP, 3, GROUP_STORE, 1);
  uint32_t inGroups = 0;
  for (uint32_t g = 0; g < CONTROL_GROUP_COUNT; ++g)
    for (const UnitRef r : groups[g])
      if (r == kTankA) {
        ++inGroups;
        EXPECT_EQ(g, 3u);
      }
  EXPECT_EQ(inGroups, 1u);
  EXPECT_EQ(groups[7][1], kScoutC);
  // Recall by adding puts group 7's scout beside the selection; recall alone copies.
  Run(CMD_CONTROL_GROUP, 7, GROUP_ADD, 1);
  EXPECT_EQ(Selected(*CurrentSelection), (std::vector<UnitRef>{kTankA, kScoutB, kScoutC}));
  Run(CMD_CONTROL_GROUP, 3, 0, 1);
  EXPECT_EQ(Selected(*CurrentSelection), (std::vector<UnitRef>{kTankA, kScoutB}));
}

TEST_F(Selection, ForgedCommandsDoNothing) {
  UnitRef(&enemyGroups)[CONTROL_GROUP_COUNT][CONTROL_GROUP_SLOTS] = PlayerRecords[2].ControlGroups;
  enemyGroups[0][0] = kEnemyE;
  Run(CMD_SELECT_UNIT, kTankA);
  // Taken after the valid select, so any later difference comes from the commands that follow.
  const uint64_t before = ComputeStateHash();
  Run(CMD_CONTROL_GROUP, 0, GROUP_STORE, 2);  // another player's groups
  Run(CMD_CONTROL_GROUP, 8, GROUP_STORE, 1);  // no such group
  Run(CMD_CONTROL_GROUP, 0, 0, 2);
  Run(CMD_ATTACK_UNIT, UNIT_POOL_CAPACITY + 1);  // past the pool
  Run(CMD_ATTACK_UNIT, 900);                     // a free slot
  Run(CMD_ADD_UNITS_TO_SELECTION, 900, UNIT_POOL_CAPACITY + 1, 0xFFFFFFFF);
  Run(CMD_MOVE_SELECTION, 57000, uint32_t(-38000), 0, 7);  // a participant without a record
  EXPECT_EQ(ComputeStateHash(), before);
  // Checked directly, so the result doesn't depend on the hash covering control groups.
  EXPECT_EQ(enemyGroups[0][0], kEnemyE);
  // Player 2's participant moves only its own units, whatever its set holds.
  Run(CMD_SELECT_UNIT, kTankA, 0, 0, 1);
  Run(CMD_MOVE_SELECTION, 57000, uint32_t(-38000), 0, 1);
  EXPECT_EQ(UnitAt(kTankA)->Destination.Y, -31984);
}

TEST_F(Selection, RallyPointsCountTheHangarSlotsOfEachCategory) {
  SetHangar(kFactory, {0xF0, 0xF4, 0xF0, 0x010});
  Run(CMD_SELECT_UNIT, kFactory);
  EXPECT_TRUE(SelectionHasFactory(1));
  // 5 is categories 1 and 4 together. The two 0xF0 slots are the pair of category 1; of the other
  // two slots one counts for category 4 and one for no category.
  EXPECT_EQ(GetSelectionRallyMask(), 5u);
  EXPECT_EQ(GetSelectionBuildMask(), 8u);
  EXPECT_FALSE(IsSelectionMovable());
  // Index 7 asks for all three categories, 1 + 2 + 4, although the hangar holds units of two. Each
  // category takes three state words: words 22 to 24 for the first, from 25 for the second.
  Run(RallyCommandTable[7], 61000, uint32_t(-36000), 0x4000);
  const ModuleInstance* root = ModuleAt(UnitAt(kFactory)->RootModule);
  EXPECT_EQ(RallyCounters(kFactory), 0x010002u);  // two of category 1, none of 2, one of 4
  EXPECT_EQ(int32_t(root->KindState[22]), 61000);
  EXPECT_EQ(int32_t(root->KindState[23]), -36000);
  EXPECT_EQ(root->KindState[24], 0x4000u);
  EXPECT_EQ(int32_t(root->KindState[25]), 61000);  // an empty category of the mask gets the point too
}

TEST_F(Selection, StoppingALoneSpawnerAimsItAtItsExitPoint) {
  const Result<UnitRecord*> made = CreateUnit(0, 0, -45000, 60000, 1, 0x160, view);  // the sample spawner
  ASSERT_TRUE(made.Ok());
  const ModuleInstance* spawner = ModuleAt(made.value->RootModule);
  Run(CMD_SELECT_UNIT, UnitReference(made.value));
  Run(CMD_STOP_SELECTION);
  // Its model's exit lies 3000 ahead of it, and it faces along x.
  EXPECT_NEAR(int32_t(spawner->KindState[6]), spawner->Object->Transform.t[0] + 3000, 2);
  // The aim point is in words 6 and 7 as integers, so a tolerance of 2 absorbs rounding of the
  // transformed exit.
  EXPECT_NEAR(int32_t(spawner->KindState[7]), spawner->Object->Transform.t[1], 2);
  EXPECT_TRUE(Selected(*CurrentSelection).empty());
}

}  // namespace
