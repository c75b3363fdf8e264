#include "world/terrain_queries.h"

#include "platform/fixed_math.h"
#include "platform/bytes.h"

namespace {

constexpr int64_t GRID_X_FACTOR = 0x1C6E9C;   // 4096 / 2305 in 2^-20
constexpr int64_t GRID_Y_FACTOR = -2148556;   // 4096 / 3998 in 2^-21, negated
constexpr int32_t FRACTION_ONE = 0x1000;
// Seen now or explored. The whole-map bit (0x01) is set on one machine only
// (a reveal, the editor), so the simulation must not read it.
constexpr uint8_t KNOWN_VISIBILITY_BITS = 0xF8;
constexpr int32_t NORMAL_UP_LENGTH = 0xC00000;

// The lattice transform kept in 64 bits, so a point far off the map cannot
// wrap back onto it.
struct WideGridPoint {
  int64_t column, row;
};
WideGridPoint WideGrid(int32_t x, int32_t y) {
  const int64_t a = (int64_t(x) * GRID_X_FACTOR) >> 20;
  const int64_t b = (int64_t(y) * GRID_Y_FACTOR) >> 21;
  return {a - b, 2 * b};
}

enum class Value { Ground, WaterLevel, Depth };

int32_t CellValue(const FieldCell& cell, Value value) {
  switch (value) {
    case Value::Ground: return cell.GroundHeight;
    case Value::Depth: return cell.WaterDepth;
    case Value::WaterLevel: break;
  }
  return int32_t(uint32_t(cell.GroundHeight) + uint32_t(cell.WaterDepth));
}

// The lattice triangle holding a point: its three corners and their weights.
struct Corners {
  const FieldCell* cell[3];
  int32_t weight[3];  // Q12, summing to 0x1000
};

// The triangle under (x, y) for the interpolated queries: fails outside the
// map, on a quad whose far corners lie off the map, and where the quad's own
// or diagonal cell is a border cell.
bool LocatePoint(const FieldMap* field, int32_t x, int32_t y, Corners& out) {
  if (field == nullptr) return false;
  const WideGridPoint g = WideGrid(x, y);
  const int64_t c = g.column >> 12, r = g.row >> 12;
  if (c < 0 || r < 0 || c + 1 >= int64_t(field->Width) || r + 1 >= int64_t(field->Height)) return false;
  const uint32_t cc = uint32_t(c), rr = uint32_t(r);
  if ((FieldCellAt(field, cc, rr).Flags & CELL_BLOCKED_MASK) != 0) return false;
  if ((FieldCellAt(field, cc + 1, rr + 1).Flags & CELL_BLOCKED_MASK) != 0) return false;
  const int32_t fc = int32_t(g.column & 0xFFF), fr = int32_t(g.row & 0xFFF);
  if (fc + fr < FRACTION_ONE) {
    out = {{&FieldCellAt(field, cc, rr), &FieldCellAt(field, cc + 1, rr), &FieldCellAt(field, cc, rr + 1)},
           {FRACTION_ONE - fc - fr, fc, fr}};
  } else {
    out = {{&FieldCellAt(field, cc + 1, rr + 1), &FieldCellAt(field, cc + 1, rr), &FieldCellAt(field, cc, rr + 1)},
           {fc + fr - FRACTION_ONE, FRACTION_ONE - fr, FRACTION_ONE - fc}};
  }
  return true;
}

int32_t Interpolate(const Corners& corners, Value value) {
  int64_t sum = 0;
  for (int i = 0; i < 3; ++i) sum += int64_t(CellValue(*corners.cell[i], value)) * corners.weight[i];
  return int32_t(uint32_t(uint64_t(sum >> 12)));
}

const FieldCell* NearestVertex(const FieldMap* field, int32_t x, int32_t y) {
  if (field == nullptr) return nullptr;
  const WideGridPoint g = WideGrid(x, y);
  const int64_t c = (g.column + 0x800) >> 12, r = (g.row + 0x800) >> 12;
  if (c < 0 || r < 0 || c >= int64_t(field->Width) || r >= int64_t(field->Height)) return nullptr;
  return &FieldCellAt(field, uint32_t(c), uint32_t(r));
}

TerrainHeight QueryValue(const FieldMap* field, int32_t x, int32_t y, Value value) {
  Corners corners;
  if (!LocatePoint(field, x, y, corners)) return {false, 0};
  return {true, Interpolate(corners, value)};
}

uint32_t PackAngles(const VectorAngles& angles) {
  return (uint32_t(angles.elevation) << 16) | (uint32_t(angles.azimuth) & 0xFFFF);
}

}  // namespace

