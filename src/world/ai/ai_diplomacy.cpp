/*
 * Decides by random draws whether a computer player moves its relation with another active player
 * a step on or turns down a waiting offer. PlanDiplomacy asks CanChangeRelation what is allowed
 * and passes its decision to AiCommands instead of writing relations itself. Below peace,
 * permission also needs a win forecast for both sides through the AiForecast table.
 */
#include "world/ai/ai_diplomacy.h"

#include "platform/locks_random.h"
#include "world/ai/ai_turn.h"
#include "world/ai/ai_wishes.h"
#include "world/diplomacy.h"
#include "world/level_triggers.h"
#include "world/player_records.h"

namespace {


constexpr uint32_t LEVEL_NO_DIPLOMACY = 0x4, LEVEL_KEEP_PEACE = 0x2, LEVEL_KEEP_ALLIANCES = 0x1;
constexpr uint32_t ATTACK_LIMIT = 32;
constexpr uint32_t OFFER = 0x55;


bool Active(uint32_t p) { return p < PLAYER_COUNT && PlayerSlotFlags[p] == 1; }
bool OfferWaitingFromOther(uint32_t r) { return r == 3 || r == 6 || r == 10; }
bool OwnOfferWaiting(uint32_t r) { return r == 2 || r == 5 || r == 9; }

// The odds of a step: rare, rarer after recent attacks, never after many.
bool Succeeds(uint32_t attacks, uint32_t x, uint32_t calmMask, uint32_t waryMask) {
  // The mask sets the odds: 0x7F tests seven bits, one draw in 128, and 0x17F eight bits, one in
  // 256.
  if (attacks == 0) return (x & calmMask) == OFFER;
  // The top four bits give 0 to 15, so 3 attacks pass for 12 of 16 values and 15 or more never
  // pass.
  if (attacks < ATTACK_LIMIT && attacks < (x >> 28)) return (x & waryMask) == OFFER;
  return false;
}

}  // namespace

AiForecastTable AiForecast = {PredictLevelWin};

uint32_t GetFriendlyPlayers(uint32_t player) {
  uint32_t mask = player < PLAYER_COUNT ? 1u << player : 0u;
  for (uint32_t q = 1; q < PLAYER_COUNT; ++q)
    if (Active(q) && GetRelation(player, q) >= RELATION_PEACE) mask |= 1u << q;
  return mask & 0xFE;
}

bool ForecastLevelWin(uint32_t player, uint32_t friendly) {
  uint32_t active = 0;
  for (uint32_t q = 1; q < PLAYER_COUNT; ++q) active |= Active(q) ? 1u << q : 0u;
  // With nobody left outside to beat there is no win to forecast. If players 1 and 2 are the last
  // active ones, their joint mask 0x6 covers both and peace is refused.
  if ((active & ~friendly) == 0) return false;
  return AiForecast.OutcomeWins(player, friendly);
}

bool CanChangeRelation(uint32_t other, uint32_t player) {
  if (other >= PLAYER_COUNT || player >= PLAYER_COUNT) return false;
  const uint32_t r = GetRelation(other, player);
  if (OwnOfferWaiting(r)) return false;
  const uint32_t flags = GameCountersRecord.LevelFlags;
  if ((flags & LEVEL_NO_DIPLOMACY) != 0 || ((flags & LEVEL_KEEP_PEACE) != 0 && r >= RELATION_PEACE) ||
      ((flags & LEVEL_KEEP_ALLIANCES) != 0 && r >= RELATION_ALLIANCE))
    return false;
  if (r >= RELATION_PEACE) return true;
  const uint32_t f = GetFriendlyPlayers(player) | GetFriendlyPlayers(other);
  return ForecastLevelWin(player, f) && ForecastLevelWin(other, f);
}

void PlanDiplomacy(uint32_t player) {
  if (player >= PLAYER_COUNT) return;
  for (uint32_t c = PLAYER_COUNT - 1; c >= 1; --c) {
    if (c == player || !Active(c)) continue;
    const uint32_t r = GetRelation(c, player);
    const uint32_t attacks = AttackMatrix[player][c];
    if (CanChangeRelation(c, player)) {
      const uint32_t x = RandomVector();
      const bool step = OfferWaitingFromOther(r) ? Succeeds(attacks, x, 0x17F, 0x3FF) : Succeeds(attacks, x, 0x7F, 0x1FF);
      if (step) AiCommands.AdvanceRelation(player, c);
    } else if (OfferWaitingFromOther(r)) {
      // Two bits must read 01, so a barred offer is refused in one draw of four.
      if ((RandomVector() & 0x180) == 0x80) AiCommands.RevertRelation(player, c);
    }
  }
}
