// Moves on the sample level test01 in-process with the real simulation step:
// player 1's tank (unit 1) and scout (unit 2), every unit as the level places it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/level_start.h"
#include "world/drives.h"
#include "world/module_instances.h"
#include "world/path_grid.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"

namespace {

enum : UnitRef { kTank = 1, kScout = 2 };

class Test01Moves : public ::testing::Test {
 protected:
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
  }
  void TearDown() override {
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    UnloadLevel(view);
  }
  static const WorldObject* Body(UnitRef r) { return ModuleAt(UnitAt(r)->RootModule)->Object; }

  test_support::StartedLevel level;
  WorldView* view = nullptr;
};

TEST_F(Test01Moves, TheTankSentToAFreePointArrivesThereWhileAScoutCrossesItsWay) {
  constexpr int32_t goalX = 60165, goalY = -35973;
  UnitRecord* tank = UnitAt(kTank);
  ASSERT_TRUE(QueryGridCell(goalY, goalX, ModuleAt(tank->RootModule)->Type->Word(MT_SIZE_CLASS),
                            ModuleAt(tank->RootModule)->Type->Word(MT_TERRAIN_CLASS)));
  // The scout heads past the tank's cell, so the arrangements of the two
  // reserve their ways across each other.
  OrderMoveTo(-34000, 60500, UnitAt(kScout));
  OrderMoveTo(goalY, goalX, tank);
  uint32_t s = 0;
  for (; s < 2000 && (tank->OrderFlags & UNIT_ORDER_MOVING) != 0; ++s) {
    ASSERT_EQ(tank->Destination.X, goalX) << "step " << s;
    ASSERT_EQ(tank->Destination.Y, goalY) << "step " << s;
    test_support::RunOneStep();
  }
  EXPECT_LT(s, 2000u);
  EXPECT_LT(std::abs(Body(kTank)->Transform.t[0] - goalX), int32_t(ORDER_ARRIVAL));
  EXPECT_LT(std::abs(Body(kTank)->Transform.t[1] - goalY), int32_t(ORDER_ARRIVAL));
}

}  // namespace