Status CheckFieldMap(const void* block, size_t size) {
  if (block == nullptr || size < FIELD_HEADER_SIZE) return Failure(ERROR_BAD_FIELD);
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  const uint32_t width = ReadU32(bytes + FM_WIDTH), height = ReadU32(bytes + FM_HEIGHT);
  if (ReadU32(bytes + RH_TAG) != TAG_FLD || ReadU32(bytes + RH_VERSION) != FIELD_VERSION) return Failure(ERROR_BAD_FIELD);
  if (width < 3 || (width & 7) != 3 || height < 2) return Failure(ERROR_BAD_FIELD);
  const uint64_t total = uint64_t(FIELD_HEADER_SIZE) + uint64_t(width) * height * FIELD_CELL_SIZE;
  if (total != size || total != ReadU32(bytes + RH_TOTAL_SIZE)) return Failure(ERROR_BAD_FIELD);
  return Success();
}

TerrainGridPoint WorldToTerrainGrid(int32_t x, int32_t y) {
  const WideGridPoint g = WideGrid(x, y);
  return {int32_t(uint32_t(uint64_t(g.column))), int32_t(uint32_t(uint64_t(g.row)))};
}

WideTerrainGridPoint WorldToTerrainGridWide(int32_t x, int32_t y) {
  const WideGridPoint g = WideGrid(x, y);
  return {g.column, g.row};
}

bool FindNearestVertexIndex(const FieldMap* field, int32_t x, int32_t y, uint32_t& column, uint32_t& row) {
  const FieldCell* cell = NearestVertex(field, x, y);
  if (cell == nullptr) return false;
  const size_t index = size_t(cell - FieldCells(field));
  column = uint32_t(index % field->Width);
  row = uint32_t(index / field->Width);
  return true;
}

TerrainVertexPoint GetNearestTerrainVertex(const FieldMap* field, int32_t x, int32_t y) {
  const FieldCell* cell = NearestVertex(field, x, y);
  if (cell == nullptr) return {false, x, y, 0};
  return {true, cell->WorldX, cell->WorldY, cell->GroundHeight};
}

TerrainVertexPoint GetNearestWaterSurfacePoint(const FieldMap* field, int32_t x, int32_t y) {
  const FieldCell* cell = NearestVertex(field, x, y);
  if (cell == nullptr) return {false, x, y, 0};
  return {true, cell->WorldX, cell->WorldY, CellValue(*cell, Value::WaterLevel)};
}

int32_t GetNearestWaterDepth(const FieldMap* field, int32_t x, int32_t y) {
  const FieldCell* cell = NearestVertex(field, x, y);
  return cell != nullptr ? cell->WaterDepth : 0;
}

TerrainHeight GetGroundHeightAt(const FieldMap* field, int32_t x, int32_t y) {
  return QueryValue(field, x, y, Value::Ground);
}
TerrainHeight GetWaterDepthAt(const FieldMap* field, int32_t x, int32_t y) {
  return QueryValue(field, x, y, Value::Depth);
}
TerrainHeight GetWaterLevelAt(const FieldMap* field, int32_t x, int32_t y) {
  return QueryValue(field, x, y, Value::WaterLevel);
}

TerrainHeight GetSurfaceHeightAt(const FieldMap* field, int32_t x, int32_t y) {
  Corners corners;
  if (!LocatePoint(field, x, y, corners)) return {false, 0};
  const int32_t ground = Interpolate(corners, Value::Ground);
  const int32_t depth = Interpolate(corners, Value::Depth);
  return {true, depth >= 0 ? int32_t(uint32_t(ground) + uint32_t(depth)) : ground};
}

