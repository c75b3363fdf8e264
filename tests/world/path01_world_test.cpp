// The path search, the orders and the drives together on the path01 field,
// stepped through the units' own update as the simulation step does.
#include <fstream>
#include <iterator>

#include "platform/kernel_vectors.h"
#include "world/path_fixture.h"

namespace path_test {
namespace {

constexpr uint32_t kStepsPerRebuild = 8;

class Path01Test : public PathWorldTest {
 protected:
  void SetUp() override {
    PathWorldTest::SetUp();
    std::ifstream in(VOSTRAK_GAME_DIR "/level/path01.fld", std::ios::binary);
    fieldBytes.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_TRUE(CheckFieldMap(fieldBytes.data(), fieldBytes.size()).Ok());
    view.Field = Field();
    ComputeAllTerrainNormals(Field());
    for (uint32_t r = 0; r < Field()->Height; ++r)
      for (uint32_t c = 0; c < Field()->Width; ++c) Cell(c, r).Visibility[1] = Cell(c, r).Visibility[2] = 1;
    ASSERT_TRUE(AllocPathGrids(Field()).Ok());
  }
  UnitRecord* PutAt(uint32_t army, uint32_t column, uint32_t row, uint32_t player = 1) {
    return Put(army, VertexX(column, row), VertexY(row), player);
  }
  // Simulation steps: every unit's update, the occupancy rebuild every eighth.
  void Run(uint32_t steps, void (*check)(UnitRecord* unit) = nullptr) {
    for (uint32_t s = 0; s < steps; ++s) {
      for (UnitRecord* u : units) {
        UnitObjectUpdate(&view, RootObject(u));
        if (check != nullptr) check(u);
      }
      if (s % kStepsPerRebuild == 0) RebuildDynamicOccupancy(view.VisibleList);
    }
  }
  static bool ClassBlocked(const UnitRecord* unit) {
    const GridCellPoint c = WorldToGridCell(X(unit), Y(unit));
    const uint32_t terrain = RootOf(unit)->Type->Word(MT_TERRAIN_CLASS);
    return (Flags(c.row, c.column) & (0x1000000u << terrain)) != 0;
  }
  std::vector<UnitRecord*> units;
};

TEST_F(Path01Test, NavalUnitsStayInWaterAndLandUnitsOutOfDeepWater) {
  units.push_back(PutAt(ARMY_BOAT, 98, 128));
  units.push_back(PutAt(ARMY_ROVER, 76, 128));
  Build();
  ASSERT_FALSE(ClassBlocked(units[0]));
  ASSERT_FALSE(ClassBlocked(units[1]));
  // The boat past the island, the rover to a point on the island.
  OrderMoveTo(VertexY(140), VertexX(118, 140), units[0]);
  OrderMoveTo(VertexY(128), VertexX(110, 128), units[1]);
  const int32_t boatX = X(units[0]), roverX = X(units[1]);
  Run(1200, [](UnitRecord* u) { ASSERT_FALSE(ClassBlocked(u)) << "unit " << UnitReference(u); });
  EXPECT_GT(X(units[0]), boatX + 20000);
  // The rover stops on the shore of its own side, out of the water.
  EXPECT_GT(X(units[1]), roverX + 5000);
  EXPECT_LT(X(units[1]), VertexX(110, 128) - 10000);
  EXPECT_LE(GetWaterDepthAt(Field(), X(units[1]), Y(units[1])).height, 500);
}

// Across the ridge the wave runs out of queue long before it nears the mover: the goal is not taken for cut off, and the unit sets out for it.
TEST_F(Path01Test, AGoalBeyondTheWavesReachIsStillAimedFor) {
  // West of the ridge, for a point east of it: the way leads through a pass.
  units.push_back(PutAt(ARMY_ROVER, 30, 128));
  Build();
  const int32_t goalX = VertexX(180, 128), goalY = VertexY(128);
  const PathAnswer a = FindPath(goalY, goalX, RootOf(units[0]), &view);
  EXPECT_EQ(a.goalX, goalX);
  EXPECT_EQ(a.goalY, goalY);
  const int64_t dx = int64_t(a.waypointX) - X(units[0]), dy = int64_t(a.waypointY) - Y(units[0]);
  EXPECT_GT(dx * dx + dy * dy, int64_t(20000) * 20000);
  EXPECT_TRUE(QueryGridCell(a.waypointY, a.waypointX, 0, 4));
  // And it is on its way, re-planning as it goes, still bound for the goal.
  auto left = [&] {
    const int64_t x = int64_t(goalX) - X(units[0]), y = int64_t(goalY) - Y(units[0]);
    return x * x + y * y;
  };
  const int64_t before = left();
  const int32_t fromX = X(units[0]), fromY = Y(units[0]);
  OrderMoveTo(goalY, goalX, units[0]);
  Run(1500);
  const int64_t mx = int64_t(X(units[0])) - fromX, my = int64_t(Y(units[0])) - fromY;
  EXPECT_GT(mx * mx + my * my, int64_t(40000) * 40000);
  EXPECT_LT(left(), before);
  EXPECT_EQ(units[0]->Destination.X, goalX);
  EXPECT_EQ(units[0]->Destination.Y, goalY);
}

TEST_F(Path01Test, StateIsTheSameOnTwoRunsAndOverPatternedMemory) {
  auto scenario = [this](bool patterned) {
    if (patterned) {
      // The grids come out of memory full of a pattern.
      FreePathGrids();
      std::vector<void*> blocks;
      for (uint32_t i = 0; i < 64; ++i) {
        const Result<void*> block = KernelVectors.MemoryVectors.Allocate(1u << 20);
        if (block.Failed()) break;
        std::memset(block.value, 0x5A, 1u << 20);
        blocks.push_back(block.value);
      }
      EXPECT_GT(blocks.size(), 30u);
      for (void* b : blocks) EXPECT_TRUE(KernelVectors.MemoryVectors.Free(b).Ok());
      EXPECT_TRUE(AllocPathGrids(Field()).Ok());
    }
    units.clear();
    for (uint32_t i = 0; i < 8; ++i) units.push_back(PutAt(i % 3 == 0 ? ARMY_HOVER : ARMY_ROVER, 140 + 4 * i, 60 + 3 * i, 1 + i % 2));
    Build();
    for (uint32_t i = 0; i < 8; ++i) OrderMoveTo(VertexY(90 - 2 * i), VertexX(150 + 3 * (7 - i), 90 - 2 * i), units[i]);
    Run(300);
    uint64_t hash = HashUnits(0x9E3779B97F4A7C15ull, &view);
    for (uint32_t i = 0; i < PathGridWidth * PathGridHeight; ++i) hash = hash * 31 + (PathGrid[i].Flags & ~GRID_CLOSED);
    return hash;
  };
  const uint64_t first = scenario(false);
  TearDown();
  SetUp();
  const uint64_t second = scenario(true);
  EXPECT_EQ(first, second);
}

// The arrangement undoes its scratch changes from a log instead of working on
// a copy of the grid, and a search resets only the cells of the last wave:
// both must leave every bit of the grid, costs and scratch marks included,
// and every answer as the copy and the full reset do.
TEST_F(Path01Test, LoggedArrangementLeavesTheGridAndAnswersOfTheCopy) {
  struct Record {
    std::vector<int32_t> answers;
    std::vector<uint64_t> grids;
  };
  auto scenario = [this](bool onCopy) {
    PathArrangeOnCopy = onCopy;
    units.clear();
    // A crowd of two players west of the ridge, each unit bound for the far side of the crowd.
    for (uint32_t i = 0; i < 24; ++i)
      units.push_back(PutAt(i % 5 == 0 ? ARMY_HOVER : ARMY_ROVER, 140 + (i % 6) * 2, 60 + (i / 6) * 2, 1 + i % 2));
    Build();
    Record record;
    for (uint32_t round = 0; round < 6; ++round) {
      for (uint32_t i = 0; i < units.size(); ++i) {
        UnitRecord* u = units[i];
        const uint32_t j = uint32_t(units.size()) - 1 - i;
        const int32_t goalX = VertexX(140 + (j % 6) * 2 + (round % 2) * 40, 60 + (j / 6) * 2);
        const int32_t goalY = VertexY(60 + (j / 6) * 2 + (round % 3) * 30);
        const PathAnswer a = FindPath(goalY, goalX, RootOf(u), &view);
        record.answers.insert(record.answers.end(), {a.waypointX, a.waypointY, a.goalX, a.goalY, u->Waypoint.X, u->Waypoint.Y});
        // Half the way to the waypoint, as if driven there.
        MoveObject(u, int32_t((int64_t(X(u)) + a.waypointX) / 2), int32_t((int64_t(Y(u)) + a.waypointY) / 2));
        uint64_t hash = 0xCBF29CE484222325ull;
        for (uint32_t c = 0; c < PathGridWidth * PathGridHeight; ++c)
          hash = (hash ^ PathGrid[c].Flags ^ (uint64_t(PathGrid[c].Cost) << 32)) * 0x100000001B3ull;
        record.grids.push_back(hash);
      }
      RebuildDynamicOccupancy(view.VisibleList);
    }
    PathArrangeOnCopy = false;
    return record;
  };
  const Record logged = scenario(false);
  TearDown();
  SetUp();
  const Record copied = scenario(true);
  ASSERT_EQ(logged.answers.size(), copied.answers.size());
  for (size_t i = 0; i < logged.answers.size(); ++i) ASSERT_EQ(logged.answers[i], copied.answers[i]) << "value " << i;
  for (size_t i = 0; i < logged.grids.size(); ++i) ASSERT_EQ(logged.grids[i], copied.grids[i]) << "search " << i;
  // The crowd did re-plan each other: some waypoint is not the unit's own goal.
  bool arranged = false;
  for (size_t i = 0; i < logged.answers.size(); i += 6)
    arranged = arranged || logged.answers[i] != logged.answers[i + 2] || logged.answers[i + 1] != logged.answers[i + 3];
  EXPECT_TRUE(arranged);
}

}  // namespace
}  // namespace path_test
