// The terrain graphics of a level (variant textures, the set texture, both
// palettes, the water tile and ground texture tables), the per-level cell
// set-up, the water waves, the vertex light, craters and water levelling.
// Pictures only: the random numbers come from the local generator, so
// machines of a network game may differ in tiles, variants and waves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fixed_math.h"
#include "platform/result.h"
#include "resources/field_map.h"
#include "shared/terrain_tables.h"

constexpr uint32_t WATER_WAVE_COUNT = 256;
constexpr uint32_t TERRAIN_TABLE_HEADER = 32;
constexpr uint32_t GROUND_TYPE_BLOCK = 0x800;     // eight variants of 0x100
constexpr uint32_t GROUND_VARIANT_BLOCK = 0x100;  // eight entries of 32 bytes
constexpr uint32_t GROUND_TABLE_SIZE = TERRAIN_TABLE_HEADER + TERRAIN_TYPE_COUNT * GROUND_TYPE_BLOCK;
constexpr uint32_t WATER_TILE_BITS_MASK = 31;
constexpr uint32_t FIELD_CHANGED = 0x1;  // FieldMap::ChangeFlags bit 0
constexpr uint32_t TERRAIN_LIGHT_RAMP = 256;  // entries for negative dot products

// Ground texture entries of one type and variant: the plain texture, then the
// five transition overlays.
enum : uint32_t {
  GROUND_PLAIN = 0,
  GROUND_OVERLAY_FIRST = 1,   // opaque at the first corner
  GROUND_OVERLAY_SECOND = 2,  // opaque at the second corner
  GROUND_OVERLAY_EDGE = 3,    // opaque at the first and second corners
  GROUND_OVERLAY_SECOND_OF_THREE = 4,
  GROUND_OVERLAY_FIRST_OF_THREE = 5,
  GROUND_ENTRIES = 8,
};

struct WaterWaveEntry {
  int32_t OffsetX, OffsetY, OffsetZ;
  uint16_t Phase1, Phase2;
  int32_t Amplitude1, Amplitude2;
  int16_t Speed1, Speed2;
  uint32_t Unused;
};
static_assert(sizeof(WaterWaveEntry) == 32);
static_assert(offsetof(WaterWaveEntry, Phase1) == 12 && offsetof(WaterWaveEntry, Amplitude1) == 16 &&
              offsetof(WaterWaveEntry, Speed1) == 24);
extern WaterWaveEntry WaterWaveTable[WATER_WAVE_COUNT];

// The loaded tables; null until a load succeeds.
struct TerrainGraphicsTables {
  const uint8_t* WaterTiles;  // header, then 2^WaterTileBits entries
  uint32_t WaterTileBits;
  const uint8_t* Ground;      // GROUND_TABLE_SIZE bytes
};
extern TerrainGraphicsTables TerrainGraphics;

// Terrain light: direction (Q28, from the light to the ground), the colour of
// the water vertices, and the lit colours by dot product -256..256.
struct TerrainLightState {
  Vector3 Direction;
  uint32_t UnlitColour;
  uint32_t Colours[TERRAIN_LIGHT_RAMP + 257];  // index dot + 256
};
extern TerrainLightState TerrainLight;

// The loading screen's step count of the current stage and one step; the
// session fills them.
struct TerrainLoadingTable {
  void (*SetStageSteps)(uint32_t steps);
  void (*Step)();
};
extern TerrainLoadingTable TerrainLoading;

// Loads the set (water and shore: <set>.dat, .gfx, .pal) and the variant
// (<variant>a.gfx to z.gfx, .pal, .dat). A failed load frees what it loaded.
Status LoadTerrainGraphics(FieldMap* field, const char16_t* setName, const char16_t* variantName);
// The same for a field from a saved game: its tiles and variants are kept
// (tiles masked to the loaded table), the waves relinked.
Status ReloadTerrainGraphics(FieldMap* field, const char16_t* setName, const char16_t* variantName);
void FreeTerrainGraphics();

// Checks of the field and of the two tables, shared by the loaders and tests:
// the field's tag and version and every cell's terrain type (0..25 or 0xFF);
// a water table of at least its 2^n entries, a ground table of 26 types.
Status CheckTerrainField(const FieldMap* field);
Status CheckWaterTileTable(const uint8_t* table, size_t size);
Status CheckGroundTable(size_t size);

void InitFieldCells(FieldMap* field);
void RelinkFieldCellWaves(FieldMap* field);
void RandomizeWaterWaves();
void StepWaterWaves();
uint32_t WaveEntryIndex(int32_t worldX, int32_t worldY);

void LightTerrainVertex(FieldCell& cell);
void SetTerrainLightDirection(FieldMap* field, int32_t yaw, int32_t pitch);
void BuildTerrainLightTable(uint32_t sun, uint32_t ambient, uint32_t unlit);

struct CraterCentre {
  int32_t x, y;
};
void DentTerrainVertex(FieldCell& cell, CraterCentre centre, int32_t depth, int32_t radius, int32_t terrainType);
// False for a radius of 0 or less or a box outside the inner cells.
bool BlastTerrainCrater(FieldMap* field, CraterCentre centre, int32_t depth, int32_t radius, int32_t terrainType);

void SpreadWaterForward(FieldMap* field);
void SpreadWaterBackward(FieldMap* field);
void SpreadWaterForwardAll(FieldMap* field);
void SpreadWaterBackwardAll(FieldMap* field);

// Fills the world view's hooks: the terrain renderer, the terrain light and
// the sound listener.
void InstallTerrainGraphics();
