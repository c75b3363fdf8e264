// The level's player slots: which slots are in play, which player number each
// participant takes, and the take order and ready marks of the slots page.
#pragma once

#include <cstdint>

#include "gui/gui_messages.h"
#include "session/net/net_peers.h"

constexpr uint32_t SLOT_ROWS = 7;  // player numbers 1 to 7
constexpr uint8_t SLOT_IN_PLAY = 1, SLOT_CLOSED = 0;
constexpr uint32_t SLOT_READY_MARK = 2;
constexpr uint32_t COMPUTER_STRENGTH_PERCENT_MAX = 100;
constexpr uint32_t STRENGTH_PERCENT_SCALE = 0x28f5c;  // percent to 1/256 of the normal rate, in 16.16

// The chosen level's slot counts: H slots that players may take (at least 1)
// and the slots in play, max(H, T), both within the seven rows.
struct LevelSlotCounts {
  uint32_t Players;
  uint32_t InPlay;
};
LevelSlotCounts ReadLevelSlotCounts(const uint8_t* level);

// Slot flags of players 1 to max(H, T) in play, the rest closed; the set-up
// records in table order take player numbers 1 to H and again from 1; take
// order and ready marks cleared; the computer strength from the settings.
void AssignLevelSlots();

// Setting 0x44 as the strength slider shows it: percent, 0 to 100.
uint32_t ComputerStrengthPercent();

// --- The player slots page.

// Group 0x20 handlers of the page, put into the front end's table.
void RegisterPlayerSlotsHandlers(GuiMessageHandler* table, uint32_t count);

// Front-end action 7: every row by the level's slot counts, the local
// player's take box checked, then RefreshSlotsPage.
void ShowPlayerSlotsPage();
void ClosePlayerSlotsPage();
// The rows' controls again from the slot flags, the set-up records, the take
// order and the ready marks.
void RefreshSlotsPage();
bool SlotTakeBoxInactive(uint32_t slot);
// The seven take boxes as a radio group with `slot` chosen.
void ChooseSlotTakeBox(uint32_t slot);
void SetSlotOptionText(uint32_t slot, uint32_t textId);
void EnableSlotsContinue(bool enabled);


constexpr uint32_t SLOT_NAME_UNITS = 40;  // the end included
extern char16_t SlotNameTexts[SLOT_ROWS][SLOT_NAME_UNITS];

// For tests: what a row of the page shows.
struct SlotRowView {
  bool LabelShown, LabelEnabled;
  bool OptionEnabled, OptionInactive;
  uint32_t OptionText;
  bool OpenEnabled, OpenInactive;
  uint32_t OpenText;
  bool TakeEnabled, TakeInactive, TakeChecked;
  bool NamesShown;
  int32_t Left;  // of the row's label, from the screen centre
};
SlotRowView CurrentSlotRow(uint32_t slot);
struct SlotsPageView {
  bool Shown;
  bool ReadyEnabled, ContinueEnabled, BackEnabled;
  uint32_t DescriptionId;
};
SlotsPageView CurrentSlotsPage();
