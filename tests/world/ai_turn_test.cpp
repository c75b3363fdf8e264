// A computer player's turn: when it acts and in which phase, what the
// analysis lists, the list queries and the surrender check.
#include <gtest/gtest.h>

#include "world/ai/ai_parameters.h"
#include "world/ai/ai_turn.h"
#include "world/unit_fixture.h"

namespace {

using unit_test::UnitWorldTest;

constexpr uint32_t kSeenByAll = 0xAAAAAAAA;
constexpr uint32_t ARMY_ARMED = 0x40;  // a tank with a gun
constexpr uint32_t ARMY_FACTORY = 0x12D;
constexpr uint32_t ARMY_DEFENCE = 0x154;

static_assert(uint32_t(AI_ARMY_BUILDER) == uint32_t(unit_test::ARMY_RADAR), "the fixture's army 50 plays the builder");

class AiTurnTest : public UnitWorldTest {
 protected:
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
    folder_.Write("engine/ki.dat", std::string(AI_PARAMETERS_SIZE, '\0'));
    ASSERT_TRUE(InitAi().Ok());
    for (uint32_t p = 0; p < PLAYER_COUNT; ++p) PlayerRecords[p].PeaceMask = 1u << p | 1u;
    savedTick_ = GameTickCounter;
  }
  void TearDown() override {
    GameTickCounter = savedTick_;
    UnitWorldTest::TearDown();
  }
  UnitRecord* Place(uint32_t army, uint32_t player, uint32_t column, uint32_t row) {
    UnitRecord* unit = Make(army, player, 0, column, row);
    if (unit != nullptr) unit->VisibilityPairs = kSeenByAll;
    return unit;
  }
  static uint32_t Count(uint32_t list) { return AiWorkLists[list].count; }
  static uint32_t Word(uint32_t list, uint32_t entry, uint32_t word) {
    return AiWorkLists[list].entries[entry * AiWorkLists[list].entryWords + word];
  }

 private:
  uint32_t savedTick_ = 0;
};

// Every player acts in two of each 64 steps, and the phases alternate every 64.
TEST_F(AiTurnTest, EachPlayerActsInItsOwnStepsAndPhases) {
  for (uint32_t player = 1; player < PLAYER_COUNT; ++player) {
    std::vector<uint32_t> acted, economy;
    for (uint32_t tick = 0; tick < 256; ++tick) {
      GameTickCounter = tick;
      AiWorkLists[AI_LIST_QUEUED_STRUCTURES].count = 99;  // the analysis empties it
      PlayerRecords[player].RetryMark = 0;
      AiTick(player, &view);
      if (Count(AI_LIST_QUEUED_STRUCTURES) != 99) acted.push_back(tick);
      // Nothing wished could be carried out: the economy phase sets the retry mark.
      if (PlayerRecords[player].RetryMark == AI_RETRY_MARK) economy.push_back(tick);
    }
    ASSERT_EQ(acted.size(), 32u) << player;
    for (const uint32_t tick : acted) EXPECT_EQ((tick >> 3) & 7, player) << tick;
    EXPECT_EQ(economy.size(), 16u) << player;
    for (const uint32_t tick : economy) EXPECT_NE(tick & 0x40, 0u) << tick;
  }
}

