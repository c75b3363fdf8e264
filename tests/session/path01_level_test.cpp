// The movement test level path01 in-process with the real simulation step:
// routes round the wall of power plants, shores for island goals, water for
// the boats, and the same state hash on two runs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "session/state_hash.h"
#include "support/level_start.h"
#include "world/drives.h"
#include "world/fog_visibility.h"
#include "world/module_instances.h"
#include "world/path_grid.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"

namespace {

int32_t VertexX(int32_t column, int32_t row) { return column * FIELD_COLUMN_STEP + row * FIELD_ROW_SHIFT; }
int32_t VertexY(int32_t row) { return -row * FIELD_ROW_STEP; }
constexpr uint32_t kWallBuildings = 21;  // the level's first placements

class Path01Level : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTerrainQueries();
    InstallDriveRoutines();
    level = test_support::StartTestLevel("path01");
    ASSERT_TRUE(level.ok);
    view = level.view;
    // The routes are the subject here, not the fog: every player knows the
    // whole map, as the grid remembers from its first build on.
    for (uint32_t p = 1; p < PLAYER_COUNT; ++p) RevealMapForPlayer(view->Field, p);
    // As the level start does once the players are set up.
    ASSERT_TRUE(AllocPathGrids(view->Field).Ok());
    BuildStaticPassability(view);
    RebuildDynamicOccupancy(view->VisibleList);
  }
  void TearDown() override {
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    UnloadLevel(view);
  }
  // The unit placed nearest the lattice vertex.
  UnitRecord* UnitNear(int32_t column, int32_t row) {
    UnitRecord* best = nullptr;
    int64_t bestD = INT64_MAX;
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
      UnitRecord& u = UnitPool[i];
      if (u.Object == 0) continue;
      const int64_t dx = int64_t(X(&u)) - VertexX(column, row), dy = int64_t(Y(&u)) - VertexY(row);
      if (dx * dx + dy * dy < bestD) {
        bestD = dx * dx + dy * dy;
        best = &u;
      }
    }
    return best;
  }
  static const WorldObject* Body(const UnitRecord* u) { return ModuleAt(u->RootModule)->Object; }
  static int32_t X(const UnitRecord* u) { return Body(u)->Transform.t[0]; }
  static int32_t Y(const UnitRecord* u) { return Body(u)->Transform.t[1]; }
  static uint32_t CellFlags(const UnitRecord* u) {
    const GridCellPoint c = WorldToGridCell(X(u), Y(u));
    return PathGrid[GridIndex(c.row, c.column)].Flags;
  }
  static uint32_t TerrainBit(const UnitRecord* u) {
    return 0x1000000u << ModuleAt(u->RootModule)->Type->Word(MT_TERRAIN_CLASS);
  }
  // Steps until every unit given has stopped, at most `limit`.
  static uint32_t RunUntilStopped(const std::vector<UnitRecord*>& units, uint32_t limit,
                                  void (*check)(UnitRecord*) = nullptr) {
    for (uint32_t s = 0; s < limit; ++s) {
      test_support::RunOneStep();
      bool moving = false;
      for (UnitRecord* u : units) {
        if (check != nullptr) check(u);
        moving = moving || (u->OrderFlags & UNIT_ORDER_MOVING) != 0;
      }
      if (!moving) return s;
    }
    return limit;
  }

  test_support::StartedLevel level;
  WorldView* view = nullptr;
};

