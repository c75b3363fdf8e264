/*
 * Turns the map editor's mouse and key events into game commands and into changes of the open
 * page, tool and view. The open page and its tool decide what a press, drag or release means. The
 * three share EditorGesture: the press stores an anchor, a brush vertex or a flag value, the drag
 * steps reuse it, and the release ends the gesture. Terrain and units are changed only through
 * issued commands, so their effect is not assumed to be there right after issuing. Keys run
 * through two tables ended by an empty entry, and the modifiers of the key reach the handlers
 * through HeldModifiers.
 */
#include "ui/editor/editor_input.h"

#include <algorithm>

#include "platform/keyboard_input.h"
#include "platform/mouse_input.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/level_session.h"
#include "session/screenshots.h"
#include "ui/editor/editor_commands.h"
#include "ui/editor/editor_mode.h"
#include "shared/terrain_tables.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/in_game_dialogs.h"
#include "ui/ingame/selection.h"
#include "world/module_instances.h"
#include "world/player_records.h"
#include "world/terrain_queries.h"
#include "world/units.h"
#include "world/world_pick.h"
#include "world/world_view.h"
#include "world/world_view_camera.h"

EditorGestureRecord EditorGesture{};

namespace {

constexpr uint32_t KEY_NONE = 0;
constexpr uint32_t QUIT_MODE_LEAVE = 0;
constexpr int32_t ZOOM_SHIFT = 2;
// Added before the fraction is masked off, so a coordinate that falls slightly short of its vertex
// is not cut down to the previous one: 0x2FFF becomes 0x3000, while 0x3000 stays 0x3000.
constexpr uint32_t VERTEX_ROUNDING = 0x3FF;
constexpr uint32_t VERTEX_MASK = ~uint32_t(0xFFF);
// How much deeper than the ground point under the pointer a unit's origin may lie and still count
// as pointed at.
constexpr int32_t HIDDEN_DEPTH = 0x1000;
constexpr uint32_t START_CAMERAS = 7;

// Cursor shapes of the editor's hover.
enum : int32_t {
  CURSOR_LEVEL = 0x1c,
  CURSOR_WATER = 0x1d,
  CURSOR_RAISE = 0x1e,
  CURSOR_NO_INFLOW = 0x1f,
  CURSOR_SMOOTH = 0x20,
  CURSOR_RESOURCE = 0x21,
  CURSOR_PAINT = 0x22,
  CURSOR_FILL_TO_BORDER = 0x23,
  CURSOR_FILL_REGION = 0x24,
  CURSOR_CAN_STAND = 0x17,
  CURSOR_CANNOT_STAND = 0x18,
  CURSOR_OVER_UNIT = 0x19,
  CURSOR_NOT_OVER_UNIT = 0x1a,
  CURSOR_PICK_FITS = 0x15,
  CURSOR_PICK_REFUSED = 0x16,
};

// Handlers receive only the view, so Dispatch stores the modifiers here just before the call and
// ArrowKey reads them back.
uint32_t HeldModifiers = 0;  // of the key being dispatched
uint32_t Page() { return EditorPage.Page; }
// The page index is clamped to the last entry, so an out-of-range page cannot read past the tool
// array.
uint32_t Tool() { return EditorPage.Tools[std::min<uint32_t>(EditorPage.Page, EDITOR_PAGE_COUNT - 1)]; }
bool HasGround(int32_t groundDepth) { return groundDepth != VIEW_NO_DEPTH; }
bool ShiftOrCtrl() { return (KeyModifierState & (KEY_SHIFT | KEY_CTRL)) != 0; }
// Takes the command id first so that unused arguments can be left out; they are sent as zero.
void Issue(uint32_t id, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) { IssueCommand(a, b, c, id); }
PlayerStateRecord* Local() { return ParticipantState(LocalPlayerIndex); }

// The nearest vertex of a ground point in 20.12, rounded to a whole vertex.
struct LatticeVertex {
  // When false, x and y are only filler zeros and must not be used as a vertex.
  bool ok;
  int32_t x, y;
};
// Fails without ground under the pointer, without a field, or when no near vertex is found. The
// world position of the vertex is converted to grid units and its fraction removed, so callers can
// compare vertices exactly and shift right by 12 to get the cell index.
LatticeVertex VertexOf(const WorldView* view, int32_t groundX, int32_t groundY, int32_t groundDepth) {
  if (!HasGround(groundDepth) || view->Field == nullptr) return {false, 0, 0};
  const TerrainVertexPoint near = GetNearestTerrainVertex(view->Field, groundX, groundY);
  if (!near.ok) return {false, 0, 0};
  const TerrainGridPoint grid = WorldToTerrainGrid(near.x, near.y);
  return {true, int32_t((uint32_t(grid.column) + VERTEX_ROUNDING) & VERTEX_MASK),
          int32_t((uint32_t(grid.row) + VERTEX_ROUNDING) & VERTEX_MASK)};
}

// Returns the unit only if it can be acted on: it still has an object, is not a temporary one such
// as CanStand makes, and is not hidden behind the ground. Without ground under the pointer the
// depth test is skipped.
UnitRecord* UnitUnder(const WorldObject* object, int32_t groundDepth) {
  if (object == nullptr || object->Class != WORLD_CLASS_UNIT) return nullptr;
  const int32_t depth = CameraDepthOf({object->Transform.t[0], object->Transform.t[1], object->Transform.t[2]});
  // Widened to 64 bits so that the subtraction cannot overflow for an extreme depth.
  if (HasGround(groundDepth) && int64_t(depth) - HIDDEN_DEPTH > int64_t(groundDepth)) return nullptr;
  UnitRecord* unit = UnitOfObject(object);
  return unit != nullptr && unit->Object != 0 && !IsTemporaryUnit(unit) ? unit : nullptr;
}

uint32_t CreatedType() { return Page() == EDITOR_PAGE_OBJECTS ? EditorPage.ObjectType : EditorPage.UnitType; }
// Objects are created with owner 0; only units take the owner chosen on the page.
uint32_t CreatedOwner() { return Page() == EDITOR_PAGE_OBJECTS ? 0 : EditorPage.Owner; }

// Whether the placed unit, or else a temporary unit of what a press would
// create, could stand at the point.
bool CanStand(WorldView* view, int32_t x, int32_t y, bool placed) {
  const PlayerStateRecord* state = Local();
  UnitRecord* unit = placed && state != nullptr ? UnitAt(state->PlacingUnit) : nullptr;
  // A unit already being placed is tested as it stands, so x and y matter only for the temporary
  // unit below.
  if (unit != nullptr && unit->Object != 0) return TestUnitStandHere(unit, view);
  const Result<UnitRecord*> made =
      CreateUnit(CREATE_UNIT_TEMPORARY, 0, y, x, CreatedOwner(), CreatedType(), view);
  if (made.Failed()) return false;
  const bool fits = TestUnitStandHere(made.value, view);
  // The temporary unit exists only for the test and must be destroyed whatever the result, or each
  // hover would leave one behind.
  DestroyUnit(view, made.value);
  return fits;
}

bool HasPlacedUnit() {
  const PlayerStateRecord* state = Local();
  const UnitRecord* unit = state != nullptr ? UnitAt(state->PlacingUnit) : nullptr;
  return unit != nullptr && unit->Object != 0;
}

// --- the marked rectangle

void RectangleRows(int32_t ax, int32_t ay, int32_t ex, int32_t ey, uint32_t command) {
  const auto round = [](int32_t v) { return int32_t(uint32_t(v) & VERTEX_MASK); };
  const int32_t left = round(std::min(ax, ex)), right = round(std::max(ax, ex));
  const int32_t top = round(std::min(ay, ey)), bottom = round(std::max(ay, ey));
  // The counter is 64 bits wide so that stepping past a bottom row near the int32 limit cannot
  // overflow.
  for (int64_t y = top; y <= bottom; y += EDITOR_VERTEX) Issue(command, uint32_t(left), uint32_t(y), uint32_t(right));
}

void MarkPress(const LatticeVertex& v) {
  EditorGestureRecord& g = EditorGesture;
  // Cleared before the check, so a press off the ground leaves no old anchor for the following
  // drag steps to extend.
  g.MarkAnchorX = g.MarkAnchorY = EDITOR_NO_POSITION;
  if (!v.ok) return;
  // Shift or Ctrl keeps the existing marks, so that several rectangles can be joined.
  if (!ShiftOrCtrl()) Issue(CMD_EDITOR_CLEAR_MARKS);
  g.MarkAnchorX = g.MarkEndX = v.x;
  g.MarkAnchorY = g.MarkEndY = v.y;
}

void MarkDrag(const LatticeVertex& v) {
  EditorGestureRecord& g = EditorGesture;
  if (!v.ok || g.MarkAnchorX == EDITOR_NO_POSITION) return;
  // The previous rectangle is unmarked before the new one is marked. In the other order the rows
  // would be wiped wherever the two overlap, which between drag steps is nearly the whole area.
  RectangleRows(g.MarkAnchorX, g.MarkAnchorY, g.MarkEndX, g.MarkEndY, CMD_EDITOR_UNMARK_ROW);
  g.MarkEndX = v.x;
  g.MarkEndY = v.y;
  RectangleRows(g.MarkAnchorX, g.MarkAnchorY, g.MarkEndX, g.MarkEndY, CMD_EDITOR_MARK_ROW);
}

// --- the selection box

void SendInThrees(const uint32_t* units, uint32_t count, uint32_t command) {
  for (uint32_t i = 0; i < count; i += 3)
    Issue(command, units[i], i + 1 < count ? units[i + 1] : 0, i + 2 < count ? units[i + 2] : 0);
}

void OpenSelectionBox(WorldView* view) {
  view->State |= VIEW_DRAG_FRAME;
  Issue(CMD_CLEAR_SELECTION);
}

// Compares the box with the current selection and sends only the differences. Each step is limited
// to a fixed number of additions and removals; units beyond it are still different at the next
// step and are picked up then.
void SelectionBoxStep(WorldView* view) {
  if ((view->State & VIEW_DRAG_FRAME) == 0) return;
  uint32_t adds[EDITOR_SELECTION_CHANGES_PER_STEP], removes[EDITOR_SELECTION_CHANGES_PER_STEP];
  uint32_t addCount = 0, removeCount = 0;
  for (WorldObject* o = view->VisibleList; o != nullptr; o = o->Next) {
    if (o->Class != WORLD_CLASS_UNIT) continue;
    const UnitRecord* unit = UnitOfObject(o);
    if (unit == nullptr || unit->Object == 0 || IsTemporaryUnit(unit) || unit->Player != view->ViewPlayer) continue;
    const bool inside = IsObjectInScreenRect(view, o);
    const bool selected = IsUnitSelected(unit);
    const uint32_t reference = UnitReference(unit);
    // The selection changes only when the command runs, so a unit whose change is still queued is
    // passed over instead of being sent again at every drag step.
    if (inside && !selected && addCount < EDITOR_SELECTION_CHANGES_PER_STEP &&
        !IsCommandQueued(CMD_ADD_UNITS_TO_SELECTION, reference))
      adds[addCount++] = reference;
    if (!inside && selected && removeCount < EDITOR_SELECTION_CHANGES_PER_STEP &&
        !IsCommandQueued(CMD_REMOVE_UNITS_FROM_SELECTION, reference))
      removes[removeCount++] = reference;
  }
  SendInThrees(removes, removeCount, CMD_REMOVE_UNITS_FROM_SELECTION);
  SendInThrees(adds, addCount, CMD_ADD_UNITS_TO_SELECTION);
}

// --- the unit drag

void UnitDrag(WorldView* view, int32_t groundX, int32_t groundY, int32_t groundDepth) {
  EditorGestureRecord& g = EditorGesture;
  if (!HasGround(groundDepth)) return;
  // With button 1 held the unit moves; a drag without it turns the unit instead.
  if ((MouseButtons.load() & MOUSE_BIT_BUTTON1) != 0) {
    // Sends the distance from the last ground point, not from the press, so the stored point must
    // advance with each command or the same distance would be applied again.
    Issue(CMD_EDITOR_MOVE_UNIT, uint32_t(groundX - g.GroundX), uint32_t(groundY - g.GroundY));
    g.GroundX = groundX;
    g.GroundY = groundY;
    // The turning base follows the pointer during a move, so changing over to turning starts from
    // a zero distance.
    g.TurnX = view->DragCurrentX;
    g.TurnY = view->DragCurrentY;
    return;
  }
  const int32_t dx = view->DragCurrentX - g.TurnX;
  if (dx == 0) return;
  Issue(CMD_EDITOR_TURN_UNIT, uint32_t(dx * EDITOR_TURN_PER_PIXEL));
  // The pointer is put back to the base after each turn, so the next step measures only new
  // movement and the turn is not limited by the screen edge.
  MouseVectors.SetMousePosition(g.TurnX, g.TurnY);
}

// Sets the bases for UnitDrag: the ground point for moving and the pressed pixel for turning. It
// must run at the press, or the first drag step would measure from an earlier gesture.
void RememberUnitGesture(const WorldView* view, int32_t groundX, int32_t groundY) {
  EditorGestureRecord& g = EditorGesture;
  g.GroundX = groundX;
  g.GroundY = groundY;
  g.PressX = g.TurnX = view->DragPressX;
  g.PressY = g.TurnY = view->DragPressY;
}

// --- the keys

void Page(WorldView* view, uint32_t page) { ShowEditorPage(view, page); }
void PageAndTool(WorldView* view, uint32_t page, uint32_t tool) {
  ShowEditorPage(view, page);
  SelectEditorTool(view, page, tool);
}

void LeaveAndQuitKey(WorldView*) {
  Issue(CMD_TOGGLE_EDITOR_MODE, EDITOR_LEAVE);
  Issue(CMD_PLAYER_QUIT, QUIT_MODE_LEAVE);
}
void StatusTextKey(WorldView*) {
  if (GameScreen == nullptr) return;
  uint32_t& id = GameScreen->StatusLine.TextId;
  // Steps through the status line's texts and returns to the first one after the last, or when the
  // present id lies below the range.
  id = id >= EDITOR_STATUS_TEXT_LAST || id < STATUS_LINE_FIRST_TEXT ? STATUS_LINE_FIRST_TEXT : id + 1;
  InvalidateWindow(&GameScreen->StatusLine.Window);
}
void SaveKey(WorldView*) { Issue(CMD_EDITOR_SAVE); }
void ScreenshotKey(WorldView*) { TakeScreenshot(); }
void SidePanelKey(WorldView* view) { ToggleEditorSidePanel(view); }
void LeaveKey(WorldView*) { Issue(CMD_TOGGLE_EDITOR_MODE, EDITOR_LEAVE); }
void UndoKey(WorldView*) {
  if (Page() == EDITOR_PAGE_HEIGHTS) Issue(CMD_EDITOR_UNDO_HEIGHTS);
  else if (Page() == EDITOR_PAGE_TYPES) Issue(CMD_EDITOR_UNDO_TYPES);
}

template <int32_t Step>
void OwnerKey(WorldView* view) {
  if (Page() != EDITOR_PAGE_UNITS) return;
  // Owners run from 1 to the player count, taken as at least 1. With four players, stepping
  // forward from 4 gives 1 and stepping back from 1 gives 4.
  const uint32_t count = std::max<uint32_t>(1, GameCountersRecord.PlayerCount);
  uint32_t& owner = EditorPage.Owner;
  if (Step > 0) owner = owner >= count ? 1 : owner + 1;
  else owner = owner <= 1 ? count : owner - 1;
  FreeEditorIcons();
  ShowEditorArmyType(view, EDITOR_PAGE_UNITS);
  ShowEditorArmyType(view, EDITOR_PAGE_OBJECTS);
}

// The next terrain type with a texture set, stepping by `step` over 0 to 25;
// at most one round.
void StepTerrainType(int32_t step, uint32_t times) {
  uint32_t type = EditorPage.TerrainType;
  for (uint32_t n = 0; n < times; ++n) {
    uint32_t t = type;
    bool found = false;
    for (uint32_t tries = 0; tries < EDITOR_TERRAIN_STEP_TRIES && !found; ++tries) {
      // Adding the type count keeps the dividend from going negative on a backward step: with 26
      // types, going back from 0 gives (0 - 1 + 26) % 26 = 25.
      t = uint32_t((int32_t(t) + step + int32_t(TERRAIN_TYPE_COUNT)) % int32_t(TERRAIN_TYPE_COUNT));
      found = TerrainTypeHasTextures(t);
    }
    // When no type with textures turns up, the selection is left as it was, even if earlier rounds
    // had moved on.
    if (!found) return;
    type = t;
  }
  SelectTerrainType(type);
}

enum class Arrow { Left, Right, Up, Down };

void ArrowKey(WorldView* view, Arrow arrow) {
  const bool shift = (HeldModifiers & KEY_SHIFT) != 0, ctrl = (HeldModifiers & KEY_CTRL) != 0;
  // Shift and Ctrl take the arrows away from the page and turn the lights: Shift the first, Ctrl
  // the second, both when both are held.
  if (shift || ctrl) {
    const int32_t turn = arrow == Arrow::Left ? -EDITOR_LIGHT_STEP : arrow == Arrow::Right ? EDITOR_LIGHT_STEP : 0;
    const int32_t tilt = arrow == Arrow::Up ? -EDITOR_LIGHT_STEP : arrow == Arrow::Down ? EDITOR_LIGHT_STEP : 0;
    if (shift) Issue(CMD_EDITOR_TURN_FIRST_LIGHT, uint32_t(turn), uint32_t(tilt));
    if (ctrl) Issue(CMD_EDITOR_TURN_SECOND_LIGHT, uint32_t(turn), uint32_t(tilt));
    return;
  }
  const uint32_t page = Page();
  if (page == EDITOR_PAGE_TYPES) {
    const bool back = arrow == Arrow::Left || arrow == Arrow::Up;
    // Up and down move by a palette row, counted in types that have textures, so types without
    // them do not use up steps.
    StepTerrainType(back ? -1 : 1, arrow == Arrow::Left || arrow == Arrow::Right ? 1 : EDITOR_PALETTE_ROW);
    return;
  }
  if (page != EDITOR_PAGE_UNITS && page != EDITOR_PAGE_OBJECTS) return;
  uint32_t& id = page == EDITOR_PAGE_UNITS ? EditorPage.UnitType : EditorPage.ObjectType;
  // Left and right change the family, up and down move within it.
  switch (arrow) {
    case Arrow::Left: id = PreviousArmyFamily(page, id); break;
    case Arrow::Right: id = NextArmyFamily(page, id); break;
    case Arrow::Up: id = NextInArmyFamily(page, id); break;
    case Arrow::Down: id = PreviousInArmyFamily(page, id); break;
  }
  ShowEditorArmyType(view, page);
}
template <Arrow A>
void ArrowKeyOf(WorldView* view) {
  ArrowKey(view, A);
}

template <uint32_t P, uint32_t T>
void ToolKey(WorldView* view) {
  PageAndTool(view, P, T);
}
void MarkToolKey(WorldView* view) {
  // Tool 3 marks vertices on both terrain pages, so the key stays on the texture page when that is
  // open and otherwise goes to the heights page.
  PageAndTool(view, Page() == EDITOR_PAGE_TYPES ? uint32_t(EDITOR_PAGE_TYPES) : uint32_t(EDITOR_PAGE_HEIGHTS), 3);
}
template <uint32_t All>
void WaterLevelKey(WorldView* view) {
  Page(view, EDITOR_PAGE_WATER);
  Issue(CMD_EDITOR_LEVEL_WATER, All, EDITOR_WATER_PASSES_MAX);
}
template <uint32_t T>
void UnitToolKey(WorldView* view) {
  // The object page has the same three tools, so the key keeps that page; from any other page it
  // opens the units page.
  if (Page() == EDITOR_PAGE_OBJECTS) return SelectEditorTool(view, EDITOR_PAGE_OBJECTS, T);
  PageAndTool(view, EDITOR_PAGE_UNITS, T);
  ShowEditorArmyType(view, EDITOR_PAGE_UNITS);
}
template <uint32_t P>
void PageKey(WorldView* view) {
  Page(view, P);
}

// Start cameras 1 to 7: recalled, or stored from the view (F2 writes them).
template <uint32_t K>
void RecallCameraKey(WorldView* view) {
  const uint32_t* block = PlayerStartBlocks[K - 1];
  SetViewCameraPosition(view, int32_t(block[0]), int32_t(block[1]), int32_t(block[2]));
  // Word 4 holds the yaw in its low half and the pitch in its high half. The pitch passes through
  // int16_t to regain its sign: 0xFF004000 gives yaw 0x4000 and pitch -0x100.
  SetViewCameraAngles(view, int32_t(block[3]), int32_t(block[4] & 0xFFFF), int32_t(int16_t(block[4] >> 16)), ZOOM_SHIFT);
  RetargetViewOnTerrain(view);
  CommitViewZoom(view);
}
template <uint32_t K>
void StoreCameraKey(WorldView* view) {
  const Vector3 eye = GetViewCameraPosition(view);
  const ViewCameraAngles angles = GetViewCameraAngles(view);
  uint32_t* block = PlayerStartBlocks[K - 1];
  block[0] = uint32_t(eye.x);
  block[1] = uint32_t(eye.y);
  block[2] = uint32_t(eye.z);
  block[3] = uint32_t(angles.nearDistance);
  // The yaw is masked so that a negative or large value cannot spill into the pitch half.
  block[4] = (uint32_t(angles.yaw) & 0xFFFF) | uint32_t(angles.pitch) << 16;
}
void ShadowKey(WorldView* view) { view->State ^= VIEW_SHADOW_PASS; }
void PlayLimitsKey(WorldView* view) { view->State ^= VIEW_PLAY_LIMITS; }

template <uint32_t K>
constexpr std::array<KeyBinding, 2> CameraEntries() {
  // K is a digit from 1 to 7, so '0' + K names the matching number key; plain it recalls the
  // camera, with Alt it stores it.
  constexpr uint32_t key = LetterKey(char('0' + K));
  return {{{key, KEY_NONE, RecallCameraKey<K>}, {key, KEY_ALT, StoreCameraKey<K>}}};
}

constexpr std::array<KeyBinding, EDITOR_VIEW_KEY_COUNT + 1> BuildViewTable() {
  std::array<KeyBinding, EDITOR_VIEW_KEY_COUNT + 1> table{};
  size_t n = 0;
  const auto add = [&](const auto& entries) {
    for (const KeyBinding& entry : entries) table[n++] = entry;
  };
  add(CameraEntries<1>());
  add(CameraEntries<2>());
  add(CameraEntries<3>());
  add(CameraEntries<4>());
  add(CameraEntries<5>());
  add(CameraEntries<6>());
  add(CameraEntries<7>());
  table[n++] = {LetterKey('s'), KEY_ALT, ShadowKey};
  table[n++] = {LetterKey('c'), KEY_CTRL, PlayLimitsKey};
  table[n] = {0, 0, nullptr};
  return table;
}
// Guards the count against the entries added: with too few, the last slot would still have key 0
// and fail here, and with too many, the write past the array would fail the constant evaluation.
static_assert(BuildViewTable()[EDITOR_VIEW_KEY_COUNT - 1].Key != 0, "every entry filled");

template <size_t N>
bool Dispatch(const std::array<KeyBinding, N>& table, WorldView* view, uint32_t key, uint32_t modifiers) {
  // The first matching entry wins, and key 0 ends the table, so no real binding may use it.
  for (const KeyBinding* entry = table.data(); entry->Key != 0; ++entry)
    if (EditorKeyMatches(*entry, key, modifiers)) {
      HeldModifiers = modifiers;
      entry->Handler(view);
      return true;
    }
  return false;
}

}  // namespace

