// The computer player's building placement, reach and room tests, unit
// missions and group attacks, and the wishes that need the reach tests, on
// the path fixture's flat 19 x 19 field with player 1 as the computer player.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/locks_random.h"
#include "world/ai/ai_missions.h"
#include "world/ai/ai_parameters.h"
#include "world/ai/ai_placement.h"
#include "world/ai/ai_turn.h"
#include "world/ai/ai_wishes.h"
#include "world/army_types.h"
#include "world/path_fixture.h"
#include "world/placement.h"

namespace path_test {
namespace {

enum : uint32_t {
  ARMY_HQ = 0x12C,        // kind 10, build reach 4700
  ARMY_PRODUCER_A = 0x14A,  // plain kind-10 buildings from here on
  ARMY_STORAGE = 0x14B,
  ARMY_PRODUCER_B = 0x14C,
  ARMY_DEPOT = 0x14D,     // build reach 4700
  ARMY_TOWER = 0x154,
  ARMY_BUILDER = 0x03A,   // kind 18
  ARMY_FACTORY = 0x12D,   // build reach 12000
};
// Row 9 is the middle row of the 19 x 19 field, so what a test puts there has nine rows on either
// side.
constexpr uint32_t kRow = 9;
// One column is 2305 wide. The build reach of 4700 therefore covers two columns (4610) but not
// three (6915), and the chain of depots below rests on that margin of 90.
constexpr int32_t kReachStep = 4610;  // two columns
constexpr uint32_t kPlayer = 1;

// The tests use either the lists that AnalyseAiSituation builds or lists written by hand with
// SetList. Where a test wants both, the hand-written ones come after the analysis, which fills the
// lists anew.
class AiPlanTest : public PathWorldTest {
 protected:
  void SetUp() override {
    PathWorldTest::SetUp();
    ASSERT_EQ(Load(TypeFileKind::Module,
                   "module 230\n  kind 10\n  shot 1\n  hit-points 1000\n  size-class 0\n  build-radius 4700\n"
                   "  recycle-effect 1\n  tree\n    node gfx\\modelle\\base\n"
                   "module 231\n  kind 10\n  shot 1\n  hit-points 1000\n  size-class 0\n"
                   "  tree\n    node gfx\\modelle\\base\n"
                   "module 233\n  kind 10\n  shot 1\n  hit-points 1000\n  size-class 0\n  build-radius 12000\n"
                   "  tree\n    node gfx\\modelle\\base\n"
                   "module 232\n  kind 18\n  shot 1\n  hit-points 100\n  size-class 0\n  terrain-class 4\n"
                   "  movement-class 2\n  speed 40\n  acceleration 10\n  turn-rate 0x400\n  turn-acceleration 0x100\n"
                   "  parameter-1 0x800\n  parameter-2 0x2000\n  parameter-3 0x400\n  tree\n    node gfx\\modelle\\hull\n")
                  .error,
              0u);
    // The armies name modules 230 to 233 in their trees, so the modules are loaded first. The ids
    // in this text are literals and must match the enum above.
    ASSERT_EQ(Load(TypeFileKind::Army,
                     "army 0x12C\n  tree\n    place 230\narmy 0x14D\n  tree\n    place 230\n"
                     "army 0x14A\n  tree\n    place 231\narmy 0x14B\n  tree\n    place 231\n"
                     "army 0x14C\n  tree\n    place 231\narmy 0x154\n  tree\n    place 231\n"
                     "army 0x03A\n  flags 0x01\n  tree\n    place 232\narmy 0x12D\n  tree\n    place 233\n")
                  .error,
              0u);
    InstallPlacementRoutines();
    for (uint32_t r = 0; r < kSide; ++r)
      for (uint32_t c = 0; c < kSide; ++c) Cell(c, r).Visibility[kPlayer] = 0x09;
    // The parameters are set before the player records are cleared, and a test that calls
    // SetParameters again replaces both of these values.
    SetParameters({{AIP_REACH_STEP, kReachStep}, {AIP_SITE_BASE_DISTANCE, 100000}});
    // The records are global and outlive a test, so queues, cooldowns and counters left by an
    // earlier one are wiped here.
    for (uint32_t p = 0; p < PLAYER_COUNT; ++p) PlayerRecords[p] = PlayerRecord{};
  }

