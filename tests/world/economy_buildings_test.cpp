#include "world/economy_buildings.h"

#include "graphics/models.h"
#include "world/drives.h"
#include "world/path_fixture.h"
#include "world/player_economy.h"
#include "world/wrecks_gates.h"

namespace path_test {
namespace {

enum : uint32_t {
  ARMY_PLANT = 90,    // kind 16, +0x400 power capacity
  ARMY_STORE = 91,    // kind 15 of resource A, +8000, gauge 60 .. 420 on its first child
  ARMY_DRILL_A = 92,  // kind 14 on resource A, +2000, rate 0x40
  ARMY_DRILL_B = 93,  // kind 14 on resource B
  ARMY_LAB = 94,      // kind 4 that works only while researching, its dish turning
  ARMY_SINKER = 95,   // kind 12 sinking 0x40 a step, model 0x800 high
  ARMY_GATE = 96,     // kind 23 opening to -300 by 40 a step
};
constexpr uint32_t kRow = 9;

class EconomyBuildingTest : public PathWorldTest {
 protected:
  void SetUp() override {
    PathWorldTest::SetUp();
    WriteModel("tall", 15, "");
    ASSERT_EQ(Load(TypeFileKind::Module,
                   "module 220\n  kind 16\n  shot 1\n  hit-points 100\n  size-class 2\n  parameter-1 0x400\n"
                   "  tree\n    node gfx\\modelle\\base\n"
                   "module 221\n  kind 15\n  shot 1\n  hit-points 100\n  size-class 2\n  parameter-1 0\n"
                   "  parameter-2 8000\n  low-pitch 60\n  high-pitch 420\n"
                   "  tree\n    node gfx\\modelle\\base\n      node gfx\\modelle\\dish 0 0x4000 0\n"
                   "module 222\n  kind 14\n  shot 1\n  hit-points 100\n  size-class 0\n  parameter-1 0\n"
                   "  parameter-2 2000\n  parameter-3 0x40\n  tree\n    node gfx\\modelle\\base\n"
                   "module 223\n  kind 14\n  shot 1\n  hit-points 100\n  size-class 0\n  parameter-1 1\n"
                   "  parameter-2 2000\n  parameter-3 0x40\n  tree\n    node gfx\\modelle\\base\n"
                   "module 224\n  kind 4\n  shot 1\n  hit-points 100\n  size-class 0\n  turn-rate 0x100\n"
                   "  researchable 5\n  tree\n    node gfx\\modelle\\base\n      node gfx\\modelle\\dish 0 0x4000 0\n"
                   "module 225\n  kind 12\n  shot 1\n  hit-points 100\n  speed -0x40\n"
                   "  tree\n    node gfx\\modelle\\tall\n"
                   "module 226\n  kind 23\n  shot 1\n  hit-points 100\n  size-class 2\n  speed 40\n"
                   "  low-pitch -300\n  tree\n    node gfx\\modelle\\base\n      node gfx\\modelle\\dish 0 0x4000 0\n")
                  .error,
              0u);
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 90\n  tree\n    place 220\narmy 91\n  tree\n    place 221\n"
                     "army 92\n  tree\n    place 222\narmy 93\n  tree\n    place 223\n"
                     "army 94\n  tree\n    place 224\narmy 95\n  tree\n    place 225\n"
                     "army 96\n  tree\n    place 226\n")
                    .Ok());
    InstallEconomyBuildingRoutines();
    InstallWreckAndGateRoutines();
    savedLinks_ = DriveLinks;
    player = &PlayerRecords[1];
    *player = PlayerRecord{};
  }
  void TearDown() override {
    DriveLinks = savedLinks_;
    PathWorldTest::TearDown();
  }
  UnitRecord* At(uint32_t army, uint32_t column, uint32_t flags = 0, uint32_t row = kRow) {
    const Result<UnitRecord*> unit = CreateUnit(flags, 0, VertexY(row), VertexX(column, row), 1, army, &view);
    EXPECT_TRUE(unit.Ok()) << unit.error;
    return unit.Ok() ? unit.value : nullptr;
  }
  static WorldObject* Child(const UnitRecord* unit) { return RootObject(unit)->Attachments[0]; }

  PlayerRecord* player = nullptr;

 private:
  DriveLinkTable savedLinks_{};
};

