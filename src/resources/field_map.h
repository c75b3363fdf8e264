// The terrain field: a 512-byte resource header followed by width x height
// lattice cells of 128 bytes, row by row. It is a file and save format and is
// kept in memory exactly as stored, so every offset below is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/resource_header.h"

constexpr uint32_t FIELD_VERSION = 0x00060006;
constexpr uint32_t FIELD_HEADER_SIZE = RESOURCE_HEADER_SIZE;
constexpr uint32_t FIELD_CELL_SIZE = 128;

// Header fields beyond the common resource header.
enum : uint32_t {
  FM_TERRAIN_TYPE_MASK = 0x0b0,
  FM_CHANGE_FLAGS = 0x0b4,
  FM_WIDTH = 0x0b8,
  FM_HEIGHT = 0x0bc,
};

// Lattice geometry in world units: vertex (c, r) lies at
// x = c * FIELD_COLUMN_STEP + r * FIELD_ROW_SHIFT, y = -r * FIELD_ROW_STEP.
constexpr int32_t FIELD_COLUMN_STEP = 0x901;  // 2305
constexpr int32_t FIELD_ROW_SHIFT = 0x480;    // 1152
constexpr int32_t FIELD_ROW_STEP = 0x7cf;     // 1999

// Cell flag bits (FieldCell::Flags).
enum : uint32_t {
  CELL_TERRAIN_MASK = 0x000000ff,
  CELL_NO_GROUND = 0xff,
  CELL_VARIANT_MASK = 0x00000700,
  CELL_RESOURCE_A = 0x00000800,
  CELL_RESOURCE_B = 0x00001000,
  CELL_BORDER_FIRST_COLUMN = 0x00002000,
  CELL_BORDER_FIRST_ROW = 0x00004000,
  CELL_MARKED = 0x00008000,
  CELL_COUNTED = 0x00010000,
  CELL_GROUND_EDGE_MASK = 0x001e0000,
  CELL_GROUND_NEAR = 0x00200000,
  CELL_WATER_EDGE_MASK = 0x03c00000,
  CELL_WATER_NEAR = 0x04000000,
  CELL_BORDER_LAST_COLUMN = 0x08000000,
  CELL_WATER_ANIMATED = 0x10000000,
  CELL_NO_INFLOW = 0x20000000,
  CELL_NO_OUTFLOW = 0x40000000,
  CELL_BORDER_LAST_ROW = 0x80000000,
  CELL_BLOCKED_MASK = 0x88006000,
};

// The header part of a field; the cells follow it.
struct FieldMap {
  uint32_t Tag;
  uint32_t TotalSize;
  uint32_t HeaderMark;
  uint32_t Version;
  uint8_t CommonHeader[FM_TERRAIN_TYPE_MASK - 0x10];
  uint32_t TerrainTypeMask;
  uint32_t ChangeFlags;
  uint32_t Width;
  uint32_t Height;
  uint8_t Unused[FIELD_HEADER_SIZE - 0x0c0];
};
static_assert(sizeof(FieldMap) == FIELD_HEADER_SIZE);
static_assert(offsetof(FieldMap, Version) == RH_VERSION);
static_assert(offsetof(FieldMap, TerrainTypeMask) == FM_TERRAIN_TYPE_MASK);
static_assert(offsetof(FieldMap, ChangeFlags) == FM_CHANGE_FLAGS);
static_assert(offsetof(FieldMap, Width) == FM_WIDTH);
static_assert(offsetof(FieldMap, Height) == FM_HEIGHT);

// One lattice vertex.
struct FieldCell {
  uint32_t WaterTile;
  uint32_t TintColour;    // ARGB, 0xFFFFFFFF = no tint
  uint32_t GroundNormal;  // high word elevation, low word azimuth
  int32_t GroundScreenX;  // renderer scratch, 20.12 pixels
  int32_t GroundScreenY;
  int32_t GroundCameraX;
  int32_t GroundCameraY;
  int32_t GroundCameraZ;
  uint32_t Reserved[3];
  int32_t WaterScreenX;
  int32_t WaterScreenY;
  int32_t WaterCameraX;
  int32_t WaterCameraY;
  int32_t WaterCameraZ;
  int32_t WorldX;
  int32_t WorldY;
  int32_t GroundHeight;
  int32_t WaterDepth;  // above 0 under water, negative on dry ground
  uint32_t Flags;
  uint32_t WaveEntry;
  uint32_t LitColour;
  uint32_t AmbientColour;
  uint32_t ShadedGroundColour;
  uint32_t ShadedWaterColour;
  uint32_t FogShade;
  uint32_t ClaimantModule;  // saved module reference, 0 = none
  uint8_t Visibility[8];    // one byte per player
  uint32_t WaterNormal;
  uint32_t ClaimWord;
};
static_assert(sizeof(FieldCell) == FIELD_CELL_SIZE);

// Cell field offsets, for code that reads stored bytes field by field.
enum : uint32_t {
  FC_GROUND_SCREEN_X = 0x0c,
  FC_GROUND_CAMERA_X = 0x14,
  FC_WATER_SCREEN_X = 0x2c,
  FC_WATER_CAMERA_X = 0x34,
  FC_WORLD_X = 0x40,
  FC_WORLD_Y = 0x44,
  FC_GROUND_HEIGHT = 0x48,
  FC_WATER_DEPTH = 0x4c,
  FC_FLAGS = 0x50,
  FC_WAVE_ENTRY = 0x54,
  FC_LIT_COLOUR = 0x58,
  FC_FOG_SHADE = 0x68,
  FC_CLAIMANT_MODULE = 0x6c,
  FC_VISIBILITY = 0x70,
  FC_WATER_NORMAL = 0x78,
  FC_CLAIM_WORD = 0x7c,
};
static_assert(offsetof(FieldCell, GroundScreenX) == FC_GROUND_SCREEN_X);
static_assert(offsetof(FieldCell, GroundCameraX) == FC_GROUND_CAMERA_X);
static_assert(offsetof(FieldCell, WaterScreenX) == FC_WATER_SCREEN_X);
static_assert(offsetof(FieldCell, WaterCameraX) == FC_WATER_CAMERA_X);
static_assert(offsetof(FieldCell, WorldX) == FC_WORLD_X);
static_assert(offsetof(FieldCell, WorldY) == FC_WORLD_Y);
static_assert(offsetof(FieldCell, GroundHeight) == FC_GROUND_HEIGHT);
static_assert(offsetof(FieldCell, WaterDepth) == FC_WATER_DEPTH);
static_assert(offsetof(FieldCell, Flags) == FC_FLAGS);
static_assert(offsetof(FieldCell, WaveEntry) == FC_WAVE_ENTRY);
static_assert(offsetof(FieldCell, LitColour) == FC_LIT_COLOUR);
static_assert(offsetof(FieldCell, FogShade) == FC_FOG_SHADE);
static_assert(offsetof(FieldCell, ClaimantModule) == FC_CLAIMANT_MODULE);
static_assert(offsetof(FieldCell, Visibility) == FC_VISIBILITY);
static_assert(offsetof(FieldCell, WaterNormal) == FC_WATER_NORMAL);
static_assert(offsetof(FieldCell, ClaimWord) == FC_CLAIM_WORD);
