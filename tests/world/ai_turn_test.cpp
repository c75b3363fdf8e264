// A computer player's turn: when it acts and in which phase, what the
// analysis lists, the list queries and the surrender check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "platform/bytes.h"

#include "world/ai/ai_parameters.h"
#include "world/ai/ai_turn.h"
#include "world/fog_visibility.h"
#include "world/path_grid.h"
#include "world/unit_fixture.h"

namespace {

using unit_test::UnitWorldTest;
using unit_test::kFieldSide;

// Each player has two bits, and the upper one is set for all sixteen pairs. Player p's upper bit
// is 2 << 2p.
constexpr uint32_t kSeenByAll = 0xAAAAAAAA;
constexpr uint32_t ARMY_ARMED = 0x40;  // a tank with a gun
constexpr uint32_t ARMY_FACTORY = 0x12D;
constexpr uint32_t ARMY_DEFENCE = 0x154;

// The tests place the builder by its AI id but rely on the fixture's type for it, so the two
// numbers have to agree.
static_assert(uint32_t(AI_ARMY_BUILDER) == uint32_t(unit_test::ARMY_RADAR), "the fixture's army 50 plays the builder");

class AiTurnTest : public UnitWorldTest {
 protected:
  // The model is written before the modules that use it, and the modules are loaded before the
  // armies that place them. Module 130 moves, module 131 is a structure with a build reach of
  // 9000, and the armies with module 103 on top are the armed ones.
  void SetUp() override {
    UnitWorldTest::SetUp();
    WriteModel("chassis", 20, "point 0 0 0 0 50\n");
    ASSERT_EQ(Load(TypeFileKind::Module,
                   "module 130\n  kind 2\n  shot 1\n  hit-points 800\n  acceleration 5\n"
                   "  tree\n    node gfx\\modelle\\chassis\n      attach\n"
                   "module 131\n  kind 10\n  shot 1\n  hit-points 2000\n  build-radius 9000\n"
                   "  tree\n    node gfx\\modelle\\chassis\n      attach\n")
                  .error,
              0u);
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 0x40\n  tree\n    place 130\n      place 103\n"
                     "army 0x12C\n  tree\n    place 131\n"
                     "army 0x12D\n  tree\n    place 131\n"
                     "army 0x154\n  tree\n    place 131\n      place 103\n")
                    .Ok());
    // All parameters start at 0, so spacings, weights and distances have no effect until a scan
    // test sets them.
    folder_.Write("engine/ki.dat", std::string(AI_PARAMETERS_SIZE, '\0'));
    ASSERT_TRUE(InitAi().Ok());
    // The shift binds tighter than the or: each player is at peace with itself and with player 0,
    // so the units of player 0 are not hostile to anyone. The remaining players are hostile to
    // each other.
    for (uint32_t p = 0; p < PLAYER_COUNT; ++p) PlayerRecords[p].PeaceMask = 1u << p | 1u;
    // The tick counter is global and some tests set it, so TearDown puts the old value back for
    // the tests that follow.
    savedTick_ = GameTickCounter;
  }
  void TearDown() override {
    GameTickCounter = savedTick_;
    UnitWorldTest::TearDown();
  }
  UnitRecord* Place(uint32_t army, uint32_t player, uint32_t column, uint32_t row) {
    UnitRecord* unit = Make(army, player, 0, column, row);
    // The unit is made visible to all players by hand, which spares the tests a visibility update.
    // A test that wants a hidden unit clears the bit afterwards.
    if (unit != nullptr) unit->VisibilityPairs = kSeenByAll;
    return unit;
  }
  static uint32_t Count(uint32_t list) { return AiWorkLists[list].count; }
  // A list is one flat array of words, so the start of an entry depends on that list's own entry
  // size.
  static uint32_t Word(uint32_t list, uint32_t entry, uint32_t word) {
    return AiWorkLists[list].entries[entry * AiWorkLists[list].entryWords + word];
  }

 private:
  uint32_t savedTick_ = 0;
};

// Every player acts in two of each 64 steps, and the phases alternate every 64.
TEST_F(AiTurnTest, EachPlayerActsInItsOwnStepsAndPhases) {
  // Player 3 acts in ticks 24 to 31 of the first 64, and again 64 ticks later each time. That
  // makes 8 ticks in each of four rounds, 32 in all. The rounds with bit 0x40 set, 88 to 95 and
  // 216 to 223, are the economy phase, half of them.
  for (uint32_t player = 1; player < PLAYER_COUNT; ++player) {
    std::vector<uint32_t> acted, economy;
    for (uint32_t tick = 0; tick < 256; ++tick) {
      GameTickCounter = tick;
      // 99 serves as a marker: a count that is still 99 after AiTick means that this part of the
      // turn did not run. Both markers are set again for every tick.
      AiWorkLists[AI_LIST_QUEUED_STRUCTURES].count = 99;  // the analysis empties it
      AiWishList.count = 99;  // the economy phase builds the list anew
      AiTick(player, &view);
      if (Count(AI_LIST_QUEUED_STRUCTURES) != 99) acted.push_back(tick);
      if (AiWishList.count != 99) economy.push_back(tick);
    }
    ASSERT_EQ(acted.size(), 32u) << player;
    for (const uint32_t tick : acted) EXPECT_EQ((tick >> 3) & 7, player) << tick;
    EXPECT_EQ(economy.size(), 16u) << player;
    for (const uint32_t tick : economy) EXPECT_NE(tick & 0x40, 0u) << tick;
  }
}

