/*
 * Holds the global terrain query table and the stubs that fill it until a world installs its own
 * functions, so callers need no null check on a slot.
 */
#include "graphics/terrain_vectors.h"

namespace {

TerrainHeight NoHeight(const FieldMap*, int32_t, int32_t) { return {false, 0}; }
TerrainHeightNormal NoHeightNormal(const FieldMap*, int32_t, int32_t) { return {false, 0, 0}; }
// Without a world every band may hold the object.
uint32_t AllBands(int32_t, int32_t) { return 0xFFFFFFFFu; }
int32_t NoHit(const FieldMap*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return RAY_NO_HIT; }

constexpr TerrainQueryTable NO_TERRAIN = {
    .GetGroundHeightAt = NoHeight,
    .GetWaterLevelAt = NoHeight,
    .GetSurfaceHeightAt = NoHeight,
    .GetGroundHeightAndNormalAt = NoHeightNormal,
    .MakeBandMask = AllBands,
    .TraceRayToGround = NoHit,
    .TraceRayToGroundClamped = NoHit,
};

}  // namespace

// Copied from a constant, so it is usable even while other globals are being constructed.
TerrainQueryTable TerrainQueries = NO_TERRAIN;

void ResetTerrainQueries() { TerrainQueries = NO_TERRAIN; }