  // Writes a whole parameter file and loads it again. A word that is not named becomes 0, so a
  // test that changes one parameter must also repeat those from SetUp that it still needs. The
  // first number of a pair is a byte offset into the block.
  void SetParameters(std::initializer_list<std::pair<uint32_t, int32_t>> words) {
    std::string block(AI_PARAMETERS_SIZE, '\0');
    for (const auto& [offset, value] : words) std::memcpy(&block[offset], &value, 4);
    folder_.Write("engine/ki.dat", block);
    ASSERT_TRUE(InitAi().Ok());
  }
  // The x of a vertex depends on its row as well as its column, because the rows of the field are
  // sheared. The row is therefore passed to VertexX too.
  UnitRecord* AtColumn(uint32_t army, uint32_t column, uint32_t player = kPlayer) {
    return Put(army, VertexX(column, kRow), VertexY(kRow), player);
  }
  // Cells are numbered row by row: column 5 of row 9 is 9 * 19 + 5 = 176.
  static uint32_t CellOfColumn(uint32_t column, uint32_t row = kRow) { return row * kSide + column; }
  // Overwrites a global work list. An entry shorter than the list's entry size is filled up with
  // zeros, and words beyond that size are dropped. The number of entries is not checked against
  // the list's capacity.
  static void SetList(uint32_t n, std::initializer_list<std::vector<uint32_t>> entries) {
    AiWorkList& list = AiWorkLists[n];
    list.count = 0;
    for (const std::vector<uint32_t>& e : entries) {
      for (uint32_t w = 0; w < list.entryWords; ++w) list.entries[list.count * list.entryWords + w] = w < e.size() ? e[w] : 0;
      ++list.count;
    }
  }
  // Replaces the placement queue of the computer player. It holds references to army types, not
  // army ids, so each id must already be loaded.
  static void Queue(std::initializer_list<uint32_t> armies) {
    PlayerRecord& r = PlayerRecords[kPlayer];
    r.PlacementCount = 0;
    for (const uint32_t a : armies) r.PlacementList[r.PlacementCount++] = ArmyTypeReference(FindArmyType(a).value);
  }
  // Slots without an object are free. Temporary units are left out, so a trial building put up
  // during a reach test does not count as a placed one.
  uint32_t UnitsOf(uint32_t army) const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0 && UnitPool[i].ArmyId == army && !IsTemporaryUnit(&UnitPool[i])) ++n;
    return n;
  }
  uint32_t ListedObjects() const {
    uint32_t n = 0;
    for (const WorldObject* o = view.VisibleList; o != nullptr; o = o->Next) ++n;
    return n;
  }
  // The resource site k reach steps beyond the headquarters at column 3, with
  // small sites every two columns between.
  AiSite ChainSite(uint32_t k) {
    // The headquarters at column 3 reaches column 5, and every depot adds two columns. A site at
    // column 5 + 2k thus needs k depots: k = 1 is column 7 with one depot at 5, k = 5 is column 15
    // with depots at 5, 7, 9, 11 and 13.
    hq = AtColumn(ARMY_HQ, 3);
    SetList(AI_LIST_SMALL_SITES, {{CellOfColumn(5)}, {CellOfColumn(7)}, {CellOfColumn(9)}, {CellOfColumn(11)},
                                  {CellOfColumn(13)}, {CellOfColumn(15)}});
    return AiSiteOfCell(CellOfColumn(5 + 2 * k), &view);
  }

  UnitRecord* hq = nullptr;
};

TEST_F(AiPlanTest, TheRoomTestFailsInAOneCellPassageAndPassesInTheOpen) {
  PutAtCell(ARMY_ROVER, 8, 8);  // the grid is open where movers can go
  Build();
  // A field vertex lies at grid row 4r + 1 and column 4c + 2, so this is one row from vertex (9,
  // 9), well away from the border.
  const int32_t row = 38, column = 38;
  const GridWorldPoint centre = GridCellCentre(row, column);
  // SiteHasRoom takes y before x, the other way round from WorldToGridCell.
  EXPECT_TRUE(SiteHasRoom(500, centre.y, centre.x));
  // Only the one row through the site stays passable.
  for (uint32_t r = 0; r < PathGridHeight; ++r)
    for (uint32_t c = 0; c < PathGridWidth; ++c)
      if (int32_t(r) != row) PathGrid[GridIndex(int32_t(r), int32_t(c))].Flags |= 0x100;
  EXPECT_FALSE(SiteHasRoom(500, centre.y, centre.x));
  // A path search afterwards starts from clean costs.
  EXPECT_FALSE(PathScratchClean);
}

