/*
 * Steps production modules by hand and checks what they take from a player's order list, what they
 * charge and what they hand over. The supply fixture loads small module and army types, swaps one
 * production link for a local switch and places a supply for player 1; orders go in through that
 * player's ProductionList and finished products come back through PlacementList. The spawner
 * fixture builds on it with a building whose product is a real unit, held by reference in
 * KindState until it has driven out through the door. Modules advance only when a test steps them,
 * so the expected step counts are exact.
 */
#include "world/army_supply.h"

#include <vector>

#include "graphics/models.h"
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
// The FastProduction link installed in SetUp captures nothing and reads this variable on each
// call, so a test can switch it between two orders.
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
    // Armies 100 to 103 place modules 240 to 243 in the same order. The products share flag bit
    // 0x01; the two supply products add 0x10, the plane 0x08.
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 100\n  tree\n    place 240\narmy 101\n  flags 0x11\n  tree\n    place 241\n"
                     "army 102\n  flags 0x11\n  tree\n    place 242\narmy 103\n  flags 0x09\n  tree\n    place 243\n")
                    .Ok());
    InstallArmySupplyRoutines();
    // Saved before an entry is replaced below: the table is global, and later tests would
    // otherwise keep the fake link.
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
  // Replaces the whole list. It holds type references, not ids, so each id is looked up first and
  // its type must already be loaded; the count is not checked against the list's size.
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

// The plane costs 10 and is passed over although 1000 is in stock, the next order costs 5000, so
// the first hut is bought and 1000 - 100 leaves 900.
TEST_F(ArmySupplyTest, TheFirstAffordableMatchInListOrderIsPaidAndTaken) {
  player->StockA = 1000;
  Order({ARMY_PLANE, ARMY_DEAR, ARMY_HUT, ARMY_HUT});
  const uint32_t demand = module->PowerDemand;
  Step(module);
  EXPECT_EQ(module->KindState[PRODUCER_STATE], PRODUCER_BUSY);
  EXPECT_NE(module->Flags & MODULE_BUSY, 0u);
  // The module keeps the army's id, while the player's lists keep type references, so the two need
  // different comparisons.
  EXPECT_EQ(module->KindState[PRODUCER_ARMY], ARMY_HUT);
  EXPECT_EQ(module->KindState[PRODUCER_TIME], 100u);
  EXPECT_EQ(module->PowerDemand, demand + 40);
  EXPECT_EQ(player->StockA, 900u);
  ASSERT_EQ(player->ProductionCount, 3u);  // the plane and the dear one stay, in order
  EXPECT_EQ(player->ProductionList[0], Ref(ARMY_PLANE));
  EXPECT_EQ(player->ProductionList[1], Ref(ARMY_DEAR));
  // Just one of the two equal orders is used up; the other closes the gap and moves from index 3
  // to 2.
  EXPECT_EQ(player->ProductionList[2], Ref(ARMY_HUT));
  // In the making it counts as on offer.
  EXPECT_TRUE(IsArmyAvailableToPlayer(1, FindArmyType(ARMY_HUT).value));
  EXPECT_FALSE(IsArmyAvailableToPlayer(2, FindArmyType(ARMY_HUT).value));
  // Delivered after its time: into the placement list, idle, the power back.
  Step(module, 99);
  // The pickup step does not count toward the build time: 99 further steps leave the hut
  // unfinished and the 100th delivers it.
  EXPECT_EQ(player->PlacementCount, 0u);
  Step(module);
  ASSERT_EQ(player->PlacementCount, 1u);
  EXPECT_EQ(player->PlacementList[0], Ref(ARMY_HUT));
  // Delivery and the next pickup are separate steps: a second hut is ordered and 900 would pay for
  // it, yet the module ends this step idle.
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
  // The expected steps are the loaded time divided by the speed, rounded up: 100 / 3 gives 34.
  // With the fast option the pickup itself loads 7 instead of 100.
  for (const Case& c : {Case{false, 1, 100}, Case{false, 2, 50}, Case{false, 3, 34}, Case{true, 1, 7}}) {
    Fast = c.fast;
    GameSpeed = c.speed;
    player->StockA = 100;
    player->PlacementCount = 0;
    Order({ARMY_HUT});
    Step(module);  // the pickup
    EXPECT_EQ(module->KindState[PRODUCER_TIME], c.fast ? 7u : 100u);
    uint32_t steps = 0;
    // The bound ends the loop if no delivery comes; the count of 200 then fails the comparison
    // below instead of hanging the test.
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
  // One pickup step and 100 build steps. A stock of exactly the price is enough to buy.
  Step(module, 101);
  EXPECT_EQ(player->StockA, 0u);
  EXPECT_EQ(player->PlacementCount, ARMY_LIST_CAPACITY);
  EXPECT_EQ(module->KindState[PRODUCER_STATE], PRODUCER_IDLE);
  // Unpowered: no pickup.
  player->StockA = 100;
  Order({ARMY_HUT});
  module->Flags |= MODULE_UNPOWERED;
  // The stock would pay for the hut, so the missing power alone holds the order back.
  Step(module);
  EXPECT_EQ(module->KindState[PRODUCER_STATE], PRODUCER_IDLE);
  EXPECT_EQ(player->ProductionCount, 1u);
}

}  // namespace
}  // namespace path_test

