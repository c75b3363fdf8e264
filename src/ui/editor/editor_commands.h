// The map editor's game commands: marks, the height and texture buffers with
// their strokes, fills and undo, lights, water and cell flags, the units the
// editor creates, moves, turns and destroys, and saving the level. Every edit
// is a command like any other change of the game state; the whole family
// does nothing outside the editor and in network games, where every machine
// drops it alike.
#pragma once

#include <cstdint>

struct FieldMap;
struct PlayerStateRecord;
struct WorldView;

// The editor's command ids.
enum : uint32_t {
  CMD_EDITOR_MARK_ROW = 0x1d00,
  CMD_EDITOR_UNMARK_ROW = 0x1d40,
  CMD_EDITOR_MARK = 0x1d80,
  CMD_EDITOR_UNMARK = 0x1e20,
  CMD_EDITOR_CLEAR_MARKS = 0x1ed0,
  CMD_EDITOR_FORGET_HEIGHTS = 0x1f20,
  CMD_EDITOR_LEVEL_BRUSH = 0x1f70,
  CMD_EDITOR_RAISE_BRUSH = 0x2290,
  CMD_EDITOR_UNDO_HEIGHTS = 0x25a0,
  CMD_EDITOR_SNAPSHOT_TYPES = 0x2700,
  CMD_EDITOR_PAINT = 0x2770,
  CMD_EDITOR_TYPE_CHANGES = 0x2800,
  CMD_EDITOR_UNDO_TYPES = 0x2870,
  CMD_EDITOR_FILL_REGION = 0x28e0,
  CMD_EDITOR_FILL_TO_BORDER = 0x29b0,
  CMD_EDITOR_SNAPSHOT_HEIGHTS = 0x2a80,
  CMD_EDITOR_SMOOTH = 0x2ae0,
  CMD_EDITOR_HEIGHT_CHANGES = 0x2c90,
  CMD_EDITOR_TURN_FIRST_LIGHT = 0x2d00,
  CMD_EDITOR_TURN_SECOND_LIGHT = 0x2d70,
  CMD_EDITOR_DESTROY_UNIT = 0x2de0,
  CMD_EDITOR_CREATE_UNIT = 0x2e50,
  CMD_EDITOR_SET_OWNER = 0x2ec0,
  CMD_EDITOR_PICK_UNIT = 0x2ef0,
  CMD_EDITOR_MOVE_UNIT = 0x2f20,
  CMD_EDITOR_TURN_UNIT = 0x30f0,
  CMD_EDITOR_DROP_UNIT = 0x3190,
  CMD_EDITOR_SAVE = 0x31c0,
  CMD_EDITOR_LEVEL_WATER = 0x3200,
  CMD_EDITOR_WATER_DEPTH = 0x3260,
  CMD_EDITOR_NO_INFLOW = 0x32a0,
  CMD_EDITOR_NO_OUTFLOW = 0x32e0,
  CMD_EDITOR_RESOURCE = 0x3320,
};

// Argument of the enter-or-leave command (0x18c0): this bit leaves.
constexpr uint32_t EDITOR_LEAVE = 4;
constexpr uint32_t EDITOR_VERTEX = 0x1000;  // one lattice vertex in 20.12
constexpr int32_t EDITOR_BRUSH_RADIUS_MAX = 0x5000;
constexpr int32_t EDITOR_BRUSH_SCALE = 64;
constexpr uint32_t EDITOR_WATER_PASSES_MAX = 128;
constexpr uint32_t EDITOR_RESOURCE_ERASE = 0x80000000u;
constexpr uint32_t EDITOR_LAST_TERRAIN_TYPE = 25;

// Army type flags that list a type for the editor: 0x100 the editor places
// it, 0x200 it is an object (page 4) rather than a unit (page 3).
constexpr uint32_t ARMY_EDITOR_PLACED = 0x100;
constexpr uint32_t ARMY_EDITOR_OBJECT = 0x200;

// The editor's side of entering and leaving (0x18c0): what the mode changes
// on the screen and in the view. Filled by the editor's mode code.
struct EditorModeTable {
  void (*Enter)(WorldView* view);
  void (*Leave)(WorldView* view);
};
extern EditorModeTable EditorModeRoutines;

// The participant's height and texture buffers, one signed dword per cell
// of the level's field, allocated when first needed; false when there is no
// room for them.
bool EnsureEditorBuffers(PlayerStateRecord* state, const FieldMap* field);
// Every participant's buffers freed (the level ends).
void FreeEditorBuffers();

// True when the vertex (20.12) is in the participant's mark list.
bool IsVertexMarked(const PlayerStateRecord* state, int32_t x, int32_t y);

// Puts the handlers of 0x18c0 and of the editor family into the command table.
void InstallEditorCommands();
