/*
 * A world position is turned into a column and row of a skewed lattice, and the three cells of the
 * triangle around it are blended by weights that sum to 0x1000. The height, water and normal
 * queries share this path and report failure through a false first member when the point has no
 * usable triangle. The rays repeatedly run the same blend at points along their length, under
 * looser rules about border cells and the map's edge. Nothing is kept between calls; the last
 * function publishes the routines through the shared TerrainQueries table.
 */
#include "world/terrain_queries.h"

#include "platform/fixed_math.h"

namespace {

constexpr int64_t GRID_X_FACTOR = 0x1C6E9C;   // 4096 / 2305 in 2^-20
constexpr int64_t GRID_Y_FACTOR = -2148556;   // 4096 / 3998 in 2^-21, negated
constexpr int32_t FRACTION_ONE = 0x1000;
constexpr int32_t RAY_STEP = 256;             // world units between ray samples
constexpr int RAY_BISECTIONS = 10;

enum class Value { Ground, WaterLevel, Depth };

int32_t CellValue(const FieldCell& cell, Value value) {
  switch (value) {
    case Value::Ground: return cell.GroundHeight;
    case Value::Depth: return cell.WaterDepth;
    case Value::WaterLevel: break;
  }
  // Added as unsigned so that an overflow wraps instead of being undefined.
  return int32_t(uint32_t(cell.GroundHeight) + uint32_t(cell.WaterDepth));
}

// The lattice triangle holding a point: its three corners and their weights.
struct Corners {
  const FieldCell* cell[3];
  int32_t weight[3];  // Q12, summing to 0x1000
};

// The caller guarantees that column c + 1 and row r + 1 exist, since nothing is checked here.
void TriangleOf(const FieldMap* field, int32_t c, int32_t r, int32_t fc, int32_t fr, Corners& out) {
  const FieldCell* cells = FieldCells(field);
  const auto at = [&](int32_t cc, int32_t rr) { return &cells[size_t(rr) * field->Width + size_t(cc)]; };
  // The quad is split from (c + 1, r) to (c, r + 1). With fc 0x400 and fr 0x800 the weights are
  // 0x400, 0x400 and 0x800. A point exactly on the split takes the other branch, where the far
  // corner weighs 0, so both halves agree there.
  if (fc + fr < FRACTION_ONE) {
    out = {{at(c, r), at(c + 1, r), at(c, r + 1)}, {FRACTION_ONE - fc - fr, fc, fr}};
  } else {
    out = {{at(c + 1, r + 1), at(c + 1, r), at(c, r + 1)},
           {fc + fr - FRACTION_ONE, FRACTION_ONE - fr, FRACTION_ONE - fc}};
  }
}

// The triangle under (x, y) for the interpolated queries: fails outside the
// map, on a quad without its far corners, and where the quad's own or
// diagonal cell is a border cell.
bool LocatePoint(const FieldMap* field, int32_t x, int32_t y, Corners& out) {
  const TerrainGridPoint g = WorldToTerrainGrid(x, y);
  // The shift rounds down, so a point just outside at -1 gives index -1 and is rejected rather
  // than landing in quad 0.
  const int32_t c = g.column >> 12, r = g.row >> 12;
  if (c < 0 || r < 0 || uint32_t(c) + 1 >= field->Width || uint32_t(r) + 1 >= field->Height) return false;
  const FieldCell* cells = FieldCells(field);
  if ((cells[size_t(r) * field->Width + size_t(c)].Flags & CELL_BLOCKED_MASK) != 0) return false;
  if ((cells[size_t(r + 1) * field->Width + size_t(c + 1)].Flags & CELL_BLOCKED_MASK) != 0) return false;
  TriangleOf(field, c, r, g.column & 0xFFF, g.row & 0xFFF, out);
  return true;
}

int32_t Interpolate(const Corners& corners, Value value) {
  int64_t sum = 0;
  // Products are summed in 64 bits and shifted once, so rounding down happens a single time.
  // Values 100, 200 and 300 with weights 0x400, 0x400 and 0x800 give 225.
  for (int i = 0; i < 3; ++i) sum += int64_t(CellValue(*corners.cell[i], value)) * corners.weight[i];
  return int32_t(uint32_t(uint64_t(sum >> 12)));
}

// Ground height for the rays: border cells count; with `clamped` a point
// beyond the map takes the nearest edge's heights.
bool RayGroundAt(const FieldMap* field, int32_t x, int32_t y, bool clamped, int32_t& height) {
  if (field->Width < 2 || field->Height < 2) return false;
  TerrainGridPoint g = WorldToTerrainGrid(x, y);
  // The last position still inside the last quad: a width of 2 gives 4095, so the index is 0 and
  // its right neighbour exists.
  const int32_t maxColumn = int32_t((field->Width - 1) << 12) - 1;
  const int32_t maxRow = int32_t((field->Height - 1) << 12) - 1;
  if (g.column < 0 || g.row < 0 || g.column > maxColumn || g.row > maxRow) {
    if (!clamped) return false;
    g.column = g.column < 0 ? 0 : (g.column > maxColumn ? maxColumn : g.column);
    g.row = g.row < 0 ? 0 : (g.row > maxRow ? maxRow : g.row);
  }
  Corners corners;
  TriangleOf(field, g.column >> 12, g.row >> 12, g.column & 0xFFF, g.row & 0xFFF, corners);
  height = Interpolate(corners, Value::Ground);
  return true;
}

// Whether the ray's point at distance t lies at or below the ground.
bool BelowGround(const FieldMap* field, const Vector3& origin, int32_t yaw, int32_t pitch, int32_t t, bool clamped) {
  const Vector3 d = AnglesToVector(pitch, yaw, t);
  const int32_t x = int32_t(uint32_t(origin.x) + uint32_t(d.x));
  const int32_t y = int32_t(uint32_t(origin.y) + uint32_t(d.y));
  // Height is kept in 64 bits and cannot wrap, unlike x and y above.
  const int64_t z = int64_t(origin.z) + d.z;
  int32_t ground;
  // A point without ground counts as not below it, so an unclamped ray may start off the map and
  // still hit later.
  return RayGroundAt(field, x, y, clamped, ground) && z <= ground;
}

// Samples the ray every RAY_STEP units (at most as far as RAY_MAX_QUADS
// quads reach) and narrows the first crossing down by bisection.
int32_t TraceRay(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch, int32_t length,
                 bool clamped) {
  if (field == nullptr || length < 0) return RAY_NO_HIT;
  const Vector3 origin{x, y, z};
  constexpr int64_t MAX_REACH = int64_t(RAY_MAX_QUADS) * FIELD_ROW_STEP;
  const int32_t reach = int32_t(length < MAX_REACH ? length : MAX_REACH);
  if (BelowGround(field, origin, yaw, pitch, 0, clamped)) return 0;
  int32_t previous = 0;
  for (int64_t t = RAY_STEP;; t += RAY_STEP) {
    // The last sample falls exactly on the reach: a length of 600 is tested at 256, 512 and 600.
    const int32_t at = int32_t(t < reach ? t : reach);
    if (BelowGround(field, origin, yaw, pitch, at, clamped)) {
      int32_t low = previous, high = at;  // above at low, at or below at high
      // A gap of 256 shrinks to 1 in eight halvings, so the loop normally ends on the gap and not
      // on the count.
      for (int i = 0; i < RAY_BISECTIONS && high - low > 1; ++i) {
        const int32_t mid = low + (high - low) / 2;
        if (BelowGround(field, origin, yaw, pitch, mid, clamped)) high = mid; else low = mid;
      }
      // The end known to be at or below the ground is returned, never the one above it.
      return high;
    }
    if (at >= reach) return RAY_NO_HIT;
    previous = at;
  }
}

}  // namespace

