#include <gtest/gtest.h>

#include <vector>

#include "../../tools/modelview/model_scene.h"
#include "world/terrain_queries.h"

namespace {

class TerrainQueriesTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> bytes = modelscene::MakeField(11, 10, 0);
  FieldMap* field = reinterpret_cast<FieldMap*>(bytes.data());
  FieldCell& Cell(uint32_t c, uint32_t r) { return FieldCells(field)[r * field->Width + c]; }
  // A point in quad (c, r) at the given lattice fractions (exact on the lattice).
  Vector3 Inside(uint32_t c, uint32_t r) { return modelscene::CellPosition(field, c, r); }
};

TEST_F(TerrainQueriesTest, HeightsInterpolateOverTheLatticeTriangle) {
  for (uint32_t r = 0; r < 10; ++r)
    for (uint32_t c = 0; c < 11; ++c) Cell(c, r).GroundHeight = 1000;
  Cell(6, 5).GroundHeight = 5096;  // the lower triangle's second corner
  Cell(6, 6).GroundHeight = -3096;  // the upper triangle's first corner
  const Vector3 corner = Inside(5, 5);
  // Half way along the bottom edge of quad (5, 5): weight 1/2 on (6, 5).
  const TerrainHeight h = GetGroundHeightAt(field, corner.x + 1153, corner.y - 1);
  ASSERT_TRUE(h.ok);
  EXPECT_NEAR(h.height, 3048, 8);
  // Near the far corner the upper triangle weighs in (6, 6).
  const Vector3 far = Inside(6, 6);
  const TerrainHeight upper = GetGroundHeightAt(field, far.x - 40, far.y + 40);
  ASSERT_TRUE(upper.ok);
  EXPECT_LT(upper.height, -2500);
  // Level ground: the normal points straight up.
  const TerrainHeightNormal n = GetGroundHeightAndNormalAt(field, Inside(3, 3).x + 500, Inside(3, 3).y - 300);
  ASSERT_TRUE(n.ok);
  EXPECT_EQ(n.normal >> 16, uint32_t(ANGLE_QUARTER));
}

TEST_F(TerrainQueriesTest, TheUpperTriangleStartsAtFractionsSummingToOne) {
  // Heights chosen so the two triangles of quad (4, 4) disagree along the diagonal's far side only.
  Cell(5, 5).GroundHeight = 4096;
  for (int32_t dx = -4; dx <= 4; ++dx) {
    const Vector3 diagonal = Inside(5, 4);  // on the short diagonal (c + 1, r)
    const TerrainHeight h = GetGroundHeightAt(field, diagonal.x + dx, diagonal.y - 2);
    ASSERT_TRUE(h.ok);
    EXPECT_LE(h.height, 8) << dx;  // on the diagonal the far corner has no weight
  }
}

TEST_F(TerrainQueriesTest, WaterLevelAndSurface) {
  for (uint32_t r = 0; r < 10; ++r)
    for (uint32_t c = 0; c < 11; ++c) {
      Cell(c, r).GroundHeight = 200;
      Cell(c, r).WaterDepth = c < 5 ? -100 : 300;
    }
  const Vector3 dry = Inside(2, 4), wet = Inside(7, 4);
  EXPECT_EQ(GetWaterLevelAt(field, dry.x + 10, dry.y - 10).height, 100);
  EXPECT_EQ(GetSurfaceHeightAt(field, dry.x + 10, dry.y - 10).height, 200);
  EXPECT_EQ(GetSurfaceHeightAt(field, wet.x + 10, wet.y - 10).height, 500);
  EXPECT_EQ(GetWaterLevelAt(field, wet.x + 10, wet.y - 10).height, 500);
}

TEST_F(TerrainQueriesTest, PointsOffTheMapOrOnBordersFail) {
  const Vector3 last = Inside(10, 9);
  const struct {
    int32_t x, y;
  } cases[] = {{0, 0}, {Inside(1, 1).x, 100}, {last.x + 100, last.y}, {-5000, -5000}, {last.x - 100, last.y - 100},
               {Inside(9, 8).x + 100, Inside(9, 8).y - 100}};
  for (const auto& c : cases) {
    EXPECT_FALSE(GetGroundHeightAt(field, c.x, c.y).ok) << c.x << " " << c.y;
    EXPECT_FALSE(GetWaterLevelAt(field, c.x, c.y).ok);
    EXPECT_FALSE(GetSurfaceHeightAt(field, c.x, c.y).ok);
    EXPECT_FALSE(GetGroundHeightAndNormalAt(field, c.x, c.y).ok);
  }
  EXPECT_TRUE(GetGroundHeightAt(field, Inside(1, 1).x + 100, Inside(1, 1).y - 100).ok);
}

TEST_F(TerrainQueriesTest, SlopedGroundAndItsNormal) {
  std::vector<uint8_t> slope = modelscene::MakeField(11, 10, 2048);  // rises half a unit per unit of x
  auto* sloped = reinterpret_cast<FieldMap*>(slope.data());
  const Vector3 p = modelscene::CellPosition(sloped, 4, 4);
  const TerrainHeightNormal n = GetGroundHeightAndNormalAt(sloped, p.x + 700, p.y - 300);
  ASSERT_TRUE(n.ok);
  EXPECT_NEAR(n.height, (p.x + 700) / 2, 4);
  EXPECT_NEAR(int32_t(int16_t(n.normal >> 16)), 0x4000 - 0x12e4, 32);  // atan 1/2 away from upright
  EXPECT_EQ(n.normal & 0xFFFF, uint32_t(ANGLE_HALF));
}

TEST(BandMaskTest, BandsWrapEveryThirtyTwo) {
  EXPECT_EQ(MakeBandMask(0, 0), 1u);
  EXPECT_EQ(MakeBandMask(16384, 0), 0x80000003u);
  EXPECT_EQ(MakeBandMask(300000, 0), 0xFFFFFFFFu);
  EXPECT_EQ(MakeBandMask(0, 524288), MakeBandMask(0, 0));
  EXPECT_EQ(MakeBandMask(100, INT32_MAX), 0x80000000u | 0x1u);  // no overflow at the end of the axis
}

TEST_F(TerrainQueriesTest, RaysMeetTheGround) {
  const Vector3 p = Inside(5, 5);
  const int32_t down = TraceRayToGround(field, p.x, p.y, 1000, 0, -ANGLE_QUARTER, 5000);
  EXPECT_NEAR(down, 1000, 2);
  EXPECT_EQ(TraceRayToGround(field, p.x, p.y, 1000, 0, -ANGLE_QUARTER, 900), RAY_NO_HIT);
  EXPECT_EQ(TraceRayToGround(field, p.x, p.y, 1000, 0, 0, 20000), RAY_NO_HIT);
  const int32_t slant = TraceRayToGround(field, p.x, p.y, 1000, 0x1000, -0x2000, 5000);
  EXPECT_NEAR(slant, 1414, 3);
  // Beyond the map only the clamped ray finds ground.
  const Vector3 edge = Inside(10, 5);
  EXPECT_EQ(TraceRayToGround(field, edge.x + 3000, edge.y, 1000, 0, -ANGLE_QUARTER, 5000), RAY_NO_HIT);
  EXPECT_NEAR(TraceRayToGroundClamped(field, edge.x + 3000, edge.y, 1000, 0, -ANGLE_QUARTER, 5000), 1000, 2);
}

}  // namespace