constinit const std::array<KeyBinding, EDITOR_WINDOW_KEY_COUNT + 1> EditorWindowKeyTable = {{
    {LetterKey('q'), KEY_ALT, LeaveAndQuitKey},
    {LetterKey('i'), KEY_CTRL, StatusTextKey},
    {FunctionKey(2), KEY_NONE, SaveKey},
    {LetterKey('p'), KEY_CTRL, ScreenshotKey},
    {LetterKey('i'), KEY_ALT, SidePanelKey},
    {LetterKey('e'), KEY_ALT, LeaveKey},
    {LetterKey('u'), KEY_NONE, UndoKey},
    {LetterKey('u'), KEY_ALT, UndoKey},
    {KEY_PAGE_UP, KEY_NONE, OwnerKey<1>},
    {KEY_PAGE_DOWN, KEY_NONE, OwnerKey<-1>},
    {KEY_LEFT, KEY_NONE, ArrowKeyOf<Arrow::Left>},
    {KEY_RIGHT, KEY_NONE, ArrowKeyOf<Arrow::Right>},
    {KEY_UP, KEY_NONE, ArrowKeyOf<Arrow::Up>},
    {KEY_DOWN, KEY_NONE, ArrowKeyOf<Arrow::Down>},
    {KEY_LEFT, KEY_CTRL, ArrowKeyOf<Arrow::Left>},
    {KEY_RIGHT, KEY_CTRL, ArrowKeyOf<Arrow::Right>},
    {KEY_UP, KEY_CTRL, ArrowKeyOf<Arrow::Up>},
    {KEY_DOWN, KEY_CTRL, ArrowKeyOf<Arrow::Down>},
    {LetterKey('a'), KEY_NONE, ToolKey<EDITOR_PAGE_HEIGHTS, 0>},
    {LetterKey('h'), KEY_NONE, ToolKey<EDITOR_PAGE_HEIGHTS, 1>},
    {LetterKey('g'), KEY_NONE, ToolKey<EDITOR_PAGE_HEIGHTS, 2>},
    {LetterKey('s'), KEY_NONE, MarkToolKey},
    {LetterKey('p'), KEY_NONE, ToolKey<EDITOR_PAGE_TYPES, 0>},
    {LetterKey('f'), KEY_NONE, ToolKey<EDITOR_PAGE_TYPES, 1>},
    {LetterKey('t'), KEY_NONE, ToolKey<EDITOR_PAGE_TYPES, 2>},
    {LetterKey('w'), KEY_NONE, ToolKey<EDITOR_PAGE_WATER, 0>},
    {LetterKey('q'), KEY_NONE, ToolKey<EDITOR_PAGE_WATER, 1>},
    {LetterKey('y'), KEY_NONE, ToolKey<EDITOR_PAGE_WATER, 2>},
    {LetterKey('c'), KEY_NONE, WaterLevelKey<0>},
    {LetterKey('d'), KEY_NONE, WaterLevelKey<1>},
    {LetterKey('n'), KEY_NONE, UnitToolKey<0>},
    {LetterKey('l'), KEY_NONE, UnitToolKey<1>},
    {LetterKey('v'), KEY_NONE, UnitToolKey<2>},
    {LetterKey('e'), KEY_NONE, PageKey<EDITOR_PAGE_UNITS>},
    {LetterKey('b'), KEY_NONE, PageKey<EDITOR_PAGE_OBJECTS>},
    {LetterKey('r'), KEY_NONE, PageKey<EDITOR_PAGE_RESOURCES>},
    {0, 0, nullptr},
}};

