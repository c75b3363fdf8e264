/*
 * Checks the path grid from its cell geometry and allocation to the static closing of land and
 * water and the footprints that units stamp on top. A typical case shapes the water or places
 * units, runs the static build or the full Build, and reads flag bits back from the global grid.
 * Land without a land unit in its region is closed, so several cases place a rover far from the
 * cells they examine, and do so before building. Footprint bits come in a hard set for buildings
 * and a soft set for vehicles, with one bit per size class.
 */
#include <cstring>

#include "platform/kernel_vectors.h"
#include "world/path_fixture.h"

namespace path_test {
namespace {

// Works in 64 bits because squares across the grid outgrow 32: 75 columns x 576 = 43200, squared
// about 1.87 billion, plus 75 rows of 499.5 squared, about 1.40 billion, passes 2^31.
int64_t Distance2(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// Offsets of equal sign add up, as 2 and 3 give 5. With opposite signs a diagonal step covers both
// at once, so the larger counts: 2 and -3 give 3.
TEST(PathGeometryTest, HexDistanceByQuadrant) {
  struct Case {
    int32_t dr, dc, distance;
  };
  for (const Case& c : {Case{2, 3, 5}, Case{-2, -3, 5}, Case{2, -3, 3}, Case{-4, 1, 4}, Case{0, 0, 0}, Case{0, -7, 7}})
    EXPECT_EQ(GridHexDistance(c.dr, c.dc), c.distance) << c.dr << "," << c.dc;
}

TEST_F(PathWorldTest, CellCentresMapBackToTheirCells) {
  // Row 75 is the last of the 76 rows, so the round trip is tried on the border ring too.
  for (const GridCellPoint cell : {GridCellPoint{1, 1}, GridCellPoint{10, 20}, GridCellPoint{75, 3},
                                   GridCellPoint{40, 70}}) {
    const GridWorldPoint p = GridCellCentre(cell.row, cell.column);
    const GridCellPoint back = WorldToGridCell(p.x, p.y);
    EXPECT_EQ(back.row, cell.row);
    EXPECT_EQ(back.column, cell.column);
  }
  // Neighbours are a lattice quarter step apart: 576 across, two rows 999 down.
  const GridWorldPoint a = GridCellCentre(10, 10), b = GridCellCentre(10, 11), d = GridCellCentre(12, 9);
  EXPECT_NEAR(b.x - a.x, 576, 1);
  // Each row is shifted by half a column, so two rows on and one column back lies straight below.
  // The tolerance of 1 absorbs rounding, as a single row is 499.5 high.
  EXPECT_NEAR(d.x - a.x, 0, 1);
  EXPECT_NEAR(a.y - d.y, 999, 1);
}

TEST_F(PathWorldTest, GridsAreZeroedEvenOverUsedMemory) {
  FreePathGrids();
  // Fill the free arena's first blocks with a pattern, then allocate again.
  const uint32_t bytes = kSide * kSide * 16 * 8;
  Result<void*> used = KernelVectors.MemoryVectors.Allocate(bytes * 3);
  ASSERT_TRUE(used.Ok());
  std::memset(used.value, 0xA5, bytes * 3);
  ASSERT_TRUE(KernelVectors.MemoryVectors.Free(used.value).Ok());
  ASSERT_TRUE(AllocPathGrids(Field()).Ok());
  EXPECT_EQ(PathGridWidth, 4 * kSide);
  EXPECT_EQ(PathGridHeight, 4 * kSide);
  for (uint32_t i = 0; i < PathGridWidth * PathGridHeight; ++i) {
    const uint32_t r = i / PathGridWidth, c = i % PathGridWidth;
    const bool ring = r == 0 || c == 0 || r + 1 == PathGridHeight || c + 1 == PathGridWidth;
    ASSERT_EQ(PathGrid[i].Flags, ring ? GRID_BORDER : 0u) << i;
    ASSERT_EQ(PathGrid[i].Cost, 0u);
    // The spare grid gets no border ring, so even its edge cells must be zero.
    ASSERT_EQ(SparePathGrid[i].Flags, 0u);
  }
  // The static build leaves no scratch bit of earlier work behind (with no
  // unit, no fill marks anything).
  for (uint32_t r = 0; r < kSide; ++r)
    for (uint32_t c = 0; c < kSide; ++c) Cell(c, r).WaterDepth = 1000;
  // Plants the fill's scratch bit in each cell, so one the static build fails to clean shows up
  // below.
  for (uint32_t i = 0; i < PathGridWidth * PathGridHeight; ++i) PathGrid[i].Flags |= GRID_CLOSED;
  BuildStaticPassability(&view);
  for (uint32_t i = 0; i < PathGridWidth * PathGridHeight; ++i) ASSERT_EQ(PathGrid[i].Flags & GRID_CLOSED, 0u) << i;
  EXPECT_EQ(Flags(36, 36) & 0x01000000u, 0u);
}

TEST_F(PathWorldTest, AFieldWithoutBorderFlagsStillKeepsTheSearchInsideTheGrid) {
  for (uint32_t r = 0; r < kSide; ++r)
    for (uint32_t c = 0; c < kSide; ++c) Cell(c, r).Flags = 0;
  UnitRecord* rover = Put(ARMY_ROVER, VertexX(9, 9), VertexY(9));
  Build();
  // The field no longer marks its edges, so the ring has to come from the grid itself. Without it
  // a search could step from an edge cell out of the array.
  for (uint32_t c = 0; c < PathGridWidth; ++c) ASSERT_NE(Flags(0, int32_t(c)) & GRID_BORDER, 0u);
  // A wall across the middle forces the wave over the whole grid.
  for (uint32_t r = 0; r < PathGridHeight; ++r) PathGrid[GridIndex(int32_t(r), 50)].Flags |= 0x100;
  const PathAnswer a = FindPath(VertexY(9), VertexX(17, 9), ModuleAt(rover->RootModule), &view);
  const GridCellPoint w = WorldToGridCell(a.waypointX, a.waypointY);
  EXPECT_TRUE(IsGridCellInside(w.row, w.column));
  EXPECT_LT(w.column, 50);
}

TEST_F(PathWorldTest, PointsOutsideTheGridAreBlockedAndStampNothing) {
  Build();
  EXPECT_FALSE(QueryGridCell(0, -5000, 0, 4));
  EXPECT_FALSE(QueryGridCell(5000, 0, 0, 4));
  const GridWorldPoint inside = GridCellCentre(36, 36);
  EXPECT_FALSE(QueryGridCell(inside.y, inside.x, 0, 4));  // no unit: the land is closed as an island
  StampFootprint(1000, 0, -5000);
  // Adding a radius to these extremes would overflow 32 bits; a wrapped result could land in the
  // grid and mark cells.
  StampFootprint(1000, INT32_MIN, INT32_MAX);
  for (uint32_t i = 0; i < PathGridWidth * PathGridHeight; ++i) ASSERT_EQ(PathGrid[i].Flags & GRID_HARD, 0u);
}

TEST_F(PathWorldTest, WaterDepthLimitsByClass) {
  struct Case {
    int32_t depth;
    // True means closed to that class, not open: 500 closes land, while class 0 is closed at 0 and
    // open at 499.
    bool class0, land;
  };
  // Vertex (9, 9) and its patch; a land unit elsewhere keeps the region open.
  Put(ARMY_ROVER, VertexX(4, 4), VertexY(4));
  for (const Case c : {Case{0, true, false}, Case{499, false, false}, Case{500, false, true}, Case{-1, true, false}}) {
    Cell(9, 9).WaterDepth = c.depth;
    BuildStaticPassability(&view);
    // Vertex 9 starts at path cell 9 x 4 = 36, and 2 more lands inside its patch of four.
    const uint32_t f = Flags(36 + 2, 36 + 2);  // in the vertex's patch
    EXPECT_EQ((f & 0x70000000u) == 0x70000000u, c.land) << c.depth;
    // Class 0 alone: all of the field deep water but this vertex.
    for (uint32_t r = 0; r < kSide; ++r)
      for (uint32_t col = 0; col < kSide; ++col) Cell(col, r).WaterDepth = 1000;
    Cell(9, 9).WaterDepth = c.depth;
    BuildStaticPassability(&view);
    EXPECT_EQ((Flags(36 + 2, 36 + 2) & 0x01000000u) != 0, c.class0) << c.depth;
    // Dries the field again, since the next round's land check expects dry ground around the
    // vertex.
    for (uint32_t r = 0; r < kSide; ++r)
      for (uint32_t col = 0; col < kSide; ++col) Cell(col, r).WaterDepth = -100;
  }
}

TEST_F(PathWorldTest, RegionsWithoutALandUnitAreClosed) {
  // A north-south lake splits the field; a rover on the west, a boat on the east.
  for (uint32_t r = 0; r < kSide; ++r)
    for (uint32_t c = 8; c <= 10; ++c) Cell(c, r).WaterDepth = 2000;
  Put(ARMY_ROVER, VertexX(3, 9), VertexY(9));
  Put(ARMY_BOAT, VertexX(15, 9), VertexY(9));
  BuildStaticPassability(&view);
  const GridCellPoint west = WorldToGridCell(VertexX(3, 9), VertexY(9));
  const GridCellPoint east = WorldToGridCell(VertexX(15, 9), VertexY(9));
  EXPECT_EQ(Flags(west.row, west.column) & 0x70000000u, 0u);
  // The boat stands on this side but is no land unit, so it does not keep the region open.
  EXPECT_EQ(Flags(east.row, east.column) & 0x70000000u, 0x70000000u);
  // The amphibious classes cross the lake from the rover's side.
  EXPECT_EQ(Flags(east.row, east.column) & 0x0E000000u, 0u);
  // Known marks of player 1 everywhere inside; borders on the ring.
  EXPECT_NE(Flags(west.row, west.column) & 0x2u, 0u);
  EXPECT_NE(Flags(0, 10) & GRID_BORDER, 0u);
  EXPECT_NE(Flags(10, PathGridWidth - 1) & GRID_BORDER, 0u);
}

TEST_F(PathWorldTest, FootprintCoversTheWidenedDisc) {
  const GridWorldPoint p = GridCellCentre(38, 38);
  // Off the cell's centre on purpose, so the disc is not symmetric about the lattice.
  const int32_t x = p.x + 100, y = p.y - 50;
  StampFootprint(1000, y, x);
  uint32_t inside = 0;
  for (int32_t r = 0; r < int32_t(PathGridHeight); ++r)
    for (int32_t c = 0; c < int32_t(PathGridWidth); ++c) {
      const GridWorldPoint q = GridCellCentre(r, c);
      const int64_t d2 = Distance2(q.x, q.y, x, y);
      const bool large = (Flags(r, c) & 0x8000u) != 0, small = (Flags(r, c) & 0x100u) != 0;
      // Size class 7: 1000 + 4100 + 499; the walk's sample points lie within a unit of the centres.
      if (d2 <= int64_t(5591) * 5591) {
        EXPECT_TRUE(large) << r << "," << c;
      }
      if (d2 > int64_t(5607) * 5607) {
        EXPECT_FALSE(large) << r << "," << c;
      }
      // One stamp writes a disc per size class. This limit is 8 above a reach of 2499, well short
      // of class 7's 5599.
      if (d2 > int64_t(2507) * 2507) {
        EXPECT_FALSE(small) << r << "," << c;
      }
      inside += large;
    }
  // A disc of radius 5599 covers about 98.5 million square units, and a cell 576 x 499.5, so some
  // 342 cells are expected.
  EXPECT_GT(inside, 300u);
  EXPECT_EQ(Flags(38, 38) & GRID_SOFT, 0u);
}

TEST_F(PathWorldTest, VacatingOneOfTwoOverlappingFootprintsClearsTheShareUntilTheRebuild) {
  Put(ARMY_ROVER, VertexX(4, 4), VertexY(4));
  // The blocks stand 4 x 576 = 2304 apart, and the cell midway is 1152 from each, within both
  // discs.
  UnitRecord* a = PutAtCell(ARMY_BLOCK, 38, 36);
  UnitRecord* b = PutAtCell(ARMY_BLOCK, 38, 40);
  Build();
  const GridCellPoint between{38, 38};
  ASSERT_NE(Flags(between.row, between.column) & 0x100u, 0u);
  // Vacating wipes the bits over a's whole disc without counting who set them, so b's mark in the
  // shared cells goes too.
  ModuleKindTable.VacateGrid[MODULE_KIND_PLAIN_BUILDING](ModuleAt(a->RootModule));
  EXPECT_EQ(Flags(between.row, between.column) & 0x100u, 0u);
  // This cell is 1152 from b but 3456 from a, beyond the size class 0 reach.
  EXPECT_NE(Flags(38, 42) & 0x100u, 0u);  // only b's side stays
  RebuildDynamicOccupancy(view.VisibleList);
  EXPECT_NE(Flags(between.row, between.column) & 0x100u, 0u);
  (void)b;
}

TEST_F(PathWorldTest, VehiclesClearWhereTheyStampedAndTemporaryUnitsStampNothing) {
  UnitRecord* rover = PutAtCell(ARMY_ROVER, 30, 30);
  ModuleInstance* root = ModuleAt(rover->RootModule);
  ModuleKindTable.OccupyGrid[MODULE_KIND_DRIVE](root);
  EXPECT_NE(Flags(30, 30) & 0x10000u, 0u);
  const GridWorldPoint moved = GridCellCentre(50, 50);
  // Moved without vacating first, so the clearing below has to use the point remembered from the
  // stamp, not the present position.
  root->Object->Transform.t[0] = moved.x;
  root->Object->Transform.t[1] = moved.y;
  ModuleKindTable.VacateGrid[MODULE_KIND_DRIVE](root);
  EXPECT_EQ(Flags(30, 30) & GRID_SOFT, 0u);

  const Result<UnitRecord*> preview = CreateUnit(CREATE_UNIT_TEMPORARY, 0, moved.y, moved.x, 1, ARMY_BLOCK, &view);
  ASSERT_TRUE(preview.Ok());
  RebuildDynamicOccupancy(view.VisibleList);
  // Tests the hard bits alone, because the rover now stands here and may leave its soft mark.
  EXPECT_EQ(Flags(50, 50) & GRID_HARD, 0u);
}

TEST_F(PathWorldTest, CreatedUnitsMarkTheGridAtOnceAndDestroyedOnesLeaveIt) {
  Put(ARMY_ROVER, VertexX(4, 4), VertexY(4));  // keeps the land open
  Build();
  ASSERT_EQ(Flags(30, 30) & (GRID_HARD | GRID_SOFT), 0u);
  UnitRecord* block = PutAtCell(ARMY_BLOCK, 30, 30);
  UnitRecord* rover = PutAtCell(ARMY_ROVER, 50, 50);
  EXPECT_NE(Flags(30, 30) & 0x100u, 0u);
  EXPECT_NE(Flags(50, 50) & 0x10000u, 0u);
  // A search right away routes round the new building.
  ASSERT_FALSE(QueryGridCell(GridCellCentre(30, 30).y, GridCellCentre(30, 30).x, 0, 4));
  DestroyUnit(&view, block);
  DestroyUnit(&view, rover);
  EXPECT_EQ(Flags(30, 30) & GRID_HARD, 0u);
  EXPECT_EQ(Flags(50, 50) & GRID_SOFT, 0u);
  // Needs the land open as well as the footprint gone, which the rover at vertex (4, 4) ensured
  // during Build.
  EXPECT_TRUE(QueryGridCell(GridCellCentre(30, 30).y, GridCellCentre(30, 30).x, 0, 4));
}

TEST_F(PathWorldTest, RebuildingTheGridsForALoadedGameGivesTheLevelStartGrid) {
  Put(ARMY_ROVER, VertexX(4, 9), VertexY(9));
  PutAtCell(ARMY_BLOCK, 30, 30);
  Build();
  // A copy by value, because the rebuild may replace the array PathGrid points to.
  const std::vector<PathCell> start(PathGrid, PathGrid + PathGridWidth * PathGridHeight);
  for (uint32_t i = 0; i < PathGridWidth * PathGridHeight; ++i) PathGrid[i] = {0x5A5A5A5Au, 7};
  ASSERT_TRUE(RebuildPathGrids(&view).Ok());
  ASSERT_EQ(PathGridWidth * PathGridHeight, start.size());
  // The closed bit is masked out as scratch left by fills. Costs are not compared.
  for (uint32_t i = 0; i < PathGridWidth * PathGridHeight; ++i)
    ASSERT_EQ(PathGrid[i].Flags & ~GRID_CLOSED, start[i].Flags & ~GRID_CLOSED) << "cell " << i;
}

TEST_F(PathWorldTest, RegionFillVisitsEveryCellOfALargeOpenGrid) {
  // The whole grid open but the border: one fill marks every inner cell
  // without running out of stack.
  for (uint32_t i = 0; i < PathGridWidth * PathGridHeight; ++i) PathGrid[i].Flags = 0;
  // Border goes on the top and bottom rows alone; the side columns stay open, so the check below
  // starts at column 0.
  for (uint32_t c = 0; c < PathGridWidth; ++c) PathGrid[c].Flags = PathGrid[(PathGridHeight - 1) * PathGridWidth + c].Flags = GRID_BORDER;
  // The fill sets GRID_CLOSED itself, so stopping at that bit keeps it from entering a cell twice.
  uint32_t stop = GRID_BORDER | GRID_CLOSED;
  uint32_t runs = 0;
  // The callbacks are lambdas without captures, so their state travels through the context
  // pointer. It points at locals that must outlive the fill.
  struct Context {
    uint32_t* stop;
    uint32_t* runs;
  } context{&stop, &runs};
  FillGridRegion({.enter = [](const void* c, const PathCell& cell) {
                    return (cell.Flags & *static_cast<const Context*>(c)->stop) == 0;
                  },
                  .run = [](void* c, int32_t, int32_t, int32_t) { ++*static_cast<Context*>(c)->runs; },
                  .context = &context},
                 40, 40);
  for (uint32_t r = 1; r + 1 < PathGridHeight; ++r)
    for (uint32_t c = 0; c < PathGridWidth; ++c) ASSERT_NE(Flags(r, c) & GRID_CLOSED, 0u) << r << "," << c;
  // Each inner row is one unbroken span and is reported once: 76 - 2 = 74 runs.
  EXPECT_EQ(runs, PathGridHeight - 2);
}

}  // namespace
}  // namespace path_test
