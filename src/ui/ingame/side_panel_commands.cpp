/*
 * Turns presses on the in-game side panel into game commands. Installation fills slots of
 * GameScreenEventTable with handlers. Each handler defined here that orders something checks that
 * commands are allowed and the screen exists, finds which button was pressed by comparing window
 * addresses, and looks up the army or player behind that position. The result leaves through
 * IssueCommand, so these handlers change no unit or production data themselves. The log and video
 * window handlers act locally instead and skip the pause check.
 */
#include "ui/ingame/side_panel_commands.h"

#include "gui/drag_item.h"
#include "gui/game_classes.h"
#include "platform/keyboard_input.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/message_ticker.h"
#include "ui/frontend/camera_flight.h"
#include "ui/ingame/event_jump.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/panel_lists.h"
#include "ui/ingame/research_page.h"
#include "ui/ingame/results_screen.h"
#include "ui/ingame/selection.h"
#include "world/army_types.h"

namespace {

// Bits of one mode word, so they can be combined; a mode of 0 is a plain press.
constexpr uint32_t GROUP_ADD = 0x2, GROUP_STORE = 0x1, GROUP_CENTRE = 0x4;
constexpr uint32_t LOG_LINES_KEPT = 4;

WindowRecord* AsWindow(uintptr_t argument) { return reinterpret_cast<WindowRecord*>(argument); }

uint32_t ViewPlayer() { return GameScreen != nullptr ? GameScreen->MapView.ViewPlayer : 0; }

// The cast holds only for a window at the very start of a GameAnimButtonRecord, so handlers that
// read qualifiers must be bound to such buttons.
uint32_t QualifiersOf(WindowRecord* window) { return reinterpret_cast<GameAnimButtonRecord*>(window)->Qualifiers; }
bool WithCtrl(WindowRecord* window) { return (QualifiersOf(window) & KEY_CTRL) != 0; }

// Matches by address, not content: `of` reaches the window inside each record, so arrays of
// different button types share one search. Gives -1 when the window belongs to none of them.
template <typename Record, uint32_t N>
int32_t IndexOf(Record (&records)[N], const WindowRecord* window, WindowRecord& (*of)(Record&)) {
  for (uint32_t k = 0; k < N; ++k)
    if (&of(records[k]) == window) return int32_t(k);
  return -1;
}
WindowRecord& GameButtonWindow(GameAnimButtonRecord& b) { return b.Button.Window; }
WindowRecord& CommandButtonWindow(CommandButtonRecord& b) { return b.Game.Button.Window; }
WindowRecord& RowButtonWindow(PlayersPageRow& row) { return row.Diplomacy.Button.Window; }

// The army type behind a pressed list button, 0 for none.
uint32_t PressedArmy(uint32_t list, int32_t button) {
  // A failed IndexOf arrives here as -1, which lets callers pass its result on unchecked.
  if (button < 0) return 0;
  const int32_t entry = ListEntryOfButton(list, uint32_t(button));
  if (entry < 0) return 0;
  // Any list other than build and supply is read as the placement list.
  const ArmyType* type = list == LIST_BUILD    ? BuildListEntries[entry]
                         : list == LIST_SUPPLY ? SupplyListEntries[entry]
                                               : PlacementListEntries[entry];
  return type != nullptr ? type->Id : 0;
}

void OnControlGroupButton(uintptr_t argument) {
  if (PanelCommandsBlocked() || GameScreen == nullptr) return;
  WindowRecord* window = AsWindow(argument);
  const int32_t n = IndexOf(GameScreen->ControlGroupButtons, window, GameButtonWindow);
  if (n < 0) return;
  const uint32_t q = QualifiersOf(window);
  uint32_t mode = 0;
  // Shift and Ctrl count the same here. Shift with the middle button gives 0x2 | 0x1 = 0x3.
  if ((q & (KEY_SHIFT | KEY_CTRL)) != 0) mode |= GROUP_ADD;
  if ((q & QUALIFIER_MIDDLE) != 0) mode |= GROUP_STORE;
  if ((q & QUALIFIER_ALTERNATE) != 0) mode |= GROUP_CENTRE;
  // A plain press skips this test; every other mode needs the selection to belong to the viewing
  // player.
  if (mode != 0 && !IsSelectionOwnedBy(ViewPlayer())) return;
  IssueCommand(uint32_t(n), mode, ViewPlayer(), CMD_CONTROL_GROUP);
}

// Orders or, with Ctrl, cancels a single item; an empty button gives army 0 and sends nothing.
void OrderFromList(WindowRecord* window, uint32_t list, int32_t button) {
  const uint32_t army = PressedArmy(list, button);
  if (army == 0) return;
  IssueCommand(ViewPlayer(), army, 1, WithCtrl(window) ? CMD_CANCEL_PRODUCTION : CMD_QUEUE_PRODUCTION);
}

void OnBuildListButton(uintptr_t argument) {
  if (PanelCommandsBlocked() || GameScreen == nullptr) return;
  WindowRecord* window = AsWindow(argument);
  OrderFromList(window, LIST_BUILD, IndexOf(GameScreen->BuildList, window, CommandButtonWindow));
}

void OnSupplyListButton(uintptr_t argument) {
  if (PanelCommandsBlocked() || GameScreen == nullptr) return;
  WindowRecord* window = AsWindow(argument);
  OrderFromList(window, LIST_SUPPLY, IndexOf(GameScreen->SupplyList, window, CommandButtonWindow));
}

// The held pop-up closes: the building goes onto the cursor instead.
void DropHeldDragItem() {
  WindowRecord* held = HeldDragItem;
  if (held == nullptr) return;
  HeldDragItem = nullptr;
  held->State &= ~(DRAG_TARGETS_LIVE | DRAG_PICKED_UP | DRAG_NOT_MOVED | DRAG_HELD | DRAG_THIS_PRESS);
  InvalidateWindow(held);
}

void OnPlacementListButton(uintptr_t argument) {
  if (PanelCommandsBlocked() || GameScreen == nullptr) return;
  WindowRecord* window = AsWindow(argument);
  // Comes before the camera and army checks, so even a press that orders nothing closes the
  // pop-up.
  DropHeldDragItem();
  if ((GameScreen->MapView.State & VIEW_CAMERA_LOCKED) != 0) return;
  int32_t button = IndexOf(GameScreen->PlacementList, window, GameButtonWindow);
  // The last button is a separate record outside the PlacementList array, so the search misses it
  // and its index is supplied by hand.
  if (button < 0 && window == &GameScreen->PlacementLast.Game.Button.Window) button = PLACEMENT_LIST_BUTTONS - 1;
  const uint32_t army = PressedArmy(LIST_PLACEMENT, button);
  if (army == 0) return;
  const uint32_t player = ViewPlayer();
  // Sent ahead of the take or sale, so an item already held is handed back first.
  IssueCommand(player, 0, 0, CMD_RETURN_HELD_ITEM);
  IssueCommand(player, army, 0, WithCtrl(window) ? CMD_SELL_PLACEMENT_ITEM : CMD_TAKE_PLACEMENT_ITEM);
}

void OnDiplomacyButton(uintptr_t argument) {
  if (PanelCommandsBlocked() || GameScreen == nullptr) return;
  WindowRecord* window = AsWindow(argument);
  const int32_t row = IndexOf(GameScreen->PlayerRows, window, RowButtonWindow);
  // Player 0 marks a row with nobody in it.
  if (row < 0 || PlayersPageRowPlayers[row] == 0) return;
  IssueCommand(ViewPlayer(), PlayersPageRowPlayers[row], 0, WithCtrl(window) ? CMD_REVERT_RELATION : CMD_ADVANCE_RELATION);
}

// A press on the log leaves at most three of the lines it showed.
void OnMessageLog(uintptr_t) {
  if (GameScreen == nullptr) return;
  const uint32_t shown = GameScreen->MessageLogBox.LineCount;
  // The extra 1 makes every press drop something: 6 lines shown give 2 + 1 = 3 drops, 4 or fewer
  // give 1.
  const uint32_t drops = (shown > LOG_LINES_KEPT ? shown - LOG_LINES_KEPT : 0) + 1;
  for (uint32_t i = 0; i < drops; ++i) DropOldestTickerMessage();
  if (RefreshMessageLogRoutine != nullptr) RefreshMessageLogRoutine();
}

// The video window's presses work paused too: they move only this machine's camera.
void OnVideoWindowPress(uintptr_t) {
  if (GameScreen != nullptr) JumpToLastEvent(&GameScreen->MapView);
}
void OnVideoWindowMiddlePress(uintptr_t) {
  if (GameScreen != nullptr) ReturnFromEventView(&GameScreen->MapView);
}

// The index is not checked, so it must lie inside the table; a later call for the same slot
// replaces the earlier handler.
void Set(uint32_t index, GuiMessageHandler handler) { GameScreenEventTable[index] = handler; }

}  // namespace

