// The level's player slots: which slots are in play, which player number each
// participant takes, and the take order and ready marks of the slots page.
#pragma once

#include <cstdint>

#include "session/net/net_peers.h"

constexpr uint32_t SLOT_ROWS = 7;  // player numbers 1 to 7
constexpr uint8_t SLOT_IN_PLAY = 1, SLOT_CLOSED = 0;
constexpr uint32_t SLOT_READY_MARK = 2;
constexpr uint32_t STRENGTH_PERCENT_MAX = 100;

// The chosen level's slot counts: H slots that players may take (at least 1)
// and the slots in play, max(H, T), both within the seven rows.
struct LevelSlotCounts {
  uint32_t Players;
  uint32_t InPlay;
};
LevelSlotCounts ReadLevelSlotCounts(const uint8_t* level);

// The slots page's ready mark of each set-up record (0, or SLOT_READY_MARK).
extern uint32_t SlotReadyMark[MAX_PARTICIPANTS];

// Slot flags of players 1 to max(H, T) in play, the rest closed; the set-up
// records in table order take player numbers 1 to H and again from 1; take
// order and ready marks cleared; the computer strength from the settings.
void AssignLevelSlots();

// Setting 0x44 as the strength slider shows it: percent, 0 to 100.
uint32_t ComputerStrengthPercent();
