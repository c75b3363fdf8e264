/*
 * Switches the map view and the game screen's panel between play and the map editor, and keeps the
 * editor's choices (page, tool per page, terrain type, army types, owner) in the global
 * EditorPage. InstallEditorRoutines publishes the enter and leave routines and hooks the end of a
 * level. Entering swaps the view's callbacks for the editor's and rebuilds the panel from
 * EditorPage; leaving puts the play callbacks back. Panel buttons arrive through
 * EditorPanelEventTable, whose handlers select a page, tool or terrain type or issue a water
 * command. The panel code does nothing while GameScreen is null, so choices are kept without a
 * screen.
 */
#include "ui/editor/editor_mode.h"

#include <algorithm>

#include "graphics/graphics_vectors.h"
#include "graphics/scene.h"
#include "gui/game_classes.h"
#include "gui/gui_messages.h"
#include "gui/window_records.h"
#include "platform/error_vectors.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/level_session.h"
#include "shared/terrain_tables.h"
#include "ui/editor/editor_commands.h"
#include "ui/editor/editor_input.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/in_game_dialogs.h"
#include "ui/ingame/info_panel.h"
#include "ui/ingame/key_bindings.h"
#include "ui/ingame/map_view_mouse.h"
#include "ui/ingame/video_messages.h"
#include "world/army_types.h"
#include "world/fog_shades.h"
#include "world/fog_visibility.h"
#include "world/player_records.h"
#include "world/terrain_graphics.h"
#include "world/terrain_queries.h"
#include "world/units.h"
#include "world/world_objects.h"
#include "world/world_view.h"

// Zero-initialised, so Owner is 0 until ResetEditorPage has run; InstallEditorRoutines uses that 0
// as the sign that the defaults are still to be set.
EditorPageRecord EditorPage{};