TEST_F(Path01Level, ATankRoutesRoundTheWallAndStopsOnItsDestination) {
  UnitRecord* scout = UnitNear(58, 70);  // a tank of player 1
  ASSERT_NE(scout, nullptr);
  const int32_t goalX = VertexX(92, 70), goalY = VertexY(70);
  OrderMoveTo(goalY, goalX, scout);
  EXPECT_EQ(scout->Destination.X, goalX);  // reachable: not re-aimed
  EXPECT_FALSE(scout->Waypoint.X == goalX && scout->Waypoint.Y == goalY);  // the wall is in the way
  bool passedAnEnd = false;
  const int32_t radius = ModuleAt(scout->RootModule)->Type->Signed(MT_FOOTPRINT_RADIUS);
  for (uint32_t i = 0; i < kWallBuildings; ++i) ASSERT_EQ(ModuleAt(UnitPool[i].RootModule)->Type->Kind(), 16u);
  for (uint32_t s = 0; s < 4000 && (scout->OrderFlags & UNIT_ORDER_MOVING) != 0; ++s) {
    test_support::RunOneStep();
    passedAnEnd = passedAnEnd || Y(scout) > VertexY(40) || Y(scout) < VertexY(100);
    for (uint32_t i = 0; i < kWallBuildings; ++i) {
      const UnitRecord* b = &UnitPool[i];
      const int64_t dx = int64_t(X(b)) - X(scout), dy = int64_t(Y(b)) - Y(scout);
      const int64_t reach = ModuleAt(b->RootModule)->Type->Signed(MT_FOOTPRINT_RADIUS) + radius;
      ASSERT_GE(dx * dx + dy * dy, reach * reach) << "into building " << i << " at step " << s;
    }
  }
  EXPECT_EQ(scout->OrderFlags & UNIT_ORDER_MOVING, 0u);
  EXPECT_LT(std::abs(X(scout) - goalX), 0x40);
  EXPECT_LT(std::abs(Y(scout) - goalY), 0x40);
  EXPECT_TRUE(passedAnEnd);
}

TEST_F(Path01Level, BoatsKeepToWaterAndLandUnitsStopOnTheShoreOfTheIsland) {
  UnitRecord* boat = UnitNear(98, 126);
  UnitRecord* tank = UnitNear(58, 70);
  ASSERT_EQ(ModuleAt(boat->RootModule)->Type->Word(MT_MOVEMENT_CLASS), 1u);
  ASSERT_EQ(CellFlags(boat) & TerrainBit(boat), 0u);
  // Both sent to the island in the lake.
  OrderMoveTo(VertexY(128), VertexX(110, 128), boat);
  OrderMoveTo(VertexY(128), VertexX(110, 128), tank);
  EXPECT_NE(tank->Destination.X, VertexX(110, 128));  // re-aimed at its own region's shore
  const uint32_t steps = RunUntilStopped({boat, tank}, 5000, [](UnitRecord* u) {
    ASSERT_EQ(CellFlags(u) & TerrainBit(u), 0u) << "unit " << UnitReference(u) << " left its terrain";
  });
  EXPECT_LT(steps, 5000u);
  EXPECT_LE(GetWaterDepthAt(view->Field, X(tank), Y(tank)).height, 500);
  EXPECT_GT(GetWaterDepthAt(view->Field, X(boat), Y(boat)).height, 0);
}

TEST_F(Path01Level, TheStateHashIsTheSameOnTwoRunsAndOverPatternedMemory) {
  auto run = [this]() {
    const uint32_t sent[] = {0, 7, 33, 61, 90};
    uint32_t k = 0;
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY && k < std::size(sent); ++i)
      if (UnitPool[i].Object != 0 && i == sent[k] + 21) {
        OrderMoveTo(VertexY(70 + 10 * k), VertexX(120 + 5 * k, 70 + 10 * k), &UnitPool[i]);
        ++k;
      }
    std::vector<uint64_t> hashes;
    for (uint32_t s = 0; s < 300; ++s) {
      test_support::RunOneStep();
      if (s % 50 == 0) hashes.push_back(ComputeStateHash());
    }
    return hashes;
  };
  const std::vector<uint64_t> first = run();
  TearDown();
  // The second level's blocks come out of free memory full of a pattern.
  std::vector<void*> blocks;
  for (uint32_t i = 0; i < 64; ++i) {
    const Result<void*> block = KernelVectors.MemoryVectors.Allocate(1u << 20);
    if (block.Failed()) break;
    std::memset(block.value, 0x5A, 1u << 20);
    blocks.push_back(block.value);
  }
  EXPECT_GT(blocks.size(), 30u);
  for (void* b : blocks) EXPECT_TRUE(KernelVectors.MemoryVectors.Free(b).Ok());
  SetUp();
  const std::vector<uint64_t> second = run();
  EXPECT_EQ(first, second);
}

}  // namespace