TEST_F(AiTurnTest, TheRetryMarkNeverCountsDownAndWaitsForQuietCooldowns) {
  // 0x40 + 16 is 80, and (80 >> 3) & 7 is 2, so it is player 2's turn; bit 0x40 is set, so it is
  // the economy phase.
  GameTickCounter = 0x40 + 8 * 2;  // player 2, economy phase
  PlayerRecords[2].RetryMark = AI_RETRY_MARK;
  PlayerRecords[2].KeptWishCount = 2;  // two wishes kept from an earlier turn
  // 5 is neither the 2 of the kept wishes nor the 0 of a rebuilt list, so a list that was not
  // touched would be noticed.
  AiWishList.count = 5;
  AiTick(2, &view);  // the retry: the kept wishes are the list
  EXPECT_EQ(AiWishList.count, 2u);
  EXPECT_EQ(PlayerRecords[2].RetryMark, AI_RETRY_MARK);
  // A cooldown equal to the limit is already too high for a retry. The list is then built anew and
  // comes out empty here.
  PlayerRecords[2].UnitAttackCooldown = AI_RETRY_COOLDOWN_LIMIT;
  AiTick(2, &view);  // under attack: rebuilt
  EXPECT_EQ(AiWishList.count, 0u);
  EXPECT_EQ(PlayerRecords[2].RetryMark, AI_RETRY_MARK);
}

TEST_F(AiTurnTest, TheAnalysisListsOwnAndHostileUnitsAndTheQueues) {
  UnitRecord* hq = Place(AI_ARMY_HEADQUARTERS, 1, 2, 2);
  UnitRecord* tank = Place(ARMY_ARMED, 1, 3, 2);
  UnitRecord* seen = Place(ARMY_ARMED, 2, 8, 8);
  UnitRecord* unseen = Place(ARMY_ARMED, 3, 9, 8);
  UnitRecord* ally = Place(ARMY_ARMED, 4, 9, 9);
  UnitRecord* neutral = Place(ARMY_ARMED, 0, 1, 9);
  ASSERT_TRUE(hq && tank && seen && unseen && ally && neutral);
  // 2u << 2 is the upper bit of player 1's pair. Clearing it hides the unit from player 1 while
  // the others still see it.
  unseen->VisibilityPairs = kSeenByAll & ~(2u << 2);
  // Peace is read from the record of the player being analysed, so setting bit 4 here is enough to
  // keep player 4's tank out of the hostile lists.
  PlayerRecords[1].PeaceMask |= 1u << 4;
  PlayerRecord& record = PlayerRecords[1];
  record.PlacementCount = 1;
  record.PlacementList[0] = ArmyTypeReference(FindArmyType(ARMY_DEFENCE).value);
  record.ProductionCount = 2;
  record.ProductionList[0] = ArmyTypeReference(FindArmyType(AI_ARMY_BUILDER).value);
  record.ProductionList[1] = ArmyTypeReference(FindArmyType(ARMY_FACTORY).value);

  AnalyseAiSituation(1, &view);
  EXPECT_EQ(AiHeadquarters, hq->RootModule);
  // The lists take the standing units first, then the placement queue, then the production queue.
  // A queued entry has 0 in place of its root module, and the army id in the second word sorts it
  // into structures or units.
  ASSERT_EQ(Count(AI_LIST_OWN_STRUCTURES), 3u);  // the headquarters, the queued defence, the factory
  EXPECT_EQ(Word(0, 0, 0), hq->RootModule);
  EXPECT_EQ(Word(0, 1, 0), 0u);
  EXPECT_EQ(Word(0, 1, 1), ARMY_DEFENCE);
  EXPECT_EQ(Word(0, 2, 1), ARMY_FACTORY);
  ASSERT_EQ(Count(AI_LIST_OWN_UNITS), 2u);
  EXPECT_EQ(Word(1, 0, 0), tank->RootModule);
  // The builder from the production queue is a unit and goes behind the standing tank, while the
  // factory from the same queue went to the structures.
  EXPECT_EQ(Word(1, 1, 1), AI_ARMY_BUILDER);
  ASSERT_EQ(Count(AI_LIST_SEEN_HOSTILES), 1u);
  EXPECT_EQ(Word(2, 0, 0), seen->RootModule);
  ASSERT_EQ(Count(AI_LIST_OTHER_HOSTILES), 1u);
  EXPECT_EQ(Word(3, 0, 0), unseen->RootModule);
  // This list takes the placement queue alone, so the factory in production is absent from it
  // although it is among the own structures.
  ASSERT_EQ(Count(AI_LIST_QUEUED_STRUCTURES), 1u);
  EXPECT_EQ(Word(4, 0, 1), ARMY_DEFENCE);
  // Only the hostile that player 1 sees becomes a target. Its entry holds the position, the root
  // module and the object.
  ASSERT_EQ(Count(AI_LIST_TARGETS), 1u);
  EXPECT_EQ(int32_t(Word(7, 0, 0)), Object(seen)->Transform.t[0]);
  EXPECT_EQ(int32_t(Word(7, 0, 1)), Object(seen)->Transform.t[1]);
  EXPECT_EQ(Word(7, 0, 2), seen->RootModule);
  EXPECT_EQ(Word(7, 0, 3), seen->Object);
  for (uint32_t list : {5u, 6u, 8u, 9u, 10u, 11u, 12u}) EXPECT_EQ(Count(list), 0u) << list;

  // The queries on these lists.
  const AiListQueryTable& q = AiListQueries;
  EXPECT_TRUE(q.QueuedStructure(ARMY_DEFENCE));
  EXPECT_FALSE(q.QueuedStructure(AI_ARMY_HEADQUARTERS));
  EXPECT_TRUE(q.Structure(AI_ARMY_HEADQUARTERS));
  EXPECT_EQ(q.BuiltStructures(AI_ARMY_HEADQUARTERS), 1u);
  // The factory is listed but still in production, and entries without a root module do not count
  // as built.
  EXPECT_EQ(q.BuiltStructures(ARMY_FACTORY), 0u);
  EXPECT_TRUE(q.Unit(AI_ARMY_BUILDER));
  EXPECT_FALSE(q.Unit(ARMY_FACTORY));
  const WorldObject* at = Object(hq);
  // Distances are summed over the two axes: 100 + 50 gives the 150 expected below.
  const int32_t x = at->Transform.t[0] + 100, y = at->Transform.t[1] - 50;
  EXPECT_EQ(q.NearestOwnStructure(x, y), 150);
  EXPECT_EQ(q.NearestArmedStructure(x, y), AI_NO_DISTANCE);
  // A structure counts as armed through its attack sum, which the query reads from the unit
  // itself; the answer changes without a new analysis.
  hq->AttackSums[0] = 5;
  EXPECT_EQ(q.NearestArmedStructure(x, y), 150);
  // The destination, too, is read from the live unit: 7 + 3 = 10.
  tank->Destination = {x + 7, y - 3};
  EXPECT_EQ(q.NearestOwnDestination(x, y), 10);
  const WorldObject* s = Object(seen);
  EXPECT_EQ(q.NearestSeenHostile(s->Transform.t[0], s->Transform.t[1] + 9), 9);
  EXPECT_EQ(q.NearestOtherHostile(Object(unseen)->Transform.t[0], Object(unseen)->Transform.t[1]), 0);
  // The build reach is tested on each axis alone and the limit itself is outside. 8999 on both
  // axes is still in reach although the sum is 17998, while 9000 on one axis is not.
  EXPECT_TRUE(q.InsideBuildReach(at->Transform.t[0] + 8999, at->Transform.t[1] - 8999));
  EXPECT_FALSE(q.InsideBuildReach(at->Transform.t[0] + 9000, at->Transform.t[1]));
}