namespace {

constexpr uint32_t VIEW_BOX_AND_FRAME = VIEW_SELECTION_OVERLAYS | VIEW_DRAG_FRAME;
// What LeaveEditorMode clears from the view's state. VIEW_PICK_ALL is named in no row of PAGES, so
// changing pages leaves it as it was and leaving the editor ends it.
constexpr uint32_t VIEW_EDITOR_BITS =
    VIEW_GROUND_MARKER | VIEW_EDITOR_MARKS | VIEW_WATER_DISPLAY | VIEW_CELL_MARKERS | VIEW_ZONE_MARKERS | VIEW_PICK_ALL;
constexpr uint32_t WATER_LAYER_EDIT_BIT = 0x1000;
constexpr uint32_t DRY_WATER_SHOWN = 0x7FFFFFFF;
constexpr uint32_t ALPHA = 0xFF000000u;
constexpr uint32_t PANEL_PICTURE_FRAME = 0x25;
constexpr uint32_t ICON_FALLBACK_SIDE = 64;

// One row per editor page, indexed by page number. PanelPage is a different numbering: the page of
// the panel stacks, where 0 is the one play uses.
struct PageEntry {
  uint32_t Button;      // message of the page button
  uint32_t PanelPage;   // of the upper, lower and button stacks
  // Clear is applied before Set, and a bit in neither keeps its value across the page change.
  uint32_t Set, Clear;  // map view state bits
  bool WaterLight;
};
constexpr PageEntry PAGES[EDITOR_PAGE_COUNT] = {
    {0x1100, 1, VIEW_GROUND_MARKER | VIEW_EDITOR_MARKS | VIEW_CELL_MARKERS | VIEW_WATER_DISPLAY,
     VIEW_BOX_AND_FRAME | VIEW_ZONE_MARKERS, false},
    {0x1101, 2, VIEW_GROUND_MARKER | VIEW_EDITOR_MARKS | VIEW_CELL_MARKERS,
     VIEW_BOX_AND_FRAME | VIEW_WATER_DISPLAY | VIEW_ZONE_MARKERS, false},
    {0x1102, 3, VIEW_GROUND_MARKER | VIEW_CELL_MARKERS | VIEW_WATER_DISPLAY,
     VIEW_EDITOR_MARKS | VIEW_BOX_AND_FRAME | VIEW_ZONE_MARKERS, true},
    {0x1105, 4, VIEW_SELECTION_OVERLAYS | VIEW_CELL_MARKERS,
     VIEW_GROUND_MARKER | VIEW_EDITOR_MARKS | VIEW_WATER_DISPLAY | VIEW_ZONE_MARKERS, false},
    {0x1106, 5, VIEW_SELECTION_OVERLAYS | VIEW_CELL_MARKERS,
     VIEW_GROUND_MARKER | VIEW_EDITOR_MARKS | VIEW_WATER_DISPLAY | VIEW_ZONE_MARKERS, false},
    {0x1104, 7, VIEW_GROUND_MARKER | VIEW_SELECTION_OVERLAYS | VIEW_CELL_MARKERS | VIEW_ZONE_MARKERS,
     VIEW_EDITOR_MARKS | VIEW_WATER_DISPLAY, false},
};
// How many tools each page has, which is also the number of nonzero entries in its row of
// TOOL_MESSAGES. SelectEditorTool refuses higher numbers, so the zero padding there is never
// selected through it.
constexpr uint32_t TOOL_COUNTS[EDITOR_PAGE_COUNT] = {4, 4, 3, 3, 3, 2};
// The tool buttons' messages by page and tool number.
constexpr uint32_t TOOL_MESSAGES[EDITOR_PAGE_COUNT][4] = {
    {0x1108, 0x1109, 0x110a, 0x110b}, {0x110c, 0x110d, 0x110e, 0x110f}, {0x1117, 0x1118, 0x1119, 0},
    {0x1111, 0x1112, 0x1113, 0},      {0x1114, 0x1115, 0x1116, 0},      {0x111c, 0x111d, 0, 0},
};

// Views a larger window record as its plain window part. This holds only for records whose window
// data starts at their first byte.
WindowRecord& W(auto& record) { return reinterpret_cast<WindowRecord&>(record); }

// Rendered icons, owned here and indexed by army type slot minus one. The owner is not part of the
// index, so an icon keeps the owner it was rendered for until FreeEditorIcons empties the cache.
GfxResource* EditorIcons[ARMY_TYPE_SLOTS] = {};

// --- the screen's parts, when the game screen is open

bool SidePanelShown() {
  // Without a game screen there is no stack to ask, so the general query answers instead. With
  // one, page 0 of the side panel stack means shown; ToggleEditorSidePanel selects page 1 to hide
  // it.
  if (GameScreen == nullptr) return IsSidePanelShown();
  const std::optional<uint32_t> page = GetPageIndex(&W(GameScreen->SidePanelStack));
  return page.has_value() && *page == 0;
}

// Redraws the button only when its state really changes, so callers can run over whole rows of
// buttons freely.
void SetPressed(AnimButtonRecord& button, bool pressed) {
  const uint32_t before = button.Window.State;
  button.Window.State = pressed ? before | BUTTON_PRESSED : before & ~BUTTON_PRESSED;
  if (button.Window.State != before) InvalidateWindow(&button.Window);
}

void ShowPanelPages(uint32_t panelPage) {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  SelectPage(&W(s->PanelUpperStack), panelPage);
  SelectPage(&W(s->PanelLowerStack), panelPage);
  SelectPage(&W(s->PanelButtonStack), panelPage);
}

// Makes the page buttons of both bars act as one radio group: the button whose message matches the
// page is pressed and the others are released. The page must be below EDITOR_PAGE_COUNT, as PAGES
// is indexed unchecked.
void CheckPageButton(uint32_t page) {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  for (AnimButtonRecord& b : s->EditorBarTopButtons) SetPressed(b, b.Message == PAGES[page].Button);
  for (AnimButtonRecord& b : s->EditorBarBottomButtons) SetPressed(b, b.Message == PAGES[page].Button);
}

void CheckToolButton(uint32_t page, uint32_t tool) {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  const uint32_t panelPage = PAGES[page].PanelPage;
  // Panel page 6 has no tool row, so panel page 7 takes the sixth one: page 1 gives row 0, page 5
  // gives row 4 and page 7 gives row 5.
  const uint32_t row = panelPage == 7 ? 5 : panelPage - 1;  // the rows hold pages 1 to 5 and 7
  // Entries whose window has no class are passed over. So are messages 0x111a and 0x111b: they sit
  // among the tools but issue water commands at once, so they must not take part in the pressed
  // state.
  for (AnimButtonRecord& b : s->EditorTools[row])
    if (b.Window.Class != nullptr && b.Message != 0x111a && b.Message != 0x111b)
      SetPressed(b, b.Message == TOOL_MESSAGES[page][tool]);
}

// Normal light: the view's colours and angles; water light: the ground's
// colours transparent, so that water shows over dry ground too.
void ApplyTerrainLight(WorldView* view, bool water) {
  if (view == nullptr || view->Field == nullptr) return;
  const uint32_t* c = view->SceneColours;
  if (water)
    BuildTerrainLightTable(c[0] & ~ALPHA, c[1] & ~ALPHA, c[3] | ALPHA);
  else
    BuildTerrainLightTable(c[0], c[1], c[3]);
  SetTerrainLightDirection(view->Field, view->TerrainLightYaw, view->TerrainLightPitch);
  // These flags are global, not part of the view, so water light would outlast the page and the
  // level if it were not undone. ShowEditorPage, LeaveEditorMode and StopEditorForLevelEnd each
  // put them back.
  uint32_t& flags = TerrainEditFlags[TERRAIN_EDIT_GROUND_FLAGS];
  flags = water ? flags | WATER_LAYER_EDIT_BIT : flags & ~WATER_LAYER_EDIT_BIT;
  TerrainEditFlags[TERRAIN_EDIT_DRY_WATER_MASK] = water ? DRY_WATER_SHOWN : TERRAIN_DRY_WATER_MASK;
  InvalidateView(view);
}

// --- army type lists

const ArmyType* TypeOf(uint32_t id) {
  // Turns a failed lookup into null, so that the searches below can walk over ids that have no
  // army type.
  const Result<const ArmyType*> found = FindArmyType(id);
  return found.Failed() ? nullptr : found.value;
}

// Maps any id, negative ones included, into 0 to EDITOR_TYPE_ID_LIMIT. The remainder of a negative
// number is negative in C++, hence the second addition and remainder: with the limit 0x1000, -1
// becomes -1 + 4097 = 4096, and 4097 becomes 0.
uint32_t Wrap(int64_t id) { return uint32_t((id % (EDITOR_TYPE_ID_LIMIT + 1) + EDITOR_TYPE_ID_LIMIT + 1) %
                                          (EDITOR_TYPE_ID_LIMIT + 1)); }

// The first id of the page's kind from `from` on, stepping by `step`,
// wrapping within 0 .. 0x1000; none after one round.
bool FindKind(uint32_t page, int64_t from, int32_t step, uint32_t& found) {
  // Visits limit + 1 ids, so a step of 1 or -1 tries each id exactly once, beginning with the
  // start itself. The output is written only on success.
  for (uint32_t i = 0; i <= EDITOR_TYPE_ID_LIMIT; ++i) {
    const uint32_t id = Wrap(from + int64_t(step) * i);
    if (IsArmyTypeOfKind(page, id)) {
      found = id;
      return true;
    }
  }
  return false;
}

// A family is a run of consecutive ids listed for the page. The first loop walks out of the
// current run, then FindKind looks for the next placeable id. If 5 to 7 and 9 are listed and
// placeable and 8 is not listed, stepping up from 6 stops at 8 and finds 9. Stepping down from 9
// finds 7, the top of the family below. An id that is not listed is itself the first one tried,
// and the id comes back unchanged if nothing is found.
uint32_t StepFamily(uint32_t page, uint32_t id, int32_t step) {
  int64_t at = id;
  for (uint32_t i = 0; i <= EDITOR_TYPE_ID_LIMIT && IsArmyTypeListed(page, Wrap(at)); ++i) at += step;
  uint32_t found = id;
  return FindKind(page, at, step, found) ? found : id;
}

// Finds the ends of the run around the id, then moves within it, wrapping at both ends and
// skipping ids that are listed but not placeable.
uint32_t StepInFamily(uint32_t page, uint32_t id, int32_t step) {
  if (!IsArmyTypeListed(page, id)) return id;
  uint32_t first = id, last = id;
  while (first > 0 && IsArmyTypeListed(page, first - 1)) --first;
  while (last < EDITOR_TYPE_ID_LIMIT && IsArmyTypeListed(page, last + 1)) ++last;
  const uint32_t length = last - first + 1;
  // Starts at 1 and stops before length, so the current id is not tried again; it is returned when
  // the family has no other placeable member.
  for (uint32_t i = 1; i < length; ++i) {
    // The offset may go negative, so length is added before the last remainder. In a family 10 to
    // 13, stepping by -1 from 10 gives -1 + 4 = 3, which is id 13.
    const uint32_t at = first + uint32_t((int64_t(id - first) + int64_t(step) * i) % length + length) % length;
    if (IsArmyTypeOfKind(page, at)) return at;
  }
  return id;
}

// --- icons

uint32_t IconSide() {
  // Icons are square, as high as the upper panel stack. The fallback also covers a stack whose
  // height is still zero.
  const GameScreenRecord* s = GameScreen;
  const int32_t height = s != nullptr ? s->PanelUpperStack.Window.Height : 0;
  return height > 0 ? uint32_t(height) : ICON_FALLBACK_SIDE;
}

// Returns the cached icon of a type, rendering it on first use. The cache keeps ownership, so
// callers must not free the result. A failed render leaves the slot null and is tried again at the
// next call.
GfxResource* IconOf(WorldView* view, uint32_t page, uint32_t id) {
  const ArmyType* type = TypeOf(id);
  if (type == nullptr || view == nullptr) return nullptr;
  const uint32_t slot = ArmyTypeReference(type);
  // Slot 0 must be refused here, because slot - 1 would wrap to a huge index.
  if (slot == 0 || slot > ARMY_TYPE_SLOTS) return nullptr;
  // A reference to the cache slot, so the assignment below stores the new icon in the cache as
  // well.
  GfxResource*& icon = EditorIcons[slot - 1];
  if (icon == nullptr) {
    // Objects, and ids from EDITOR_NEUTRAL_ICON_IDS up, are drawn with owner 0; other types use
    // the owner chosen in the editor.
    const uint32_t owner = page == EDITOR_PAGE_OBJECTS || id >= EDITOR_NEUTRAL_ICON_IDS ? 0 : EditorPage.Owner;
    const uint32_t side = IconSide();
    const Result<GfxResource*> rendered = RenderUnitIcon(side, side, owner, id, view);
    icon = rendered.Failed() ? nullptr : rendered.value;
  }
  return icon;
}

// --- leaving the level

void (*PreviousLevelStopping)() = nullptr;

// Runs the hook that was installed before, then drops what must not reach the next level: icons,
// buffers, the key override, half-finished gestures and the water light's global flags. The view's
// callbacks are not touched here.
void StopEditorForLevelEnd() {
  if (PreviousLevelStopping != nullptr) PreviousLevelStopping();
  FreeEditorIcons();
  FreeEditorBuffers();
  GameWindowKeyOverride = nullptr;
  ResetEditorGestures();
  TerrainEditFlags[TERRAIN_EDIT_GROUND_FLAGS] &= ~WATER_LAYER_EDIT_BIT;
  TerrainEditFlags[TERRAIN_EDIT_DRY_WATER_MASK] = TERRAIN_DRY_WATER_MASK;
}

// --- the panel's messages

WorldView* View() { return LevelMapView(); }

void OnPageButton(uint32_t page) { ShowEditorPage(View(), page); }

// The handlers take one argument that does not tell page or tool, so both are fixed at compile
// time and each table entry gets its own instance.
template <uint32_t Page, uint32_t Tool>
void OnToolButton(uintptr_t) {
  SelectEditorTool(View(), Page, Tool);
}
template <uint32_t Page>
void OnPageMessage(uintptr_t) {
  OnPageButton(Page);
}
// Issues a command at once instead of choosing a tool. Message 0x111a passes 0 as the first
// argument and 0x111b passes 1.
template <uint32_t All>
void OnWaterLevelButton(uintptr_t) {
  IssueCommand(All, EDITOR_WATER_PASSES_MAX, 0, CMD_EDITOR_LEVEL_WATER);
}

// The argument is the address of the pressed cell's button, so the cell is found by comparing
// addresses. Its type is the scroll offset plus its index: with offset 8, cell 3 stands for type
// 11. Cells past the last terrain type do nothing.
void OnPaletteCell(uintptr_t argument) {
  const GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  for (uint32_t k = 0; k < EDITOR_PALETTE_CELLS; ++k)
    if (argument == reinterpret_cast<uintptr_t>(&s->LowerEditorCellButtons[k])) {
      const uint32_t type = EditorPage.PaletteOffset + k;
      if (type <= EDITOR_LAST_TERRAIN_TYPE) SelectTerrainType(type);
      return;
    }
}

// An entry's position is its message minus 0x1100, so 0x1110 must stand at index 16. Keep the null
// entries: removing one would shift every later message to the wrong handler.
GuiMessageHandler EditorPanelEventTable[EDITOR_PANEL_GROUP_ENTRIES] = {
    OnPageMessage<EDITOR_PAGE_HEIGHTS>,   // 0x1100
    OnPageMessage<EDITOR_PAGE_TYPES>,     // 0x1101
    OnPageMessage<EDITOR_PAGE_WATER>,     // 0x1102
    nullptr,                              // 0x1103
    OnPageMessage<EDITOR_PAGE_RESOURCES>, // 0x1104
    OnPageMessage<EDITOR_PAGE_UNITS>,     // 0x1105
    OnPageMessage<EDITOR_PAGE_OBJECTS>,   // 0x1106
    nullptr,                              // 0x1107
    OnToolButton<0, 0>, OnToolButton<0, 1>, OnToolButton<0, 2>, OnToolButton<0, 3>,  // 0x1108 - 0x110b
    OnToolButton<1, 0>, OnToolButton<1, 1>, OnToolButton<1, 2>, OnToolButton<1, 3>,  // 0x110c - 0x110f
    OnPaletteCell,                                                                   // 0x1110
    OnToolButton<3, 0>, OnToolButton<3, 1>, OnToolButton<3, 2>,                      // 0x1111 - 0x1113
    OnToolButton<4, 0>, OnToolButton<4, 1>, OnToolButton<4, 2>,                      // 0x1114 - 0x1116
    OnToolButton<2, 0>, OnToolButton<2, 1>, OnToolButton<2, 2>,                      // 0x1117 - 0x1119
    OnWaterLevelButton<0>, OnWaterLevelButton<1>,                                    // 0x111a, 0x111b
    OnToolButton<5, 0>, OnToolButton<5, 1>,                                          // 0x111c, 0x111d
};

}  // namespace