constinit const std::array<KeyBinding, EDITOR_VIEW_KEY_COUNT + 1> EditorViewKeyTable = BuildViewTable();

// Besides clearing the record, this sets the anchor and the press to no position, which the mark
// and brush drags test to ignore a drag that had no valid press.
void ResetEditorGestures() {
  EditorGesture = {};
  EditorGestureRecord& g = EditorGesture;
  g.MarkAnchorX = g.MarkAnchorY = g.MarkEndX = g.MarkEndY = EDITOR_NO_POSITION;
  g.PressX = g.PressY = EDITOR_NO_POSITION;
}

bool EditorKeyMatches(const KeyBinding& binding, uint32_t key, uint32_t modifiers) {
  if (binding.Key != key) return false;
  // A plain binding ignores Shift but refuses Ctrl and Alt, which leaves U and Alt+U free to be
  // separate entries.
  if (binding.Modifiers == KEY_NONE) return (modifiers & (KEY_CTRL | KEY_ALT)) == 0;
  // One of the binding's modifiers is enough, and further held modifiers do not prevent the match.
  return (modifiers & binding.Modifiers) != 0;
}

bool DispatchEditorViewKey(WorldView* view, uint32_t key, uint32_t modifiers) {
  return Dispatch(EditorViewKeyTable, view, key, modifiers);
}

