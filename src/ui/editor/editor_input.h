// The map editor's input: its two key tables and the map view's mouse
// gestures by page and tool, turned into editor commands by the posting rule.
// Nothing here writes shared state itself; the hover's stand test makes a
// temporary unit and frees it at once.
#pragma once

#include <array>
#include <cstdint>

#include "ui/ingame/key_bindings.h"

struct WindowRecord;
struct WorldObject;
struct WorldView;

constexpr uint32_t EDITOR_WINDOW_KEY_COUNT = 36;
constexpr uint32_t EDITOR_VIEW_KEY_COUNT = 16;
// Each ends with an entry of key 0.
extern const std::array<KeyBinding, EDITOR_WINDOW_KEY_COUNT + 1> EditorWindowKeyTable;
extern const std::array<KeyBinding, EDITOR_VIEW_KEY_COUNT + 1> EditorViewKeyTable;

constexpr int32_t EDITOR_NO_POSITION = 0x7FFFFFFF;
constexpr uint32_t EDITOR_STATUS_TEXT_LAST = 0x117;
constexpr int32_t EDITOR_LIGHT_STEP = 0x400;
constexpr int32_t EDITOR_TURN_PER_PIXEL = 64;
constexpr uint32_t EDITOR_SELECTION_CHANGES_PER_STEP = 12;
constexpr uint32_t EDITOR_TERRAIN_STEP_TRIES = 26;

// Kept between press, drag and release.
struct EditorGestureRecord {
  int32_t MarkAnchorX, MarkAnchorY;  // EDITOR_NO_POSITION: none
  int32_t MarkEndX, MarkEndY;
  int32_t BrushX, BrushY;            // the pressed vertex (20.12)
  int32_t PressX, PressY;            // screen; EDITOR_NO_POSITION: none
  int32_t LastDragX, LastDragY;      // the previous drag step's screen point
  int32_t TurnX, TurnY;              // the turning reference
  int32_t GroundX, GroundY;          // the last ground point of a unit gesture
  uint32_t FlagValue;
  uint32_t Erase;
};
extern EditorGestureRecord EditorGesture;
void ResetEditorGestures();

// The matching rule of both tables: a row without modifiers matches while
// neither Ctrl nor Alt is held (Shift is ignored), a row with modifiers while
// any of its modifier keys is held.
bool EditorKeyMatches(const KeyBinding& binding, uint32_t key, uint32_t modifiers);
bool DispatchEditorViewKey(WorldView* view, uint32_t key, uint32_t modifiers);
void DispatchEditorWindowKey(WorldView* view, uint32_t key, uint32_t modifiers);

int32_t OnEditorHover(WorldView* view, WorldObject* object, int32_t depth, int32_t groundX, int32_t groundY,
                      int32_t groundDepth);
void OnEditorButtonDown(WorldView* view, WorldObject* object, int32_t depth, int32_t groundX, int32_t groundY,
                        int32_t groundDepth);
void OnEditorDrag(WorldView* view, WorldObject* object, int32_t depth, int32_t groundX, int32_t groundY,
                  int32_t groundDepth);
void OnEditorButtonUp(WorldView* view, WorldObject* object, int32_t depth, int32_t groundX, int32_t groundY,
                      int32_t groundDepth);
void OnEditorMiddleClick(WorldView* view);
void OnEditorCameraMoved(WorldView* view);