// Owner starts at 1 because 0 marks a record that was not set up yet.
void ResetEditorPage() {
  EditorPage = {};
  EditorPage.Owner = 1;
  EditorPage.ObjectType = EDITOR_FIRST_OBJECT_TYPE;
}

// Makes a page current: the record and panel first, then the view's state bits and light. Without
// a view the choice is still kept, and EnterEditorMode applies it later.
void ShowEditorPage(WorldView* view, uint32_t page) {
  if (page >= EDITOR_PAGE_COUNT) return;
  const PageEntry& entry = PAGES[page];
  EditorPage.Page = page;
  CheckPageButton(page);
  ShowPanelPages(entry.PanelPage);
  if (view == nullptr) return;
  view->State = (view->State & ~entry.Clear) | entry.Set;
  ApplyTerrainLight(view, entry.WaterLight);
  // The zone markers follow the tool of the resources page, so its remembered tool has to be
  // handed to the view again when the page opens.
  if (page == EDITOR_PAGE_RESOURCES) view->ZoneMarkerSelector = EditorPage.Tools[page];
  // The units page shares the info panel through PickedArmyType, so the chosen unit is put back
  // there each time the page opens.
  if (page == EDITOR_PAGE_UNITS) ShowEditorArmyType(view, page);
}

// Tools are remembered per page, and choosing one does not change the current page. Numbers out of
// range are ignored.
void SelectEditorTool(WorldView* view, uint32_t page, uint32_t tool) {
  if (page >= EDITOR_PAGE_COUNT || tool >= TOOL_COUNTS[page]) return;
  EditorPage.Tools[page] = tool;
  CheckToolButton(page, tool);
  if (page == EDITOR_PAGE_RESOURCES && view != nullptr) view->ZoneMarkerSelector = tool;
}

