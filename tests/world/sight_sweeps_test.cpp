/*
 * Checks terrain sweeps on a small synthetic field: line-of-sight reveal, radar marking, building
 * placement, flattening and tinting. Each test gets a freshly built level, dry field, changes a
 * few cells by column and row, then passes a cell's world position to the routine under test.
 * Results are read back from the cells themselves. Ranges are in world units, with 576 to one cell
 * step.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../../tools/modelview/model_scene.h"
#include "world/sight_sweeps.h"
#include "world/terrain_graphics.h"
#include "world/terrain_queries.h"

namespace {

constexpr uint8_t SEEN = 0x88;

// A 27 x 25 field with its border bits, level at 0.
class SightSweepsTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> bytes = modelscene::MakeField(27, 25, 0);
  // A view into the vector's storage, so bytes must not be resized while field is in use.
  FieldMap* field = reinterpret_cast<FieldMap*>(bytes.data());
  // Only byte 2 is set, so Seen and SeenCount need to compare just that visibility byte.
  uint8_t mask[8] = {0, 0, SEEN, 0, 0, 0, 0, 0};

  void SetUp() override {
    TerrainGraphics = {nullptr, 0, nullptr};
    InitFieldCells(field);
    // A negative depth makes the cell dry; tests that need water raise it themselves.
    for (uint32_t i = 0; i < 27 * 25; ++i) FieldCells(field)[i].WaterDepth = -100;
  }
  FieldCell& Cell(uint32_t c, uint32_t r) { return FieldCellAt(field, c, r); }
  bool Seen(uint32_t c, uint32_t r) { return Cell(c, r).Visibility[2] == SEEN; }
  uint32_t SeenCount() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < 27 * 25; ++i) n += FieldCells(field)[i].Visibility[2] == SEEN;
    return n;
  }
  void Look(uint32_t c, uint32_t r, uint32_t range, int32_t eye = 100) {
    RevealByLineOfSight(field, mask, range, eye, Cell(c, r).WorldY, Cell(c, r).WorldX);
  }
};

TEST_F(SightSweepsTest, RangesCountInQuarterSteps) {
  struct Case {
    uint32_t range, radius;
  };
  // The radius is range / 576, held between 1 and 255: 575 gives 0 and is raised to 1, while
  // 147456 gives 256 and is cut to 255.
  for (const Case& c : {Case{0, 1}, Case{575, 1}, Case{576, 1}, Case{1152, 2}, Case{147455, 255}, Case{147456, 255},
                        Case{0xFFFFFFFF, 255}})
    EXPECT_EQ(SweepRadius(c.range), c.radius) << c.range;
  // These entries fit 16384 / (index + 4), rounded: index 1 gives 3276.8, hence 3277.
  EXPECT_EQ(SightSlopeTable[0], 4096u);
  EXPECT_EQ(SightSlopeTable[1], 3277u);
  EXPECT_EQ(SightSlopeTable[255], 63u);
  // Below one step: the centre and its six neighbours.
  Look(13, 12, 575);
  EXPECT_EQ(SeenCount(), 7u);
  // The rows are skewed, so (14, 11) and (12, 13) are neighbours but (12, 11) and (14, 13) are
  // not.
  EXPECT_TRUE(Seen(14, 12) && Seen(12, 12) && Seen(13, 11) && Seen(13, 13) && Seen(14, 11) && Seen(12, 13));
}

TEST_F(SightSweepsTest, AHillHidesTheValleyBehindItButNotAHigherTower) {
  for (uint32_t r = 0; r < 25; ++r) Cell(16, r).GroundHeight = 3000;  // a ridge three columns east
  Cell(22, 12).GroundHeight = 20000;                                   // a tower far behind it
  // Forty steps outreach the field, so only slopes decide. From eye height 100 the ridge rises
  // about 2900 / 3 = 967 per column and the tower 19900 / 9 = 2211, so the tower shows above it.
  Look(13, 12, 576 * 40);
  EXPECT_TRUE(Seen(16, 12));
  EXPECT_FALSE(Seen(18, 12));  // in the ridge's shadow
  EXPECT_TRUE(Seen(22, 12));   // rises above the ridge's slope
  EXPECT_TRUE(Seen(10, 12));   // the open side
}

TEST_F(SightSweepsTest, ABorderObserverSeesNothingAndRadarMarksItsDisc) {
  Look(0, 12, 576 * 10);
  EXPECT_EQ(SeenCount(), 0u);
  MarkRadarArea(field, 4, 576 * 8, Cell(13, 12).WorldY, Cell(13, 12).WorldX);
  EXPECT_EQ(Cell(13, 12).Visibility[4], 0x02);
  EXPECT_EQ(Cell(14, 12).Visibility[4], 0x02);
  EXPECT_EQ(Cell(13, 12).Visibility[3], 0x00);
  // Twelve columns away, beyond the radar's eight steps.
  EXPECT_EQ(Cell(25, 12).Visibility[4], 0x00);
}

TEST_F(SightSweepsTest, PlacementTestsAndFlattening) {
  const FieldCell& centre = Cell(13, 12);
  EXPECT_TRUE(TestLandBuildArea(576 * 4, 0, centre.WorldY, centre.WorldX, field));
  Cell(14, 12).GroundHeight = 2000;  // too steep a step
  EXPECT_FALSE(TestLandBuildArea(576 * 4, 0, centre.WorldY, centre.WorldX, field));
  EXPECT_FALSE(TestLandBuildArea(576 * 4, 1500, Cell(14, 12).WorldY, Cell(14, 12).WorldX, field));  // its neighbours lie 1500 below
  // Water: a centre exactly at depth 0 passes; level water all round.
  for (uint32_t i = 0; i < 27 * 25; ++i) FieldCells(field)[i].WaterDepth = 50, FieldCells(field)[i].WaterNormal = 0x40000000;
  Cell(13, 12).WaterDepth = 0;
  EXPECT_TRUE(TestWaterBuildArea(576 * 3, 0, centre.WorldY, centre.WorldX, field));
  // Three steps from column 1 reach past the edge column 0.
  EXPECT_FALSE(TestWaterBuildArea(576 * 3, 0, Cell(1, 12).WorldY, Cell(1, 12).WorldX, field));  // the border
  // Flattening: a wet centre changes nothing; a dry one flattens wet cells too, keeping their surface.
  Cell(13, 12).WaterDepth = 10;
  // This call takes X before Y, the reverse of the placement and tint calls.
  FlattenTerrainArea(field, centre.WorldX, centre.WorldY, 500, 576 * 3);
  EXPECT_EQ(Cell(12, 12).GroundHeight, 0);
  Cell(13, 12).WaterDepth = -5;
  FlattenTerrainArea(field, centre.WorldX, centre.WorldY, 500, 576 * 3);
  EXPECT_EQ(Cell(13, 12).GroundHeight, 500);
  EXPECT_EQ(Cell(12, 12).GroundHeight, 500);
  EXPECT_EQ(Cell(12, 12).WaterDepth, 50 - 500);  // the surface stays at 50
  // Seven columns from the centre, outside the three-step radius.
  EXPECT_EQ(Cell(20, 12).GroundHeight, 0);
}

TEST_F(SightSweepsTest, TintsMarkMatchingCellsOnly) {
  FillTerrainTint(field, PLACEMENT_TINT);
  Cell(12, 12).Flags |= CELL_RESOURCE_A;
  Cell(14, 12).Flags |= CELL_RESOURCE_A;
  Cell(14, 12).WaterDepth = 30;
  TintLandArea(CELL_RESOURCE_A, 576 * 4, Cell(13, 12).WorldY, Cell(13, 12).WorldX, field);
  EXPECT_EQ(Cell(12, 12).TintColour, BUILDABLE_TINT);
  EXPECT_EQ(Cell(14, 12).TintColour, PLACEMENT_TINT);  // wet
  EXPECT_EQ(Cell(11, 12).TintColour, PLACEMENT_TINT);  // no resource
  // Runs over the land pass's result without a refill, so the wet cell changes only now.
  TintWaterArea(CELL_RESOURCE_A, 576 * 4, Cell(13, 12).WorldY, Cell(13, 12).WorldX, field);
  EXPECT_EQ(Cell(14, 12).TintColour, BUILDABLE_TINT);
}

}  // namespace
