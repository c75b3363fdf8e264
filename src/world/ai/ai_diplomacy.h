// The computer player's diplomacy: rare random offers, acceptances and
// refusals towards the other active players, and never peace with a player
// it must beat to win the level.
#pragma once

#include <cstdint>

// Bits 1-7: the active players whose relation towards the player is peace or
// better, the player itself included.
uint32_t GetFriendlyPlayers(uint32_t player);
// The player may improve its relation towards `other`.
bool CanChangeRelation(uint32_t other, uint32_t player);
// True when the level's outcomes would give the player's side (`friendly`)
// a win if every active player outside it were beaten.
bool ForecastLevelWin(uint32_t player, uint32_t friendly);

// The level's win conditions evaluated under that assumption: the level
// triggers' forecast, a table so that tests can give their own.
struct AiForecastTable {
  bool (*OutcomeWins)(uint32_t player, uint32_t friendly);
};
extern AiForecastTable AiForecast;
