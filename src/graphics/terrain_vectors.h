// The terrain queries that the model and shadow code ask of the world: the
// world owns the terrain and fills this table at start-up. Until then every
// query fails (no height, no hit), so graphics alone draws without a ground.
#pragma once

#include <cstdint>

struct FieldMap;

struct TerrainHeight {
  bool ok;
  int32_t height;  // 0 on failure
};
struct TerrainHeightNormal {
  bool ok;
  int32_t height;
  uint32_t normal;  // elevation << 16 | azimuth
};

constexpr int32_t RAY_NO_HIT = 0x7FFFFFFF;

// `field` is a FieldMap followed by its cells; the caller has checked that its
// width and height fit the block. Rays run along (yaw, pitch) from the origin
// and give the distance to the ground within `length`, or RAY_NO_HIT; the
// clamped form continues the edge cells' heights beyond the map.
struct TerrainQueryTable {
  TerrainHeight (*GetGroundHeightAt)(const FieldMap* field, int32_t x, int32_t y);
  TerrainHeight (*GetWaterLevelAt)(const FieldMap* field, int32_t x, int32_t y);
  TerrainHeight (*GetSurfaceHeightAt)(const FieldMap* field, int32_t x, int32_t y);
  TerrainHeightNormal (*GetGroundHeightAndNormalAt)(const FieldMap* field, int32_t x, int32_t y);
  uint32_t (*MakeBandMask)(int32_t halfWidth, int32_t centre);
  int32_t (*TraceRayToGround)(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                              int32_t length);
  int32_t (*TraceRayToGroundClamped)(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw,
                                     int32_t pitch, int32_t length);
};
extern TerrainQueryTable TerrainQueries;

// Every slot back to its failing default.
void ResetTerrainQueries();
