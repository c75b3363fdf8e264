// The minimap: one in-memory 'gfx' block with three ARGB frames of one pixel
// per lattice vertex: 0 the picture shown, 1 the terrain plane, 2 the
// resource plane. Built at level and save start; nothing is allocated after.
#pragma once

#include <cstdint>

#include "platform/result.h"

struct GfxResource;
struct MinimapViewRecord;
struct WorldView;

constexpr uint32_t MINIMAP_FRAME_TABLE = 0x200;
constexpr uint32_t MINIMAP_PIXELS = 0x260;
constexpr uint32_t MINIMAP_FRAMES = 3;

// Palette entries of the panel's minimap colours.
enum : uint32_t {
  MINIMAP_SELECTED_ENTRY = 32,
  MINIMAP_PLAYER_ENTRY = 32,  // + the owner's colour index
  MINIMAP_GROUND_ENTRY = 64,
  MINIMAP_RESOURCE_A_ENTRY = 65,
  MINIMAP_RESOURCE_B_ENTRY = 66,
};

// Setting 0x40: bit 0 keeps the minimap's scale, bit 1 its rotation.
constexpr uint32_t MINIMAP_FIXED_SCALE = 0x1;
constexpr uint32_t MINIMAP_FIXED_ROTATION = 0x2;

// What the minimap reads; the game screen fills it before CreateMinimap.
struct MinimapSourceTable {
  WorldView* View;             // field, view player and listed objects
  const uint8_t* Palette;      // 256 entries of 8 bytes (ARGB first): the panel's minimap colours
  uint32_t WaterColour;        // entry 0 of the terrain set's palette
  bool ResourceView;           // frame 0 from the resource plane
  MinimapViewRecord* Widget;   // null = none
};
extern MinimapSourceTable MinimapSources;
extern GfxResource* MinimapImage;

// ERROR_BAD_FIELD without a usable field or palette.
Status CreateMinimap();
void FreeMinimap();
void RenderMinimapTerrain();
void RenderMinimapFields();
void RenderMinimapObjects();
void UpdateMinimapView();
// The game window's schedule: the terrain plane every 32nd frame, the picture
// every 4th, the view every frame.
constexpr uint32_t MINIMAP_TERRAIN_PERIOD = 32, MINIMAP_PICTURE_PERIOD = 4;
void StepMinimap(uint32_t frameCounter);

// A colour scaled per channel by the intensity ramp: 128 keeps it.
uint32_t ShadeMinimapColour(uint32_t argb, uint32_t intensity);
uint32_t GroundShadeIntensity(int32_t height);
uint32_t WaterShadeIntensity(int32_t depth);
// Frame k's pixels, width x height, row by row; null without a minimap.
uint32_t* MinimapFramePixels(uint32_t frame);