bool TerrainTypeHasTextures(uint32_t type) {
  // The range test comes first so that the table is not read past its end.
  return type < TERRAIN_TYPE_COUNT && TerrainVariantTextures[type] != nullptr &&
         TerrainVariantTextures[type]->Gfx != nullptr;
}

void SelectTerrainType(uint32_t type) {
  if (type > EDITOR_LAST_TERRAIN_TYPE) return;
  EditorPage.TerrainType = type;
  // Scrolls the palette by whole rows until the type is visible. If a row had 4 cells and the
  // palette 16, type 17 at offset 0 would move the offset to 4, showing 4 to 19. The offset must
  // stay a multiple of EDITOR_PALETTE_ROW, or the unsigned subtraction could wrap below zero.
  uint32_t& offset = EditorPage.PaletteOffset;
  while (type < offset) offset -= EDITOR_PALETTE_ROW;
  while (type >= offset + EDITOR_PALETTE_CELLS) offset += EDITOR_PALETTE_ROW;
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  auto picture = [](uint32_t t) { return TerrainTypeHasTextures(t) ? TerrainVariantTextures[t]->Gfx : nullptr; };
  s->UpperEditorBoxes[1].Images = picture(type);
  s->UpperEditorBoxes[1].Frame = 0;
  InvalidateWindow(&s->UpperEditorBoxes[1].Window);
  for (uint32_t k = 0; k < EDITOR_PALETTE_CELLS; ++k) {
    const uint32_t t = offset + k;
    // Cells beyond the last type, and types without textures, are emptied; otherwise they would
    // keep the picture from before the scroll.
    s->LowerEditorCells[k].Images = t <= EDITOR_LAST_TERRAIN_TYPE ? picture(t) : nullptr;
    s->LowerEditorCells[k].Frame = 0;
    InvalidateWindow(&s->LowerEditorCells[k].Window);
    PushButtonRecord& cell = s->LowerEditorCellButtons[k];
    const uint32_t before = cell.Window.State;
    cell.Window.State = t == type ? before | BUTTON_PRESSED : before & ~BUTTON_PRESSED;
    if (cell.Window.State != before) InvalidateWindow(&cell.Window);
  }
}