void DispatchEditorWindowKey(WorldView* view, uint32_t key, uint32_t modifiers) {
  (void)Dispatch(EditorWindowKeyTable, view, key, modifiers);
}

int32_t OnEditorHover(WorldView* view, WorldObject* object, int32_t, int32_t groundX, int32_t groundY,
                      int32_t groundDepth) {
  const uint32_t tool = Tool();
  switch (Page()) {
    case EDITOR_PAGE_HEIGHTS: {
      constexpr int32_t SHAPES[4] = {CURSOR_LEVEL, CURSOR_RAISE, CURSOR_SMOOTH, 0};
      // Tool 3, the marking tool, has no shape of its own and yields 0; larger tool numbers are
      // clamped to it.
      return SHAPES[std::min<uint32_t>(tool, 3)];
    }
    case EDITOR_PAGE_TYPES: {
      constexpr int32_t SHAPES[4] = {CURSOR_PAINT, CURSOR_FILL_REGION, CURSOR_FILL_TO_BORDER, 0};
      return SHAPES[std::min<uint32_t>(tool, 3)];
    }
    case EDITOR_PAGE_WATER: {
      constexpr int32_t SHAPES[3] = {CURSOR_WATER, CURSOR_NO_INFLOW, CURSOR_PAINT};
      return SHAPES[std::min<uint32_t>(tool, 2)];
    }
    case EDITOR_PAGE_RESOURCES:
      return CURSOR_RESOURCE;
    default:
      break;
  }
  const bool overUnit = UnitUnder(object, groundDepth) != nullptr;
  if (tool == 1) return overUnit ? CURSOR_OVER_UNIT : CURSOR_NOT_OVER_UNIT;
  // With nothing picked up yet, the cursor tells whether there is a unit to pick; afterwards it
  // tells whether the picked unit can stand.
  if (tool == 2 && !HasPlacedUnit()) return overUnit ? CURSOR_PICK_FITS : CURSOR_PICK_REFUSED;
  // The ground test comes first, so no temporary unit is created when the pointer is off the
  // ground.
  const bool fits = HasGround(groundDepth) && CanStand(view, groundX, groundY, tool == 2);
  if (tool == 2) return fits ? CURSOR_PICK_FITS : CURSOR_PICK_REFUSED;
  return fits ? CURSOR_CAN_STAND : CURSOR_CANNOT_STAND;
}

