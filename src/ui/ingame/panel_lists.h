// The list bar's four pop-ups: the build list (what the producers at hand can
// make), the supply list (what the army-supply buildings offer), the
// placement list (bought buildings waiting to be placed) and the players page
// (a row per other player with its relation and a diplomacy button). They are
// refilled from the player records when those change; the presses on their
// buttons are the side panel commands'.
#pragma once

#include <cstdint>

#include "ui/ingame/game_screen.h"

struct ArmyType;

enum : uint32_t { LIST_BUILD = 0, LIST_SUPPLY = 1, LIST_PLACEMENT = 2, PANEL_LIST_COUNT = 3 };
constexpr uint32_t PANEL_LIST_MAX_COLUMNS = 8;

// The army types behind the buttons, in list order, the rest null.
extern const ArmyType* BuildListEntries[BUILD_LIST_BUTTONS];
extern const ArmyType* SupplyListEntries[SUPPLY_LIST_BUTTONS];
extern const ArmyType* PlacementListEntries[PLACEMENT_LIST_BUTTONS];
extern uint32_t BuildListColumns, SupplyListColumns, PlacementListColumns;
// The player shown in each row of the players page, row 0 lowest.
extern uint32_t PlayersPageRowPlayers[PLAYERS_PAGE_ROWS];
// The diplomacy button's panel frame by relation value.
extern const uint32_t RelationIconFrames[16];

struct IconGrid {
  uint32_t Columns, Rows;
};
// A list grows to four columns first, then to `rows` rows, and only then wider.
IconGrid LayoutIconGrid(uint32_t rows, uint32_t count);

// For list l and column count C (1 to the list's most), the index of the
// button that stands for entry i: entry i sits in column (i mod C) + 1 from
// the right and row (i div C) + 1 from the bottom. Past the cells of the grid
// come the other buttons, so every order names every button once.
uint32_t ListButtonOrder(uint32_t list, uint32_t columns, uint32_t entry);
// The entry a list button stands for under the current layout, -1 for none.
int32_t ListEntryOfButton(uint32_t list, uint32_t button);

// The army types a list offers the player, in table slot order, at most
// `capacity`: the build list under the producer mask, the supply list (the
// player's army-supply building aside); the count.
uint32_t CollectBuildListTypes(uint32_t player, uint32_t producerMask, const ArmyType** out, uint32_t capacity);
uint32_t CollectSupplyListTypes(uint32_t player, const ArmyType** out, uint32_t capacity);

// Each takes any window of the game screen and fills the lists of the map
// view's player; none of them changes shared game state.
void RefreshBuildList(WindowRecord* window);
void RefreshSupplyList(WindowRecord* window);
void RefreshPlacementList(WindowRecord* window);
void LayoutPlayersPage(WindowRecord* window);
// All four, for the level start and a loaded game.
void RefreshAllPanelLists();

// Fills the refresh upcalls of the world and the session and the game
// buttons' army lookups.
void InstallPanelListRoutines();