TEST_F(AiTurnTest, APlayerThatHadABaseGivesUpWhenItCannotHoldOn) {
  UnitRecord* defence = Place(ARMY_DEFENCE, 1, 2, 2);
  UnitRecord* tank = Place(ARMY_ARMED, 1, 3, 2);
  UnitRecord* builder = Place(AI_ARMY_BUILDER, 1, 4, 2);  // unarmed: counts for nothing
  ASSERT_TRUE(defence && tank && builder);
  const auto recycling = [](const UnitRecord* u) { return (Root(u)->Flags & MODULE_RECYCLING) != 0; };

  // Never had a base: nothing happens.
  AnalyseAiSituation(1, &view);
  // The same force, one defence and one tank, gives up at the end of this test. Here it is spared
  // because the flag for a former base is not set yet.
  CheckAiSurrender(1, &view);
  EXPECT_FALSE(recycling(defence) || recycling(tank) || recycling(builder));
  EXPECT_EQ(PlayerRecords[1].ComputerFlags & AI_HAD_BASE, 0u);

  // A second armed unit: one defence and two units hold on, and the flag is set.
  UnitRecord* second = Place(ARMY_ARMED, 1, 5, 2);
  ASSERT_NE(second, nullptr);
  AnalyseAiSituation(1, &view);
  CheckAiSurrender(1, &view);
  EXPECT_EQ(PlayerRecords[1].ComputerFlags & AI_HAD_BASE, AI_HAD_BASE);
  EXPECT_FALSE(recycling(defence) || recycling(tank));

  // It dies: everything is recycled.
  Root(second)->Flags |= MODULE_OUT_OF_ACTION;
  DestroyUnit(&view, second);
  // CheckAiSurrender judges by the work lists, so they are built again after the loss; the old
  // ones would still name the destroyed tank.
  AnalyseAiSituation(1, &view);
  CheckAiSurrender(1, &view);
  // The builder did not count towards holding on, but it is recycled with the rest.
  EXPECT_TRUE(recycling(defence) && recycling(tank) && recycling(builder));
}

