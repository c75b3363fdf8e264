#include "world/army_supply.h"

#include "world/army_types.h"
#include "world/path_fixture.h"

namespace path_test {
namespace {

enum : uint32_t {
  ARMY_SUPPLY = 100,  // kind 11
  ARMY_HUT = 101,     // supply product: cost 100, 100 ticks, 40 power
  ARMY_DEAR = 102,    // supply product: cost 5000
  ARMY_PLANE = 103,   // a hangar's product, cost 10
};
inline bool Fast = false;

class ArmySupplyTest : public PathWorldTest {
 protected:
  void SetUp() override {
    PathWorldTest::SetUp();
    ASSERT_EQ(Load(TypeFileKind::Module,
                   "module 240\n  kind 11\n  shot 1\n  hit-points 100\n  size-class 2\n"
                   "  tree\n    node gfx\\modelle\\base\n"
                   "module 241\n  kind 10\n  shot 1\n  hit-points 100\n  cost 100\n  build-time 100\n"
                   "  build-power 40\n  tree\n    node gfx\\modelle\\base\n"
                   "module 242\n  kind 10\n  shot 1\n  hit-points 100\n  cost 5000\n  build-time 50\n"
                   "  tree\n    node gfx\\modelle\\base\n"
                   "module 243\n  kind 1\n  shot 1\n  hit-points 100\n  cost 10\n  build-time 10\n"
                   "  tree\n    node gfx\\modelle\\hull\n")
                  .error,
              0u);
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 100\n  tree\n    place 240\narmy 101\n  flags 0x11\n  tree\n    place 241\n"
                     "army 102\n  flags 0x11\n  tree\n    place 242\narmy 103\n  flags 0x09\n  tree\n    place 243\n")
                    .Ok());
    InstallArmySupplyRoutines();
    savedLinks_ = ProductionLinks;
    Fast = false;
    ProductionLinks.FastProduction = [] { return Fast; };
    player = &PlayerRecords[1];
    *player = PlayerRecord{};
    supply = CreateUnit(0, 0, VertexY(9), VertexX(9, 9), 1, ARMY_SUPPLY, &view).value;
    ASSERT_NE(supply, nullptr);
    module = RootOf(supply);
  }
  void TearDown() override {
    ProductionLinks = savedLinks_;
    PathWorldTest::TearDown();
  }
  void Order(std::initializer_list<uint32_t> ids) {
    player->ProductionCount = 0;
    for (const uint32_t id : ids) player->ProductionList[player->ProductionCount++] = Ref(id);
  }
  static uint32_t Ref(uint32_t id) { return ArmyTypeReference(FindArmyType(id).value); }

  PlayerRecord* player = nullptr;
  UnitRecord* supply = nullptr;
  ModuleInstance* module = nullptr;

 private:
  ProductionLinkTable savedLinks_{};
};

TEST_F(ArmySupplyTest, TheFirstAffordableMatchInListOrderIsPaidAndTaken) {
  player->StockA = 1000;
  Order({ARMY_PLANE, ARMY_DEAR, ARMY_HUT, ARMY_HUT});
  const uint32_t demand = module->PowerDemand;
  Step(module);
  EXPECT_EQ(module->KindState[PRODUCER_STATE], PRODUCER_BUSY);
  EXPECT_NE(module->Flags & MODULE_BUSY, 0u);
  EXPECT_EQ(module->KindState[PRODUCER_ARMY], ARMY_HUT);
  EXPECT_EQ(module->KindState[PRODUCER_TIME], 100u);
  EXPECT_EQ(module->PowerDemand, demand + 40);
  EXPECT_EQ(player->StockA, 900u);
  ASSERT_EQ(player->ProductionCount, 3u);  // the plane and the dear one stay, in order
  EXPECT_EQ(player->ProductionList[0], Ref(ARMY_PLANE));
  EXPECT_EQ(player->ProductionList[1], Ref(ARMY_DEAR));
  EXPECT_EQ(player->ProductionList[2], Ref(ARMY_HUT));
  // In the making it counts as on offer.
  EXPECT_TRUE(IsArmyAvailableToPlayer(1, FindArmyType(ARMY_HUT).value));
  EXPECT_FALSE(IsArmyAvailableToPlayer(2, FindArmyType(ARMY_HUT).value));
  // Delivered after its time: into the placement list, idle, the power back.
  Step(module, 99);
  EXPECT_EQ(player->PlacementCount, 0u);
  Step(module);
  ASSERT_EQ(player->PlacementCount, 1u);
  EXPECT_EQ(player->PlacementList[0], Ref(ARMY_HUT));
  EXPECT_EQ(module->KindState[PRODUCER_STATE], PRODUCER_IDLE);
  EXPECT_EQ(module->Flags & MODULE_BUSY, 0u);
  EXPECT_EQ(module->PowerDemand, demand);
  // Nothing affordable: the orders stay.
  player->StockA = 50;
  Step(module);
  EXPECT_EQ(module->KindState[PRODUCER_STATE], PRODUCER_IDLE);
  EXPECT_EQ(player->ProductionCount, 3u);
}

TEST_F(ArmySupplyTest, FastOptionSpeedFullListAndNoPower) {
  struct Case {
    bool fast;
    int32_t speed;
    uint32_t steps;  // until delivered
  };
  for (const Case& c : {Case{false, 1, 100}, Case{false, 2, 50}, Case{false, 3, 34}, Case{true, 1, 7}}) {
    Fast = c.fast;
    GameSpeed = c.speed;
    player->StockA = 100;
    player->PlacementCount = 0;
    Order({ARMY_HUT});
    Step(module);  // the pickup
    EXPECT_EQ(module->KindState[PRODUCER_TIME], c.fast ? 7u : 100u);
    uint32_t steps = 0;
    while (player->PlacementCount == 0 && steps < 200) {
      Step(module);
      ++steps;
    }
    EXPECT_EQ(steps, c.steps) << c.fast << " " << c.speed;
  }
  GameSpeed = 1;
  Fast = false;
  // A full placement list: paid, and the delivery lost.
  player->StockA = 100;
  player->PlacementCount = ARMY_LIST_CAPACITY;
  Order({ARMY_HUT});
  Step(module, 101);
  EXPECT_EQ(player->StockA, 0u);
  EXPECT_EQ(player->PlacementCount, ARMY_LIST_CAPACITY);
  EXPECT_EQ(module->KindState[PRODUCER_STATE], PRODUCER_IDLE);
  // Unpowered: no pickup.
  player->StockA = 100;
  Order({ARMY_HUT});
  module->Flags |= MODULE_UNPOWERED;
  Step(module);
  EXPECT_EQ(module->KindState[PRODUCER_STATE], PRODUCER_IDLE);
  EXPECT_EQ(player->ProductionCount, 1u);
}

}  // namespace
}  // namespace path_test