TerrainGridPoint WorldToTerrainGrid(int32_t x, int32_t y) {
  const int64_t a = (int64_t(x) * GRID_X_FACTOR) >> 20;
  const int64_t b = (int64_t(y) * GRID_Y_FACTOR) >> 21;
  // Rows run towards negative y, and each row shifts the columns by half a quad, hence the
  // subtraction. For x 0 and y -3998, b is 4095, giving column -4095 and row 8190.
  return {int32_t(uint32_t(uint64_t(a - b))), int32_t(uint32_t(uint64_t(2 * b)))};
}

TerrainHeight GetGroundHeightAt(const FieldMap* field, int32_t x, int32_t y) {
  Corners corners;
  if (field == nullptr || !LocatePoint(field, x, y, corners)) return {false, 0};
  return {true, Interpolate(corners, Value::Ground)};
}

TerrainHeight GetWaterLevelAt(const FieldMap* field, int32_t x, int32_t y) {
  Corners corners;
  if (field == nullptr || !LocatePoint(field, x, y, corners)) return {false, 0};
  return {true, Interpolate(corners, Value::WaterLevel)};
}

TerrainHeight GetSurfaceHeightAt(const FieldMap* field, int32_t x, int32_t y) {
  Corners corners;
  if (field == nullptr || !LocatePoint(field, x, y, corners)) return {false, 0};
  const int32_t ground = Interpolate(corners, Value::Ground);
  const int32_t depth = Interpolate(corners, Value::Depth);
  // A negative blended depth means the ground is the surface: ground 500 with depth -20 stays 500,
  // where the water level query would give 480.
  return {true, depth >= 0 ? int32_t(uint32_t(ground) + uint32_t(depth)) : ground};
}