void OnEditorButtonDown(WorldView* view, WorldObject* object, int32_t, int32_t groundX, int32_t groundY,
                        int32_t groundDepth) {
  EditorGestureRecord& g = EditorGesture;
  const LatticeVertex v = VertexOf(view, groundX, groundY, groundDepth);
  const uint32_t page = Page(), tool = Tool();
  // Recorded at every press so that the first drag step measures from the press and not from the
  // previous gesture.
  g.LastDragX = view->DragPressX;
  g.LastDragY = view->DragPressY;
  if (page == EDITOR_PAGE_HEIGHTS || page == EDITOR_PAGE_TYPES) {
    if (tool == 3) return MarkPress(v);
  }
  switch (page) {
    case EDITOR_PAGE_HEIGHTS:
      // Smoothing needs no start vertex: the press takes the snapshot, each drag step smooths
      // under the pointer, and the release issues the height changes command.
      if (tool == 2) return Issue(CMD_EDITOR_SNAPSHOT_HEIGHTS);
      if (!v.ok) return;
      view->State &= ~uint32_t(VIEW_GROUND_MARKER);
      g.PressX = view->DragPressX;
      g.PressY = view->DragPressY;
      // The level and raise brushes stay at the pressed vertex for the whole stroke; later pointer
      // movement only controls their strength and size arguments.
      g.BrushX = v.x;
      g.BrushY = v.y;
      return Issue(CMD_EDITOR_FORGET_HEIGHTS);
    case EDITOR_PAGE_TYPES:
      if (tool == 0) return Issue(CMD_EDITOR_SNAPSHOT_TYPES);
      if (!v.ok) return;
      return Issue(tool == 1 ? CMD_EDITOR_FILL_REGION : CMD_EDITOR_FILL_TO_BORDER, uint32_t(v.x), uint32_t(v.y),
                   EditorPage.TerrainType);
    case EDITOR_PAGE_WATER:
      if (!v.ok) return;
      if (tool == 0) {
        g.PressX = view->DragPressX;
        g.PressY = view->DragPressY;
        g.BrushX = v.x;
        g.BrushY = v.y;
        return;
      }
      {
        const uint32_t flag = tool == 1 ? CELL_NO_INFLOW : CELL_NO_OUTFLOW;
        const FieldCell& cell = FieldCellAt(view->Field, uint32_t(v.x) >> 12, uint32_t(v.y) >> 12);
        // Decided once from the pressed cell: a set flag is cleared, a clear one is set. The whole
        // stroke then applies that one value, rather than flipping each cell it crosses.
        g.FlagValue = (cell.Flags & flag) != 0 ? 0 : flag;
      }
      return;
    case EDITOR_PAGE_RESOURCES: {
      if (!v.ok) return;
      const FieldCell& cell = FieldCellAt(view->Field, uint32_t(v.x) >> 12, uint32_t(v.y) >> 12);
      // Tool 0 looks at the first resource bit, any other tool at the next one. If the pressed
      // cell already has it, the whole stroke erases.
      g.Erase = (cell.Flags & (CELL_RESOURCE_A << std::min<uint32_t>(tool, 1))) != 0 ? EDITOR_RESOURCE_ERASE : 0;
      return;
    }
    default:
      break;
  }
  if (!HasGround(groundDepth)) return;
  UnitRecord* unit = UnitUnder(object, groundDepth);
  if (tool == 0) {
    // A level without a type of the page's kind has nothing to create.
    if (!IsArmyTypeOfKind(Page(), CreatedType())) return;
    // The create command carries only type and position, so the owner goes ahead in a command of
    // its own.
    Issue(CMD_EDITOR_SET_OWNER, CreatedOwner());
    Issue(CMD_EDITOR_CREATE_UNIT, CreatedType(), uint32_t(groundX), uint32_t(groundY));
    return RememberUnitGesture(view, groundX, groundY);
  }
  if (tool == 1) {
    if (unit != nullptr) return Issue(CMD_EDITOR_DESTROY_UNIT, UnitReference(unit));
    return OpenSelectionBox(view);
  }
  if (unit == nullptr) return OpenSelectionBox(view);
  RememberUnitGesture(view, groundX, groundY);
  Issue(CMD_EDITOR_PICK_UNIT, UnitReference(unit));
}

