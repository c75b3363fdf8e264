// The computer player's level ai01 in-process, on the sample types: a tank the
// computer player wishes for is taken by its vehicle factory, which builds it
// and lets it out of its door.
#include <gtest/gtest.h>

#include "support/level_start.h"
#include "world/ai/ai_turn.h"
#include "world/ai/ai_wishes.h"
#include "world/ai/ai_parameters.h"
#include "world/army_supply.h"
#include "world/factory.h"
#include "world/drives.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_update.h"
#include "world/path_grid.h"
#include "world/research.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"

namespace {

constexpr uint32_t ARMY_TANK = 0x011, AI_PLAYER = 2;

class Ai01Level : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTerrainQueries();
    savedKinds_ = ModuleKindTable;
    InstallDriveRoutines();
    InstallUnitOrderRoutines();
    InstallArmySupplyRoutines();
    InstallSpawnerRoutines();
    InstallFactoryRoutines();
    level = test_support::StartTestLevel("ai01");
    ASSERT_TRUE(level.ok);
    view = level.view;
    // The game's start-up gives the computer player its lists and parameters.
    ASSERT_TRUE(InitAi().Ok());
    savedCommands_ = AiCommands;
    AiCommands.QueueProduction = QueueProduction;  // as the program's start-up fills it
    ASSERT_TRUE(AllocPathGrids(view->Field).Ok());
    BuildStaticPassability(view);
    RebuildDynamicOccupancy(view->VisibleList);
  }
  void TearDown() override {
    GameFlags = 0;
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    UnloadLevel(view);
    AiCommands = savedCommands_;
    ModuleKindTable = savedKinds_;
  }
  static uint32_t Count(uint32_t army, uint32_t player) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
      n += UnitPool[i].Object != 0 && UnitPool[i].ArmyId == army && UnitPool[i].Player == player;
    return n;
  }
  // Beside player 2's headquarters (the first unit of the level).
  ModuleInstance* Factory(uint32_t army) {
    const UnitRecord* hq = UnitAt(1);
    const WorldObject* o = ModuleAt(hq->RootModule)->Object;
    const Result<UnitRecord*> made =
        CreateUnit(0, 0, o->Transform.t[1] - 12000, o->Transform.t[0], AI_PLAYER, army, view);
    EXPECT_TRUE(made.Ok()) << made.error;
    return made.Ok() ? ModuleAt(made.value->RootModule) : nullptr;
  }

  test_support::StartedLevel level;
  WorldView* view = nullptr;

 private:
  AiCommandTable savedCommands_{};
  ModuleKindRoutines savedKinds_{};
};

TEST_F(Ai01Level, ATankWishAtEitherVehicleFactoryYieldsATankOutOfItsDoor) {
  for (const uint32_t army : {0x12Du, 0x12Eu}) {
    SCOPED_TRACE(army);
    ModuleInstance* factory = Factory(army);
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->Type->Kind(), uint32_t(MODULE_KIND_UNIT_SPAWNER));
    PlayerRecords[AI_PLAYER].StockA = 0x100000;
    factory->Flags &= ~uint32_t(MODULE_UNPOWERED);  // the economy's pass would power it
    AnalyseAiSituation(AI_PLAYER, view);
    ClearWishList();
    AddWish(ARMY_TANK, 400, WISH_ARMY);
    ASSERT_TRUE(ProcessWishList(AI_PLAYER));  // the first factory, still busy, leaves it to the second
    ASSERT_EQ(PlayerRecords[AI_PLAYER].ProductionCount, 1u);

    const uint32_t before = Count(ARMY_TANK, AI_PLAYER);
    GameFlags |= RESEARCH_FAST_OPTION;
    bool opened = false;
    for (uint32_t step = 0; step < 400 && !opened; ++step) {
      factory->Flags &= ~uint32_t(MODULE_UNPOWERED);
      UpdateModuleTree(view, factory);
      opened = factory->KindState[PRODUCER_STATE] == SPAWNER_UNIT_LEAVING;
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(PlayerRecords[AI_PLAYER].ProductionCount, 0u);
    EXPECT_EQ(Count(ARMY_TANK, AI_PLAYER), before + 1);
    const UnitRecord* tank = UnitAt(factory->KindState[SPAWNER_HELD_UNIT]);
    ASSERT_NE(tank, nullptr);
    EXPECT_EQ(tank->ArmyId, ARMY_TANK);
    GameFlags &= ~RESEARCH_FAST_OPTION;
  }
}

}  // namespace

// Cancelling more than the build list holds also stops running builds, each
// refunded in full: at the supply, the hangar and the vehicle factory alike.
TEST_F(Ai01Level, ACancelBeyondTheListStopsARunningBuildWithAFullRefund) {
  struct Case {
    uint32_t producer, army, stateWord;
  };
  const Case cases[] = {{0x130, 0x136, PRODUCER_STATE}, {0x180, 0x0F0, FACTORY_PRODUCTION},
                        {0x12D, ARMY_TANK, PRODUCER_STATE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.producer);
    const Result<UnitRecord*> made = CreateUnit(0, 0, -30000, 40000 + int32_t(c.producer) * 40, 1, c.producer, view);
    ASSERT_TRUE(made.Ok()) << made.error;
    ModuleInstance* m = ModuleAt(made.value->RootModule);
    m->Flags &= ~uint32_t(MODULE_UNPOWERED);
    PlayerRecord& record = PlayerRecords[1];
    record.StockA = 0x100000;
    QueueProduction(1, c.army, 2);
    UpdateModuleTree(view, m);  // one taken and paid, one waiting
    ASSERT_EQ(m->KindState[c.stateWord], uint32_t(PRODUCER_BUSY));
    ASSERT_EQ(record.ProductionCount, 1u);
    const uint32_t paid = record.StockA;
    const int32_t demand = int32_t(m->PowerDemand) - int32_t(m->KindState[PRODUCER_POWER]);
    ExecuteGameCommand({CMD_CANCEL_PRODUCTION << 8 | 0, 1, c.army, 3});
    EXPECT_EQ(record.ProductionCount, 0u);
    EXPECT_EQ(m->KindState[c.stateWord], uint32_t(PRODUCER_IDLE));
    EXPECT_EQ(m->Flags & MODULE_BUSY, 0u);
    EXPECT_EQ(record.StockA, 0x100000u);
    EXPECT_GT(record.StockA, paid);
    EXPECT_EQ(int32_t(m->PowerDemand), demand);  // the build power back
    // Nothing left to cancel: a further one changes nothing.
    ExecuteGameCommand({CMD_CANCEL_PRODUCTION << 8 | 0, 1, c.army, 1});
    EXPECT_EQ(record.StockA, 0x100000u);
  }
}