TerrainHeightNormal GetGroundHeightAndNormalAt(const FieldMap* field, int32_t x, int32_t y) {
  Corners corners;
  if (field == nullptr || !LocatePoint(field, x, y, corners)) return {false, 0, 0};
  Vector3 sum{0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const uint32_t packed = corners.cell[i]->GroundNormal;
    // Normals are blended as weighted vectors, because averaging the packed angles would fail
    // where the azimuth wraps from 0xFFFF to 0. The high half is signed elevation, the low half
    // unsigned azimuth.
    const Vector3 v = AnglesToVector(int16_t(packed >> 16), int32_t(packed & 0xFFFF), corners.weight[i]);
    sum = {sum.x + v.x, sum.y + v.y, sum.z + v.z};
  }
  const VectorAngles angles = VectorToAngles(sum.x, sum.y, sum.z);
  return {true, Interpolate(corners, Value::Ground),
          (uint32_t(angles.elevation) << 16) | (uint32_t(angles.azimuth) & 0xFFFF)};
}

uint32_t MakeBandMask(int32_t halfWidth, int32_t centre) {
  const int64_t low = (int64_t(centre) - halfWidth) >> 14;
  const int64_t high = (int64_t(centre) + halfWidth) >> 14;
  // A span of 32 or more bands covers every bit, which also bounds the loop below.
  if (high - low >= 31) return 0xFFFFFFFFu;
  uint32_t mask = 0;
  // Bands are 16384 units wide and share a bit with those 32 further on; band -1 uses bit 31.
  // Centre 16000 with half width 1000 touches bands 0 and 1, giving mask 3.
  for (int64_t band = low; band <= high; ++band) mask |= 1u << (uint64_t(band) & 31);
  return mask;
}

int32_t TraceRayToGround(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                         int32_t length) {
  return TraceRay(field, x, y, z, yaw, pitch, length, false);
}

int32_t TraceRayToGroundClamped(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                                int32_t length) {
  return TraceRay(field, x, y, z, yaw, pitch, length, true);
}

void InstallTerrainQueries() {
  // The whole table is assigned at once, so a member not listed here would be reset to its
  // default.
  TerrainQueries = {
      .GetGroundHeightAt = GetGroundHeightAt,
      .GetWaterLevelAt = GetWaterLevelAt,
      .GetSurfaceHeightAt = GetSurfaceHeightAt,
      .GetGroundHeightAndNormalAt = GetGroundHeightAndNormalAt,
      .MakeBandMask = MakeBandMask,
      .TraceRayToGround = TraceRayToGround,
      .TraceRayToGroundClamped = TraceRayToGroundClamped,
  };
}