namespace path_test {
namespace {

enum : uint32_t {
  ARMY_SPAWNER = 110,  // kind 13, products of mask 0x40, door 0x10000 a step
  ARMY_RUNNER = 111,   // kind 1 drive, flags 0x41: cost 50, 20 ticks
};

class SpawnerTest : public ArmySupplyTest {
 protected:
  void SetUp() override {
    ArmySupplyTest::SetUp();
    // The module text below names this model, so its file is written first. Entry 0 is the point
    // where the unit appears, entry 1 the point it is sent toward.
    WriteModel("shed", 16, "point 0 5 1200 0 0\npoint 1 5 3500 0 0\n");
    ASSERT_EQ(Load(TypeFileKind::Module,
                   "module 250\n  kind 13\n  shot 1\n  hit-points 100\n  size-class 2\n  speed 0x10000\n"
                   "  parameter-1 3\n  parameter-2 0x40\n  tree\n    node gfx\\modelle\\shed\n"
                   "module 251\n  kind 1\n  shot 1\n  hit-points 100\n  size-class 0\n  terrain-class 4\n"
                   "  movement-class 2\n  speed 40\n  acceleration 10\n  turn-rate 0x400\n  turn-acceleration 0x100\n"
                   "  parameter-1 0x800\n  parameter-2 0x2000\n  parameter-3 0x400\n  cost 50\n  build-time 20\n"
                   "  tree\n    node gfx\\modelle\\hull\n")
                  .error,
              0u);
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 110\n  tree\n    place 250\narmy 111\n  flags 0x41\n  tree\n    place 251\n")
                    .Ok());
    InstallSpawnerRoutines();
    spawner = CreateUnit(0, 0, VertexY(6), VertexX(6, 6), 1, ARMY_SPAWNER, &view).value;
    ASSERT_NE(spawner, nullptr);
    shed = RootOf(spawner);
    Build();
    player->StockA = 1000;
    // The hut comes first and is affordable, but its army flags 0x11 lack the spawner's mask 0x40,
    // which the runner's 0x41 contains. The base fixture's supply belongs to the same player but
    // is not stepped in these tests, so it cannot take the hut.
    Order({ARMY_HUT, ARMY_RUNNER});
  }
  UnitRecord* Held() const { return UnitAt(shed->KindState[SPAWNER_HELD_UNIT]); }
  uint32_t State() const { return shed->KindState[PRODUCER_STATE]; }
  // The held unit is looked up again after each step of the shed, because that step may create or
  // release it; once released, it is no longer stepped.
  void StepAll(uint32_t times) {
    for (uint32_t i = 0; i < times; ++i) {
      Step(shed);
      if (UnitRecord* u = Held()) Step(RootOf(u));
    }
  }

