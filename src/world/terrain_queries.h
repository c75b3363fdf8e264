// Point queries of the terrain lattice: nearest vertex, interpolated ground
// height, water depth, water level, surface height and ground normal, the
// visibility of a point, the coarse band masks, the field check, the normals
// and the rays against the ground and the water.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/result.h"
#include "graphics/terrain_vectors.h"
#include "resources/field_map.h"

constexpr uint32_t ERROR_BAD_FIELD = 0x38;

// The block of a field file or save member: tag, version, and a size that
// matches 0x200 + width x height x 128 exactly, width 8k + 3, height >= 2.
// Every query below trusts a field that passed this check.
Status CheckFieldMap(const void* block, size_t size);

struct TerrainGridPoint {
  int32_t column;  // 20.12
  int32_t row;     // 20.12
};
TerrainGridPoint WorldToTerrainGrid(int32_t x, int32_t y);
// The same in 64 bits: a point far off the map stays off it.
struct WideTerrainGridPoint {
  int64_t column, row;  // 20.12
};
WideTerrainGridPoint WorldToTerrainGridWide(int32_t x, int32_t y);

struct TerrainVertexPoint {
  bool ok;
  int32_t x, y;    // echoed on failure
  int32_t height;  // 0 on failure
};

// The column and row of the nearest vertex; false outside the map.
bool FindNearestVertexIndex(const FieldMap* field, int32_t x, int32_t y, uint32_t& column, uint32_t& row);
TerrainVertexPoint GetNearestTerrainVertex(const FieldMap* field, int32_t x, int32_t y);
TerrainVertexPoint GetNearestWaterSurfacePoint(const FieldMap* field, int32_t x, int32_t y);
int32_t GetNearestWaterDepth(const FieldMap* field, int32_t x, int32_t y);  // 0 outside

TerrainHeight GetGroundHeightAt(const FieldMap* field, int32_t x, int32_t y);
TerrainHeight GetWaterDepthAt(const FieldMap* field, int32_t x, int32_t y);
TerrainHeight GetWaterLevelAt(const FieldMap* field, int32_t x, int32_t y);
TerrainHeight GetSurfaceHeightAt(const FieldMap* field, int32_t x, int32_t y);
TerrainHeightNormal GetGroundHeightAndNormalAt(const FieldMap* field, int32_t x, int32_t y);

// True when the nearest vertex has been revealed to, is seen by or was
// explored by the player.
bool IsPointKnownToPlayer(const FieldMap* field, uint32_t player, int32_t x, int32_t y);

// By movement class of a module type: where a unit of that class stands.
using HeightQuery = TerrainHeight (*)(const FieldMap* field, int32_t x, int32_t y);
constexpr uint32_t HEIGHT_QUERY_CLASSES = 5;
extern const HeightQuery HeightQueryTable[HEIGHT_QUERY_CLASSES];

uint32_t MakeBandMask(int32_t halfWidth, int32_t centre);
bool BandMasksOverlap(uint32_t xMask1, uint32_t yMask1, uint32_t xMask2, uint32_t yMask2);

// Ground and water-surface normals of one cell from its six neighbours, and of
// every inner cell (columns 1..width-2, rows 1..height-2; sets change bit 0).
void ComputeTerrainNormal(FieldMap* field, uint32_t column, uint32_t row);
void ComputeAllTerrainNormals(FieldMap* field);

// Rays from (x, y, z) along (yaw, pitch) for `length` units, walked quad by
// quad over at most RAY_MAX_QUADS quads. The result is the distance to the
// first point at or below the ground (or the water surface), RAY_NO_HIT
// without one; `terrainType`, when given, receives the terrain type of the
// hit quad's first cell.
constexpr uint32_t RAY_MAX_QUADS = 1023;
int32_t TraceRayToGround(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                         int32_t length, uint32_t* terrainType);
int32_t TraceRayToWater(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                        int32_t length, uint32_t* terrainType);
// As TraceRayToGround; quads beyond the map continue the edge cells' heights.
int32_t TraceRayToGroundClamped(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                                int32_t length, uint32_t* terrainType);
// The same without the terrain type (the form the terrain query table holds).
int32_t TraceRayToGround(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                         int32_t length);
int32_t TraceRayToWater(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                        int32_t length);
int32_t TraceRayToGroundClamped(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                                int32_t length);

inline const FieldCell* FieldCells(const FieldMap* field) { return reinterpret_cast<const FieldCell*>(field + 1); }
inline FieldCell* FieldCells(FieldMap* field) { return reinterpret_cast<FieldCell*>(field + 1); }
inline const FieldCell& FieldCellAt(const FieldMap* field, uint32_t column, uint32_t row) {
  return FieldCells(field)[size_t(row) * field->Width + column];
}
inline FieldCell& FieldCellAt(FieldMap* field, uint32_t column, uint32_t row) {
  return FieldCells(field)[size_t(row) * field->Width + column];
}

// Fills graphics' TerrainQueries with the routines above.
void InstallTerrainQueries();
