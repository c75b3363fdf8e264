// The computer player's wish list: weighted wishes that the economy phase
// collects, sorts and carries out in order while the money lasts.
#pragma once

#include <cstdint>

// Word 0: weight in bits 4-31 (signed), kind in bits 0-3. Word 1: the number
// of generator calls in bits 16-31, the item (army id or technology) below.
enum : uint32_t {
  WISH_EXPANSION = 0,  // an expansion building or the builder unit
  WISH_ARMY = 1,
  WISH_TECHNOLOGY = 2,
};
constexpr uint32_t WISH_KIND_MASK = 0xF;
constexpr uint32_t WISH_ITEM_MASK = 0xFFFF;
constexpr uint32_t WISH_NO_COST = 0x7FFFFFFF;
constexpr uint32_t KEPT_WISHES = 3;

// The game commands a computer player gives, called directly (the session's
// bodies, without the checks of a participant's command); no-ops by default.
struct AiCommandTable {
  void (*QueueProduction)(uint32_t player, uint32_t armyId, uint32_t count);
  void (*AdvanceRelation)(uint32_t x, uint32_t y);
  void (*RevertRelation)(uint32_t x, uint32_t y);
};
extern AiCommandTable AiCommands;

// Draws one shared random number on every call, also when it adds nothing.
void AddWish(uint32_t item, uint32_t urgency, uint32_t kind);
void SortWishList();
// The cost of the wish at an index: a technology's entry cost, an army's cost,
// WISH_NO_COST for an army that is not registered.
uint32_t GetWishCost(uint32_t index);
// True when the player's power use, with the margin, exceeds what it can have.
bool PowerShort(int32_t margin, uint32_t player);
// A producer of the player is free for the wish (the classes of producers
// that took an order this turn take no other).
bool CanFulfilWish(uint32_t index, uint32_t player);
void IssueWish(uint32_t index, uint32_t player);