// Splits the army types between two pages by one flag: types with ARMY_EDITOR_OBJECT belong to
// objects, the rest to units. For other pages, and for ids without a type, the answer is false.
bool IsArmyTypeListed(uint32_t page, uint32_t id) {
  const ArmyType* type = TypeOf(id);
  if (type == nullptr) return false;
  const bool object = (type->Flags() & ARMY_EDITOR_OBJECT) != 0;
  return page == EDITOR_PAGE_OBJECTS ? object : page == EDITOR_PAGE_UNITS && !object;
}

// Stricter than IsArmyTypeListed: the type must also carry ARMY_EDITOR_PLACED. Listed ids form the
// families, and these are the ones the stepping may stop at.
bool IsArmyTypeOfKind(uint32_t page, uint32_t id) {
  const ArmyType* type = TypeOf(id);
  return type != nullptr && IsArmyTypeListed(page, id) && (type->Flags() & ARMY_EDITOR_PLACED) != 0;
}

uint32_t NextArmyFamily(uint32_t page, uint32_t id) { return StepFamily(page, id, 1); }
uint32_t PreviousArmyFamily(uint32_t page, uint32_t id) { return StepFamily(page, id, -1); }
uint32_t NextInArmyFamily(uint32_t page, uint32_t id) { return StepInFamily(page, id, 1); }
uint32_t PreviousInArmyFamily(uint32_t page, uint32_t id) { return StepInFamily(page, id, -1); }