void OnEditorDrag(WorldView* view, WorldObject*, int32_t, int32_t groundX, int32_t groundY, int32_t groundDepth) {
  EditorGestureRecord& g = EditorGesture;
  const uint32_t page = Page(), tool = Tool();
  const LatticeVertex v = VertexOf(view, groundX, groundY, groundDepth);
  const int32_t stepX = view->DragCurrentX - g.LastDragX, stepY = view->DragCurrentY - g.LastDragY;
  // Updated before any page returns, so the next step covers only the movement since this event.
  g.LastDragX = view->DragCurrentX;
  g.LastDragY = view->DragCurrentY;
  if ((page == EDITOR_PAGE_HEIGHTS || page == EDITOR_PAGE_TYPES) && tool == 3) return MarkDrag(v);
  switch (page) {
    case EDITOR_PAGE_HEIGHTS: {
      if (tool == 2) {
        if (v.ok) Issue(CMD_EDITOR_SMOOTH, uint32_t(v.x), uint32_t(v.y), 0);
        return;
      }
      if (g.PressX == EDITOR_NO_POSITION) return;
      // The distance is the total since the press, not a step. Shift or Ctrl drops the horizontal
      // part so that only the vertical one acts.
      const int32_t dx = ShiftOrCtrl() ? 0 : view->DragCurrentX - g.PressX;
      const int32_t dy = view->DragCurrentY - g.PressY;
      // Packs two signed 16-bit distances, horizontal in the low half. The mask keeps a negative
      // dx out of the upper half: dx -2 and dy 3 give 0x0003FFFE.
      const uint32_t a = (uint32_t(dx) & 0xFFFF) + (uint32_t(dy) << 16);
      return Issue(tool == 0 ? CMD_EDITOR_LEVEL_BRUSH : CMD_EDITOR_RAISE_BRUSH, a, uint32_t(g.BrushX),
                   uint32_t(g.BrushY));
    }
    case EDITOR_PAGE_TYPES:
      if (tool == 0 && v.ok && TerrainTypeHasTextures(EditorPage.TerrainType))
        Issue(CMD_EDITOR_PAINT, uint32_t(v.x), uint32_t(v.y), EditorPage.TerrainType);
      return;
    case EDITOR_PAGE_WATER:
      if (tool == 0) {
        if (g.PressX == EDITOR_NO_POSITION) return;
        const uint32_t mask = ShiftOrCtrl() ? 0 : 0xFFFF;
        // Unlike the height brushes, the water depth gets only the movement since the last event,
        // packed in the same way.
        return Issue(CMD_EDITOR_WATER_DEPTH, (uint32_t(stepX) & mask) + (uint32_t(stepY) << 16), uint32_t(g.BrushX),
                     uint32_t(g.BrushY));
      }
      if (v.ok)
        Issue(tool == 1 ? CMD_EDITOR_NO_INFLOW : CMD_EDITOR_NO_OUTFLOW, uint32_t(v.x), uint32_t(v.y), g.FlagValue);
      return;
    case EDITOR_PAGE_RESOURCES:
      // The resource kind sits in the low bit and erasing in the top bit, so erasing the second
      // kind sends 0x80000001.
      if (v.ok) Issue(CMD_EDITOR_RESOURCE, uint32_t(v.x), uint32_t(v.y), std::min<uint32_t>(tool, 1) | g.Erase);
      return;
    default:
      break;
  }
  if (tool == 1) return SelectionBoxStep(view);
  // A press with tool 2 opened the box if it hit no unit; the frame flag tells that case from
  // dragging a picked unit.
  if ((view->State & VIEW_DRAG_FRAME) != 0) return SelectionBoxStep(view);
  UnitDrag(view, groundX, groundY, groundDepth);
}

