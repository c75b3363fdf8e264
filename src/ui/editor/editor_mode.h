// The map editor mode on this machine: its page and tool state, the six
// pages of the side panel and bars with their view bits and terrain light,
// the terrain palette, the army type lists with their icons and stepping, and
// what entering and leaving changes on the screen and in the map view.
#pragma once

#include <cstdint>

#include "platform/result.h"

struct WorldView;

constexpr uint32_t EDITOR_PAGE_COUNT = 6;
enum : uint32_t {
  EDITOR_PAGE_HEIGHTS = 0,
  EDITOR_PAGE_TYPES = 1,
  EDITOR_PAGE_WATER = 2,
  EDITOR_PAGE_UNITS = 3,
  EDITOR_PAGE_OBJECTS = 4,
  EDITOR_PAGE_RESOURCES = 5,
};
constexpr uint32_t EDITOR_PALETTE_CELLS = 12;
constexpr uint32_t EDITOR_PALETTE_ROW = 3;
constexpr uint32_t EDITOR_FIRST_OBJECT_TYPE = 500;
constexpr uint32_t EDITOR_NEUTRAL_ICON_IDS = 400;  // types from here are drawn in owner 0's colours
constexpr uint32_t EDITOR_TYPE_ID_LIMIT = 0x1000;
constexpr uint32_t EDITOR_PANEL_GROUP = 0x11;
constexpr uint32_t EDITOR_PANEL_GROUP_ENTRIES = 30;

// One copy for the machine, kept across levels.
struct EditorPageRecord {
  uint32_t Page;
  uint32_t Tools[EDITOR_PAGE_COUNT];
  uint32_t TerrainType;
  uint32_t PaletteOffset;
  uint32_t Owner;
  uint32_t UnitType;
  uint32_t ObjectType;
};
extern EditorPageRecord EditorPage;
// Back to the program's start (tests).
void ResetEditorPage();

// A page shown as its button would show it: the three panel pages, the bars'
// radio group, the map view's state bits and the terrain light.
void ShowEditorPage(WorldView* view, uint32_t page);
// A tool of a page chosen as its button would: the page's radio group and,
// for page 5, the map view's zone-marker selector.
void SelectEditorTool(WorldView* view, uint32_t page, uint32_t tool);
// The terrain type into the state, its texture set on the upper page, the
// palette moved by whole rows until it shows the type.
void SelectTerrainType(uint32_t type);
bool TerrainTypeHasTextures(uint32_t type);

// The army type lists of pages 3 and 4: a type is listed by its flags, and
// is of the page's kind when the page also places it.
bool IsArmyTypeListed(uint32_t page, uint32_t id);
bool IsArmyTypeOfKind(uint32_t page, uint32_t id);
// The stepping of the arrow keys; the id itself when no other fits.
uint32_t NextArmyFamily(uint32_t page, uint32_t id);
uint32_t PreviousArmyFamily(uint32_t page, uint32_t id);
uint32_t NextInArmyFamily(uint32_t page, uint32_t id);
uint32_t PreviousInArmyFamily(uint32_t page, uint32_t id);

// The unit type (page 3) or object type (page 4) of the state shown by its
// icon; the unit type also becomes the picked type of the info panel. A unit
// type that does not exist is fatal.
void ShowEditorArmyType(WorldView* view, uint32_t page);
// Every cached icon freed.
void FreeEditorIcons();
// Cached icons (tests).
uint32_t CachedEditorIconCount();

// The map view's and the game window's handlers of the editor in place of
// the game's, and back.
void EnterEditorMode(WorldView* view);
void LeaveEditorMode(WorldView* view);

// Alt+i of the editor: the side panel hidden with the map view reaching the
// right edge, or shown again, the bars on their editor pages.
void ToggleEditorSidePanel(WorldView* view);

Status RegisterEditorPanelGroup();
// Fills the command table's editor family, the mode routines, the level's
// end hook and the game window's Alt+e.
void InstallEditorRoutines();
