/*
 * Checks how points and rays are turned into terrain answers: interpolated heights, water levels,
 * nearest vertices, visibility, overlap masks and hit distances, along with field validation and
 * vertex normals. Tests write heights into synthetic fields and compare the answers with values
 * worked out by hand. The lattice is sheared: rows run toward negative y and shift along x, and a
 * quad splits into two triangles along the diagonal from (c + 1, r) to (c, r + 1). The ray fixture
 * instead compares against its own, separately written height interpolation. Angles are 16-bit
 * turns with 0x4000 as a quarter, and lattice fractions have 12 bits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../tools/modelview/model_scene.h"
#include "platform/bytes.h"
#include "platform/resource_header.h"
#include "world/terrain_queries.h"

namespace {

// field points into bytes, so bytes must be declared first and must not be resized while field is
// in use.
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
  // The four corners get clearly different heights, so an answer reveals which triangle and which
  // weights were used.
  Cell(6, 5).GroundHeight = 5096;  // the lower triangle's second corner
  Cell(6, 6).GroundHeight = -3096;  // the upper triangle's first corner
  const Vector3 corner = Inside(5, 5);
  // Half way along the bottom edge of quad (5, 5): weight 1/2 on (6, 5).
  const TerrainHeight h = GetGroundHeightAt(field, corner.x + 1153, corner.y - 1);
  ASSERT_TRUE(h.ok);
  // 1000 + (5096 - 1000) / 2 = 3048. The point lies one unit inside the quad, toward negative y,
  // and the tolerance covers that step and the fixed-point rounding.
  EXPECT_NEAR(h.height, 3048, 8);
  // Near the far corner the upper triangle weighs in (6, 6).
  const Vector3 far = Inside(6, 6);
  const TerrainHeight upper = GetGroundHeightAt(field, far.x - 40, far.y + 40);
  ASSERT_TRUE(upper.ok);
  // Almost all the weight is on (6, 6) at -3096. The limit of -2500 leaves room for the small
  // shares of the 5096 and 1000 corners.
  EXPECT_LT(upper.height, -2500);
  // Level ground: the normal points straight up.
  const TerrainHeightNormal n = GetGroundHeightAndNormalAt(field, Inside(3, 3).x + 500, Inside(3, 3).y - 300);
  ASSERT_TRUE(n.ok);
  // The upper half of a packed normal is its elevation, and a quarter turn means upright. The
  // lower half, the heading, has no meaning for an upright normal and is not tested.
  EXPECT_EQ(n.normal >> 16, uint32_t(ANGLE_QUARTER));
}

TEST_F(TerrainQueriesTest, TheUpperTriangleStartsAtFractionsSummingToOne) {
  // Heights chosen so the two triangles of quad (4, 4) disagree along the diagonal's far side only.
  Cell(5, 5).GroundHeight = 4096;
  // The sweep crosses from quad (4, 4) into its right-hand neighbour, both of which have (5, 5) as
  // a corner. Two units into the row give that corner a very small share of its 4096, so a height
  // above 8 would mean that the wrong triangle was used.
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
  // All corners of the quad at (2, 4) are dry and all those of (7, 4) are wet. Interpolation is
  // then flat, and exact equality can be demanded.
  const Vector3 dry = Inside(2, 4), wet = Inside(7, 4);
  // The water level is ground plus depth even where the depth is negative: 200 - 100 = 100. The
  // surface is the higher of ground and water level, so it stays at 200 here and becomes 500 at
  // the wet point.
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
  // The points cover the corner vertex, both sides of the map, and a quad that lies on the map but
  // has corners in the last column and row. Interpolated queries refuse such border quads too.
  for (const auto& c : cases) {
    EXPECT_FALSE(GetGroundHeightAt(field, c.x, c.y).ok) << c.x << " " << c.y;
    EXPECT_FALSE(GetWaterLevelAt(field, c.x, c.y).ok);
    EXPECT_FALSE(GetSurfaceHeightAt(field, c.x, c.y).ok);
    EXPECT_FALSE(GetGroundHeightAndNormalAt(field, c.x, c.y).ok);
  }
  // Quad (1, 1) has no border corner and is the first one to answer, which pins the limit from the
  // inside.
  EXPECT_TRUE(GetGroundHeightAt(field, Inside(1, 1).x + 100, Inside(1, 1).y - 100).ok);
}

TEST_F(TerrainQueriesTest, SlopedGroundAndItsNormal) {
  // The slope has 12 fractional bits: 2048 / 4096 = 1/2.
  std::vector<uint8_t> slope = modelscene::MakeField(11, 10, 2048);  // rises half a unit per unit of x
  auto* sloped = reinterpret_cast<FieldMap*>(slope.data());
  const Vector3 p = modelscene::CellPosition(sloped, 4, 4);
  const TerrainHeightNormal n = GetGroundHeightAndNormalAt(sloped, p.x + 700, p.y - 300);
  ASSERT_TRUE(n.ok);
  // The field's height is x / 2, so the expected value follows from the world x alone, without any
  // lattice arithmetic.
  EXPECT_NEAR(n.height, (p.x + 700) / 2, 4);
  // atan 1/2 is 26.565 degrees, and 26.565 / 360 * 65536 is about 4836 = 0x12e4. The cast to
  // int16_t reads the elevation as a signed angle.
  EXPECT_NEAR(int32_t(int16_t(n.normal >> 16)), 0x4000 - 0x12e4, 32);  // atan 1/2 away from upright
  // The ground rises toward +x, so the normal leans to -x, a heading of half a turn.
  EXPECT_EQ(n.normal & 0xFFFF, uint32_t(ANGLE_HALF));
}

TEST(BandMaskTest, BandsWrapEveryThirtyTwo) {
  // The first argument is the half extent, the second the centre. Bands are 16384 wide and band b
  // sets bit b mod 32.
  EXPECT_EQ(MakeBandMask(0, 0), 1u);
  // The span from -16384 to 16384 touches bands -1, 0 and 1, which are bits 31, 0 and 1.
  EXPECT_EQ(MakeBandMask(16384, 0), 0x80000003u);
  // A span of 600000 is longer than the 32 * 16384 = 524288 units after which the bands repeat, so
  // every bit is set.
  EXPECT_EQ(MakeBandMask(300000, 0), 0xFFFFFFFFu);
  EXPECT_EQ(MakeBandMask(0, 524288), MakeBandMask(0, 0));
  EXPECT_EQ(MakeBandMask(100, INT32_MAX), 0x80000000u | 0x1u);  // no overflow at the end of the axis
}

TEST_F(TerrainQueriesTest, RaysMeetTheGround) {
  const Vector3 p = Inside(5, 5);
  // The arguments are origin, yaw, pitch and length, and the result is the distance along the ray
  // rather than a height.
  const int32_t down = TraceRayToGround(field, p.x, p.y, 1000, 0, -ANGLE_QUARTER, 5000);
  EXPECT_NEAR(down, 1000, 2);
  // The ground lies 1000 below, beyond a ray of 900, so the length is a hard limit.
  EXPECT_EQ(TraceRayToGround(field, p.x, p.y, 1000, 0, -ANGLE_QUARTER, 900), RAY_NO_HIT);
  EXPECT_EQ(TraceRayToGround(field, p.x, p.y, 1000, 0, 0, 20000), RAY_NO_HIT);
  const int32_t slant = TraceRayToGround(field, p.x, p.y, 1000, 0x1000, -0x2000, 5000);
  // Pitch -0x2000 is 45 degrees down, so a drop of 1000 takes 1000 * sqrt 2 = 1414 along the ray.
  // Over level ground the yaw makes no difference.
  EXPECT_NEAR(slant, 1414, 3);
  // Beyond the map only the clamped ray finds ground.
  const Vector3 edge = Inside(10, 5);
  EXPECT_EQ(TraceRayToGround(field, edge.x + 3000, edge.y, 1000, 0, -ANGLE_QUARTER, 5000), RAY_NO_HIT);
  // The clamped trace carries the edge's ground on beyond the map, so the same ray that missed now
  // meets height 0 after 1000 units.
  EXPECT_NEAR(TraceRayToGroundClamped(field, edge.x + 3000, edge.y, 1000, 0, -ANGLE_QUARTER, 5000), 1000, 2);
}


TEST_F(TerrainQueriesTest, NearestVertexQueriesRoundToTheClosestVertex) {
  Cell(0, 0).GroundHeight = 77;
  Cell(0, 0).WaterDepth = 5;
  Cell(4, 3).GroundHeight = 900;
  Cell(4, 3).WaterDepth = 40;
  // (0, 0) is vertex (0, 0): the nearest-vertex queries answer, the interpolated ones fail on the border.
  TerrainVertexPoint v = GetNearestTerrainVertex(field, 0, 0);
  EXPECT_TRUE(v.ok);
  EXPECT_EQ(v.height, 77);
  // The water surface is ground plus depth: 77 + 5 = 82.
  EXPECT_EQ(GetNearestWaterSurfacePoint(field, 0, 0).height, 82);
  EXPECT_FALSE(GetGroundHeightAt(field, 0, 0).ok);
  const Vector3 p = Inside(4, 3);
  v = GetNearestTerrainVertex(field, p.x + 500, p.y - 400);
  EXPECT_TRUE(v.ok);
  // The answer carries the vertex's own position, not the point asked about, so a caller can use
  // it to snap to the lattice.
  EXPECT_EQ(v.x, p.x);
  EXPECT_EQ(v.y, p.y);
  EXPECT_EQ(v.height, 900);
  EXPECT_EQ(GetNearestWaterDepth(field, p.x - 600, p.y + 300), 40);
  // Off the map: the point is echoed, the depth reads dry.
  v = GetNearestTerrainVertex(field, -9000, 100);
  // A caller has to look at ok: the echoed position with height 0 could otherwise pass for a real
  // vertex.
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(v.x, -9000);
  EXPECT_EQ(v.y, 100);
  EXPECT_EQ(v.height, 0);
  EXPECT_FALSE(GetNearestWaterSurfacePoint(field, -9000, 100).ok);
  // Rows run toward negative y, so y = 5000 lies before row 0. Depth 0 is also a legal depth of a
  // cell, so this query cannot tell its caller that the point was off the map.
  EXPECT_EQ(GetNearestWaterDepth(field, p.x, 5000), 0);
  // Extreme points do not wrap back onto the map.
  for (int32_t x : {INT32_MIN, INT32_MAX})
    for (int32_t y : {INT32_MIN, INT32_MAX, 0}) {
      EXPECT_FALSE(GetNearestTerrainVertex(field, x, y).ok) << x << " " << y;
      EXPECT_FALSE(GetGroundHeightAt(field, x, y).ok);
    }
}

TEST_F(TerrainQueriesTest, VisibilityOfAPointUsesTheNearestVertexByPlayer) {
  const Vector3 p = Inside(6, 4);
  const struct {
    uint8_t bits;
    bool known;
  } cases[] = {{0x00, false}, {0x02, false}, {0x04, false}, {0x01, false}, {0x08, true}, {0x80, true}, {0x06, false}};  // the whole-map bit is per machine
  // Bits 0x01, 0x02 and 0x04 do not make a point known, alone or as 0x06, while 0x08 or 0x80 is
  // enough. The byte of player 2 is left alone, which shows that the players' bytes are kept
  // apart.
  for (const auto& c : cases) {
    Cell(6, 4).Visibility[3] = c.bits;
    EXPECT_EQ(IsPointKnownToPlayer(field, 3, p.x + 100, p.y - 100), c.known) << int(c.bits);
    EXPECT_FALSE(IsPointKnownToPlayer(field, 2, p.x + 100, p.y - 100));
  }
  // A player number of 8 and a point off the map both answer "not known" instead of failing in
  // another way.
  EXPECT_FALSE(IsPointKnownToPlayer(field, 8, p.x, p.y));
  EXPECT_FALSE(IsPointKnownToPlayer(field, 3, p.x, 9000));
}

TEST_F(TerrainQueriesTest, WaterDepthAndTheHeightQueryTable) {
  for (uint32_t r = 0; r < 10; ++r)
    for (uint32_t c = 0; c < 11; ++c) {
      Cell(c, r).GroundHeight = 1000;
      Cell(c, r).WaterDepth = c < 5 ? -100 : 300;
    }
  const Vector3 dry = Inside(2, 4), wet = Inside(7, 4);
  EXPECT_EQ(GetWaterDepthAt(field, dry.x + 10, dry.y - 10).height, -100);
  EXPECT_EQ(GetWaterDepthAt(field, wet.x + 10, wet.y - 10).height, 300);
  // Ground for classes 0, 2, 3; the water level for ships; the surface for class 4.
  const int32_t expectDry[HEIGHT_QUERY_CLASSES] = {1000, 900, 1000, 1000, 1000};
  const int32_t expectWet[HEIGHT_QUERY_CLASSES] = {1000, 1300, 1000, 1000, 1300};
  // The dry quad sets class 1 apart, with 1000 - 100 = 900. The wet one sets class 4 apart from
  // the ground classes, with 1300 against 1000. Neither point alone would tell all three kinds of
  // query from one another.
  for (uint32_t k = 0; k < HEIGHT_QUERY_CLASSES; ++k) {
    EXPECT_EQ(HeightQueryTable[k](field, dry.x + 10, dry.y - 10).height, expectDry[k]) << k;
    EXPECT_EQ(HeightQueryTable[k](field, wet.x + 10, wet.y - 10).height, expectWet[k]) << k;
  }
}

TEST(BandMaskTest, OverlapNeedsBothAxes) {
  // The span from 900 to 1100 stays inside band 0, so both masks are 1.
  const uint32_t x1 = MakeBandMask(100, 1000), y1 = MakeBandMask(100, 1000);
  EXPECT_TRUE(BandMasksOverlap(x1, y1, MakeBandMask(100, 1100), MakeBandMask(100, 900)));
  // 40000 lies in band 2, which shares no bit with band 0. One separated axis is enough to rule
  // out an overlap, so a negative answer is final and a positive one is just a candidate.
  EXPECT_FALSE(BandMasksOverlap(x1, y1, MakeBandMask(100, 40000), y1));
  EXPECT_FALSE(BandMasksOverlap(x1, y1, x1, MakeBandMask(100, -40000)));
  // 32 bands apart on x: the bands wrap, so only the exact test can tell them apart.
  EXPECT_TRUE(BandMasksOverlap(x1, y1, MakeBandMask(100, 1000 + 524288), y1));
}

std::vector<uint8_t> FieldBlock(uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes = modelscene::MakeField(width, height, 0);
  return bytes;
}

TEST(CheckFieldMapTest, RefusesEveryDamagedHeader) {
  // A block is a header of 0x200 bytes plus 128 bytes per cell; 11 by 4 cells make 512 + 44 * 128
  // = 6144.
  std::vector<uint8_t> good = FieldBlock(11, 4);
  EXPECT_TRUE(CheckFieldMap(good.data(), good.size()).Ok());
  // The smallest accepted field, with 3 = 8 * 0 + 3 columns and two rows. Pointer and size come
  // from two separate temporaries, which both live until the end of the full expression, so the
  // pointer stays valid during the call.
  EXPECT_TRUE(CheckFieldMap(FieldBlock(3, 2).data(), FieldBlock(3, 2).size()).Ok());
  // The block is taken by value, so the damage goes into a copy and good stays intact for the next
  // case.
  const auto poke = [](std::vector<uint8_t> b, uint32_t offset, uint32_t value) {
    WriteU32(b.data() + offset, value);
    return b;
  };
  // size is kept apart from the vector so that a case can announce fewer bytes than it holds, as
  // the last byte missing or 0x1FF, one short of the header. The height 1 case also corrects the
  // total size field, leaving the row count as its one fault.
  const struct {
    const char* what;
    std::vector<uint8_t> block;
    size_t size;
  } cases[] = {
      {"tag", poke(good, RH_TAG, TAG_LEV), good.size()},
      {"version", poke(good, RH_VERSION, 0x00060005), good.size()},
      {"width not 8k+3", poke(good, FM_WIDTH, 12), good.size()},
      {"width 0", poke(good, FM_WIDTH, 0), good.size()},
      {"height 1", poke(poke(good, FM_HEIGHT, 1), RH_TOTAL_SIZE, 0x200 + 11 * 128), 0x200 + 11 * 128},
      {"more rows than the block", poke(good, FM_HEIGHT, 5), good.size()},
      {"total size field", poke(good, RH_TOTAL_SIZE, uint32_t(good.size()) + 128), good.size()},
      {"block shorter", good, good.size() - 1},
      {"header only", good, 0x1FF},
      // width x height x 128 wraps to the block's size in 32 bits
      {"overflow", poke(poke(good, FM_WIDTH, 0x80003), FM_HEIGHT, 0x2000), good.size()},
  };
  for (const auto& c : cases) {
    const Status s = CheckFieldMap(c.block.data(), c.size);
    EXPECT_TRUE(s.Failed()) << c.what;
    EXPECT_EQ(s.error, ERROR_BAD_FIELD) << c.what;
  }
  EXPECT_TRUE(CheckFieldMap(nullptr, 0).Failed());
}

TEST(TerrainNormalTest, NormalsLeanAwayFromTheRiseAndSkipTheBorder) {
  std::vector<uint8_t> bytes = modelscene::MakeField(11, 6, 2048);  // rises toward +x
  FieldMap* field = reinterpret_cast<FieldMap*>(bytes.data());
  for (uint32_t r = 0; r < 6; ++r)
    for (uint32_t c = 0; c < 11; ++c) {
      FieldCellAt(field, c, r).GroundNormal = 0;
      FieldCellAt(field, c, r).WaterNormal = 0;
      FieldCellAt(field, c, r).WaterDepth = -FieldCellAt(field, c, r).GroundHeight + 50;  // level water at 50
    }
  field->ChangeFlags = 0;
  // The normals were zeroed above, so a cell that still reads 0 afterwards was skipped, as the
  // border checks below expect.
  ComputeAllTerrainNormals(field);
  EXPECT_EQ(field->ChangeFlags & 1, 1u);
  const uint32_t n = FieldCellAt(field, 5, 3).GroundNormal;
  // n = (-(2305^2 + 1152^2 + 1153^2), 1999, 0xC00000): elevation atan(12582912 / 7969538).
  EXPECT_NEAR(int32_t(int16_t(n >> 16)), 10495, 4);
  EXPECT_NEAR(int32_t(n & 0xFFFF), ANGLE_HALF, 4);  // toward -x, down the slope
  // Ground plus depth is 50 everywhere, so the water normal is upright even though both of its
  // parts vary from cell to cell.
  EXPECT_EQ(FieldCellAt(field, 5, 3).WaterNormal >> 16, uint32_t(ANGLE_QUARTER));  // level water
  // In an 11 by 6 field, columns 0 and 10 and row 5 are border cells.
  EXPECT_EQ(FieldCellAt(field, 0, 3).GroundNormal, 0u);
  EXPECT_EQ(FieldCellAt(field, 10, 3).GroundNormal, 0u);
  EXPECT_EQ(FieldCellAt(field, 5, 5).GroundNormal, 0u);
}

// Rays against a bumpy field, checked by sampling the segment densely.
class TerrainRayTest : public ::testing::Test {
 protected:
  static constexpr uint32_t W = 19, H = 12;
  std::vector<uint8_t> bytes = modelscene::MakeField(W, H, 0);
  FieldMap* field = reinterpret_cast<FieldMap*>(bytes.data());
  void SetUp() override {
    // A fixed seed gives the same bumps on every run, so a failing ray can be reproduced.
    uint32_t seed = 12345;
    for (uint32_t r = 0; r < H; ++r)
      for (uint32_t c = 0; c < W; ++c) {
        seed = seed * 1103515245u + 12345u;
        FieldCell& cell = FieldCellAt(field, c, r);
        // The upper bits are used because the low bits of such a generator repeat with short
        // periods. Heights run from 0 to 2999, so some ground can stand above the water plane at
        // 1200.
        cell.GroundHeight = int32_t((seed >> 16) % 3000);
        cell.WaterDepth = 1200 - cell.GroundHeight;  // a water plane at 1200
        cell.Flags |= (c + r) % 5;
      }
  }
  // Height over the lattice, borders included; false off the map's quads.
  bool HeightAt(int64_t x, int64_t y, bool water, int64_t& h) const {
    const TerrainGridPoint g = WorldToTerrainGrid(int32_t(x), int32_t(y));
    // The shift rounds down, so a point just left of the map gives column -1 and is rejected; a
    // division would round it to 0.
    const int32_t c = g.column >> 12, r = g.row >> 12;
    if (c < 0 || r < 0 || c + 1 >= int32_t(W) || r + 1 >= int32_t(H)) return false;
    const int64_t fc = g.column & 0xFFF, fr = g.row & 0xFFF;
    const auto v = [&](int32_t cc, int32_t rr) {
      const FieldCell& cell = FieldCellAt(field, uint32_t(cc), uint32_t(rr));
      // Water mode uses the water level even where the ground is higher, because the water trace
      // is compared with the plane and not with the visible surface.
      return int64_t(cell.GroundHeight) + (water ? cell.WaterDepth : 0);
    };
    // The three weights add up to 0x1000. For fc = 0x800 and fr = 0x400 they are 0x400, 0x800 and
    // 0x400. From a sum of 0x1000 on, the far corner replaces (c, r).
    if (fc + fr < 0x1000) h = (v(c, r) * (0x1000 - fc - fr) + v(c + 1, r) * fc + v(c, r + 1) * fr) >> 12;
    else h = (v(c + 1, r + 1) * (fc + fr - 0x1000) + v(c + 1, r) * (0x1000 - fr) + v(c, r + 1) * (0x1000 - fc)) >> 12;
    return true;
  }
  // The ray's answer agrees with the samples: nothing under the surface
  // before the hit, and the hit point on it.
  void CheckAgainstSamples(int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch, int32_t length, bool water) {
    const int32_t got = water ? TraceRayToWater(field, x, y, z, yaw, pitch, length)
                              : TraceRayToGround(field, x, y, z, yaw, pitch, length);
    constexpr int STEPS = 2048;
    const Vector3 d = AnglesToVector(pitch, yaw, length);
    // The longest ray used is 41999 units, about 20.5 per step. That is less than the tolerance,
    // so at least one sample falls within 24 units of a hit.
    const int64_t tolerance = 24;
    for (int i = 0; i <= STEPS; ++i) {
      const int64_t px = x + int64_t(d.x) * i / STEPS, py = y + int64_t(d.y) * i / STEPS;
      const int64_t pz = z + int64_t(d.z) * i / STEPS;
      const int64_t at = int64_t(length) * i / STEPS;
      int64_t h;
      // Outside the lattice there is nothing to hit, so such samples say nothing about the answer.
      if (!HeightAt(px, py, water, h)) continue;
      if (got == RAY_NO_HIT || at < got - tolerance) {
        ASSERT_GT(pz, h - tolerance) << "missed ground at " << at << " of ray " << x << "," << y << "," << z << " yaw "
                                     << yaw << " pitch " << pitch << ", got " << got;
      } else if (at <= got + tolerance) {
        // The sample may lie up to 24 units before the hit, where the ray is still a little above
        // the surface, hence the doubled tolerance. What lies beyond the hit does not matter, so
        // the check ends here.
        EXPECT_LE(pz, h + 2 * tolerance) << "hit above the ground at " << got;
        return;
      }
    }
  }
};

TEST_F(TerrainRayTest, TheCellWalkAgreesWithDenseSampling) {
  const Vector3 centre = modelscene::CellPosition(field, 9, 6);
  uint32_t seed = 99;
  // Advances the seed and returns it, so the order of the calls below decides which ray is tested.
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 300; ++i) {
    const int32_t x = centre.x + int32_t(next() % 40000) - 20000;
    const int32_t y = centre.y + int32_t(next() % 20000) - 10000;
    // An origin can be as low as 1000 while the ground reaches 2999. A ray that starts well under
    // the surface must then report a hit close to distance 0 to pass the check.
    const int32_t z = 1000 + int32_t(next() % 6000);
    const int32_t yaw = int32_t(next() & 0xFFFF);
    // Pitches run from -0x200 to -0x31FF, so the rays all descend, from nearly level to about 70
    // degrees.
    const int32_t pitch = -int32_t(next() % 0x3000) - 0x200;
    const int32_t length = 2000 + int32_t(next() % 40000);
    CheckAgainstSamples(x, y, z, yaw, pitch, length, false);
    CheckAgainstSamples(x, y, z, yaw, pitch, length, true);
    // An ASSERT in a helper leaves the helper but not the test. Without this line the remaining
    // rays would repeat the failure.
    if (HasFatalFailure()) return;
  }
}

TEST_F(TerrainRayTest, WaterIsMetBeforeTheGroundUnderIt) {
  const Vector3 p = modelscene::CellPosition(field, 9, 6);
  for (uint32_t r = 0; r < H; ++r)
    for (uint32_t c = 0; c < W; ++c) {
      FieldCellAt(field, c, r).GroundHeight = 200;
      FieldCellAt(field, c, r).WaterDepth = 500;
    }
  // Starts at a value the flat test field cannot return, since its types are (c + r) % 5, so the
  // check also proves that the trace wrote it.
  uint32_t type = 99;
  // The water stands at 200 + 500 = 700, which is 1300 below the origin; the ground is 1800 below.
  EXPECT_NEAR(TraceRayToWater(field, p.x + 300, p.y - 300, 2000, 0, -ANGLE_QUARTER, 5000, &type), 1300, 2);
  EXPECT_EQ(type, FieldCellAt(field, 9, 6).Flags & CELL_TERRAIN_MASK);
  EXPECT_NEAR(TraceRayToGround(field, p.x + 300, p.y - 300, 2000, 0, -ANGLE_QUARTER, 5000), 1800, 2);
}

TEST_F(TerrainRayTest, RaysFromOutsideEnterTheMapAndStayingOutsideNeverHits) {
  for (uint32_t r = 0; r < H; ++r)
    for (uint32_t c = 0; c < W; ++c) FieldCellAt(field, c, r).GroundHeight = 0;
  const Vector3 left = modelscene::CellPosition(field, 0, 6);
  // From 10000 units left of the map, descending at 45 degrees toward +x.
  const int32_t hit = TraceRayToGround(field, left.x - 10000, left.y, 12000, 0, -0x2000, 30000);
  // At 45 degrees the ray covers 12000 units along x while it falls 12000, so it lands 2000 units
  // inside the left edge.
  EXPECT_NEAR(hit, 16971, 4);  // 12000 * sqrt 2
  // Parallel to the map's left edge, outside it: no hit, but the clamped ray finds the continued edge.
  EXPECT_EQ(TraceRayToGround(field, left.x - 10000, left.y, 1000, 0, -ANGLE_QUARTER, 5000), RAY_NO_HIT);
  EXPECT_NEAR(TraceRayToGroundClamped(field, left.x - 10000, left.y, 1000, 0, -ANGLE_QUARTER, 5000), 1000, 2);
  // Extreme origins neither overflow nor wrap onto the map.
  for (int32_t x : {INT32_MIN, INT32_MAX})
    for (int32_t y : {INT32_MIN, INT32_MAX}) {
      // Only the miss is a defined result to compare here. The clamped call on the next line has
      // no expected distance and just has to return.
      EXPECT_EQ(TraceRayToGround(field, x, y, 0, 0x1234, -0x1000, INT32_MAX), RAY_NO_HIT);
      TraceRayToGroundClamped(field, x, y, INT32_MAX, 0x5678, -0x3000, INT32_MAX);
    }
}

TEST(TerrainRayLimitTest, AWalkEndsAfter1023Quads) {
  // 2051 = 8 * 256 + 3 keeps to the allowed widths, and two rows leave a single row of quads to
  // walk along.
  std::vector<uint8_t> bytes = modelscene::MakeField(2051, 2, 0);
  FieldMap* field = reinterpret_cast<FieldMap*>(bytes.data());
  for (uint32_t c = 1500; c < 2051; ++c) {
    FieldCellAt(field, c, 0).GroundHeight = 5000;
    FieldCellAt(field, c, 1).GroundHeight = 5000;
  }
  // Level along row 0.5 at height 1000: the wall begins past quad 1023 (after 1499 quads).
  const int32_t y = -FIELD_ROW_STEP / 2, x0 = FIELD_ROW_SHIFT / 2 + 100;
  // The ray is 2000 columns long, so its length would reach the wall. The miss comes from the
  // limit on visited quads.
  EXPECT_EQ(TraceRayToGround(field, x0, y, 1000, 0, 0, 2000 * FIELD_COLUMN_STEP), RAY_NO_HIT);
  // A wall within reach is met.
  for (uint32_t c = 600; c < 2051; ++c) FieldCellAt(field, c, 0).GroundHeight = FieldCellAt(field, c, 1).GroundHeight = 5000;
  // The ground climbs from 0 at column 599 to 5000 at column 600, so a ray at height 1000 meets it
  // a fifth of the way up, near column 599.2. The start offset of 100 units shortens the distance
  // slightly.
  const int32_t hit = TraceRayToGround(field, x0, y, 1000, 0, 0, 2000 * FIELD_COLUMN_STEP);
  EXPECT_GT(hit, 598 * FIELD_COLUMN_STEP);
  EXPECT_LT(hit, 600 * FIELD_COLUMN_STEP);
}

}  // namespace
