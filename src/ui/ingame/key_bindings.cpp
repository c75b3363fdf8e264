/*
 * Turns key presses into actions through two tables, one for the game window and one for the map
 * view. Dispatch walks a table to the first entry that matches and calls its handler; the tables
 * differ in how strictly modifiers are compared. Handlers send orders that change the game through
 * IssueCommand, while camera moves, dialogs and the cheats act on this machine directly.
 * InstallKeyBindings has to run before a map view is prepared, since the view gets its key routine
 * at that moment.
 */
#include "ui/ingame/key_bindings.h"

#include <array>

#include "platform/keyboard_input.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/level_session.h"
#include "session/net/lockstep_turns.h"
#include "session/screenshots.h"
#include "shared/session_values.h"
#include "ui/ingame/event_jump.h"
#include "ui/ingame/in_game_dialogs.h"
#include "ui/ingame/selection.h"
#include "ui/ingame/video_messages.h"
#include "world/fog_shades.h"
#include "world/fog_visibility.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_types.h"
#include "world/player_records.h"
#include "world/terrain_queries.h"
#include "world/units.h"
#include "world/world_objects.h"
#include "world/world_view_camera.h"

namespace {

constexpr uint32_t BLOCKING_FLAGS = GAME_PAUSED | GAME_INPUT_BLOCKED;
constexpr uint32_t CHEAT_RESOURCE_A = 16000;  // 1000 shown
// In the sixteenths that the info panel uses for power this is 100.
constexpr uint32_t CHEAT_POWER = 1600;
constexpr uint32_t QUIT_MODE_LEAVE = 0;
// Command arguments are unsigned, so one step down travels as 0xffffffff.
constexpr uint32_t SPEED_SLOWER = uint32_t(-1), SPEED_FASTER = 1;

bool InNetworkGame() { return (NetRoleFlags & (NET_ROLE_CLIENT | NET_ROLE_HOST)) != 0; }
bool Blocked() { return (GameFlags & BLOCKING_FLAGS) != 0; }
bool CheatsAllowed() { return !InNetworkGame() && (GameFlags & GAME_CHEAT_MODE) != 0; }
bool OwnedSelection(const WorldView* view) { return IsSelectionOwnedBy(view->ViewPlayer); }

// Either key of a pair held counts as the pair (the tables hold whole pair masks).
uint32_t Pressed(uint32_t modifiers, uint32_t pair) { return (modifiers & pair) != 0 ? pair : 0; }

// Only the target point changes; distance, yaw and pitch stay as the player has set them.
void TargetCamera(WorldView* view, int32_t x, int32_t y, int32_t z) {
  SetViewCameraTarget(view, x, y, z, view->TargetDistance, view->Yaw, view->Pitch);
}

// --- the game window

void QuitKey(WorldView*) {
  // The host cannot leave by this key; clients and single players can.
  if ((NetRoleFlags & NET_ROLE_HOST) != 0) return;
  IssueCommand(QUIT_MODE_LEAVE, 0, 0, CMD_PLAYER_QUIT);
}
void TextLineKey(WorldView*) { OpenTextLine(); }
void MessageDialogKey(WorldView*) {
  if (InNetworkGame()) ToggleMessageDialog();
}
void OptionsKey(WorldView*) {
  PressOptionsButton();
  InitOptionsDialog();
}
void HelpKey(WorldView*) {
  PressHelpButton();
  ShowHelpDialog();
}
// The dialog is set up before its save page is chosen, and the list is filled last. Network games
// have no save page on this key.
void SaveKey(WorldView*) {
  if (InNetworkGame()) return;
  PressOptionsButton();
  InitOptionsDialog();
  ShowOptionsPage(DIALOG_PAGE_SAVE);
  FillSaveGameList();
}
void QuitPageKey(WorldView*) {
  PressOptionsButton();
  InitOptionsDialog();
  ShowOptionsPage(DIALOG_PAGE_QUIT);
}
void PauseKey(WorldView*) { IssueCommand(0, 0, 0, CMD_TOGGLE_PAUSE_VOTE); }
void SlowerKey(WorldView*) { IssueCommand(SPEED_SLOWER, 0, 0, CMD_CHANGE_GAME_SPEED); }
void FasterKey(WorldView*) { IssueCommand(SPEED_FASTER, 0, 0, CMD_CHANGE_GAME_SPEED); }
void SidePanelKey(WorldView*) { ToggleSidePanel(); }
// The map editor is a single-player mode.
void EditorKey(WorldView*) {
  if (!InNetworkGame()) IssueCommand(0, 0, 0, CMD_TOGGLE_EDITOR_MODE);
}

// The cheats change the local player's record at once: single player only,
// where this machine's state is the whole game.
PlayerRecord* CheatPlayer() {
  // Player 0 is refused along with numbers past the table, so callers need only test for null.
  if (!CheatsAllowed() || LocalPlayer == 0 || LocalPlayer >= PLAYER_COUNT) return nullptr;
  return &PlayerRecords[LocalPlayer];
}
void ResourceCheatKey(WorldView*) {
  if (PlayerRecord* player = CheatPlayer()) player->StockA += CHEAT_RESOURCE_A;
}
void PowerCheatKey(WorldView*) {
  if (PlayerRecord* player = CheatPlayer()) {
    player->PowerBaseSupply += CHEAT_POWER;
    player->PowerCapacity += CHEAT_POWER;
  }
}
void FastBuildCheatKey(WorldView*) {
  // The flag is flipped, so a second press turns fast production off again.
  if (CheatPlayer() != nullptr) GameFlags ^= GAME_FAST_PRODUCTION;
}

// --- the map view

template <uint32_t Group, uint32_t Mode>
void ControlGroupKey(WorldView* view) {
  if (Blocked()) return;
  IssueCommand(Group, Mode, view->ViewPlayer, CMD_CONTROL_GROUP);
}

// Orders need a selection owned by the view's player and are dropped while the game is paused or
// input is blocked.
template <uint32_t Command>
void SelectionOrderKey(WorldView* view) {
  if (Blocked() || !OwnedSelection(view)) return;
  IssueCommand(0, 0, 0, Command);
}

// Passed through the untyped argument of ForEachWorldObject: the player to look for and the first
// match.
struct SupplySearch {
  uint32_t player;
  const WorldObject* found;
};
void FindArmySupply(void* argument, WorldObject* object) {
  auto& search = *static_cast<SupplySearch*>(argument);
  // The callback returns nothing that could end the walk, so this test keeps the first match and
  // skips the work for later objects.
  if (search.found != nullptr) return;
  const UnitRecord* unit = UnitOfObject(object);
  if (unit == nullptr || unit->Player != search.player) return;
  const ModuleInstance* root = ModuleAt(unit->RootModule);
  if (root != nullptr && root->Type != nullptr && root->Type->Kind() == MODULE_KIND_ARMY_SUPPLY) search.found = object;
}
void ArmySupplyCameraKey(WorldView* view) {
  SupplySearch search{view->ViewPlayer, nullptr};
  ForEachWorldObject(view, FindArmySupply, &search);
  // Without an army supply of this player the camera stays where it is.
  if (search.found == nullptr) return;
  const int32_t* t = search.found->Transform.t;
  TargetCamera(view, t[0], t[1], t[2]);
}

void SelectFactoriesKey(WorldView*) {
  if (!Blocked()) IssueCommand(0, 0, 0, CMD_SELECT_ALL_FACTORIES);
}
void JumpKey(WorldView* view) { JumpToLastEvent(view); }
void ReturnKey(WorldView* view) { ReturnFromEventView(view); }
void LastEventCameraKey(WorldView* view) {
  const int32_t x = VideoWindow.LastEventX, y = VideoWindow.LastEventY;
  // The point (0, 0) stands for no event yet.
  if (x == 0 && y == 0) return;
  // Only x and y are read from the event, so the height comes from the nearest terrain vertex.
  const TerrainVertexPoint ground = GetNearestTerrainVertex(view->Field, x, y);
  TargetCamera(view, ground.x, ground.y, ground.height);
}
void BuildingPageKey(WorldView*) {
  if (Blocked() || !IsBuildingPageButtonUsable()) return;
  PlayBuildingPageClick();
  ToggleBuildingPage();
}
void InfoTextBoxKey(WorldView*) { ToggleInfoTextBox(); }
void ToggleMapRevealCheat(WorldView* view) {
  if (!CheatsAllowed() || view->Field == nullptr) return;
  // The flag is flipped first and its new value picks revealing or hiding. The fog is set last,
  // after the visibility it depends on has changed.
  GameFlags ^= GAME_MAP_REVEALED;
  if ((GameFlags & GAME_MAP_REVEALED) != 0) RevealMapForPlayer(view->Field, view->ViewPlayer);
  else HideMapForPlayer(view->Field, view->ViewPlayer);
  SetTerrainFog(view->Field, view->ViewPlayer);
}
void ToggleFreeCamera(WorldView* view) { view->State ^= VIEW_PLAY_LIMITS; }
void SelectionCentreKey(WorldView* view) {
  const SelectionCentre centre = GetSelectionCentre();
  if (centre.ok) TargetCamera(view, centre.x, centre.y, centre.z);
}

constexpr uint32_t KEY_NONE = 0;
constexpr uint32_t KEY_SHIFT_CTRL = KEY_SHIFT | KEY_CTRL;
constexpr uint32_t KEY_SHIFT_ALT = KEY_SHIFT | KEY_ALT;
constexpr uint32_t KEY_CTRL_ALT = KEY_CTRL | KEY_ALT;

// Six entries a digit: recall (none), add to the selection (Shift), store
// (Ctrl or Alt), add the selection (Shift with Ctrl or Alt).
template <uint32_t Group>
constexpr std::array<KeyBinding, 6> GroupEntries() {
  // Group 0 lies on the 1 key and group 7 on the 8 key.
  constexpr uint32_t key = LetterKey(char('1' + Group));
  return {{{key, KEY_NONE, ControlGroupKey<Group, 0>},
           {key, KEY_SHIFT, ControlGroupKey<Group, GROUP_ADD>},
           {key, KEY_CTRL, ControlGroupKey<Group, GROUP_STORE>},
           {key, KEY_ALT, ControlGroupKey<Group, GROUP_STORE>},
           {key, KEY_SHIFT_CTRL, ControlGroupKey<Group, GROUP_STORE | GROUP_ADD>},
           {key, KEY_SHIFT_ALT, ControlGroupKey<Group, GROUP_STORE | GROUP_ADD>}}};
}

// Modifiers have to match exactly in the map view, so the order of entries does not matter here. S
// with Ctrl, for example, matches none of them.
constexpr std::array<KeyBinding, 15> MAP_VIEW_OTHER_KEYS = {{
    {LetterKey('s'), KEY_SHIFT_ALT, SelectionOrderKey<CMD_STOP_SELECTION>},
    {LetterKey('s'), KEY_SHIFT, SelectionOrderKey<CMD_HALT_SELECTION>},
    {LetterKey('s'), KEY_ALT, SelectionOrderKey<CMD_CANCEL_ATTACK>},
    {LetterKey('s'), KEY_NONE, SelectionOrderKey<CMD_STOP_SELECTION>},
    {LetterKey('b'), KEY_NONE, ArmySupplyCameraKey},
    {LetterKey('a'), KEY_NONE, SelectFactoriesKey},
    {KEY_SPACE, KEY_NONE, JumpKey},
    {KEY_SPACE, KEY_ALT, LastEventCameraKey},
    {KEY_BACKSPACE, KEY_NONE, ReturnKey},
    {LetterKey('f'), KEY_NONE, BuildingPageKey},
    {LetterKey('o'), KEY_NONE, InfoTextBoxKey},
    {LetterKey('v'), KEY_CTRL_ALT, ToggleMapRevealCheat},
    {LetterKey('c'), KEY_ALT, ToggleFreeCamera},
    {KEY_SELECT, KEY_NONE, SelectionCentreKey},
    {LetterKey('d'), KEY_ALT, SelectionOrderKey<CMD_RECYCLE_SELECTION>},
}};

// Eight groups of 6 entries and the 15 other keys make 63, followed by the entry with key 0 that
// ends the table.
constexpr std::array<KeyBinding, MAP_VIEW_KEY_COUNT + 1> BuildMapViewTable() {
  std::array<KeyBinding, MAP_VIEW_KEY_COUNT + 1> table{};
  size_t n = 0;
  const auto add = [&](const auto& entries) {
    for (const KeyBinding& entry : entries) table[n++] = entry;
  };
  add(GroupEntries<0>());
  add(GroupEntries<1>());
  add(GroupEntries<2>());
  add(GroupEntries<3>());
  add(GroupEntries<4>());
  add(GroupEntries<5>());
  add(GroupEntries<6>());
  add(GroupEntries<7>());
  add(MAP_VIEW_OTHER_KEYS);
  table[n] = {0, 0, nullptr};
  return table;
}
// Catches a MAP_VIEW_KEY_COUNT that is too large, which would leave an empty entry before the end.
// One that is too small already fails to compile, as the table would be written out of bounds.
static_assert(BuildMapViewTable()[MAP_VIEW_KEY_COUNT - 1].Key != 0, "every entry filled");

template <size_t N>
bool Dispatch(const std::array<KeyBinding, N>& table, bool (*matches)(const KeyBinding&, uint32_t, uint32_t),
              WorldView* view, uint32_t key, uint32_t modifiers) {
  // Key 0 ends the walk, so it cannot be bound. The result tells whether an entry matched, even if
  // its handler then declined to act, as the order keys do while the game is paused.
  for (const KeyBinding* entry = table.data(); entry->Key != 0; ++entry)
    if (matches(*entry, key, modifiers)) {
      entry->Handler(view);
      return true;
    }
  return false;
}

// The hook found at installation, kept so that its work still runs.
void (*PreviousPrepareMapView)(WorldView* view) = nullptr;

void PrepareMapViewKeys(WorldView* view) {
  // The earlier hook runs first, so that a key routine it may set does not replace this one.
  if (PreviousPrepareMapView != nullptr) PreviousPrepareMapView(view);
  view->OnKey = DispatchMapViewKey;
}

// The window argument is unused by DispatchGameWindowKey, which finds the map view itself.
void OnLevelScreenKey(uint32_t key, uint32_t modifiers) { DispatchGameWindowKey(nullptr, key, modifiers); }

}  // namespace