TEST_F(EconomyBuildingTest, PowerPlantsAndStoragesRaiseAndReturnTheirCapacities) {
  UnitRecord* plant = At(ARMY_PLANT, 4);
  EXPECT_EQ(player->PowerCapacity, 0x400u);
  UnitRecord* preview = At(ARMY_PLANT, 8, CREATE_UNIT_TEMPORARY);
  EXPECT_EQ(player->PowerCapacity, 0x400u);  // a temporary unit counts nothing
  DestroyUnit(&view, preview);
  EXPECT_EQ(player->PowerCapacity, 0x400u);
  DestroyUnit(&view, plant);
  EXPECT_EQ(player->PowerCapacity, 0u);

  // A destroyed storage takes its share (8000 x 8000 / 16000) of the stock; a
  // sound or recycled one takes nothing.
  struct Case {
    int32_t hitPoints;
    uint32_t flags;
    uint32_t stockAfter;
  };
  for (const Case& c : {Case{1, 0, 4000}, Case{0, 0, 4000}, Case{-50, 0, 4000}, Case{2, 0, 8000},
                        Case{0, MODULE_GONE, 8000}}) {
    player->CapacityA = 8000;
    UnitRecord* store = At(ARMY_STORE, 6);
    EXPECT_EQ(player->CapacityA, 16000u);
    player->StockA = 8000;
    RootOf(store)->HitPoints = c.hitPoints;
    RootOf(store)->Flags |= c.flags;
    DestroyModuleTree(&view, RootOf(store));
    EXPECT_EQ(player->StockA, c.stockAfter) << c.hitPoints << " " << c.flags;
    EXPECT_EQ(player->CapacityA, 8000u);
  }
}

TEST_F(EconomyBuildingTest, TheGaugeShowsTheFill) {
  EXPECT_EQ(StorageGaugeHeight(60, 420, 0, 0), 60);  // no capacity: empty
  UnitRecord* store = At(ARMY_STORE, 6);
  struct Case {
    uint32_t stock, capacity;
    int32_t height;
  };
  for (const Case& c : {Case{0, 8000, 60}, Case{8000, 8000, 420}, Case{4000, 8000, 240}, Case{0, 0, 60}}) {
    player->StockA = c.stock;
    player->CapacityA = c.capacity;
    Step(RootOf(store));
    EXPECT_EQ(Child(store)->AttachmentOffset.z, c.height) << c.stock << "/" << c.capacity;
  }
}

TEST_F(EconomyBuildingTest, ExtractorsMarkTheirVertexWhileTheyWork) {
  Cell(6, kRow).Flags |= CELL_RESOURCE_A;
  UnitRecord* drill = At(ARMY_DRILL_A, 6);
  EXPECT_EQ(player->CapacityA, 2000u);
  Step(RootOf(drill));
  const uint32_t word = CELL_RESOURCE_A | (1u << 13) | (0x40u << 24);
  EXPECT_EQ(Cell(6, kRow).ClaimWord, word);
  EXPECT_EQ(Cell(6, kRow).ClaimantModule, ModuleReference(RootOf(drill)));
  // Unpowered: it stops marking; the last word stays.
  Cell(6, kRow).ClaimantModule = 0;
  RootOf(drill)->Flags |= MODULE_UNPOWERED;
  Step(RootOf(drill));
  EXPECT_EQ(Cell(6, kRow).ClaimantModule, 0u);
  EXPECT_EQ(Cell(6, kRow).ClaimWord, word);
  // Off its resource: the word, but no harvester.
  UnitRecord* other = At(ARMY_DRILL_B, 9);
  Step(RootOf(other));
  EXPECT_EQ(Cell(9, kRow).ClaimWord, CELL_RESOURCE_B | (1u << 13) | (0x40u << 24));
  EXPECT_EQ(Cell(9, kRow).ClaimantModule, 0u);
  // At 1 hit point it does nothing; on the outer column nothing either.
  Cell(9, kRow).ClaimWord = 0;
  RootOf(other)->HitPoints = 1;
  Step(RootOf(other));
  EXPECT_EQ(Cell(9, kRow).ClaimWord, 0u);
  UnitRecord* edge = At(ARMY_DRILL_A, 0);
  Step(RootOf(edge));
  EXPECT_EQ(Cell(0, kRow).ClaimWord, 0u);
  // Destroyed: its vertex is cleared.
  DestroyUnit(&view, drill);
  EXPECT_EQ(Cell(6, kRow).ClaimWord, 0u);
  EXPECT_EQ(player->CapacityA, 2000u);  // the edge drill's
}

TEST_F(EconomyBuildingTest, APoweredBuildingOfAResearchTypeWorksOnlyWhileResearching) {
  UnitRecord* lab = At(ARMY_LAB, 6);
  const int32_t yaw = Child(lab)->LocalYaw;
  Step(RootOf(lab), 3);
  EXPECT_EQ(Child(lab)->LocalYaw, yaw);
  RootOf(lab)->Flags |= MODULE_RESEARCHING;
  RootOf(lab)->ResearchDuration = 1000;
  Step(RootOf(lab), 3);
  EXPECT_EQ(Child(lab)->LocalYaw, yaw + 0x300);
}

