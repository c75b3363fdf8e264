// Point queries of the terrain lattice: interpolated ground height, water
// level, surface height and ground normal, the coarse band masks, and rays
// against the ground.
#pragma once

#include <cstdint>

#include "graphics/terrain_vectors.h"
#include "resources/field_map.h"

struct TerrainGridPoint {
  int32_t column;  // 20.12
  int32_t row;     // 20.12
};
TerrainGridPoint WorldToTerrainGrid(int32_t x, int32_t y);


// `field` is a FieldMap followed by its cells; the caller has checked that
// its width and height fit the block.
TerrainHeight GetGroundHeightAt(const FieldMap* field, int32_t x, int32_t y);
TerrainHeight GetWaterLevelAt(const FieldMap* field, int32_t x, int32_t y);
TerrainHeight GetSurfaceHeightAt(const FieldMap* field, int32_t x, int32_t y);
TerrainHeightNormal GetGroundHeightAndNormalAt(const FieldMap* field, int32_t x, int32_t y);

uint32_t MakeBandMask(int32_t halfWidth, int32_t centre);

constexpr uint32_t RAY_MAX_QUADS = 1023;
// Distance along the ray (yaw, pitch) from the origin to the ground within
// `length`, or RAY_NO_HIT.
int32_t TraceRayToGround(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                         int32_t length);
// As TraceRayToGround; beyond the map the edge cells' heights continue.
int32_t TraceRayToGroundClamped(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                                int32_t length);

inline const FieldCell* FieldCells(const FieldMap* field) { return reinterpret_cast<const FieldCell*>(field + 1); }
inline FieldCell* FieldCells(FieldMap* field) { return reinterpret_cast<FieldCell*>(field + 1); }

// Fills graphics' TerrainQueries with the routines above.
void InstallTerrainQueries();
