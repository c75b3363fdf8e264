#include "ui/frontend/player_slots.h"

#include <algorithm>

#include "platform/bytes.h"
#include "platform/settings.h"
#include "session/level_files.h"
#include "session/net/lockstep_turns.h"
#include "ui/frontend/front_end.h"
#include "world/player_records.h"

uint32_t SlotReadyMark[MAX_PARTICIPANTS] = {};

namespace {

constexpr SettingOffset SETTING_COMPUTER_STRENGTH{0x44};
constexpr uint32_t STRENGTH_PERCENT_SCALE = 0x28f5c;  // percent to 1/256 of the normal rate, in 16.16

}  // namespace

LevelSlotCounts ReadLevelSlotCounts(const uint8_t* level) {
  if (level == nullptr) return {1, 1};
  // A level that names no player slot still has one: the player's own.
  const uint32_t players = std::clamp<uint32_t>(ReadU32(level + LEV_HUMAN_SLOTS), 1, SLOT_ROWS);
  const uint32_t inPlay = std::clamp<uint32_t>(ReadU32(level + LEV_PLAYERS), players, SLOT_ROWS);
  return {players, inPlay};
}

uint32_t ComputerStrengthPercent() {
  return std::min(GetSettingDword(STRENGTH_PERCENT_MAX, SETTING_COMPUTER_STRENGTH), STRENGTH_PERCENT_MAX);
}

void AssignLevelSlots() {
  const LevelSlotCounts slots = ReadLevelSlotCounts(SelectedLevelImage);
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) PlayerSlotFlags[p] = p <= slots.InPlay ? SLOT_IN_PLAY : SLOT_CLOSED;
  if (NetRoleFlags == 0) PlayerSetupTable[0].PlayerId = 0;  // single player: this machine is participant 0
  const uint32_t count = std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS);
  for (uint32_t i = 0; i < MAX_PARTICIPANTS; ++i) {
    PlayerSetupRecord& record = PlayerSetupTable[i];
    if (i < std::max(count, 1u)) record.PlayerNumber = i % slots.Players + 1;
    record.ReadyCount = 0;
    SlotReadyMark[i] = 0;
  }
  GameCountersRecord.ComputerStrength = ComputerStrengthPercent() * STRENGTH_PERCENT_SCALE >> 16;
}