TEST_F(AiTurnTest, TheAnalysisListsAvailableTypesAndResearchOptions) {
  // A spawner (kind 13) that makes product class 0x02 and can research 5, 0x0B, 7 and 9.
  ASSERT_EQ(Load(TypeFileKind::Module, "module 140\n  kind 13\n  shot 1\n  hit-points 900\n  parameter-2 0x02\n"
                                       "  researchable 5 0x0B 7 9\n  tree\n    node gfx\\modelle\\chassis\n")
                .error,
            0u);
  // A type is offered when its flags hold both 0x01 and the spawner's product bit 0x02. 0x05 lacks
  // the second, 0x02 the first. Type 0x130 has both and is kept out by its id, whereas 0x155, a
  // defence, is let in.
  ASSERT_TRUE(Load(TypeFileKind::Army,
                   "army 0x13A\n  tree\n    place 140\n"
                   "army 0x41\n  flags 0x03\n  tree\n    place 130\n"   // listed
                   "army 0x42\n  flags 0x05\n  tree\n    place 130\n"   // another product class
                   "army 0x43\n  flags 0x02\n  tree\n    place 130\n"   // not buildable
                   "army 0x130\n  flags 0x03\n  tree\n    place 130\n"  // a structure id
                   "army 0x155\n  flags 0x03\n  tree\n    place 130\n") // a defence: listed
                  .Ok());
  UnitRecord* spawner = Place(0x13A, 1, 2, 2);
  ASSERT_NE(spawner, nullptr);
  std::vector<uint8_t> entries(AI_TECHNOLOGY_COUNT * AI_TECHNOLOGY_ENTRY_SIZE);
  // The prerequisites are a bit mask over technology numbers: bit 3 stands for technology 3.
  entries[7 * AI_TECHNOLOGY_ENTRY_SIZE + AI_TECHNOLOGY_PREREQUISITES] = 1u << 3;  // 7 needs 3
  ResetAiForLevel(entries.data(), AI_TECHNOLOGY_COUNT);
  Research(1, 5);
  // The research bits are per player, and without this one the types made of module 130 would not
  // be ready to build.
  Research(1, 0);  // the research bit of module 130: the types are fully researched

  AnalyseAiSituation(1, &view);
  ASSERT_EQ(Count(AI_LIST_AVAILABLE_TYPES), 2u);
  EXPECT_EQ(Word(11, 0, 0), ArmyTypeReference(FindArmyType(0x41).value));
  EXPECT_EQ(Word(11, 1, 0), ArmyTypeReference(FindArmyType(0x155).value));
  // Only 9: 7 lacks its prerequisite, 5 is owned, 0x0B is never offered.
  ASSERT_EQ(Count(AI_LIST_RESEARCH_OPTIONS), 1u);
  // An entry names the technology, the root module that can research it and the kind of producer.
  EXPECT_EQ(Word(12, 0, 0), 9u);
  EXPECT_EQ(Word(12, 0, 1), spawner->RootModule);
  EXPECT_EQ(Word(12, 0, 2), uint32_t(AI_RESEARCH_PRODUCER));

  // The spawner's slots hold 5, 0x0B, 7 and 9 and are read from the back, so 9 stays first and 7
  // follows once its prerequisite is there.
  Research(1, 3);  // now 7 too, after 9: the last slot comes first
  AnalyseAiSituation(1, &view);
  ASSERT_EQ(Count(AI_LIST_RESEARCH_OPTIONS), 2u);
  EXPECT_EQ(Word(12, 1, 0), 7u);
  Root(spawner)->Flags |= MODULE_RESEARCHING;  // already under way: not offered again
  // Only the technology being researched drops out. The spawner is busy, yet 7 is still listed
  // with it.
  Root(spawner)->ResearchTechnology = 9;
  AnalyseAiSituation(1, &view);
  ASSERT_EQ(Count(AI_LIST_RESEARCH_OPTIONS), 1u);
  EXPECT_EQ(Word(12, 0, 0), 7u);
  // The table above is local to this test, so the AI is reset to no table before it goes out of
  // scope.
  ResetAiForLevel(nullptr, 0);
}

TEST_F(AiTurnTest, AStructureBelowTheDefenceIdsHoldsOn) {
  Place(ARMY_FACTORY, 1, 2, 2);
  // The flag is set by hand, because without it the check would leave the player alone in any case
  // and prove nothing. Factory id 0x12D lies below the defence id 0x154, and this one structure is
  // enough to hold on.
  PlayerRecords[1].ComputerFlags = AI_HAD_BASE;
  AnalyseAiSituation(1, &view);
  CheckAiSurrender(1, &view);
  EXPECT_EQ(Root(UnitAt(1))->Flags & MODULE_RECYCLING, 0u);
}


// The terrain scan, on a path grid over the fixture's field.
class AiScanTest : public AiTurnTest {
 protected:
  void SetUp() override {
    AiTurnTest::SetUp();
    ASSERT_TRUE(AllocPathGrids(Field()).Ok());
    // Everything but the border bit is cleared, so the field starts open and each test adds just
    // the marks it needs.
    for (uint32_t i = 0; i < PathGridWidth * PathGridHeight; ++i) PathGrid[i].Flags &= GRID_BORDER;
  }
  // The grids are released before the base fixture is torn down, the reverse of the order in
  // SetUp.
  void TearDown() override {
    FreePathGrids();
    AiTurnTest::TearDown();
  }
  // Writes into the loaded parameter block itself. The change lasts until InitAi loads the block
  // again, which SetUp does for every test.
  static void SetParameter(uint32_t offset, int32_t value) {
    WriteU32(const_cast<uint8_t*>(AiParameters) + offset, uint32_t(value));
  }
  void KnowAll(uint32_t player, uint8_t bits = VISIBILITY_EXPLORED) {
    for (uint32_t r = 0; r < kFieldSide; ++r)
      for (uint32_t c = 0; c < kFieldSide; ++c) Cell(c, r).Visibility[player] = bits;
  }
  // Returns a reference, so a test can or marks straight into a cell. The row comes first here,
  // while Cell takes the column first.
  static uint32_t& G(int32_t row, int32_t column) { return PathGrid[GridIndex(row, column)].Flags; }
  // The path grid has four cells per field step. Vertex (5, 5) lies at grid row 4 * 5 + 1 = 21 and
  // grid column 4 * 5 + 2 = 22.
  static int32_t GRow(uint32_t row) { return int32_t(4 * row + 1); }
  static int32_t GColumn(uint32_t column) { return int32_t(4 * column + 2); }
  // The field cells a list names (exploration targets keep theirs last).
  std::vector<uint32_t> Cells(uint32_t list) {
    std::vector<uint32_t> cells;
    const uint32_t word = list == AI_LIST_EXPLORATION_TARGETS ? 3 : 0;
    for (uint32_t i = 0; i < Count(list); ++i) cells.push_back(Word(list, i, word));
    return cells;
  }
};

