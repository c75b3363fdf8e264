// The terrain graphics of the running level as the triangle appends read
// them: the world loads and frees them, graphics builds ground and water
// triangles from them. Empty entries (null) give untextured triangles and
// primitive colour 0.
#pragma once

#include <cstdint>

struct TextureSet;
struct PalResource;

constexpr uint32_t TERRAIN_TYPE_COUNT = 26;  // variant letters a to z

// Per ground or water triangle: u and v of its three corners (20.12, 0x100000
// one texture width), the texture index (a variant set for the ground, a frame
// of the set texture for water) and the colour index into the matching palette.
struct TerrainTriangleTemplate {
  int32_t U0, V0, U1, V1, U2, V2;
  uint32_t TextureIndex;
  uint32_t ColourIndex;
};
static_assert(sizeof(TerrainTriangleTemplate) == 32);

// Flag word of every ground triangle (textured, opaque) and the colour mask of
// a water corner over dry ground (alpha 0: invisible); the editor changes both.
constexpr uint32_t TERRAIN_GROUND_FLAGS = 0x10000;
constexpr uint32_t TERRAIN_DRY_WATER_MASK = 0x00FFFFFF;
constexpr uint32_t TERRAIN_WATER_FLAGS = 0x6000;  // vertex alpha

enum : uint32_t { TERRAIN_EDIT_GROUND_FLAGS = 0, TERRAIN_EDIT_DRY_WATER_MASK = 1 };

inline TextureSet* TerrainVariantTextures[TERRAIN_TYPE_COUNT] = {};
inline TextureSet* TerrainSetTexture = nullptr;
inline PalResource* TerrainVariantPalette = nullptr;
inline PalResource* TerrainSetPalette = nullptr;
inline uint32_t TerrainEditFlags[2] = {TERRAIN_GROUND_FLAGS, TERRAIN_DRY_WATER_MASK};
