// The trigger sample levels in-process with the real simulation step: their
// conditions pass by pass, and how each ends (LevelEnding and LevelResult)
// when its units are taken away as a player would destroy them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "session/game_session.h"
#include "session/level_session.h"
#include "session/state_hash.h"
#include "shared/session_values.h"
#include "support/level_start.h"
#include "world/diplomacy.h"
#include "world/level_triggers.h"
#include "world/drives.h"
#include "world/path_grid.h"
#include "world/player_records.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"

namespace {

constexpr uint32_t ARMY_TANK = 0x011, ARMY_FACTORY = 0x12D, ARMY_PLANT = 0x136;
constexpr uint32_t PASS_STEPS = 20;

class TriggerLevels : public ::testing::Test {
 protected:
  void Start(const char* name) {
    level = test_support::StartTestLevel(name);
    ASSERT_TRUE(level.ok) << name;
    view = level.view;
    LocalPlayer = 1;
    GameSpeed = 1;
  }
  void TearDown() override {
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    if (view != nullptr) UnloadLevel(view);
    GameSpeed = 1;
    GameFlags = 0;
  }
  // Steps until the level is over or `steps` have run; the steps run.
  uint32_t Run(uint32_t steps) {
    uint32_t run = 0;
    for (; run < steps && (GameFlags & GAME_LEVEL_OVER) == 0; ++run) test_support::RunOneStep();
    return run;
  }
  void NextPass() { Run(PASS_STEPS - GameTickCounter % PASS_STEPS); }
  void Destroy(uint32_t player, uint32_t army = 0) {
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
      UnitRecord& u = UnitPool[i];
      if (u.Object != 0 && u.Player == player && (army == 0 || u.ArmyId == army)) DestroyUnit(view, &u);
    }
  }
  static uint32_t Count(uint32_t player) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) n += UnitPool[i].Object != 0 && UnitPool[i].Player == player;
    return n;
  }
  // Bit t: trigger t held at the last pass.
  static uint64_t Truth() {
    uint64_t truth = 0;
    for (uint32_t t = 0; t < TRIGGER_SLOTS; ++t)
      truth |= uint64_t(LevelHeaderCopy[LEVEL_TRIGGERS_AT + t * TRIGGER_BYTES] & 1) << t;
    return truth;
  }
  bool Over() const { return (GameFlags & GAME_LEVEL_OVER) != 0; }

  test_support::StartedLevel level;
  WorldView* view = nullptr;
};

TEST_F(TriggerLevels, TimerIsWonWhenTheCountdownEndsAndFasterAtSpeedTwo) {
  for (const int32_t speed : {1, 2}) {
    Start("trig_timer");
    GameSpeed = speed;
    Destroy(2);
    Run(1000);
    ASSERT_TRUE(Over()) << "speed " << speed;
    EXPECT_EQ(GameTickCounter, 600u / uint32_t(speed)) << "30 passes, half as many at speed 2";
    EXPECT_EQ(LevelEnding, 0);
    EXPECT_EQ(LevelResult, 1u);
    TearDown();
  }
}

TEST_F(TriggerLevels, TimerIsLostWhenTheOnlyBuildingFalls) {
  Start("trig_timer");
  NextPass();
  EXPECT_EQ(Truth(), 0u);
  Destroy(1, ARMY_PLANT);
  NextPass();
  ASSERT_TRUE(Over());
  EXPECT_EQ(Truth(), 0b10u);
  EXPECT_EQ(LevelEnding, 1);
  EXPECT_EQ(LevelResult, 0u);
}

TEST_F(TriggerLevels, HeadquartersFallOneByOneAndTheLevelEndsWithTheLast) {
  Start("trig_hq");
  NextPass();
  EXPECT_EQ(Truth(), 0u);
  Destroy(2, ARMY_FACTORY);
  NextPass();
  EXPECT_FALSE(Over()) << "player 3 still stands against player 1";
  EXPECT_EQ(PlayerSlotFlags[2], 2);
  EXPECT_EQ(Count(2), 0u);
  NextPass();
  EXPECT_EQ(PlayerSlotFlags[2], 3);
  Destroy(3, ARMY_FACTORY);
  NextPass();
  ASSERT_TRUE(Over());
  EXPECT_EQ(LevelEnding, 0);
  EXPECT_EQ(LevelResult, 1u);
}

TEST_F(TriggerLevels, HeadquartersLevelIsLostWithoutABuilding) {
  Start("trig_hq");
  Destroy(1, ARMY_PLANT);
  NextPass();
  ASSERT_TRUE(Over()) << "player 1 falls; players 2 and 3 are allied";
  EXPECT_EQ(LevelEnding, 1);
  EXPECT_EQ(LevelResult, 0u);
}