TEST_F(AiScanTest, ProductsInTheMakingCountAsTheirs) {
  ASSERT_EQ(Load(TypeFileKind::Module,
                 "module 141\n  kind 11\n  shot 1\n  hit-points 900\n  tree\n    node gfx\\modelle\\chassis\n"
                 "module 142\n  kind 22\n  shot 1\n  hit-points 900\n  tree\n    node gfx\\modelle\\chassis\n"
                 "module 143\n  kind 13\n  shot 1\n  hit-points 900\n  tree\n    node gfx\\modelle\\chassis\n")
                .error,
            0u);
  ASSERT_TRUE(Load(TypeFileKind::Army,
                   "army 0x13B\n  tree\n    place 141\n"
                   "army 0x13C\n  tree\n    place 142\n"
                   "army 0x13D\n  tree\n    place 143\n")
                  .Ok());
  UnitRecord* supply = Place(0x13B, 1, 2, 2);
  UnitRecord* hangar = Place(0x13C, 1, 4, 2);
  UnitRecord* spawner = Place(0x13D, 1, 6, 2);
  ASSERT_TRUE(supply && hangar && spawner);
  // Army word 0x060; state 0x0B8 for the supply and the spawner, 0x0AC for the hangar.
  struct Case {
    uint32_t supplyState, hangarState, spawnerState;
    std::vector<uint32_t> structures, units;
  };
  // State 1 means that a product is being made, and only then is it listed: 0x136 among the
  // structures, 0x42 and 0x41 among the units. The spawner was placed last, so its product comes
  // before the hangar's.
  const Case cases[] = {
      // The object list runs newest first.
      {0, 0, 0, {0x13D, 0x13C, 0x13B}, {}},
      {1, 1, 1, {0x13D, 0x13C, 0x13B, 0x136}, {0x42, 0x41}},
      {2, 2, 2, {0x13D, 0x13C, 0x13B}, {}},  // a spawner letting its unit out is no longer building
  };
  for (const Case& c : cases) {
    Root(supply)->KindState[0] = 0x136;
    // The state words start at 0x060 and are four bytes each: word 22 is 0x060 + 0x58 = 0x0B8, and
    // word 19, the hangar's, is 0x060 + 0x4C = 0x0AC.
    Root(supply)->KindState[22] = c.supplyState;
    Root(hangar)->KindState[0] = 0x41;
    Root(hangar)->KindState[19] = c.hangarState;
    Root(hangar)->KindState[22] = 1;  // the hangar's rally point, not its state
    Root(spawner)->KindState[0] = 0x42;
    Root(spawner)->KindState[22] = c.spawnerState;
    AnalyseAiSituation(1, &view);
    std::vector<uint32_t> structures, units;
    for (uint32_t i = 0; i < Count(0); ++i) structures.push_back(Word(0, i, 1));
    for (uint32_t i = 0; i < Count(1); ++i) units.push_back(Word(1, i, 1));
    EXPECT_EQ(structures, c.structures) << c.supplyState;
    EXPECT_EQ(units, c.units) << c.supplyState;
    // Entries 0 to 2 are the three standing buildings. A product behind them has no root module
    // yet, just like a queued one.
    for (uint32_t i = 3; i < Count(0); ++i) EXPECT_EQ(Word(0, i, 0), 0u);
  }
}

TEST_F(AiScanTest, TheFrontierNeedsRoomForOneOfTheMovers) {
  // Known only up to row 5: row 5 is the frontier.
  for (uint32_t r = 0; r <= 5; ++r)
    for (uint32_t c = 0; c < kFieldSide; ++c) Cell(c, r).Visibility[1] = VISIBILITY_EXPLORED;
  AnalyseAiSituation(1, &view);
  std::set<uint32_t> rows;
  for (const uint32_t cell : Cells(AI_LIST_EXPLORATION_TARGETS)) rows.insert(cell / kFieldSide);
  EXPECT_EQ(rows, std::set<uint32_t>{5});
  // Column 0 and 10 of the grid ring are border; inner vertices of row 5 are offered.
  const uint32_t offered = Count(AI_LIST_EXPLORATION_TARGETS);
  EXPECT_GT(offered, 5u);
  // The last word is the field cell, and its remainder by the field's side is the column, from
  // which x must follow.
  EXPECT_EQ(int32_t(Word(5, 0, 0)), VertexX(Word(5, 0, 3) % kFieldSide, 5));
  EXPECT_EQ(int32_t(Word(5, 0, 1)), VertexY(5));

  // Size class 0's hard mark three cells off vertex (5, 5): the default mover
  // cannot stand there, a size-class-2 mover of terrain class 5 can.
  G(GRow(5) + 3, GColumn(5)) |= 0x100;
  AnalyseAiSituation(1, &view);
  const std::vector<uint32_t> without = Cells(AI_LIST_EXPLORATION_TARGETS);
  EXPECT_EQ(std::count(without.begin(), without.end(), 5 * kFieldSide + 5), 0);
  EXPECT_EQ(without.size(), offered - 1);
  ASSERT_EQ(Load(TypeFileKind::Module, "module 132\n  kind 2\n  shot 1\n  hit-points 800\n  acceleration 5\n"
                                       "  size-class 2\n  terrain-class 5\n  tree\n    node gfx\\modelle\\chassis\n")
                .error,
            0u);
  ASSERT_TRUE(Load(TypeFileKind::Army, "army 0x44\n  tree\n    place 132\n").Ok());
  // A target is kept when at least one of the player's movers can stand there, so adding this one
  // mover brings the vertex back.
  ASSERT_NE(Place(0x44, 1, 2, 2), nullptr);
  AnalyseAiSituation(1, &view);
  const std::vector<uint32_t> with = Cells(AI_LIST_EXPLORATION_TARGETS);
  EXPECT_EQ(std::count(with.begin(), with.end(), 5 * kFieldSide + 5), 1);
  // The hard marks go up by one bit per size class: 0x100 for class 0 and 0x400 for class 2. With
  // both set neither mover fits.
  G(GRow(5) + 3, GColumn(5)) |= 0x400;  // its own class blocked too
  AnalyseAiSituation(1, &view);
  const std::vector<uint32_t> both = Cells(AI_LIST_EXPLORATION_TARGETS);
  EXPECT_EQ(std::count(both.begin(), both.end(), 5 * kFieldSide + 5), 0);

  // The spacing: an earlier target closer on both axes keeps later ones out.
  SetParameter(AIP_EXPLORE_SPACING, FIELD_COLUMN_STEP + 1);
  AnalyseAiSituation(1, &view);
  for (uint32_t i = 1; i < Count(5); ++i)
    EXPECT_GE(int32_t(Word(5, i, 0)) - int32_t(Word(5, i - 1, 0)), FIELD_COLUMN_STEP + 1);
}