// Puts the chosen type's icon in its page's box, or empties the box if the type is not placeable
// there. For units it goes on to set the info panel, which callers that only want the icon must
// undo, as EnterEditorMode does.
void ShowEditorArmyType(WorldView* view, uint32_t page) {
  if (page != EDITOR_PAGE_UNITS && page != EDITOR_PAGE_OBJECTS) return;
  const uint32_t id = page == EDITOR_PAGE_UNITS ? EditorPage.UnitType : EditorPage.ObjectType;
  GameScreenRecord* s = GameScreen;
  if (s != nullptr) {
    ImageBoxRecord& box = s->UpperEditorFillBoxes[page == EDITOR_PAGE_UNITS ? 0 : 1];
    box.Images = IsArmyTypeOfKind(page, id) ? IconOf(view, page, id) : nullptr;
    box.Frame = 0;
    InvalidateWindow(&box.Window);
  }
  if (page != EDITOR_PAGE_UNITS || !IsArmyTypeOfKind(page, id)) return;
  if (TypeOf(id) == nullptr) return FatalErrorVector(FailWithNumber(ERROR_ARMY_TYPE_UNKNOWN, id));
  // Set before the refresh, so that the panel is rebuilt for the new type.
  PickedArmyType = id;
  RefreshInfoPanel();
  if (s != nullptr) {
    s->LowerEditorText.TextId = StringId(INFO_TEXT_ARMY_TYPE);
    InvalidateWindow(&s->LowerEditorText.Window);
  }
}

void FreeEditorIcons() {
  for (GfxResource*& icon : EditorIcons) {
    if (icon != nullptr) GraphicsVectors.FreeGfxFile(icon);
    icon = nullptr;
  }
  // The boxes point at icons just freed, so their pointers must be cleared before the next
  // drawing.
  if (GameScreen != nullptr)
    for (ImageBoxRecord& box : GameScreen->UpperEditorFillBoxes) box.Images = nullptr;
}