void OnEditorButtonUp(WorldView* view, WorldObject*, int32_t, int32_t, int32_t, int32_t) {
  EditorGestureRecord& g = EditorGesture;
  const uint32_t page = Page(), tool = Tool();
  switch (page) {
    case EDITOR_PAGE_HEIGHTS:
      // Restores the ground marker that the press switched off for the brush stroke.
      if (tool == 0 || tool == 1) view->State |= VIEW_GROUND_MARKER;
      else if (tool == 2) Issue(CMD_EDITOR_HEIGHT_CHANGES);
      break;
    case EDITOR_PAGE_TYPES:
      if (tool == 0) Issue(CMD_EDITOR_TYPE_CHANGES);
      break;
    case EDITOR_PAGE_UNITS:
    case EDITOR_PAGE_OBJECTS:
      view->State &= ~uint32_t(VIEW_DRAG_FRAME);
      if (tool == 0 || tool == 2) Issue(CMD_EDITOR_DROP_UNIT);
      break;
    default:
      break;
  }
  // Forgets the press on every page, so a later drag does nothing with the height or water brush
  // until a new press hits the ground.
  g.PressX = g.PressY = EDITOR_NO_POSITION;
}

void OnEditorMiddleClick(WorldView*) {
  const uint32_t page = Page();
  if (page == EDITOR_PAGE_HEIGHTS || page == EDITOR_PAGE_TYPES) Issue(CMD_EDITOR_CLEAR_MARKS);
  else if (page == EDITOR_PAGE_UNITS || page == EDITOR_PAGE_OBJECTS) Issue(CMD_CLEAR_SELECTION);
}

void OnEditorCameraMoved(WorldView*) {}