TEST_F(AiScanTest, ExplorationScoresFollowTheParameters) {
  KnowAll(1);
  for (uint32_t c = 0; c < kFieldSide; ++c) Cell(c, 9).Visibility[1] = 0;
  UnitRecord* hq = Place(AI_ARMY_HEADQUARTERS, 1, 5, 2);
  UnitRecord* tank = Place(ARMY_ARMED, 1, 3, 2);
  UnitRecord* enemy = Place(ARMY_ARMED, 2, 5, 4);
  ASSERT_TRUE(hq && tank && enemy);
  // The tank's destination, not its position, enters the score, so it is set to a point different
  // from where the tank stands.
  tank->Destination = {VertexX(5, 8), VertexY(8)};
  SetParameter(AIP_EXPLORE_BASE_DISTANCE, 40000);
  SetParameter(AIP_EXPLORE_BASE_WEIGHT, 3);
  SetParameter(AIP_EXPLORE_HOSTILE_CAP, 5000);
  SetParameter(AIP_EXPLORE_HOSTILE_WEIGHT, -2);
  // This cap is far above any distance on the field, so the expected value below leaves it out.
  SetParameter(AIP_EXPLORE_DESTINATION_CAP, 1000000);
  SetParameter(AIP_EXPLORE_DESTINATION_WEIGHT, 1);
  AnalyseAiSituation(1, &view);
  ASSERT_GT(Count(5), 0u);
  for (uint32_t i = 0; i < Count(5); ++i) {
    const int32_t x = int32_t(Word(5, i, 0)), y = int32_t(Word(5, i, 1));
    const auto manhattan = [&](int32_t px, int32_t py) { return std::abs(px - x) + std::abs(py - y); };
    const WorldObject* h = Object(hq);
    const WorldObject* e = Object(enemy);
    // The three terms are a bonus for being near the base that ends at 40000, a share for hostiles
    // that stops growing at 5000, and the plain distance to the tank's destination. An enemy 5000
    // or more away thus contributes 5000 * -2 = -10000.
    const int64_t expected = std::max(0, 40000 - manhattan(h->Transform.t[0], h->Transform.t[1])) * 3 +
                             std::min(manhattan(e->Transform.t[0], e->Transform.t[1]), 5000) * -2 +
                             manhattan(VertexX(5, 8), VertexY(8));
    EXPECT_EQ(int32_t(Word(5, i, 2)), int32_t(expected)) << i;
  }
}

TEST_F(AiScanTest, ResourceSitesMergeAndKeepTheirDistance) {
  KnowAll(1);
  UnitRecord* hq = Place(AI_ARMY_HEADQUARTERS, 1, 2, 2);
  ASSERT_NE(hq, nullptr);
  // One field of resource A on vertices (5, 5) and (6, 5), one of B at (8, 8).
  Cell(5, 5).Flags |= CELL_RESOURCE_A;
  Cell(6, 5).Flags |= CELL_RESOURCE_A;
  Cell(8, 8).Flags |= CELL_RESOURCE_B;
  // The score is this distance less the way to the base. A large value keeps it positive across
  // the field, so the nearer site has the higher score.
  SetParameter(AIP_SITE_BASE_DISTANCE, 100000);
  // Each call runs the analysis again, so changes to the cells, units or parameters take effect.
  // The pairs are the field cell and the army id of the producer that belongs there.
  const auto sites = [&] {
    AnalyseAiSituation(1, &view);
    std::vector<std::pair<uint32_t, uint32_t>> s;
    for (uint32_t i = 0; i < Count(8); ++i) s.push_back({Word(8, i, 0), Word(8, i, 2)});
    return s;
  };
  using Sites = std::vector<std::pair<uint32_t, uint32_t>>;
  SetParameter(AIP_SITE_SPACING, 0);
  EXPECT_EQ(sites(), (Sites{{5 * kFieldSide + 5, 0x14A}, {5 * kFieldSide + 6, 0x14A}, {8 * kFieldSide + 8, 0x14C}}));
  // Within the merge distance the two vertices of A make one site: (5, 5) is
  // nearer the headquarters and scores higher.
  SetParameter(AIP_SITE_SPACING, 7000);  // merges within 7000 x 85 / 256 = 2324
  Sites merged = sites();
  EXPECT_EQ(merged, (Sites{{5 * kFieldSide + 5, 0x14A}, {8 * kFieldSide + 8, 0x14C}}));
  const WorldObject* h = Object(hq);
  EXPECT_EQ(int32_t(Word(8, 0, 3)),
            100000 - std::abs(VertexX(5, 5) - h->Transform.t[0]) - std::abs(VertexY(5) - h->Transform.t[1]));
  // The later vertex wins when it scores higher: the headquarters on its other side.
  Root(hq)->Flags |= MODULE_OUT_OF_ACTION;
  DestroyUnit(&view, hq);
  // From column 9 the vertex (6, 5) is nearer than (5, 5). It is scanned second and replaces the
  // site already listed.
  ASSERT_NE(Place(AI_ARMY_HEADQUARTERS, 1, 9, 5), nullptr);
  EXPECT_EQ(sites(), (Sites{{5 * kFieldSide + 6, 0x14A}, {8 * kFieldSide + 8, 0x14C}}));
  // A producer of A standing near the field: no site for A.
  ASSERT_TRUE(Load(TypeFileKind::Army, "army 0x14A\n  tree\n    place 131\n").Ok());
  // The producer blocks sites of its own resource only, so B's site with producer 0x14C remains.
  ASSERT_NE(Place(0x14A, 1, 5, 6), nullptr);
  EXPECT_EQ(sites(), (Sites{{8 * kFieldSide + 8, 0x14C}}));
  // Land (terrain-class bits) on the outer ring keeps B's vertex out.
  G(GRow(8) + 6, GColumn(8) - 8) |= 0x10000000;
  EXPECT_EQ(sites(), Sites{});
}

