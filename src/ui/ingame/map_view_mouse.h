// The owner's side of the in-game map view's pointer callbacks: cursor shapes
// while hovering, presses, drags (rubber band, turning a held item or a rally
// heading) and releases turned into game commands, and the placement and
// rally previews drawn during the view's object passes. Nothing here writes
// shared game state: every change goes out as a command by the posting rule,
// and the previews are temporary units made and freed within one pass.
#pragma once

#include <cstdint>

#include "shared/world_object.h"

struct UnitRecord;

// Cursor shapes of the map view.
enum : int32_t {
  CURSOR_NORMAL = 0,
  CURSOR_AT_EVENT = 6,
  CURSOR_OWN_UNIT = 0x15,
  CURSOR_OTHER_UNIT = 0x16,
  CURSOR_MOVE_HERE = 0x17,
  CURSOR_CANNOT_GO = 0x18,
  CURSOR_ATTACK = 0x19,
  CURSOR_ATTACK_FRIEND = 0x1A,
  CURSOR_PLACE_FITS = 0x2D,
  CURSOR_PLACE_REFUSED = 0x2E,
};

// View state bit: the current press carries the window's alternate-press flag.
constexpr uint32_t VIEW_ALTERNATE_PRESS = 0x8000000;
// An object more than this behind the ground point under the cursor is hidden.
constexpr int32_t HIDDEN_OBJECT_DEPTH = 0x1000;
constexpr int32_t DRAG_FRAME_THRESHOLD = 24;
constexpr uint32_t DRAG_FRAME_CHANGES_PER_STEP = 12;
constexpr int32_t HELD_ITEM_TURN_PER_PIXEL = 64;

// RallyModeFlags.
constexpr uint32_t RALLY_OVER_UNIT = 1;
constexpr uint32_t RALLY_PRESS_OUTSIDE = 2;

// The local player's interaction state.
struct MapViewInteraction {
  uint32_t PlacementPreviewType;  // army id of the held item, 0 = none
  int32_t PlacementAngle;
  int32_t PlacementAnchorX, PlacementAnchorY;
  int32_t HeldGroundX, HeldGroundY, HeldGroundDepth;
  UnitRecord* PreviewUnit;
  int32_t RallyHeading;
  int32_t RallyAnchorX, RallyAnchorY;
  int32_t RallyPreviewX, RallyPreviewY, RallyPreviewDepth;
  uint32_t RallyPreviewArmyId;
  UnitRecord* RallyPreviewUnit;
  uint32_t RallyModeFlags;
};
extern MapViewInteraction MapViewInput;

extern const int32_t RallyCursorTable[8];
extern const uint32_t RallyPreviewArmyIds[8];

int32_t OnMapViewHover(WorldView* view, WorldObject* object, int32_t depth, int32_t groundX, int32_t groundY,
                       int32_t groundDepth);
void OnMapViewButtonDown(WorldView* view, WorldObject* object, int32_t depth, int32_t groundX, int32_t groundY,
                         int32_t groundDepth);
void OnMapViewDrag(WorldView* view, WorldObject* object, int32_t depth, int32_t groundX, int32_t groundY,
                   int32_t groundDepth);
void OnMapViewButtonUp(WorldView* view, WorldObject* object, int32_t depth, int32_t groundX, int32_t groundY,
                       int32_t groundDepth);
void OnMapViewMiddleClick(WorldView* view);
void OnMapViewCameraMoved(WorldView* view);
void DrawPlacementPreview(int32_t phase, WorldView* view);
// A marker effect of this machine at the point on the surface, freed after
// the pass; a size other than 0x1000 scales it to that footprint.
void AddOrderMarker(int32_t size, const WorldObject* unitObject, int32_t y, int32_t x, uint32_t effectType,
                    WorldView* view);

// The take command's preview: the held army id, 0 when the item went.
void ShowPlacementPreview(uint32_t armyId);

// Level start: the interaction state reset and the callbacks put into the
// view's slots (the game screen does the same for its own map view).
void InstallMapViewCallbacks(WorldView* view);
// Fills the level session's map-view hook and the selection's routines.
void InstallMapViewRoutines();