  UnitRecord* spawner = nullptr;
  ModuleInstance* shed = nullptr;
};

TEST_F(SpawnerTest, ItPaysBuildsOpensLetsTheUnitOutAndCloses) {
  ASSERT_EQ(RootObject(spawner)->ScrollFrame1, 3);
  Step(shed);  // the target point, then the pickup of its own product only
  EXPECT_EQ(State(), PRODUCER_BUSY);
  EXPECT_EQ(shed->KindState[PRODUCER_ARMY], ARMY_RUNNER);
  EXPECT_EQ(player->StockA, 950u);
  const WorldObject* o = RootObject(spawner);
  const Vector3 exit = TransformModelPoint(FindModelPointEntry(1, 5, o->Model), o);
  EXPECT_EQ(int32_t(shed->KindState[SPAWNER_TARGET_X]), exit.x);
  const uint32_t produced = player->UnitsProduced;
  // The pickup step is not counted, so after 19 steps one of the 20 build ticks remains and no
  // unit exists yet.
  Step(shed, 19);
  EXPECT_EQ(Held(), nullptr);
  Step(shed);
  UnitRecord* unit = Held();
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(State(), SPAWNER_DOOR_OPENING);
  EXPECT_EQ(player->UnitsProduced, produced + 1);
  EXPECT_EQ(unit->OrderFlags, 0x402u);
  // The unit appears at the building's own door point, so the building is its contact from the
  // start.
  EXPECT_EQ(RootOf(unit)->Contact, shed);
  const Vector3 door = TransformModelPoint(FindModelPointEntry(0, 5, o->Model), o);
  EXPECT_EQ(X(unit), door.x);
  // The door: 0x10000 a step up to 0x80000, then the unit is sent out.
  Step(shed, 7);
  EXPECT_EQ(State(), SPAWNER_DOOR_OPENING);
  Step(shed);
  EXPECT_EQ(State(), SPAWNER_UNIT_LEAVING);
  EXPECT_EQ(o->ScrollV1, SPAWNER_DOOR_OPEN);
  EXPECT_NE(unit->OrderFlags & UNIT_ORDER_MOVING, 0u);
  // It drives out; once clear of the spawner the door closes.
  for (uint32_t i = 0; i < 400 && State() == SPAWNER_UNIT_LEAVING; ++i) StepAll(1);
  EXPECT_EQ(State(), SPAWNER_DOOR_CLOSING);
  EXPECT_EQ(Held(), nullptr);
  // Closing takes the same eight steps, from 0x80000 back to 0.
  Step(shed, 8);
  EXPECT_EQ(State(), PRODUCER_IDLE);
  EXPECT_EQ(o->ScrollV1, 0);
  EXPECT_EQ(shed->Flags & MODULE_BUSY, 0u);
  EXPECT_EQ(player->ProductionCount, 1u);  // the supply's order is not the spawner's
}

TEST_F(SpawnerTest, AFullUnitPoolKeepsItBuildingUntilASlotIsFree) {
  std::vector<UnitRecord*> filler;
  for (;;) {
    const Result<UnitRecord*> unit = CreateUnit(0, 0, VertexY(14), VertexX(14, 14), 2, ARMY_OBSTACLE, &view);
    // A failed creation is the expected way out of this loop: it shows that no slot is left.
    if (unit.Failed()) break;
    filler.push_back(unit.value);
  }
  ASSERT_FALSE(filler.empty());
  // One pickup step, 20 build steps and four more in which the finished runner finds no slot.
  Step(shed, 25);
  EXPECT_EQ(State(), PRODUCER_BUSY);  // tried every step
  EXPECT_EQ(Held(), nullptr);
  DestroyUnit(&view, filler.back());
  Step(shed);
  EXPECT_EQ(State(), SPAWNER_DOOR_OPENING);
  EXPECT_NE(Held(), nullptr);
}

TEST_F(SpawnerTest, AHeldUnitLostWhileTheDoorOpensGetsNoOrderAndTheDoorCloses) {
  // Pickup plus 20 build steps: the runner now exists and the door is about to open.
  Step(shed, 21);
  UnitRecord* unit = Held();
  ASSERT_NE(unit, nullptr);
  DestroyUnit(&view, unit);
  EXPECT_EQ(shed->KindState[SPAWNER_HELD_UNIT], 0u);  // forgotten with the unit
  // The door still runs its full eight steps without a unit, and the leaving state then lasts a
  // single step.
  Step(shed, 8);
  EXPECT_EQ(State(), SPAWNER_UNIT_LEAVING);
  Step(shed);
  EXPECT_EQ(State(), SPAWNER_DOOR_CLOSING);
  // A saved held unit that names a free slot or lies past the pool is dropped.
  for (const uint32_t held : {5u, UNIT_POOL_CAPACITY + 1, 0xFFFFFFFFu}) {
    shed->KindState[SPAWNER_HELD_UNIT] = held;
    SpawnerFromSaveForm(shed, nullptr);
    EXPECT_EQ(shed->KindState[SPAWNER_HELD_UNIT], 0u) << held;
  }
  // A reference to a live unit must survive the load; the spawner itself serves as one.
  shed->KindState[SPAWNER_HELD_UNIT] = UnitReference(spawner);
  SpawnerFromSaveForm(shed, nullptr);
  EXPECT_EQ(shed->KindState[SPAWNER_HELD_UNIT], UnitReference(spawner));
}

}  // namespace
}  // namespace path_test