// Either flag alone is enough to block.
bool PanelCommandsBlocked() { return (GameFlags & (GAME_PAUSED | GAME_INPUT_BLOCKED)) != 0; }

void InstallSidePanelCommands() {
  Set(0x00, OnMapScrollEvent);  // a press on the minimap takes the map view there
  Set(0x01, OnPlacementListButton);
  Set(0x09, OnEndMoviePress);
  Set(0x0a, OnControlGroupButton);
  Set(0x0b, OnBuildListButton);
  Set(0x0c, OnSupplyListButton);
  // The low byte of the message number is its slot in the table.
  Set(VIDEO_WINDOW_JUMP_MESSAGE & 0xff, OnVideoWindowPress);
  Set(VIDEO_WINDOW_RETURN_MESSAGE & 0xff, OnVideoWindowMiddlePress);
  Set(0x0f, OnMessageLog);
  Set(0x10, OnResearchButton);
  Set(0x11, OnResearchStop);
  Set(0x12, OnDiplomacyButton);
  Set(0x13, OnResearchStart);
  // Seven consecutive slots share one handler, which is passed the message argument but not the
  // slot number.
  for (uint32_t k = 0x14; k <= 0x1a; ++k) Set(k, OnResearchTab);
  Set(0x1b, OnResultsDone);
  Set(0x1c, OnResultsTab);
  Set(0x25, OnResultsContinue);
  Set(0x26, OnResultsView);
  InstallPanelListRoutines();
  InstallResearchPageRoutines();
  InstallResultsScreenRoutines();
}
