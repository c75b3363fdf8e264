// Soft shadows: each shadow-casting object's silhouette, seen from the sun,
// is drawn into a tile of one shared 8-bit alpha texture, blurred where the
// model says so, and laid over the terrain as a fan of 14 translucent
// triangles dropped along the sun direction.
#pragma once

#include <cstdint>

#include "graphics/graphics_vectors.h"
#include "platform/fixed_math.h"
#include "platform/result.h"
#include "platform/settings.h"

struct TextureSet;
struct WorldObject;
struct WorldView;
struct ModelVertex;

// Settings dwords and their defaults.
constexpr SettingOffset SETTING_SHADOW_TILE_SIZE{0x10};
constexpr SettingOffset SETTING_SHADOW_FRAME_SIZE{0x14};
constexpr SettingOffset SETTING_SHADOW_FRAME_COUNT{0x18};
constexpr uint32_t DEFAULT_SHADOW_TILE_SIZE = 32;
constexpr uint32_t DEFAULT_SHADOW_FRAME_SIZE = 64;
constexpr uint32_t DEFAULT_SHADOW_FRAME_COUNT = 16;
// What the tile code can draw: tiles a power of two from 32 (the blur works
// in runs of 32) to 128 (the tile scale stays in 32 bits), frames a power of
// two from the tile size to the largest texture the fillers address.
constexpr uint32_t SHADOW_TILE_MIN = 32, SHADOW_TILE_MAX = 128;
constexpr uint32_t SHADOW_FRAME_MAX = 256;
constexpr uint32_t SHADOW_FRAME_COUNT_MAX = 64;
constexpr uint32_t SHADOW_FRAME_TABLE = 0xa00;
constexpr uint32_t SHADOW_FAN_POINTS = 12;
constexpr int32_t SHADOW_FAN_DEPTH_BIAS = 0x1000;
constexpr int32_t SHADOW_RAY_FADE_LENGTH = 0x5000;

struct ShadowSizes {
  uint32_t frameCount, tileSize, frameSize;
};
// The sizes made drawable: each rounded down to the nearest power of two
// inside its range (a frame never smaller than a tile).
ShadowSizes ClampShadowSizes(uint32_t frameCount, uint32_t tileSize, uint32_t frameSize);

struct ShadowStateBlock {
  GfxResource* Texture;
  TextureSet* Set;
  uint8_t* Work;            // (2T)^2 bytes
  uint8_t* WorkWindow;      // its pixel (T/2, T/2), pitch 2T
  uint32_t FrameSize, TileSize, FrameCount;
  int32_t TileUv;           // S
  int32_t HalfExtent;       // ((T >> 1) - 1) << 12
  uint32_t Column, Row, Frame;
  uint32_t CentreOffset;    // of the tile's centre pixel from frame 0's pixels
  int32_t UOffset, VOffset;
  bool Full;
  uint32_t Margin;
  // Per object: the reference point and the tile projection.
  Vector3 Reference;
  Matrix34 TileProjection;
};
extern ShadowStateBlock ShadowState;

// The fan vertex colour of a point dropped by a ray of `rayLength`.
uint32_t ShadowFanColour(uint32_t objectColour, int32_t rayLength);
// Lookup from 0 to 255 of the shadow alpha words (0, 0, 0, (257 i) >> 4).
int32_t AlphaRampAlpha(uint32_t index);

Status CreateShadowTexture(uint32_t frameCount, uint32_t tileSize, uint32_t frameSize);
// With the sizes from the settings file.
Status CreateShadowTextureFromSettings();
void FreeShadowTexture();
void BeginShadowPass();
void RenderObjectShadow(WorldObject* object, WorldView* view);
void EndShadowPass();
bool HasShadowMesh(const WorldObject* object);

// Steps, exposed for the tests.
uint8_t* ShadowPixels();  // frame 0's pixels
uint8_t* ShadowTileCentre();
void AdvanceShadowTile();
void FillShadowTriangle(const ModelVertex* a, const ModelVertex* b, const ModelVertex* c);
void BlurShadowTile();
struct ShadowBounds {
  bool ok;
  int32_t minX, maxX, minY, maxY;
};
ShadowBounds ProjectShadowBounds(const WorldObject* object);
bool DrawShadowParts(WorldObject* object, bool soft);