uint32_t CachedEditorIconCount() {
  return uint32_t(std::count_if(std::begin(EditorIcons), std::end(EditorIcons), [](GfxResource* g) { return g != nullptr; }));
}

// Needs a view, while the game screen and the field may be absent. The remembered types are made
// valid before the pages that show them are drawn.
void EnterEditorMode(WorldView* view) {
  if (GameScreen != nullptr) {
    GameScreenRecord* s = GameScreen;
    ShowPanelPages(PAGES[EditorPage.Page].PanelPage);
    // Both bars use page 0 in play, 1 in the editor and 2 while the editor's side panel is hidden.
    // With the panel hidden they are left alone.
    if (SidePanelShown()) {
      SelectPage(&W(s->ResourceBarStack), 1);
      SelectPage(&W(s->ListBarStack), 1);
    }
    SelectPage(&W(s->PanelMenuStack), 1);
  }
  // Play has DrawPlacementPreview here; the editor draws no such preview, and LeaveEditorMode puts
  // it back.
  view->PassCallback = nullptr;
  view->OnKey = DispatchEditorViewKey;
  view->OnHover = OnEditorHover;
  view->OnHoverPressed = OnEditorHover;
  view->OnButtonDown = OnEditorButtonDown;
  view->OnDrag = OnEditorDrag;
  view->OnButtonUp = OnEditorButtonUp;
  view->CameraChanged = OnEditorCameraMoved;
  view->OnClick = OnEditorMiddleClick;
  GameWindowKeyOverride = DispatchEditorWindowKey;
  ResetEditorGestures();
  // The owner kept from an earlier level may be past this level's players.
  EditorPage.Owner = std::clamp<uint32_t>(EditorPage.Owner, 1, std::max<uint32_t>(1, GameCountersRecord.PlayerCount));
  // Each page has its own row of tool buttons, so all rows are set now and a later page change
  // need not touch them.
  for (uint32_t page = 0; page < EDITOR_PAGE_COUNT; ++page) CheckToolButton(page, EditorPage.Tools[page]);
  // The films stop: the editor's pages take their place.
  ResetVideoMessages();
  if (GameScreen != nullptr) GameScreen->VideoWindow.Frame = PANEL_PICTURE_FRAME;
  // Selecting the same type again fills the palette's pictures and scrolls it into view.
  SelectTerrainType(EditorPage.TerrainType);
  // On a first visit, or in a level with other army types, the remembered id may not be placeable.
  // The search then moves on to one that is, or keeps the id if there is none.
  if (!IsArmyTypeOfKind(EDITOR_PAGE_UNITS, EditorPage.UnitType))
    EditorPage.UnitType = NextArmyFamily(EDITOR_PAGE_UNITS, EditorPage.UnitType);
  if (!IsArmyTypeOfKind(EDITOR_PAGE_OBJECTS, EditorPage.ObjectType))
    EditorPage.ObjectType = NextArmyFamily(EDITOR_PAGE_OBJECTS, EditorPage.ObjectType);
  ShowEditorPage(view, EditorPage.Page);
  ShowEditorArmyType(view, EDITOR_PAGE_OBJECTS);
  // ShowEditorPage has already done this if the units page is open. On other pages the call is
  // wanted for the icon only, and the block below takes back the info panel selection it makes.
  if (EditorPage.Page != EDITOR_PAGE_UNITS) ShowEditorArmyType(view, EDITOR_PAGE_UNITS);
  if (EditorPage.Page != EDITOR_PAGE_UNITS) {
    PickedArmyType = 0;
    RefreshInfoPanel();
  }
  if (FieldMap* field = view->Field) {
    // The map is revealed first, so that the object refresh and the fog after it work from the new
    // visibility. LeaveEditorMode keeps the same order when hiding it.
    RevealMapForPlayer(field, view->ViewPlayer);
    RunWorldObjectOperation(view, OBJECT_OP_REFRESH_VISIBILITY);
    SetTerrainFog(field, view->ViewPlayer);
    // The water stands still, and no claim of the running game stays in the cells.
    for (WaterWaveEntry& wave : WaterWaveTable) wave.OffsetX = wave.OffsetY = wave.OffsetZ = 0;
    FieldCell* cells = FieldCells(field);
    // The cast widens the product to size_t before multiplying, so the cell count is not limited
    // by the type of Width.
    for (size_t i = 0; i < size_t(field->Width) * field->Height; ++i) cells[i].ClaimantModule = cells[i].ClaimWord = 0;
    field->ChangeFlags |= FIELD_CHANGED;
  }
  InvalidateView(view);
}

