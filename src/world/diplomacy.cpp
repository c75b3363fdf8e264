#include "world/diplomacy.h"

#include "shared/session_values.h"
#include "world/player_economy.h"
#include "world/player_records.h"

namespace {
void NoLayout() {}
}  // namespace

DiplomacyUpcalls DiplomacyCalls = {.LayoutPlayersPage = NoLayout};

uint32_t GetRelation(uint32_t towards, uint32_t from) {
  if (towards >= PLAYER_COUNT || from >= PLAYER_COUNT) return RELATION_HOSTILE;
  return (PlayerRecords[from].RelationNibbles >> (4 * towards)) & 0xf;
}

bool TestPlayerFlag(uint32_t bit, uint32_t player) {
  return player < PLAYER_COUNT && bit < 32 && (PlayerRecords[player].PeaceMask >> bit & 1) != 0;
}

bool IsRelationChangeRecent(uint32_t towards, uint32_t from) {
  const uint32_t r = GetRelation(towards, from);
  if (r != 2 && r != 5 && r != 9) return false;
  return GameTickCounter - PlayerRecords[from].LastRelationChange[towards] <= RELATION_RECENT_STEPS;
}

namespace {
void SetNibble(uint32_t from, uint32_t towards, uint32_t value) {
  uint32_t& word = PlayerRecords[from].RelationNibbles;
  word = (word & ~(0xfu << (4 * towards))) | ((value & 0xf) << (4 * towards));
}
}  // namespace

void SetRelation(uint32_t filmB, uint32_t filmA, uint32_t valueB, uint32_t valueA, uint32_t playerB,
                 uint32_t playerA) {
  if (playerB >= PLAYER_COUNT || playerA >= PLAYER_COUNT || playerB == playerA) return;
  if (playerA == LocalPlayer)
    EconomyCalls.QueueVideoMessage(RELATION_FILM_BASE + filmA, RELATION_FILM_PRIORITY, 0, 0, 0, 0, 0, 0);
  else if (playerB == LocalPlayer)
    EconomyCalls.QueueVideoMessage(RELATION_FILM_BASE + filmB, RELATION_FILM_PRIORITY, 0, 0, 0, 0, 0, 0);
  SetNibble(playerB, playerA, valueB);
  SetNibble(playerA, playerB, valueA);
  PlayerRecord& b = PlayerRecords[playerB];
  PlayerRecord& a = PlayerRecords[playerA];
  if (valueA >= RELATION_PEACE) {
    b.PeaceMask |= 1u << playerA;
    a.PeaceMask |= 1u << playerB;
  } else {
    b.PeaceMask &= ~(1u << playerA);
    a.PeaceMask &= ~(1u << playerB);
  }
  b.LastRelationChange[playerA] = GameTickCounter;
  a.LastRelationChange[playerB] = GameTickCounter;
  DiplomacyCalls.LayoutPlayersPage();
}

void ShareTechnologyWithAllies() {}