// Shift is not compared for this table, so G with Shift still counts as plain G. Built at compile
// time, the table is ready before any start-up code runs.
constinit const std::array<KeyBinding, GAME_WINDOW_KEY_COUNT + 1> GameWindowKeyTable = {{
    {LetterKey('q'), KEY_ALT, QuitKey},
    {KEY_ENTER, KEY_NONE, TextLineKey},
    {LetterKey('c'), KEY_NONE, MessageDialogKey},
    {KEY_ESCAPE, KEY_NONE, OptionsKey},
    {FunctionKey(1), KEY_NONE, HelpKey},
    {FunctionKey(2), KEY_NONE, SaveKey},
    {FunctionKey(4), KEY_ALT, QuitPageKey},
    {LetterKey('p'), KEY_NONE, PauseKey},
    {LetterKey('g'), KEY_ALT, SlowerKey},
    {LetterKey('g'), KEY_NONE, FasterKey},
    {KEY_TAB, KEY_NONE, SidePanelKey},
    {LetterKey('p'), KEY_ALT, TakeScreenshotKey},
    {LetterKey('x'), KEY_CTRL_ALT, ResourceCheatKey},
    {LetterKey('e'), KEY_CTRL_ALT, PowerCheatKey},
    {LetterKey('z'), KEY_CTRL_ALT, FastBuildCheatKey},
    {LetterKey('e'), KEY_ALT, EditorKey},
    {0, 0, nullptr},
}};