// The counterpart of EnterEditorMode: panel pages, callbacks, fog, state bits and light go back to
// play. EditorPage is left as it is, so the next visit resumes with the same page and tools.
void LeaveEditorMode(WorldView* view) {
  if (GameScreen != nullptr) {
    GameScreenRecord* s = GameScreen;
    ShowPanelPages(0);
    if (SidePanelShown()) {
      SelectPage(&W(s->ResourceBarStack), 0);
      SelectPage(&W(s->ListBarStack), 0);
    }
    SelectPage(&W(s->PanelMenuStack), 0);
  }
  view->PassCallback = DrawPlacementPreview;
  view->OnKey = DispatchMapViewKey;
  view->OnHover = OnMapViewHover;
  view->OnHoverPressed = OnMapViewHover;
  view->OnButtonDown = OnMapViewButtonDown;
  view->OnDrag = OnMapViewDrag;
  view->OnButtonUp = OnMapViewButtonUp;
  view->CameraChanged = OnMapViewCameraMoved;
  view->OnClick = OnMapViewMiddleClick;
  GameWindowKeyOverride = nullptr;
  ResetEditorGestures();
  FreeEditorIcons();
  if (FieldMap* field = view->Field) {
    // A map that the game itself has revealed stays revealed after the editor closes.
    if ((GameFlags & GAME_MAP_REVEALED) == 0) HideMapForPlayer(field, view->ViewPlayer);
    RunWorldObjectOperation(view, OBJECT_OP_REFRESH_VISIBILITY);
    SetTerrainFog(field, view->ViewPlayer);
  }
  view->State = (view->State & ~VIEW_EDITOR_BITS) | VIEW_SELECTION_OVERLAYS;
  // Also restores the global terrain flags, in case the editor was left from the water page.
  ApplyTerrainLight(view, false);
  StepWaterWaves();
  PickedArmyType = 0;
  RefreshInfoPanel();
  InvalidateView(view);
}

// The current state is read before any page is changed, as every choice below depends on it.
// Without a game screen nothing happens, and the setting stays as it was.
void ToggleEditorSidePanel(WorldView* view) {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  const bool hide = SidePanelShown();
  SelectPage(&W(s->SidePanelStack), hide ? 1 : 0);
  SelectPage(&W(s->ResourceBarStack), hide ? 2 : 1);
  SelectPage(&W(s->ListBarStack), hide ? 2 : 1);
  // The map view reaches the right edge, or ends where the panel begins.
  const PanelMetricsRecord& m = PanelMetrics;
  // The offset is minus the sum of the three panel widths: 10, 200 and 6 would give -216. It must
  // be set before RelayoutAllScreens, which lays the windows out anew.
  W(s->MapViewStack).RightOffset = hide ? 0 : -(m.W[0] + m.W[1] + m.W[2]);
  const uint32_t options = GetSettingDword(0, SETTING_PANEL_OPTIONS);
  // Changes the one bit and writes the other panel options back as read.
  SetSettingDword(hide ? options | PANEL_OPTION_HIDDEN : options & ~PANEL_OPTION_HIDDEN, SETTING_PANEL_OPTIONS);
  RelayoutAllScreens();
  if (view != nullptr) InvalidateView(view);
}

Status RegisterEditorPanelGroup() { return RegisterMessageGroup(EDITOR_PANEL_GROUP, EditorPanelEventTable); }

// May be called again. The hook test keeps StopEditorForLevelEnd from being saved as its own
// predecessor, which would make it call itself without end.
void InstallEditorRoutines() {
  InstallEditorCommands();
  EditorModeRoutines = {.Enter = EnterEditorMode, .Leave = LeaveEditorMode};
  if (LevelPlayHooks.LevelStopping != StopEditorForLevelEnd) {
    PreviousLevelStopping = LevelPlayHooks.LevelStopping;
    LevelPlayHooks.LevelStopping = StopEditorForLevelEnd;
  }
  // Sets the defaults on the first call only, so later calls keep the user's page, tools and
  // types.
  if (EditorPage.Owner == 0) ResetEditorPage();
}