TerrainHeightNormal GetGroundHeightAndNormalAt(const FieldMap* field, int32_t x, int32_t y) {
  Corners corners;
  if (!LocatePoint(field, x, y, corners)) return {false, 0, 0};
  int64_t sx = 0, sy = 0, sz = 0;
  for (int i = 0; i < 3; ++i) {
    const uint32_t packed = corners.cell[i]->GroundNormal;
    const Vector3 v = AnglesToVector(int16_t(packed >> 16), int32_t(packed & 0xFFFF), corners.weight[i]);
    sx += v.x, sy += v.y, sz += v.z;  // each at most 0x1000 long, so the sum fits
  }
  return {true, Interpolate(corners, Value::Ground), PackAngles(VectorToAngles(int32_t(sx), int32_t(sy), int32_t(sz)))};
}

bool IsPointKnownToPlayer(const FieldMap* field, uint32_t player, int32_t x, int32_t y) {
  const FieldCell* cell = NearestVertex(field, x, y);
  return cell != nullptr && player < 8 && (cell->Visibility[player] & KNOWN_VISIBILITY_BITS) != 0;
}

const HeightQuery HeightQueryTable[HEIGHT_QUERY_CLASSES] = {
    GetGroundHeightAt, GetWaterLevelAt, GetGroundHeightAt, GetGroundHeightAt, GetSurfaceHeightAt,
};

uint32_t MakeBandMask(int32_t halfWidth, int32_t centre) {
  const int64_t low = (int64_t(centre) - halfWidth) >> 14;
  const int64_t high = (int64_t(centre) + halfWidth) >> 14;
  if (high - low >= 31) return 0xFFFFFFFFu;
  uint32_t mask = 0;
  for (int64_t band = low; band <= high; ++band) mask |= 1u << (uint64_t(band) & 31);
  return mask;
}

bool BandMasksOverlap(uint32_t xMask1, uint32_t yMask1, uint32_t xMask2, uint32_t yMask2) {
  return (xMask1 & xMask2) != 0 && (yMask1 & yMask2) != 0;
}

void ComputeTerrainNormal(FieldMap* field, uint32_t column, uint32_t row) {
  if (column < 1 || row < 1 || column + 1 >= field->Width || row + 1 >= field->Height) return;
  static constexpr int32_t NEIGHBOURS[6][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {1, -1}, {-1, 1}};
  FieldCell& cell = FieldCellAt(field, column, row);
  // 32-bit products that wrap, as the stored world positions may be anything.
  uint32_t gx = 0, gy = 0, wx = 0, wy = 0;
  const uint32_t level = uint32_t(CellValue(cell, Value::WaterLevel));
  for (const auto& n : NEIGHBOURS) {
    const FieldCell& other = FieldCellAt(field, uint32_t(int32_t(column) + n[0]), uint32_t(int32_t(row) + n[1]));
    const uint32_t dx = uint32_t(other.WorldX) - uint32_t(cell.WorldX);
    const uint32_t dy = uint32_t(other.WorldY) - uint32_t(cell.WorldY);
    const uint32_t dh = uint32_t(other.GroundHeight) - uint32_t(cell.GroundHeight);
    const uint32_t dl = uint32_t(CellValue(other, Value::WaterLevel)) - level;
    gx -= dx * dh, gy -= dy * dh;
    wx -= dx * dl, wy -= dy * dl;
  }
  cell.GroundNormal = PackAngles(VectorToAngles(int32_t(gx), int32_t(gy), NORMAL_UP_LENGTH));
  cell.WaterNormal = PackAngles(VectorToAngles(int32_t(wx), int32_t(wy), NORMAL_UP_LENGTH));
}

void ComputeAllTerrainNormals(FieldMap* field) {
  for (uint32_t r = 1; r + 1 < field->Height; ++r)
    for (uint32_t c = 1; c + 1 < field->Width; ++c) ComputeTerrainNormal(field, c, r);
  field->ChangeFlags |= 1;
}

void InstallTerrainQueries() {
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
