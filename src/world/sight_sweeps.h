// The lattice sweeps around a point: line of sight, radar cover, the two
// building placement tests, flattening under a building, the two area tints.
// One walk serves them all: the centre, six 60-degree sectors each covered by
// a zig-zag spine along its bisector that fires straight walks along the
// sector's edges. The sweeps are not re-entrant (main thread only).
#pragma once

#include <array>
#include <cstdint>

#include "resources/field_map.h"

constexpr uint32_t SIGHT_RANGE_STEP = 576;  // a quarter lattice step
constexpr uint32_t SIGHT_MAX_RADIUS = 255;
constexpr uint32_t BUILDABLE_TINT = 0xFFFFFFFF;  // the colour the area tints write
constexpr uint32_t PLACEMENT_TINT = 0xFF808080;  // the whole map while a building is placed

// Entry d: round(0x4000 / (d + 4)), so (h x entry) >> 12 is the slope h / (d / 4 + 1).
extern const std::array<uint32_t, 256> SightSlopeTable;

uint32_t SweepRadius(uint32_t range);

// The existing callers' argument orders (units, module kinds): y before x.
void RevealByLineOfSight(FieldMap* field, const uint8_t mask[8], uint32_t range, int32_t eyeZ, int32_t y, int32_t x);
void MarkRadarArea(FieldMap* field, uint32_t player, uint32_t range, int32_t y, int32_t x);
bool TestLandBuildArea(int32_t radius, int32_t referenceHeight, int32_t y, int32_t x, FieldMap* field);
bool TestWaterBuildArea(int32_t radius, int32_t referenceHeight, int32_t y, int32_t x, FieldMap* field);
void FlattenTerrainArea(FieldMap* field, int32_t x, int32_t y, int32_t referenceHeight, uint32_t range);
void TintLandArea(uint32_t zoneMask, int32_t radius, int32_t y, int32_t x, FieldMap* field);
void TintWaterArea(uint32_t zoneMask, int32_t radius, int32_t y, int32_t x, FieldMap* field);
void FillTerrainTint(FieldMap* field, uint32_t colour);
