// The world view widget: the 3D world drawn in four passes under the owner's
// lock, the pointer events with the object and ground point under the cursor,
// and the view's set-up routines. The camera is in world_view_camera.h, the
// picks in world_pick.h.
#pragma once

#include <cstdint>

#include "graphics/graphics_vectors.h"
#include "gui/window_records.h"
#include "shared/world_object.h"

// The world view is a window: its first part is the window system's record.
static_assert(sizeof(WindowRecord) == offsetof(WorldView, ViewPlayer) &&
                  offsetof(WindowRecord, State) == offsetof(WorldView, State) &&
                  offsetof(WindowRecord, Flags) == offsetof(WorldView, Flags) &&
                  offsetof(WindowRecord, Left) == offsetof(WorldView, Left) &&
                  offsetof(WindowRecord, LeftAnchor) == offsetof(WorldView, LeftAnchor) &&
                  offsetof(WindowRecord, Width) == offsetof(WorldView, Width),
              "WorldView must begin with the window record's layout");
inline WindowRecord* ViewWindow(WorldView* view) { return reinterpret_cast<WindowRecord*>(view); }
inline WorldView* AsWorldView(WindowRecord* window) { return reinterpret_cast<WorldView*>(window); }

constexpr int32_t VIEW_DEFAULT_PITCH_MINIMUM = -0x4000;
constexpr int32_t VIEW_DEFAULT_PITCH_MAXIMUM = 0x4000;
constexpr int32_t VIEW_DEFAULT_DISTANCE_MINIMUM = 0x400;
constexpr int32_t VIEW_DEFAULT_DISTANCE_MAXIMUM = 0x7F000;
constexpr uint32_t VIEW_CLICK_TICKS = 7;  // a camera drag shorter than this is a click

// The routines of later parts that the frame calls: the terrain renderer,
// the sound listener and the terrain light. Empty until their code fills them.
struct WorldViewHookTable {
  void (*RenderTerrain)(FieldMap* field, WorldView* view);
  void (*SetSoundListener)(int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch);
  void (*BuildTerrainLightTable)(uint32_t sun, uint32_t ambient, uint32_t unlit);
  void (*SetTerrainLightDirection)(FieldMap* field, int32_t yaw, int32_t pitch);
};
extern WorldViewHookTable WorldViewHooks;

// The 2D overlays drawn after the passes, by state bit; the player interface
// fills them. Each receives the view; null slots draw nothing.
struct WorldViewOverlayTable {
  void (*DrawSelectionOverlays)(WorldView* view);
  bool (*IsUnitSelected)(void* unit);
  void (*DrawHoverOverlay)(WorldView* view, void* unit);
  void (*DrawDragFrame)(WorldView* view);
  void (*DrawEditorMarks)(WorldView* view);
  void (*DrawGroundMarker)(WorldView* view, bool waterDisplay);
  void (*DrawCellMarkers)(WorldView* view);
  void (*DrawCellKindMarkers)(WorldView* view);
  void (*DrawZoneMarkers)(WorldView* view, uint32_t selector);
};
extern WorldViewOverlayTable WorldViewOverlays;

// The image pair the overlays draw with: blended over a disabled view.
struct OverlayDrawTable {
  DrawImageRoutine DrawImage;
  TileImageRoutine TileImage;
};
extern OverlayDrawTable OverlayDrawVectors;

extern const WindowClassTable WorldViewClass;

void WorldViewRelocate(WindowRecord* window, uint8_t* base);
void DrawWorldView(WindowRecord* window, ClipRect clip);
void WorldViewLayout(WindowRecord* window);
void WorldViewButtonDown(WindowRecord* window, int32_t x, int32_t y, int32_t wheel);
void WorldViewButtonUp(WindowRecord* window, int32_t x, int32_t y, int32_t wheel);
void WorldViewCameraDragBegin(WindowRecord* window, int32_t x, int32_t y, int32_t wheel);
void WorldViewCameraDragEnd(WindowRecord* window, int32_t x, int32_t y, int32_t wheel);
void WorldViewDrag(WindowRecord* window, int32_t x, int32_t y, int32_t wheel);
int32_t WorldViewHover(WindowRecord* window, int32_t x, int32_t y);
bool WorldViewKeyPress(WindowRecord* window, uint32_t key, uint32_t modifiers);
void WorldViewTick(WindowRecord* window);

// Set-up.
void SetViewField(WorldView* view, FieldMap* field);
void SetViewLight(WorldView* view, int32_t terrainYaw, int32_t terrainPitch, int32_t sunYaw, int32_t sunPitch);
void SetViewAmbientAndFog(WorldView* view, const uint32_t colours[8]);
void SetViewSoundTable(WorldView* view, uint32_t* buffer, uint32_t dwords);
void InvalidateView(WorldView* view);

// The cursor shape while no owner callback decides (during a camera drag).
int32_t CameraDragCursorShape(const WorldView* view);