TEST_F(AiScanTest, ASpawnerExitKeepsResourceSitesAway) {
  // The exit point has no offset, so distances to the exit are distances to the spawner.
  WriteModel("door", 21, "point 1 5 0 0 0\n");  // the exit, at the spawner itself
  ASSERT_EQ(Load(TypeFileKind::Module,
                 "module 144\n  kind 13\n  shot 1\n  hit-points 900\n  tree\n    node gfx\\modelle\\door\n")
                .error,
            0u);
  ASSERT_TRUE(Load(TypeFileKind::Army, "army 0x13E\n  tree\n    place 144\n").Ok());
  KnowAll(1);
  Cell(4, 5).Flags |= CELL_RESOURCE_A;  // 2305 off: inside 8192
  Cell(8, 5).Flags |= CELL_RESOURCE_A;  // 11525 off: outside
  // The site spacing is still 0 in this test, so it is the exit that keeps the nearer vertex out.
  ASSERT_NE(Place(0x13E, 1, 3, 5), nullptr);
  AnalyseAiSituation(1, &view);
  ASSERT_EQ(Count(8), 1u);
  EXPECT_EQ(Word(8, 0, 0), 5 * kFieldSide + 8);
}

// The slow reference: every predicate by its own walk over the grid.
struct ReferenceScan {
  std::vector<uint32_t> frontier, resources, small, large;
};
// Walks the vertices row by row and tests each rule straight from the grid and the cells. The
// results are in the order of the scan, which matters because the test compares the lists entry by
// entry.
ReferenceScan SlowScan(const FieldMap* field, uint32_t player, const std::vector<uint32_t>& masks, bool (*inReach)(int32_t, int32_t)) {
  ReferenceScan out;
  // Vertices beyond the edge count as known, so the edge of the field does not turn into a
  // frontier.
  const auto known = [&](int32_t c, int32_t r) {
    if (c < 0 || r < 0 || c >= int32_t(field->Width) || r >= int32_t(field->Height)) return true;
    return (FieldCellAt(field, uint32_t(c), uint32_t(r)).Visibility[player] & 0xF8) != 0;
  };
  // A grid cell outside reads as all bits set, which makes every mask test on it fail as blocked.
  const auto flags = [](int32_t r, int32_t c) {
    return IsGridCellInside(r, c) ? PathGrid[GridIndex(r, c)].Flags : 0xFFFFFFFFu;
  };
  // Only the column is checked. The row is in range because the loop below leaves out the first
  // and last rows, so r - 1 and r + 1 exist.
  const auto resource = [&](int32_t c, int32_t r) {
    return c >= 0 && c < int32_t(field->Width) && (FieldCellAt(field, uint32_t(c), uint32_t(r)).Flags & 0x1800) != 0;
  };
  for (int32_t r = 1; r + 1 < int32_t(field->Height); ++r)
    for (int32_t c = 0; c < int32_t(field->Width); ++c) {
      if (!known(c, r)) continue;
      const int32_t gr = 4 * r + 1, gc = 4 * c + 2;
      const uint32_t cell = uint32_t(r) * field->Width + uint32_t(c);
      // Lattice neighbours: the vertices one step off on the sheared lattice.
      bool unknownNext = false, resourceNear = resource(c, r);
      for (int32_t dr = -1; dr <= 1; ++dr)
        for (int32_t dc = -1; dc <= 1; ++dc)
          if (GridHexDistance(dr, dc) == 1) {
            unknownNext = unknownNext || !known(c + dc, r + dr);
            resourceNear = resourceNear || resource(c + dc, r + dr);
          }
      // The centre and the six corners of the ring at distance 3 are joined in one word. A single
      // or then shows whether a mover's mask is free at all seven points.
      const uint32_t g = flags(gr, gc);
      uint32_t around = g;
      for (int32_t dr = -3; dr <= 3; ++dr)
        for (int32_t dc = -3; dc <= 3; ++dc)
          if (GridHexDistance(dr, dc) == 3 && (dr == 0 || dc == 0 || dr == -dc)) around |= flags(gr + dr, gc + dc);
      bool room = false;
      // It is enough that one mover's mask meets no mark.
      for (const uint32_t m : masks) room = room || (around & m) == 0;
      if ((g & GRID_BORDER) == 0 && unknownNext && room) out.frontier.push_back(cell);
      // These marks on the vertex itself rule out all kinds of site, but the frontier has been
      // decided above and is not affected.
      if ((g & 0xF0003F00) != 0) continue;
      uint32_t inner = 0, outer = 0;
      for (const auto& d : {std::pair{-3, 0}, {-3, 4}, {0, -4}, {0, 4}, {3, -4}, {3, 0}}) {
        inner |= flags(gr + d.first, gc + d.second);
        outer |= flags(gr + 2 * d.first, gc + 2 * d.second);
      }
      if ((g & 0xC000) == 0 && ((inner | outer) & 0xF0000000) == 0 && resource(c, r)) out.resources.push_back(cell);
      // The rows are sheared: each row shifts x by FIELD_ROW_SHIFT, and y falls as the row number
      // rises.
      const bool reach = inReach(c * FIELD_COLUMN_STEP + r * FIELD_ROW_SHIFT, -r * FIELD_ROW_STEP);
      if ((inner & 0xF0000000) == 0 && !resourceNear && reach) out.small.push_back(cell);
      // A large site passes all the tests of a small one and more. On the outer ring bit
      // 0x80000000 is allowed, since the mask there is 0x70000000 and not 0xF0000000.
      if ((g & 0xFF00) == 0 && (inner & 0xF0000000) == 0 && (outer & 0x70000000) == 0 && !resourceNear && reach)
        out.large.push_back(cell);
    }
  return out;
}