TEST_F(TriggerLevels, ArmyLevelCountsUnitsByOwnerArmyAndKind) {
  Start("trig_army");
  NextPass();
  EXPECT_EQ(Truth(), 0u);  // three tanks of four, a tank of player 2, tanks beside the factory
  Destroy(1, ARMY_TANK);
  NextPass();
  ASSERT_TRUE(Over());
  EXPECT_EQ(Truth(), 0b100u);
  EXPECT_EQ(LevelEnding, 1);
  EXPECT_EQ(LevelResult, 0u);
  TearDown();
  Start("trig_army");
  Destroy(2);
  NextPass();
  ASSERT_TRUE(Over());
  EXPECT_EQ(Truth(), 0b1001u);
  EXPECT_EQ(LevelEnding, 0);
  EXPECT_EQ(LevelResult, 1u);
}

TEST_F(TriggerLevels, EconomyLevelReadsStocksIncomeAndCapacity) {
  Start("trig_eco");
  NextPass();
  const uint64_t first = Truth();
  EXPECT_EQ(first & 0b1001, 0b1001u) << "player 1's first stock reaches its mark, player 2's store is small";
  EXPECT_EQ(first & 0b10, 0u);
  EXPECT_FALSE(Over());
  // The economy phases set the income anew each step: set it just before the pass.
  Run(PASS_STEPS - 1);
  PlayerRecords[1].StockB = 4000;
  PlayerRecords[1].IncomeB = 1;
  test_support::RunOneStep();
  EXPECT_EQ(Truth(), 0b11111u);
  EXPECT_TRUE(Over());
  EXPECT_EQ(LevelResult, 1u);
}

TEST_F(TriggerLevels, AlliesLevelEndsWhenTheOnlyEnemyFalls) {
  Start("trig_allies");
  NextPass();
  EXPECT_EQ(Truth(), 0b00101u);
  Destroy(3);
  NextPass();
  ASSERT_TRUE(Over()) << "players 1 and 2 are allied: nobody is left to fight";
  EXPECT_EQ(Truth(), 0b11101u);
  EXPECT_EQ(LevelEnding, 0);
  EXPECT_EQ(LevelResult, 1u);
  TearDown();
  Start("trig_allies");
  SetRelation(0, 0, RELATION_HOSTILE, RELATION_HOSTILE, 2, 1);
  Destroy(3);
  NextPass();
  EXPECT_EQ(Truth() & 0b111, 0u);  // the alliance broke: condition 4 and the program fail
  EXPECT_FALSE(Over());
}

TEST_F(TriggerLevels, ExploreLevelIsWonWhenTheScoutsHaveSeenTwoFifths) {
  InstallTerrainQueries();
  InstallDriveRoutines();
  InstallUnitOrderRoutines();
  Start("trig_explore");
  ASSERT_TRUE(AllocPathGrids(view->Field).Ok());
  BuildStaticPassability(view);
  RebuildDynamicOccupancy(view->VisibleList);
  NextPass();
  EXPECT_FALSE(Over()) << "the scouts' first sight is less";

  std::vector<UnitRecord*> scouts;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
    if (UnitPool[i].Object != 0 && UnitPool[i].Player == 1) scouts.push_back(&UnitPool[i]);
  ASSERT_EQ(scouts.size(), 2u);
  OrderMoveTo(-50000, 90000, scouts[0]);
  OrderMoveTo(-10000, 70000, scouts[1]);
  Run(6000);
  EXPECT_TRUE(Over()) << "the scouts' sight reaches two fifths of the map";
  EXPECT_EQ(LevelResult, 1u);
}

TEST_F(TriggerLevels, TriggerTablesJoinTheStateHash) {
  Start("trig_timer");
  const uint64_t before = ComputeStateHash();
  LevelHeaderCopy[LEVEL_TRIGGERS_AT + 8] ^= 1;  // the countdown
  EXPECT_NE(ComputeStateHash(), before);
  LevelHeaderCopy[LEVEL_TRIGGERS_AT + 8] ^= 1;
  LevelHeaderCopy[LEVEL_OUTCOMES_AT] ^= 2;
  EXPECT_NE(ComputeStateHash(), before);
  LevelHeaderCopy[LEVEL_OUTCOMES_AT] ^= 2;
  EXPECT_EQ(ComputeStateHash(), before);
}

}  // namespace