constinit const std::array<KeyBinding, MAP_VIEW_KEY_COUNT + 1> MapViewKeyTable = BuildMapViewTable();

bool GameWindowKeyMatches(const KeyBinding& binding, uint32_t key, uint32_t modifiers) {
  if (binding.Key != key) return false;
  constexpr uint32_t COUNTED = KEY_CTRL | KEY_ALT;
  // For Shift and Alt with G, held is KEY_ALT alone, which picks the slower entry and not the
  // faster one.
  const uint32_t held = Pressed(modifiers, KEY_CTRL) | Pressed(modifiers, KEY_ALT);
  return held == (binding.Modifiers & COUNTED);
}

bool MapViewKeyMatches(const KeyBinding& binding, uint32_t key, uint32_t modifiers) {
  if (binding.Key != key) return false;
  // All three pairs count here, which is what keeps a group's recall apart from Shift adding it to
  // the selection.
  const uint32_t held = Pressed(modifiers, KEY_SHIFT) | Pressed(modifiers, KEY_CTRL) | Pressed(modifiers, KEY_ALT);
  return held == binding.Modifiers;
}

// Goes straight to the table without asking GameWindowKeyOverride, so an override can call it
// without coming back to itself.
bool RunGameWindowKey(WorldView* view, uint32_t key, uint32_t modifiers) {
  return Dispatch(GameWindowKeyTable, GameWindowKeyMatches, view, key, modifiers);
}