TEST_F(AiPlanTest, QueuedBuildingsArePlacedByTheirRulesAndTheAttackCooldown) {
  struct Case {
    const char* name;
    std::vector<uint32_t> queued;
    int32_t buildingAttackCooldown;
    bool hostileNear;
    uint32_t placedArmy;  // 0: nothing placed
  };
  // The defence rows show that both conditions are needed: a cooldown of 5 without a hostile
  // places nothing, and neither does a hostile with the cooldown at 0. In the producer row both
  // entries must stay queued, so the expected count is still 2.
  const std::vector<Case> cases = {
      {"storage", {ARMY_STORAGE}, 0, false, ARMY_STORAGE},
      {"storage under attack waits", {ARMY_STORAGE}, 5, false, 0},
      {"defence only under attack", {ARMY_TOWER}, 0, true, 0},
      {"defence under attack", {ARMY_TOWER}, 5, true, ARMY_TOWER},
      {"defence without a hostile near", {ARMY_TOWER}, 5, false, 0},
      {"headquarters waits for a producer", {ARMY_PRODUCER_A, ARMY_HQ}, 0, false, 0},
      {"headquarters", {ARMY_HQ}, 0, false, ARMY_HQ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(&view, &UnitPool[i]);
    PlayerRecords[kPlayer] = PlayerRecord{};
    // With a reach of 12000 the factory covers five columns (11525) to either side, columns 4 to
    // 14. The hostile at column 15 stands just outside.
    AtColumn(ARMY_FACTORY, 9, kPlayer);  // the base's build reach
    if (c.hostileNear) AtColumn(ARMY_ROVER, 15, 2);
    Build();
    PlayerRecords[kPlayer].PlacementCount = 0;
    for (const uint32_t a : c.queued)
      PlayerRecords[kPlayer].PlacementList[PlayerRecords[kPlayer].PlacementCount++] =
          ArmyTypeReference(FindArmyType(a).value);
    // The queue is filled before the analysis, because the analysis copies queued buildings into
    // its structure lists.
    AnalyseAiSituation(kPlayer, &view);
    // Without this check a case that expects no placement would also pass on an empty site list,
    // whatever the rules did.
    ASSERT_GT(AiWorkLists[AI_LIST_LARGE_SITES].count, 0u);
    PlayerRecords[kPlayer].BuildingAttackCooldown = c.buildingAttackCooldown;
    const uint32_t before = c.placedArmy != 0 ? UnitsOf(c.placedArmy) : 0;
    EXPECT_EQ(PlaceQueuedAiBuildings(kPlayer, &view), c.placedArmy != 0);
    if (c.placedArmy != 0) {
      // One call places one building and takes its entry out of the queue. BuildingsPlaced starts
      // from the cleared record, so it must be exactly 1.
      EXPECT_EQ(UnitsOf(c.placedArmy), before + 1);
      EXPECT_EQ(PlayerRecords[kPlayer].BuildingsPlaced, 1u);
      EXPECT_EQ(PlayerRecords[kPlayer].PlacementCount, uint32_t(c.queued.size() - 1));
    } else {
      EXPECT_EQ(PlayerRecords[kPlayer].PlacementCount, uint32_t(c.queued.size()));
    }
  }
}

TEST_F(AiPlanTest, AStorageWithNoRoomOnAnyLargeSiteStaysInTheList) {
  AtColumn(ARMY_FACTORY, 9);
  Build();
  Queue({ARMY_STORAGE});
  AnalyseAiSituation(kPlayer, &view);
  // One large site left, in a passage one cell wide, clear of the factory's footprint.
  const uint32_t cell = CellOfColumn(14);
  SetList(AI_LIST_LARGE_SITES, {{cell}});
  const AiSite site = AiSiteOfCell(cell, &view);
  const GridCellPoint at = WorldToGridCell(site.x, site.y);
  // The flags are saved whole, since 0x100 may already be set on some cells and clearing that bit
  // afterwards would not bring the old grid back.
  std::vector<uint32_t> saved(PathGridWidth * PathGridHeight);
  for (uint32_t i = 0; i < saved.size(); ++i) saved[i] = PathGrid[i].Flags;
  for (uint32_t r = 0; r < PathGridHeight; ++r)
    for (uint32_t c = 0; c < PathGridWidth; ++c)
      if (int32_t(r) != at.row) PathGrid[GridIndex(int32_t(r), int32_t(c))].Flags |= 0x100;
  EXPECT_FALSE(PlaceQueuedAiBuildings(kPlayer, &view));
  EXPECT_EQ(PlayerRecords[kPlayer].PlacementCount, 1u);
  for (uint32_t i = 0; i < saved.size(); ++i) PathGrid[i].Flags = saved[i];
  // The list and the queue are as they were in the failed call and only the grid has changed. The
  // refusal thus came from the lack of room, and the entry that stayed queued is still usable.
  EXPECT_TRUE(PlaceQueuedAiBuildings(kPlayer, &view));
  EXPECT_EQ(PlayerRecords[kPlayer].PlacementCount, 0u);
}

TEST_F(AiPlanTest, FourDepotsBridgeFourReachStepsButNotFive) {
  struct Case {
    uint32_t steps;
    bool depotTest, expansionTest;
  };
  for (const Case c : {Case{1, true, true}, Case{4, true, true}, Case{5, false, true}}) {
    SCOPED_TRACE(c.steps);
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(&view, &UnitPool[i]);
    const AiSite site = ChainSite(c.steps);
    // The reach tests put up temporary depots. The object list, the shared random state and the
    // raw bytes of the unit pool are recorded first, so that a depot left behind or a random
    // number drawn would show.
    const uint32_t listed = ListedObjects(), random = GetSharedRandomState();
    std::vector<uint8_t> units(reinterpret_cast<const uint8_t*>(UnitPool),
                               reinterpret_cast<const uint8_t*>(UnitPool + UNIT_POOL_CAPACITY));
    EXPECT_EQ(DepotReachTest(ARMY_PRODUCER_A, site, kPlayer, &view), c.depotTest);
    EXPECT_EQ(ExpansionReachTest(ARMY_PRODUCER_A, site, kPlayer, &view), c.expansionTest);
    // Comparing with a filled optional also rejects an empty result, which would mean that no
    // number of steps was found.
    EXPECT_EQ(BuilderReachSteps(ARMY_PRODUCER_A, site, kPlayer, &view), std::optional<uint32_t>(c.steps));
    // The temporary depots are gone without a trace.
    EXPECT_EQ(ListedObjects(), listed);
    EXPECT_EQ(GetSharedRandomState(), random);
    EXPECT_EQ(std::memcmp(units.data(), UnitPool, units.size()), 0);
    EXPECT_EQ(UnitsOf(ARMY_DEPOT), 0u);
  }
  // Inside the reach: nothing is missing, and no depot is wished.
  const AiSite near = AiSiteOfCell(CellOfColumn(4), &view);
  // Column 4 is 2305 from the headquarters left by the last case. DepotReachTest is false here
  // because zero depots are needed, and false for five steps because four do not suffice; only the
  // step count tells the two apart.
  EXPECT_EQ(BuilderReachSteps(ARMY_PRODUCER_A, near, kPlayer, &view), std::optional<uint32_t>(0));
  EXPECT_FALSE(DepotReachTest(ARMY_PRODUCER_A, near, kPlayer, &view));
}

TEST_F(AiPlanTest, BusyUnitsWaitOutTheirMissionCountdown) {
  struct Case {
    uint32_t flags;
    int32_t countdown, after;
    bool treated;
  };
  // A positive countdown of a busy unit drops by one, and the unit is treated in the same call if
  // that brings it to 0. A countdown already below 0 stays as it is. A held unit is passed over
  // even at 0, and an idle one is treated with its countdown untouched.
  const Case cases[] = {
      {UNIT_ORDER_ARRIVED, 5, 4, false}, {UNIT_ORDER_ARRIVED, 1, 0, true}, {UNIT_ORDER_ARRIVED, -3, -3, true},
      {UNIT_ORDER_MOVING, 2, 1, false},  {UNIT_ORDER_HELD, 0, 0, false},   {0, 5, 5, true},
  };
  UnitRecord* rover = AtColumn(ARMY_ROVER, 9);
  for (const Case& c : cases) {
    rover->OrderFlags = c.flags;
    rover->MissionCountdown = c.countdown;
    rover->AttackGroupFlags = 0;
    SetList(AI_LIST_OWN_UNITS, {{rover->RootModule, ARMY_ROVER}});
    AssignAiUnitMissions(kPlayer, &view);
    EXPECT_EQ(rover->MissionCountdown, c.after) << c.flags << " " << c.countdown;
    // With nothing to explore, defend or attack, a treated unit joins the group.
    EXPECT_EQ(AiAttackGroup.count, c.treated ? 1u : 0u) << c.flags << " " << c.countdown;
  }
}

TEST_F(AiPlanTest, AnExplorerTakesTheBestTargetAndSpoilsItForTheOthers) {
  SetParameters({{AIP_EXPLORE_MISSION_DISTANCE, 100000}, {AIP_EXPLORE_MISSION_WEIGHT, 0x1000}});
  UnitRecord* rover = AtColumn(ARMY_ROVER, 9);
  rover->MissionWeights[0] = 1;
  const int32_t farX = VertexX(16, kRow), nearX = VertexX(12, kRow);
  // The words are x, y and score. The far target, seven columns off, comes first and the near one,
  // three columns off, second, so taking the first entry would fail.
  SetList(AI_LIST_EXPLORATION_TARGETS,
          {{uint32_t(farX), uint32_t(VertexY(kRow)), 0}, {uint32_t(nearX), uint32_t(VertexY(kRow)), 0}});
  Build();
  ChooseAiUnitMission(RootOf(rover)->Type, rover, kPlayer, &view);
  EXPECT_EQ(rover->Destination.X, nearX);
  EXPECT_EQ(rover->MissionCountdown, AI_MISSION_TICKS);
  // Entries are four words long, so 1 * 4 + 2 is the score word of the second entry, the near
  // target that was taken.
  EXPECT_EQ(AiWorkLists[AI_LIST_EXPLORATION_TARGETS].entries[1 * 4 + 2], 0u);
  EXPECT_EQ(AiAttackGroup.count, 0u);
}

TEST_F(AiPlanTest, AGroupAttacksOnlyWhenItsHealthAddsUp) {
  struct Case {
    uint32_t members;
    bool halfHealth, attacks;
  };
  UnitRecord* building = AtColumn(ARMY_BLOCK, 16, 2);
  UnitRecord* tank = AtColumn(ARMY_ROVER, 14, 2);
  std::vector<UnitRecord*> group;
  for (uint32_t i = 0; i < 4; ++i) group.push_back(Put(ARMY_ROVER, VertexX(3 + i, 4), VertexY(4)));
  // The health of the members is summed: 100 is too little, whether from one full rover or two
  // halved ones, and 200 is enough, from two full or four halved ones.
  for (const Case c : {Case{1, false, false}, Case{2, false, true}, Case{2, true, false}, Case{4, true, true}}) {
    AiAttackGroup.count = 0;
    for (uint32_t i = 0; i < c.members; ++i) {
      RootOf(group[i])->HitPoints = c.halfHealth ? 50 : 100;
      group[i]->AttackGroupFlags = 0;
      group[i]->OrderedTarget = 0;
      AiAttackGroup.units[AiAttackGroup.count++] = UnitReference(group[i]);
    }
    // Nothing seen: the unseen hostiles of list 3, the highest valued wins.
    SetList(AI_LIST_TARGETS, {});
    // The building is listed before the tank, so an attack on the tank shows that the value
    // decides and not the order.
    SetList(AI_LIST_OTHER_HOSTILES, {{building->RootModule, ARMY_BLOCK}, {tank->RootModule, ARMY_ROVER}});
    LaunchAiAttacks(kPlayer, &view);
    for (uint32_t i = 0; i < c.members; ++i) {
      EXPECT_EQ(group[i]->OrderedTarget, c.attacks ? UnitReference(tank) : 0u) << c.members << " " << i;
      EXPECT_EQ(group[i]->AttackGroupFlags & AI_MARK_ATTACKING, c.attacks ? AI_MARK_ATTACKING : 0u);
      if (c.attacks) {
        EXPECT_EQ(group[i]->MissionCountdown, AI_MISSION_TICKS);
        EXPECT_EQ(group[i]->AttackCountdown, 32);
      }
    }
  }
}

TEST_F(AiPlanTest, ABuilderWithoutABaseDrivesAheadAndOneInReachIsLeftAlone) {
  UnitRecord* builder = AtColumn(ARMY_BUILDER, 4);
  RootObject(builder)->Yaw = 0;
  Build();
  SetList(AI_LIST_OWN_STRUCTURES, {});
  SetList(AI_LIST_QUEUED_STRUCTURES, {});
  DirectAiBuilder(RootOf(builder)->Type, builder, kPlayer, &view);
  // With no base listed the builder goes five columns (5 * 2305 = 11525) along its heading, and
  // yaw 0 points along +x. The tolerance of 2 leaves room for rounding.
  EXPECT_NEAR(builder->Destination.X, X(builder) + 11525, 2);
  EXPECT_EQ(builder->Destination.Y, Y(builder));
  EXPECT_EQ(builder->MissionCountdown, AI_MISSION_TICKS);

  UnitRecord* other = AtColumn(ARMY_BUILDER, 12, kPlayer);
  AtColumn(ARMY_HQ, 9);
  Build();
  AnalyseAiSituation(kPlayer, &view);
  // The site is one column from the headquarters at 9 and so already in reach; the builder has
  // nothing to extend.
  SetList(AI_LIST_RESOURCE_SITES, {{CellOfColumn(10), 0, ARMY_PRODUCER_A, 100}});
  const UnitPoint before = other->Destination;
  // A new mission would set the countdown to AI_MISSION_TICKS, so one that stays at 0 shows that
  // no order was given.
  other->MissionCountdown = 0;
  DirectAiBuilder(RootOf(other)->Type, other, kPlayer, &view);
  EXPECT_EQ(other->Destination.X, before.X);
  EXPECT_EQ(other->MissionCountdown, 0);
}

TEST_F(AiPlanTest, ProducerAndBuilderWishesFollowThePlaceableSites) {
  SetParameters({{AIP_REACH_STEP, kReachStep}, {AIP_SITE_BASE_DISTANCE, 100000}, {AIP_PRODUCER_A_WISH, 30}});
  AtColumn(ARMY_HQ, 3);
  Build();
  AnalyseAiSituation(kPlayer, &view);
  const auto wishes = [] {
    std::vector<std::pair<uint32_t, uint32_t>> out;  // item, kind
    // A wish takes two words, the kind first and the item second, both with further bits that the
    // masks strip.
    for (uint32_t i = 0; i < AiWishList.count; ++i)
      out.push_back({AiWishList.entries[2 * i + 1] & WISH_ITEM_MASK, AiWishList.entries[2 * i] & WISH_KIND_MASK});
    return out;
  };
  const auto has = [&](uint32_t item, uint32_t kind) {
    for (const auto& w : wishes())
      if (w.first == item && w.second == kind) return true;
    return false;
  };
  // A site in reach: the producer is wished, no builder.
  SetList(AI_LIST_RESOURCE_SITES, {{CellOfColumn(4), 0, ARMY_PRODUCER_A, 100}});
  ClearWishList();
  GenerateAiWishes(kPlayer);
  EXPECT_TRUE(has(ARMY_PRODUCER_A, WISH_ARMY));
  EXPECT_FALSE(has(0x12D, WISH_EXPANSION));
  // Only a site five steps off: no producer; the builder's wish, the first factory while there is none.
  SetList(AI_LIST_RESOURCE_SITES, {{CellOfColumn(15), 0, ARMY_PRODUCER_A, 100}});
  ClearWishList();
  // Column 15 is five steps from the headquarters at column 3, one more than four depots can
  // bridge.
  GenerateAiWishes(kPlayer);
  EXPECT_FALSE(has(ARMY_PRODUCER_A, WISH_ARMY));
  EXPECT_TRUE(has(0x12D, WISH_EXPANSION));
}

}  // namespace
}  // namespace path_test