TEST_F(AiScanTest, TheScanEqualsASlowReference) {
  ASSERT_NE(Place(AI_ARMY_HEADQUARTERS, 1, 4, 4), nullptr);  // build reach 9000 around (4, 4)
  ASSERT_NE(Place(ARMY_ARMED, 1, 6, 6), nullptr);
  const uint32_t bits[] = {0x100, 0x400, 0x4000, 0x8000, 0x10000, 0x1000000, 0x10000000, 0x20000000, 0x40000000, 0x80000000};
  uint32_t state = 12345;
  // A simple generator with a fixed start value, so each run sees the same fields and a failing
  // round can be repeated. The low 16 bits are dropped because they repeat in short cycles.
  const auto next = [&] { return state = state * 1103515245u + 12345u, state >> 16; };
  for (uint32_t round = 0; round < 24; ++round) {
    for (uint32_t i = 0; i < PathGridWidth * PathGridHeight; ++i) {
      PathGrid[i].Flags &= GRID_BORDER;
      // The round number is also the share of marked cells in percent: round 0 is an open grid,
      // round 23 marks about 23 of 100.
      if (next() % 100 < round) PathGrid[i].Flags |= bits[next() % std::size(bits)];
    }
    for (uint32_t r = 0; r < kFieldSide; ++r)
      for (uint32_t c = 0; c < kFieldSide; ++c) {
        FieldCell& cell = Cell(c, r);
        cell.Flags = next() % 10 == 0 ? (next() % 2 ? uint32_t(CELL_RESOURCE_A) : uint32_t(CELL_RESOURCE_B)) : 0u;
        // Revealed alone (one machine's whole map) is never known.
        const uint32_t v = next() % 4;
        // One cell in four is dark, one is revealed and covered by radar but not known, and two
        // are explored, so about half of the field is known.
        cell.Visibility[1] = v == 0 ? 0 : v == 1 ? VISIBILITY_REVEALED | VISIBILITY_RADAR : VISIBILITY_EXPLORED;
      }
    AnalyseAiSituation(1, &view);
    // 0x90000100 is the one mask in use here: the hard mark of size class 0 together with two
    // terrain bits.
    const ReferenceScan ref = SlowScan(Field(), 1, {0x90000100}, AiListQueries.InsideBuildReach);
    // Spacing 0: every offer up to the capacity is listed.
    std::vector<uint32_t> frontier = ref.frontier, resources = ref.resources;
    // The lists of exploration targets and resource sites stop at 32 entries, so the reference is
    // cut to its first 32. The small and large sites are compared uncut.
    if (frontier.size() > 32) frontier.resize(32);
    if (resources.size() > 32) resources.resize(32);
    EXPECT_EQ(Cells(AI_LIST_EXPLORATION_TARGETS), frontier) << round;
    EXPECT_EQ(Cells(AI_LIST_RESOURCE_SITES), resources) << round;
    EXPECT_EQ(Cells(AI_LIST_SMALL_SITES), ref.small) << round;
    EXPECT_EQ(Cells(AI_LIST_LARGE_SITES), ref.large) << round;
  }
}

// The scan reads the grid, the field and the units, and writes only the lists.
TEST_F(AiScanTest, TheScanChangesNothingButTheLists) {
  KnowAll(1);
  Cell(5, 5).Flags |= CELL_RESOURCE_A;
  ASSERT_NE(Place(AI_ARMY_HEADQUARTERS, 1, 4, 4), nullptr);
  // The copies are taken after the headquarters is placed, so that only changes made by the
  // analysis can show.
  const std::vector<PathCell> grid(PathGrid, PathGrid + PathGridWidth * PathGridHeight);
  const std::vector<uint8_t> field = fieldBytes;
  const PlayerRecord record = PlayerRecords[1];
  AnalyseAiSituation(1, &view);
  // Makes sure that the scan really ran and found sites; otherwise the comparisons below would
  // hold trivially.
  EXPECT_GT(Count(AI_LIST_SMALL_SITES), 0u);
  EXPECT_TRUE(std::equal(grid.begin(), grid.end(), PathGrid, [](const PathCell& a, const PathCell& b) {
    return a.Flags == b.Flags && a.Cost == b.Cost;
  }));
  EXPECT_EQ(field, fieldBytes);
  EXPECT_EQ(std::memcmp(&record, &PlayerRecords[1], sizeof(PlayerRecord)), 0);
}

}  // namespace