// While set, it receives each game window key in place of the table.
void (*GameWindowKeyOverride)(WorldView* view, uint32_t key, uint32_t modifiers) = nullptr;

void DispatchGameWindowKey(WindowRecord*, uint32_t key, uint32_t modifiers) {
  WorldView* view = LevelMapView();
  // Without a map view the key is dropped, and the override does not see it either.
  if (view == nullptr) return;
  if (GameWindowKeyOverride != nullptr) return GameWindowKeyOverride(view, key, modifiers);
  (void)RunGameWindowKey(view, key, modifiers);
}

bool DispatchMapViewKey(WorldView* view, uint32_t key, uint32_t modifiers) {
  return Dispatch(MapViewKeyTable, MapViewKeyMatches, view, key, modifiers);
}

void ToggleSidePanel() {
  const bool hide = IsSidePanelShown();
  const uint32_t options = GetSettingDword(0, SETTING_PANEL_OPTIONS);
  // Only the hidden bit changes; the other panel options in the same setting are written back as
  // read.
  SetSettingDword(hide ? options | PANEL_OPTION_HIDDEN : options & ~PANEL_OPTION_HIDDEN, SETTING_PANEL_OPTIONS);
  ShowSidePanel(!hide);
}

void TakeScreenshotKey(WorldView*) { TakeScreenshot(); }

void InstallKeyBindings() {
  // The test makes a second call harmless: without it the hook would be stored as its own
  // predecessor and PrepareMapViewKeys would call itself without end.
  if (LevelViewHooks.PrepareMapView != PrepareMapViewKeys) {
    PreviousPrepareMapView = LevelViewHooks.PrepareMapView;
    LevelViewHooks.PrepareMapView = PrepareMapViewKeys;
  }
  LevelPlayHooks.ScreenKey = OnLevelScreenKey;
}
