/*
 * Follows units from creation to destruction and tests what surrounds them: visibility, placement,
 * power supply and icon reduction. Many tests take a copy or a count of the pools, make one call
 * and compare, so a slot that is left over or wrongly changed shows up. Visibility tests write the
 * cell bytes of a player directly and then run the routine that reads them. Pools, player records,
 * kind tables and links are global, so a test that swaps an entry has to restore it or later tests
 * would run with the swapped one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/locks_random.h"
#include "world/fog_visibility.h"
#include "world/player_economy.h"
#include "world/unit_fixture.h"

namespace {

using unit_test::ARMY_PART;
using unit_test::ARMY_RADAR;
using unit_test::ARMY_TANK;
using unit_test::ARMY_WRECK;
using unit_test::kFieldSide;

// Each pool marks a used slot in its own way: a unit by a nonzero object reference, a module by a
// non-null object pointer, a world object by its OBJECT_IN_USE flag. The three counts together
// show whether a call leaked anything.
class UnitTest : public unit_test::UnitWorldTest {
 protected:
  uint32_t UsedUnits() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) n += UnitPool[i].Object != 0;
    return n;
  }
  static uint32_t UsedModules() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i) n += ModulePool[i].Object != nullptr;
    return n;
  }
  uint32_t UsedObjects() const {
    uint32_t n = 0;
    for (const WorldObject& o : objects) n += (o.Flags & OBJECT_IN_USE) != 0;
    return n;
  }
};

TEST_F(UnitTest, CreationSetsTheUnitUpFromItsArmy) {
  UnitRecord* unit = Make(ARMY_RADAR, 9);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->Player, 7u);  // players from 8 on become 7
  EXPECT_EQ(unit->ArmyId, ARMY_RADAR);
  EXPECT_EQ(unit->Category, 2u);
  // The army's line "missions 3 4 5" fills the weights in order, so index 0 holds 3 and index 2
  // holds 5.
  EXPECT_EQ(unit->MissionWeights[0], 3);
  EXPECT_EQ(unit->MissionWeights[2], 5);
  EXPECT_EQ(unit->CategoryMask, KindCategoryMasks[MODULE_KIND_PLAIN_BUILDING]);
  const UnitPoint at{VertexX(5, 5), VertexY(5)};
  // Every stored point starts at the unit's own place, so a new unit has nowhere to go and no
  // stale point to return to.
  for (const UnitPoint& p : {unit->Destination, unit->Anchor, unit->PlannedFrom, unit->QueuedWaypoints[0], unit->Waypoint}) {
    EXPECT_EQ(p.X, at.X);
    EXPECT_EQ(p.Y, at.Y);
  }
  WorldObject* o = Object(unit);
  ASSERT_NE(o, nullptr);
  EXPECT_NE(o->Flags & OBJECT_LISTED, 0u);
  EXPECT_EQ(o->Yaw, 0);
  EXPECT_EQ(o->UpElevation, 0x4000);
  EXPECT_EQ(UnitOfObject(o), unit);
  EXPECT_EQ(Make(ARMY_TANK)->CategoryMask, uint32_t(CATEGORY_VEHICLE));
}

TEST_F(UnitTest, ASlotsLastUnitLeavesNothingBehind) {
  UnitRecord* unit = Make(ARMY_TANK);
  const UnitRef slot = UnitReference(unit);
  DestroyUnit(&view, unit);
  // The freed slot is dirtied as a careless writer might leave it.
  UnitPool[slot - 1].VisibilityPairs = 0xFF;
  UnitPool[slot - 1].JoltCountdown = 9;
  UnitPool[slot - 1].QueuedWaypointCount = 5;
  UnitRecord* next = Make(ARMY_RADAR);
  // The test proves something only if the new unit takes the dirtied slot, so this has to hold
  // before the fields are checked.
  ASSERT_EQ(UnitReference(next), slot);
  EXPECT_EQ(next->JoltCountdown, 0);
  EXPECT_EQ(next->QueuedWaypointCount, 0u);
  EXPECT_EQ(next->AccumulatedPairs & ~0xAAAAAAAAu & ~0x55555555u, 0u);
}

TEST_F(UnitTest, CreationFailuresLeaveThePoolAsItWas) {
  EXPECT_EQ(CreateUnit(0, 0, 0, 0, 1, 999, &view).error, uint32_t(ERROR_ARMY_TYPE_UNKNOWN));
  // The places cycle through 9 x 9 vertices: i = 8 gives column 9, row 1, i = 9 gives column 1,
  // row 2, and i = 81 is back at column 1, row 1. Units may share a point here because creation
  // does not refuse it.
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) ASSERT_NE(Make(ARMY_PART, 1, 0, 1 + i % 9, 1 + (i / 9) % 9), nullptr);
  const std::vector<UnitRecord> before(UnitPool, UnitPool + UNIT_POOL_CAPACITY);
  EXPECT_EQ(CreateUnit(0, 0, 0, 0, 1, ARMY_PART, &view).error, uint32_t(ERROR_TABLE_FULL));
  EXPECT_EQ(std::memcmp(before.data(), UnitPool, UNIT_SAVE_SIZE), 0);
}

TEST_F(UnitTest, ATemporaryUnitLeavesPoolsHashesRandomStateAndCountersAsTheyWere) {
  Make(ARMY_RADAR);
  // The shared generator is made current so that a random number drawn while creating or
  // destroying the unit would change the state compared below.
  UseSharedRandom();
  const uint32_t random = GetSharedRandomState();
  const uint64_t hash = HashUnits(0, &view);
  const PlayerRecordsImage records = PlayerRecordsStore;
  const uint32_t units = UsedUnits(), modules = UsedModules(), objectsInUse = UsedObjects();
  const uint32_t deliveries = FindModuleType(101).value->Word(MT_DELIVERIES);

  // The flags also ask for the build to be counted and research to be started. The temporary flag
  // has to win over both, as the player records and the delivery count must stay the same.
  UnitRecord* temporary = Make(ARMY_TANK, 1, CREATE_UNIT_TEMPORARY | CREATE_UNIT_COUNT_BUILD | CREATE_UNIT_START_RESEARCH);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(HashUnits(0, &view), hash);  // the hash skips it
  std::vector<uint8_t> saved(UNIT_SAVE_SIZE);
  ASSERT_TRUE(UnitPoolToSaveForm(&view, saved.data(), UNIT_SAVE_SIZE).Ok());
  const size_t at = size_t(UnitReference(temporary) - 1) * UNIT_RECORD_SIZE;
  // The unit is still alive here, yet its record is saved as zeros, so a save taken at this moment
  // does not contain it.
  EXPECT_EQ(std::count(saved.begin() + at, saved.begin() + at + UNIT_RECORD_SIZE, 0), UNIT_RECORD_SIZE);
  DestroyUnit(&view, temporary);

  EXPECT_EQ(GetSharedRandomState(), random);
  EXPECT_EQ(HashUnits(0, &view), hash);
  EXPECT_EQ(std::memcmp(&records, &PlayerRecordsStore, sizeof(records)), 0);
  EXPECT_EQ(UsedUnits(), units);  // no wreck either
  EXPECT_EQ(UsedModules(), modules);
  EXPECT_EQ(UsedObjects(), objectsInUse);
  EXPECT_EQ(FindModuleType(101).value->Word(MT_DELIVERIES), deliveries);
  UseLocalRandom();
}

TEST_F(UnitTest, DestroyingAUnitClearsEveryReferenceToIt) {
  UnitRecord* target = Make(ARMY_RADAR, 2);
  UnitRecord* attacker = Make(ARMY_TANK, 1, 0, 3, 3);
  const UnitRef reference = UnitReference(target);
  attacker->Target = reference;
  attacker->OrderedTarget = reference;
  // All four low bits are set, so the check below shows which of them the loss of the target takes
  // away.
  attacker->AttackState = 0xF;
  PlayerRecords[1].ControlGroups[2][7] = reference;
  // Player 4 owns neither unit: the search for references covers the control groups of other
  // players too.
  PlayerRecords[4].ControlGroups[0][0] = reference;
  view.HoverOverlayUnit = target;
  DestroyUnit(&view, target);
  EXPECT_EQ(view.HoverOverlayUnit, nullptr);
  EXPECT_EQ(attacker->Target, 0u);
  EXPECT_EQ(attacker->OrderedTarget, 0u);
  EXPECT_EQ(attacker->AttackState, uint32_t(UNIT_ATTACK_GROUND));  // a ground attack stays
  EXPECT_EQ(PlayerRecords[1].ControlGroups[2][7], 0u);
  EXPECT_EQ(PlayerRecords[4].ControlGroups[0][0], 0u);
  EXPECT_EQ(target->Object, 0u);
}

TEST_F(UnitTest, ATreeThatEndsLeavesItsWreckForTheSceneryOwnerUnlessItIsGone) {
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone);
    UnitRecord* tank = Make(ARMY_TANK, 3, 0, 4, 4);
    // A root marked as gone ends without leaving anything behind, although its module type names a
    // wreck.
    if (gone) Root(tank)->Flags |= MODULE_GONE;
    const int32_t x = Object(tank)->Transform.t[0];
    DestroyUnit(&view, tank);
    uint32_t wrecks = 0;
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
      UnitRecord& unit = UnitPool[i];
      if (unit.Object == 0 || unit.ArmyId != ARMY_WRECK) continue;
      ++wrecks;
      // The tank belonged to player 3, but the wreck goes to player 0 and stands at the tank's x.
      EXPECT_EQ(unit.Player, 0u);
      EXPECT_EQ(Object(&unit)->Transform.t[0], x);
      // The wreck's module type has no leave-behind, so destroying it empties the pools, as the
      // counts after the loop require.
      DestroyUnit(&view, &unit);
    }
    EXPECT_EQ(wrecks, gone ? 0u : 1u);
    EXPECT_EQ(UsedUnits(), 0u);
    EXPECT_EQ(UsedModules(), 0u);
  }
}

// Visibility as the view's player (1) sees it; bytes of player 1 at the
// unit's cell, one pass after another.
TEST_F(UnitTest, UnitsAreSeenRememberedOrUnknownByWhatThePlayerSawOfTheirArea) {
  struct Case {
    const char* name;
    // The bytes are applied one after another to the same unit, because the result depends on what
    // was seen before. After 0x88, a pass with 0x80 leaves a remembered unit; 0x80 alone leaves
    // nothing.
    std::vector<uint8_t> passes;
    uint32_t classFlag;
  };
  const Case cases[] = {
      {"seen now", {0x88}, OBJECT_VISIBLE_NOW},
      {"seen, then only explored: a ghost", {0x88, 0x80}, OBJECT_REMEMBERED},
      {"explored but never seen there", {0x80}, 0},
      {"unknown", {0x00}, 0},
      {"radar alone", {0x02}, 0},
      {"revealed", {0x01}, OBJECT_VISIBLE_NOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new unit for each case starts without the memory of the last one. It belongs to player 2,
    // while the bytes are those of the view's player 1.
    UnitRecord* unit = Make(ARMY_RADAR, 2);
    for (const uint8_t byte : c.passes) {
      Cell(5, 5).Visibility[1] = byte;
      UpdateUnitMapCell(&view, unit);
    }
    EXPECT_EQ(Object(unit)->Flags & (OBJECT_VISIBLE_NOW | OBJECT_REMEMBERED), c.classFlag);
    EXPECT_EQ(Object(unit)->Flags & OBJECT_FADE_TO_CLEAR, 0u);
    DestroyUnit(&view, unit);
  }
}

TEST_F(UnitTest, ARecycledRootFadesOutEvenWhenSeen) {
  UnitRecord* unit = Make(ARMY_RADAR, 2);
  Cell(5, 5).Visibility[1] = 0x88;
  // The mark adds fading to the visible flag and does not replace it, so both are expected below.
  Root(unit)->Flags |= MODULE_RECYCLED;
  UpdateUnitMapCell(&view, unit);
  EXPECT_EQ(Object(unit)->Flags & (OBJECT_VISIBLE_NOW | OBJECT_FADE_TO_CLEAR), OBJECT_VISIBLE_NOW | OBJECT_FADE_TO_CLEAR);
}

TEST_F(UnitTest, ThePlayersSeeingAnAreaLookAtLeastOneCellEachWay) {
  struct Case {
    const char* name;
    uint32_t column, row;
    uint8_t byte;
    uint32_t range;
    // Two bits for each player, so player 3 has bits 6 and 7: 1u << 6 means explored and 2u << 6
    // means seen.
    uint32_t pairs;  // of player 3
  };
  // Range 0 still reaches the direct neighbours, while two cells away needs a range such as 4610.
  // The search runs along the row and the column through the centre, so the diagonal cell 6, 6 is
  // missed even when seen. Radar alone counts for nothing here.
  const Case cases[] = {
      {"centre seen", 5, 5, 0x88, 0, 2u << 6},      {"neighbour explored", 6, 5, 0x80, 0, 1u << 6},
      {"two away, range 0", 7, 5, 0x88, 0, 0},      {"two away, range 4610", 7, 5, 0x88, 4610, 2u << 6},
      {"row above revealed", 5, 4, 0x81, 0, 2u << 6}, {"radar alone", 5, 6, 0x02, 0, 0},
      {"off the walks", 6, 6, 0x88, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All eight players' bytes are cleared in every cell, or the byte of an earlier case would
    // still be found.
    for (uint32_t i = 0; i < kFieldSide * kFieldSide; ++i) std::memset(FieldCells(Field())[i].Visibility, 0, 8);
    Cell(c.column, c.row).Visibility[3] = c.byte;
    EXPECT_EQ(GetPlayersSeeingArea(Field(), c.range, VertexX(5, 5), VertexY(5)), c.pairs);
  }
  Cell(5, 5).Visibility[3] = 0x88;
  // A centre cell with this border flag gives no players at all, even though its byte says seen. A
  // point outside the field gives the same answer.
  Cell(5, 5).Flags = CELL_BORDER_FIRST_ROW;
  EXPECT_EQ(GetPlayersSeeingArea(Field(), 0, VertexX(5, 5), VertexY(5)), 0u);
  EXPECT_EQ(GetPlayersSeeingArea(Field(), 0, -100000, 100000), 0u);
}

TEST_F(UnitTest, RevealingTheMapShowsEveryCellToThatPlayerOnly) {
  RevealMapForPlayer(Field(), 2);
  for (uint32_t i = 0; i < kFieldSide * kFieldSide; ++i) {
    // The comparison is exact: revealing sets 0x01 and neither the explored nor the seen bits.
    EXPECT_EQ(FieldCells(Field())[i].Visibility[2], 0x01);
    EXPECT_EQ(FieldCells(Field())[i].Visibility[1], 0x00);
  }
}

TEST_F(UnitTest, ThePartsOfTheKindTablesAgree) {
  // The building kinds are written out here apart from the tables, so a change to the set has to
  // be made in both places.
  const uint32_t buildings[] = {4, 10, 11, 13, 14, 15, 16, 20, 22, 23};
  for (uint32_t kind = 0; kind < MODULE_KIND_COUNT; ++kind) {
    const bool building = std::find(std::begin(buildings), std::end(buildings), kind) != std::end(buildings);
    EXPECT_EQ(IsBuildingKind(kind), building) << kind;
  }
  EXPECT_EQ(ModuleKindTable.Update[MODULE_KIND_PLAIN_BUILDING], &UpdateModuleIdle);
  EXPECT_EQ(ModuleKindTable.Update[MODULE_KIND_POWER_PLANT], &UpdateModuleCommon);
  EXPECT_EQ(ModuleKindTable.Animate[MODULE_KIND_EXTRACTOR], &AnimateBuildingLoop);
  // A part as a root stands and is placed anywhere.
  UnitRecord* part = Make(ARMY_PART);
  EXPECT_TRUE(TestUnitStandHere(part, &view));
  EXPECT_TRUE(TestArmyPlacement(0, 0, 0, VertexY(2), VertexX(2, 2), ARMY_PART, 1, &view));
  // The priority follows the kind of the root module, here kind 7; a plain building has priority
  // 0.
  EXPECT_EQ(ObjectPickPriority(Object(part)), KindPickPriority[MODULE_KIND_GUN_A]);
  EXPECT_EQ(ObjectPickPriority(Object(Make(ARMY_RADAR, 1, 0, 3, 3))), 0);
}

TEST_F(UnitTest, TheEconomyServesTheRadarsFirstInTheListUntilThePowerRunsOut) {
  ASSERT_TRUE(ResetPlayerRecords().Ok());
  ASSERT_TRUE(AllocPowerDemandList().Ok());
  // The lambda below captures nothing, so it can reach this test's view only through a static
  // variable.
  static WorldView* mapView = nullptr;
  mapView = &view;
  const EconomyWorldLinks saved = EconomyLinks;
  // Both assertions that can end the test early come before the link is replaced, so the link
  // cannot stay behind.
  EconomyLinks.MapView = [] { return mapView; };
  UnitRecord* first = Make(ARMY_RADAR, 2, 0, 3, 5);
  UnitRecord* second = Make(ARMY_RADAR, 2, 0, 5, 5);
  UnitRecord* third = Make(ARMY_RADAR, 2, 0, 7, 5);
  TickPlayerEconomy();
  EconomyLinks = saved;
  // The list runs newest first: the first made is served last and goes without.
  EXPECT_NE(Root(first)->Flags & MODULE_UNPOWERED, 0u);
  EXPECT_EQ(Root(second)->Flags & MODULE_UNPOWERED, 0u);
  EXPECT_EQ(Root(third)->Flags & MODULE_UNPOWERED, 0u);
  // The three radars ask for 0x100 each, 0x300 in all. Two are served, which makes 0x200 used, and
  // the third's 0x100 is counted as unmet.
  EXPECT_EQ(PlayerRecords[2].PowerUsed, 0x200u);
  EXPECT_EQ(PlayerRecords[2].PowerUnmet, 0x100u);
}

TEST_F(UnitTest, TheIconReductionWeighsColoursByTheirAlpha) {
  struct Case {
    const char* name;
    uint32_t quad[4];
    uint32_t out;
  };
  // Alpha is the plain mean of the four, rounded down: one opaque pixel gives 255 / 4 = 63, or
  // 0x3F. Colours are weighted by alpha, so the single red pixel keeps its full 0xFF. Two red and
  // two blue opaque pixels give 510 / 4 = 127, or 0x7F, for each colour.
  const Case cases[] = {
      {"opaque, one colour", {0xFF204080, 0xFF204080, 0xFF204080, 0xFF204080}, 0xFF204080},
      {"clear", {0, 0, 0, 0}, 0},
      {"clear pixels do not darken", {0xFFFF0000, 0x00000000, 0x00000000, 0x00000000}, 0x3FFF0000},
      {"half and half", {0xFFFF0000, 0xFF0000FF, 0xFFFF0000, 0xFF0000FF}, 0xFF7F007F},
      {"white", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t in[4] = {c.quad[0], c.quad[1], c.quad[2], c.quad[3]};
    uint32_t out = 0;
    // An image of 2 x 2 reduces to one pixel, so a single word is enough for the output.
    ReduceIconImage(in, 2, 2, &out);
    EXPECT_EQ(out, c.out) << std::hex << out;
  }
}

}  // namespace

namespace {

// A placement test that lets the army stand only at one point.
int32_t OnlyX = 0, OnlyY = 0;
// Has the signature of the placement tests in the kind table, with y before x. It succeeds with 0
// at the point in OnlyX and OnlyY and fails everywhere else, so a caller finds a place only if it
// tries exactly that point.
Result<int32_t> OnlyAtOnePoint(uint32_t, int32_t, int32_t, int32_t, int32_t y, int32_t x, const ModuleType*, uint32_t,
                               WorldView*) {
  if (x == OnlyX && y == OnlyY) return int32_t(0);
  return Failure(ERROR_TABLE_FULL);
}

TEST_F(UnitTest, APlacementNearbyTriesTheGivenPointThenFourGridPoints) {
  // The root of ARMY_PART is a gun, so the search goes through this entry of the table.
  const ModulePlacementTest saved = ModuleKindTable.TestPlacement[MODULE_KIND_GUN_A];
  ModuleKindTable.TestPlacement[MODULE_KIND_GUN_A] = OnlyAtOnePoint;
  const int32_t x = 0x12345, y = 0x6789;
  // The grid starts at the given point with the low byte of each coordinate cleared: 0x12345
  // becomes 0x12300 and 0x6789 becomes 0x6700. The other three points lie 0x240 further along x, y
  // or both.
  const int32_t gx = 0x12300, gy = 0x6700;
  const std::pair<int32_t, int32_t> fits[] = {{x, y}, {gx, gy}, {gx + 0x240, gy}, {gx + 0x240, gy + 0x240},
                                              {gx, gy + 0x240}};
  // One point is allowed at a time, which shows that each of the five is tried, though not in
  // which order.
  for (const auto& [fx, fy] : fits) {
    OnlyX = fx, OnlyY = fy;
    const std::optional<UnitPoint> found = FindPlacementNear(0, 0, y, x, ARMY_PART, 1, &view);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->X, fx);
    EXPECT_EQ(found->Y, fy);
  }
  // OnlyY keeps its last value, gy + 0x240. The point lies one step to the lower side in x, where
  // the search does not look, so nothing is found.
  OnlyX = gx - 0x240;
  EXPECT_FALSE(FindPlacementNear(0, 0, y, x, ARMY_PART, 1, &view).has_value());
  ModuleKindTable.TestPlacement[MODULE_KIND_GUN_A] = saved;
}

}  // namespace

namespace {

TEST_F(UnitTest, AChildThatCannotBeMadeFreesTheWholeUnitWithoutAWreck) {
  // Module 107 has an attach point for a child and names a wreck, so a wreck would appear if the
  // failed unit were ended like a living one.
  ASSERT_TRUE(Load(TypeFileKind::Module,
                   "module 107\n  kind 2\n  shot 1\n  hit-points 100\n  leave-behind 60\n"
                   "  tree\n    node gfx\\modelle\\base\n      attach\n")
                  .Ok());
  // The child's module type is not registered: the army registers all the same.
  (void)Load(TypeFileKind::Army, "army 70\n  tree\n    place 107\n      place 999\n");
  ASSERT_TRUE(FindArmyType(70).Ok());
  // With a living unit in the pool the comparison also shows that the clean-up touches no other
  // record.
  Make(ARMY_RADAR);
  const std::vector<UnitRecord> before(UnitPool, UnitPool + UNIT_POOL_CAPACITY);
  const uint32_t modules = UsedModules(), objectsInUse = UsedObjects();
  const Result<UnitRecord*> made = CreateUnit(0, 0, VertexY(3), VertexX(3, 3), 1, 70, &view);
  EXPECT_TRUE(made.Failed());
  // The caller gets the error of the child that failed, not a general one for the unit.
  EXPECT_EQ(made.error, uint32_t(ERROR_MODULE_TYPE_UNKNOWN));
  // The root was made before its child failed, so its unit slot, module and objects all have to be
  // given back.
  EXPECT_EQ(std::memcmp(before.data(), UnitPool, UNIT_SAVE_SIZE), 0);
  EXPECT_EQ(UsedModules(), modules);
  EXPECT_EQ(UsedObjects(), objectsInUse);
}

}  // namespace

namespace {

TEST_F(UnitTest, APointIsVisibleInTheViewOnlyWhenRevealedOrUnderRadar) {
  // The seen and explored bits in 0x88 and 0xF8 do not count here; only 0x02 for radar or 0x01 for
  // revealed do. This differs from the visibility of units, where radar alone shows nothing.
  const std::pair<uint8_t, bool> cases[] = {{0x00, false}, {0x88, false}, {0xF8, false}, {0x02, true}, {0x01, true}};
  for (const auto& [byte, visible] : cases) {
    Cell(5, 5).Visibility[1] = byte;
    EXPECT_EQ(IsPointVisibleInView(&view, VertexX(5, 5), VertexY(5)), visible) << int(byte);
  }
  // A point outside the field has no cell to read and counts as not visible.
  EXPECT_FALSE(IsPointVisibleInView(&view, -100000, 100000));
}

}  // namespace