TEST_F(AiTurnTest, TheRetryMarkNeverCountsDownAndWaitsForQuietCooldowns) {
  GameTickCounter = 0x40 + 8 * 2;  // player 2, economy phase
  PlayerRecords[2].RetryMark = AI_RETRY_MARK;
  AiWishList.count = 5;
  AiTick(2, &view);  // the retry: the list is not rebuilt
  EXPECT_EQ(AiWishList.count, 5u);
  EXPECT_EQ(PlayerRecords[2].RetryMark, AI_RETRY_MARK);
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
  unseen->VisibilityPairs = kSeenByAll & ~(2u << 2);
  PlayerRecords[1].PeaceMask |= 1u << 4;
  PlayerRecord& record = PlayerRecords[1];
  record.PlacementCount = 1;
  record.PlacementList[0] = ArmyTypeReference(FindArmyType(ARMY_DEFENCE).value);
  record.ProductionCount = 2;
  record.ProductionList[0] = ArmyTypeReference(FindArmyType(AI_ARMY_BUILDER).value);
  record.ProductionList[1] = ArmyTypeReference(FindArmyType(ARMY_FACTORY).value);

  AnalyseAiSituation(1, &view);
  EXPECT_EQ(AiHeadquarters, hq->RootModule);
  ASSERT_EQ(Count(AI_LIST_OWN_STRUCTURES), 3u);  // the headquarters, the queued defence, the factory
  EXPECT_EQ(Word(0, 0, 0), hq->RootModule);
  EXPECT_EQ(Word(0, 1, 0), 0u);
  EXPECT_EQ(Word(0, 1, 1), ARMY_DEFENCE);
  EXPECT_EQ(Word(0, 2, 1), ARMY_FACTORY);
  ASSERT_EQ(Count(AI_LIST_OWN_UNITS), 2u);
  EXPECT_EQ(Word(1, 0, 0), tank->RootModule);
  EXPECT_EQ(Word(1, 1, 1), AI_ARMY_BUILDER);
  ASSERT_EQ(Count(AI_LIST_SEEN_HOSTILES), 1u);
  EXPECT_EQ(Word(2, 0, 0), seen->RootModule);
  ASSERT_EQ(Count(AI_LIST_OTHER_HOSTILES), 1u);
  EXPECT_EQ(Word(3, 0, 0), unseen->RootModule);
  ASSERT_EQ(Count(AI_LIST_QUEUED_STRUCTURES), 1u);
  EXPECT_EQ(Word(4, 0, 1), ARMY_DEFENCE);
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
  EXPECT_EQ(q.BuiltStructures(ARMY_FACTORY), 0u);
  EXPECT_TRUE(q.Unit(AI_ARMY_BUILDER));
  EXPECT_FALSE(q.Unit(ARMY_FACTORY));
  const WorldObject* at = Object(hq);
  const int32_t x = at->Transform.t[0] + 100, y = at->Transform.t[1] - 50;
  EXPECT_EQ(q.NearestOwnStructure(x, y), 150);
  EXPECT_EQ(q.NearestArmedStructure(x, y), AI_NO_DISTANCE);
  hq->AttackSums[0] = 5;
  EXPECT_EQ(q.NearestArmedStructure(x, y), 150);
  tank->Destination = {x + 7, y - 3};
  EXPECT_EQ(q.NearestOwnDestination(x, y), 10);
  const WorldObject* s = Object(seen);
  EXPECT_EQ(q.NearestSeenHostile(s->Transform.t[0], s->Transform.t[1] + 9), 9);
  EXPECT_EQ(q.NearestOtherHostile(Object(unseen)->Transform.t[0], Object(unseen)->Transform.t[1]), 0);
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
  AnalyseAiSituation(1, &view);
  CheckAiSurrender(1, &view);
  EXPECT_TRUE(recycling(defence) && recycling(tank) && recycling(builder));
}

TEST_F(AiTurnTest, TheAnalysisListsAvailableTypesAndResearchOptions) {
  // A spawner (kind 13) that makes product class 0x02 and can research 5, 0x0B, 7 and 9.
  ASSERT_EQ(Load(TypeFileKind::Module, "module 140\n  kind 13\n  shot 1\n  hit-points 900\n  parameter-2 0x02\n"
                                       "  researchable 5 0x0B 7 9\n  tree\n    node gfx\\modelle\\chassis\n")
                .error,
            0u);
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
  entries[7 * AI_TECHNOLOGY_ENTRY_SIZE + AI_TECHNOLOGY_PREREQUISITES] = 1u << 3;  // 7 needs 3
  ResetAiForLevel(entries.data(), AI_TECHNOLOGY_COUNT);
  Research(1, 5);
  Research(1, 0);  // the research bit of module 130: the types are fully researched

  AnalyseAiSituation(1, &view);
  ASSERT_EQ(Count(AI_LIST_AVAILABLE_TYPES), 2u);
  EXPECT_EQ(Word(11, 0, 0), ArmyTypeReference(FindArmyType(0x41).value));
  EXPECT_EQ(Word(11, 1, 0), ArmyTypeReference(FindArmyType(0x155).value));
  // Only 9: 7 lacks its prerequisite, 5 is owned, 0x0B is never offered.
  ASSERT_EQ(Count(AI_LIST_RESEARCH_OPTIONS), 1u);
  EXPECT_EQ(Word(12, 0, 0), 9u);
  EXPECT_EQ(Word(12, 0, 1), spawner->RootModule);
  EXPECT_EQ(Word(12, 0, 2), uint32_t(AI_RESEARCH_PRODUCER));

  Research(1, 3);  // now 7 too, after 9: the last slot comes first
  AnalyseAiSituation(1, &view);
  ASSERT_EQ(Count(AI_LIST_RESEARCH_OPTIONS), 2u);
  EXPECT_EQ(Word(12, 1, 0), 7u);
  Root(spawner)->Flags |= MODULE_RESEARCHING;  // already under way: not offered again
  Root(spawner)->ResearchTechnology = 9;
  AnalyseAiSituation(1, &view);
  ASSERT_EQ(Count(AI_LIST_RESEARCH_OPTIONS), 1u);
  EXPECT_EQ(Word(12, 0, 0), 7u);
  ResetAiForLevel(nullptr, 0);
}

TEST_F(AiTurnTest, AStructureBelowTheDefenceIdsHoldsOn) {
  Place(ARMY_FACTORY, 1, 2, 2);
  PlayerRecords[1].ComputerFlags = AI_HAD_BASE;
  AnalyseAiSituation(1, &view);
  CheckAiSurrender(1, &view);
  EXPECT_EQ(Root(UnitAt(1))->Flags & MODULE_RECYCLING, 0u);
}

}  // namespace