TEST_F(EconomyBuildingTest, AWreckSinksAndGoesAfterItsModelsHeight) {
  // 0x800 high, 0x40 a step: 0x800 sunk after 32 steps, gone at the 33rd.
  UnitRecord* wreck = At(ARMY_SINKER, 6);
  const ModelResource* model = RootObject(wreck)->Model;
  ASSERT_EQ(model->Box[5] - model->Box[4], 100);  // the fixture's box
  // A taller model for the case: the box top raised to 0x800 above its bottom.
  const_cast<ModelResource*>(model)->Box[5] = model->Box[4] + 0x800;
  const int32_t z = RootObject(wreck)->Transform.t[2];
  const uint32_t before = [] {
    uint32_t n = 0;
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) n += UnitPool[i].Object != 0;
    return n;
  }();
  ModuleInstance* root = RootOf(wreck);
  Step(root, 32);
  ASSERT_NE(wreck->Object, 0u);
  EXPECT_EQ(RootObject(wreck)->Transform.t[2], z - 0x800);
  Step(root);
  EXPECT_EQ(wreck->Object, 0u);
  uint32_t after = 0;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) after += UnitPool[i].Object != 0;
  EXPECT_EQ(after, before - 1);  // no wreck of the wreck
  const_cast<ModelResource*>(model)->Box[5] = model->Box[4] + 100;
}

TEST_F(EconomyBuildingTest, AGateOpensStaysOpenWhileUsedAndClosesExactly) {
  for (const int32_t speed : {1, 2, 3}) {
    GameSpeed = speed;
    UnitRecord* gate = At(ARMY_GATE, 6);
    ModuleInstance* g = RootOf(gate);
    UnitRecord* rover = At(ARMY_ROVER, 12);
    const int32_t closed = Child(gate)->AttachmentOffset.z;
    RequestGateOpen(g, RootOf(rover));
    EXPECT_EQ(g->Contact, nullptr);  // not open yet
    // Opening: 300 / (40 x speed) steps, rounded up.
    const int32_t opening = (300 + 40 * speed - 1) / (40 * speed);
    uint32_t steps = 0;
    while ((g->KindState[GATE_STATE] & GATE_FULLY_OPEN) == 0 && steps < 100) {
      Step(g);
      ++steps;
    }
    EXPECT_EQ(int32_t(steps), opening + 1) << speed;  // the step that finds it open sets the bit
    RequestGateOpen(g, RootOf(rover));
    EXPECT_EQ(g->Contact, RootOf(rover));
    EXPECT_EQ(RootOf(rover)->Contact, g);
    // The passer stands in it: 8 more steps at a time.
    MoveObject(rover, X(gate), Y(gate));
    Step(g, GATE_KEEP_OPEN_TICKS + 8 * 3);
    EXPECT_NE(g->KindState[GATE_STATE] & GATE_OPEN_REQUESTED, 0u);
    // It leaves: the gate closes, exactly to 0 at every speed.
    MoveObject(rover, VertexX(14, kRow), VertexY(kRow));
    Step(g, 8 + 1);
    EXPECT_EQ(g->KindState[GATE_STATE] & GATE_OPEN_REQUESTED, 0u);
    EXPECT_EQ(g->Contact, nullptr);
    Step(g, 20);
    EXPECT_EQ(int32_t(g->KindState[GATE_TRAVEL]), 0) << speed;
    EXPECT_EQ(Child(gate)->AttachmentOffset.z, closed) << speed;
    DestroyUnit(&view, rover);
    DestroyUnit(&view, gate);
  }
}

TEST_F(EconomyBuildingTest, AnEnemyTankFindsTheGateShut) {
  UnitRecord* gate = At(ARMY_GATE, 6);
  const Result<UnitRecord*> enemy = CreateUnit(0, 0, VertexY(kRow), VertexX(8, kRow), 2, ARMY_ROVER, &view);
  ASSERT_TRUE(enemy.Ok());
  // Walled in: the gate alone stands between the enemy and its goal.
  for (uint32_t r = 0; r < kSide; ++r)
    if (r != kRow) Cell(6, r).Flags |= CELL_BORDER_FIRST_COLUMN;
  Build();
  const int32_t start = X(enemy.value);
  OrderMoveTo(VertexY(kRow), VertexX(4, kRow), enemy.value);
  for (uint32_t i = 0; i < 200; ++i) UpdateModuleTree(&view, RootOf(enemy.value));
  EXPECT_EQ(RootOf(gate)->KindState[GATE_STATE], 0u);
  EXPECT_EQ(RootOf(gate)->Contact, nullptr);
  EXPECT_LT(X(enemy.value), start);     // it came up to the gate
  EXPECT_GT(X(enemy.value), X(gate));  // and did not pass
}

}  // namespace
}  // namespace path_test
