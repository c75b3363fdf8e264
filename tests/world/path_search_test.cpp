#include "world/path_fixture.h"

namespace path_test {
namespace {

constexpr uint32_t kLandBits = 0x70000000;

class PathSearchTest : public PathWorldTest {
 protected:
  static GridWorldPoint At(uint32_t column, uint32_t row) { return {VertexX(column, row), VertexY(row)}; }
  static bool Blocked(GridCellPoint c) { return (Flags(c.row, c.column) & (0x100u | 0x10000000u | GRID_BORDER)) != 0; }
  // Follows the waypoints as if the drive reached each at once.
  bool Travel(UnitRecord* unit, GridWorldPoint goal, uint32_t hops) {
    for (uint32_t i = 0; i < hops; ++i) {
      const PathAnswer a = FindPath(goal.y, goal.x, RootOf(unit), &view);
      EXPECT_FALSE(Blocked(CellOf(a.waypointX, a.waypointY))) << "hop " << i;
      MoveObject(unit, a.waypointX, a.waypointY);
      if (a.waypointX == goal.x && a.waypointY == goal.y) return true;
    }
    return false;
  }
};

TEST_F(PathSearchTest, AGoalInPlainViewIsTheWaypointWithoutAWave) {
  UnitRecord* rover = Put(ARMY_ROVER, At(4, 9).x, At(4, 9).y);
  Build();
  const GridWorldPoint goal = At(12, 9);
  const PathAnswer a = FindPath(goal.y, goal.x, RootOf(rover), &view);
  EXPECT_EQ(a.waypointX, goal.x);
  EXPECT_EQ(a.waypointY, goal.y);
  EXPECT_EQ(a.goalX, goal.x);
  EXPECT_EQ(a.goalY, goal.y);
  EXPECT_EQ(PathGrid[GridIndex(30, 30)].Cost, 0u);  // never reset: no wave ran
  // The mover's footprint is back where it stands.
  const GridCellPoint here = CellOf(rover);
  EXPECT_NE(Flags(here.row, here.column) & 0x10000u, 0u);
}

TEST_F(PathSearchTest, AUnitRoutesRoundAWallOfBuildings) {
  UnitRecord* rover = Put(ARMY_ROVER, At(4, 9).x, At(4, 9).y);
  for (uint32_t row = 4; row <= 14; ++row) Put(ARMY_BLOCK, At(9, row).x, At(9, row).y);
  Build();
  const GridWorldPoint goal = At(14, 9);
  const PathAnswer first = FindPath(goal.y, goal.x, RootOf(rover), &view);
  EXPECT_FALSE(first.waypointX == goal.x && first.waypointY == goal.y);
  EXPECT_EQ(first.goalX, goal.x);
  EXPECT_TRUE(Travel(rover, goal, 40));
}

TEST_F(PathSearchTest, UnexploredLandCostsFourAndStopsTheStraightLine) {
  UnitRecord* rover = Put(ARMY_ROVER, At(4, 9).x, At(4, 9).y);
  for (uint32_t row = 0; row < kSide; ++row)
    for (uint32_t column = 8; column <= 10; ++column) Cell(column, row).Visibility[1] = 0;
  Build();
  const GridWorldPoint goal = At(14, 9);
  const PathAnswer a = FindPath(goal.y, goal.x, RootOf(rover), &view);
  EXPECT_EQ(a.goalX, goal.x);  // reached through the unknown: not cut off
  const GridCellPoint w = CellOf(a.waypointX, a.waypointY);
  EXPECT_NE(Flags(w.row, w.column) & 0x2u, 0u);  // the waypoint itself is known
  EXPECT_LT(w.column, CellOf(goal.x, goal.y).column);
  // Costs: unknown steps count 4, known free ones 3.
  const GridCellPoint g = CellOf(goal.x, goal.y);
  EXPECT_EQ(PathGrid[GridIndex(g.row, g.column - 1)].Cost, 3u);
  const GridCellPoint band = CellOf(At(9, 9).x, At(9, 9).y);
  ASSERT_EQ(Flags(band.row, band.column) & 0x2u, 0u);
  EXPECT_EQ(PathGrid[GridIndex(band.row, band.column - 1)].Cost - PathGrid[GridIndex(band.row, band.column)].Cost,
            4u);
}

TEST_F(PathSearchTest, AnIslandGoalSendsALandUnitToTheNearestShoreOfItsRegion) {
  for (uint32_t row = 5; row <= 13; ++row)
    for (uint32_t column = 5; column <= 13; ++column)
      if (row < 8 || row > 10 || column < 8 || column > 10) Cell(column, row).WaterDepth = 2000;
  UnitRecord* rover = Put(ARMY_ROVER, At(2, 9).x, At(2, 9).y);
  Build();
  const GridWorldPoint island = At(9, 9);
  const GridCellPoint goalCell = CellOf(island.x, island.y);
  ASSERT_NE(Flags(goalCell.row, goalCell.column) & kLandBits, 0u);  // no unit there: closed
  const PathAnswer a = FindPath(island.y, island.x, RootOf(rover), &view);
  const GridCellPoint shore = CellOf(a.goalX, a.goalY);
  EXPECT_EQ(Flags(shore.row, shore.column) & kLandBits, 0u);
  bool nextToWater = false;
  for (const auto& d : {std::pair{-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}})
    nextToWater = nextToWater || (Flags(shore.row + d.first, shore.column + d.second) & kLandBits) != 0;
  EXPECT_TRUE(nextToWater);
  const GridCellPoint start = CellOf(rover);
  EXPECT_LT(GridHexDistance(goalCell.row - shore.row, goalCell.column - shore.column),
            GridHexDistance(goalCell.row - start.row, goalCell.column - start.column));
  // The lake's west shore, nearest the island's row.
  EXPECT_LT(shore.column, goalCell.column);
  EXPECT_TRUE(Travel(rover, {a.goalX, a.goalY}, 20));
}

TEST_F(PathSearchTest, ABoxedInUnitHeadsForTheNearestFreeCellOrStays) {
  UnitRecord* rover = Put(ARMY_ROVER, At(9, 9).x, At(9, 9).y);
  Put(ARMY_BLOCK, At(9, 9).x, At(9, 9).y);
  Build();
  const GridWorldPoint goal = At(14, 9);
  const GridCellPoint start = CellOf(rover);
  const PathAnswer a = FindPath(goal.y, goal.x, RootOf(rover), &view);
  const GridCellPoint w = CellOf(a.waypointX, a.waypointY);
  EXPECT_EQ(Flags(w.row, w.column) & 0x100u, 0u);
  EXPECT_LE(GridHexDistance(w.row - start.row, w.column - start.column), 6);
  EXPECT_EQ(a.goalX, goal.x);
  // Nothing free within 16 cells: it stays.
  for (uint32_t i = 0; i < PathGridWidth * PathGridHeight; ++i) PathGrid[i].Flags |= 0x100;
  const PathAnswer stay = FindPath(goal.y, goal.x, RootOf(rover), &view);
  EXPECT_EQ(stay.waypointX, X(rover));
  EXPECT_EQ(stay.waypointY, Y(rover));
  EXPECT_EQ(stay.goalX, X(rover));
}

TEST_F(PathSearchTest, GoalsFarOffTheMapAreClampedToTheInnerRing) {
  UnitRecord* rover = Put(ARMY_ROVER, At(9, 9).x, At(9, 9).y);
  Build();
  for (const auto& [x, y] : {std::pair{INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MIN},
                             {INT32_MAX, INT32_MAX}}) {
    const PathAnswer a = FindPath(y, x, RootOf(rover), &view);
    for (const GridCellPoint c : {CellOf(a.goalX, a.goalY), CellOf(a.waypointX, a.waypointY)}) {
      EXPECT_GE(c.row, 1);
      EXPECT_GE(c.column, 1);
      EXPECT_LE(c.row, int32_t(PathGridHeight) - 2);
      EXPECT_LE(c.column, int32_t(PathGridWidth) - 2);
    }
  }
}

TEST_F(PathSearchTest, TheArrangementStampsForeignUnitsAsObstacles) {
  UnitRecord* rover = Put(ARMY_ROVER, At(4, 9).x, At(4, 9).y);
  Build();
  const GridWorldPoint goal = At(12, 9);
  GridWorldPoint w = ArrangeMoversOnPath(goal.y, goal.x, RootOf(rover), &view);
  EXPECT_EQ(w.x, goal.x);  // alone in its box
  EXPECT_EQ(w.y, goal.y);
  UnitRecord* foreign = Put(ARMY_ROVER, At(8, 9).x, At(8, 9).y, 2);
  RebuildDynamicOccupancy(view.VisibleList);
  w = ArrangeMoversOnPath(goal.y, goal.x, RootOf(rover), &view);
  const GridWorldPoint own = GridCellCentre(CellOf(rover).row, CellOf(rover).column);
  EXPECT_EQ(w.x, own.x);  // the foreign unit stands in the line: wait
  EXPECT_EQ(w.y, own.y);
  // The real grid is untouched: only the soft footprint of the foreign unit.
  const GridCellPoint f = CellOf(foreign);
  EXPECT_EQ(Flags(f.row, f.column) & GRID_HARD, 0u);
  EXPECT_NE(Flags(f.row, f.column) & 0x10000u, 0u);
}

TEST_F(PathSearchTest, CrossingMoversArePlannedAroundEachOther) {
  UnitRecord* a = Put(ARMY_ROVER, At(6, 9).x, At(6, 9).y);
  UnitRecord* b = Put(ARMY_ROVER, At(12, 9).x, At(12, 9).y);
  Build();
  // b is moving toward a's side; a plans toward b's side.
  SetUnitWaypoint(At(6, 9).y, At(6, 9).x, b);
  const GridWorldPoint goal = At(12, 9);
  const GridWorldPoint w = ArrangeMoversOnPath(goal.y, goal.x, RootOf(a), &view);
  // Both cannot keep the straight swap: at least one of them was held back.
  const bool aHeld = !(w.x == goal.x && w.y == goal.y);
  const bool bHeld = !(b->Waypoint.X == At(6, 9).x && b->Waypoint.Y == At(6, 9).y);
  EXPECT_TRUE(aHeld || bHeld);
}

TEST_F(PathSearchTest, AMoverSentAsideByTheArrangementKeepsItsGoal) {
  // A unit of the same player, listed before or after the mover, crosses its
  // cell: the way it reserves covers the mover, so the arrangement moves the
  // mover's next step aside, but never the goal the mover heads for.
  for (const bool crossingFirst : {true, false}) {
    SCOPED_TRACE(crossingFirst);
    const GridWorldPoint here = At(6, 9), aside{here.x, here.y + 2700};
    UnitRecord* first = Put(ARMY_ROVER, crossingFirst ? aside.x : here.x, crossingFirst ? aside.y : here.y);
    UnitRecord* second = Put(ARMY_ROVER, crossingFirst ? here.x : aside.x, crossingFirst ? here.y : aside.y);
    UnitRecord* mover = crossingFirst ? second : first;
    UnitRecord* crossing = crossingFirst ? first : second;
    Build();
    SetUnitWaypoint(here.y - 3000, here.x, crossing);
    mover->OrderFlags |= UNIT_ORDER_MOVING;
    const GridWorldPoint goal = At(14, 9);
    const PathAnswer a = FindPath(goal.y, goal.x, RootOf(mover), &view);
    EXPECT_EQ(a.goalX, goal.x);
    EXPECT_EQ(a.goalY, goal.y);
    DestroyUnit(&view, first);
    DestroyUnit(&view, second);
  }
}

TEST_F(PathSearchTest, TheArrangementLeavesTheStoredFootprintPointsOfTheRealGrid) {
  UnitRecord* mover = Put(ARMY_ROVER, At(6, 9).x, At(6, 9).y);
  UnitRecord* other = Put(ARMY_ROVER, At(9, 9).x, At(9, 9).y);
  Build();
  const UnitPoint stamped = other->FootprintPoint;
  MoveObject(other, At(9, 9).x + 1500, At(9, 9).y);  // moved since the last rebuild
  const GridWorldPoint goal = At(14, 9);
  ArrangeMoversOnPath(goal.y, goal.x, RootOf(mover), &view);
  EXPECT_EQ(other->FootprintPoint.X, stamped.X);
  EXPECT_EQ(other->FootprintPoint.Y, stamped.Y);
  // So lifting the unit clears the mark it left in the real grid.
  ClearVehicleFootprint(RootOf(other));
  const GridCellPoint c = CellOf(stamped.X, stamped.Y);
  EXPECT_EQ(Flags(c.row, c.column) & 0x10000u, 0u);
}

}  // namespace
}  // namespace path_test
