// Damage and repair flowing through a unit's module tree, the losses and kills
// they count, and the tree walks behind a unit's health, power demand and
// capabilities.
#pragma once

#include <cstdint>

struct ModuleInstance;

constexpr int32_t DAMAGE_REPAIR_DELAY = 0x200;
constexpr int32_t TREE_HEALTH_WHOLE = 0x1000;

// Negative damage heals. A destroyed module passes the excess to its parent;
// a destroyed root counts a loss for its owner (player 0 never counts).
void DamageModule(int32_t damage, ModuleInstance* module);
// As DamageModule; a destroyed obstacle root falls over in `angle`.
void DamageModuleByAttacker(int32_t angle, int32_t damage, ModuleInstance* module);
// A hit's damage: repair goes to the root and its surplus to the first
// damaged child; a destroyed root also counts a kill for `attacker`.
void DamageModuleTree(int32_t angle, uint32_t attacker, int32_t damage, ModuleInstance* module);
// Half to the hit module, the rest to its parent (or the module again).
void DamageUnit(int32_t angle, uint32_t attacker, int32_t damage, ModuleInstance* module);

struct TreeHealth {
  int32_t ratio;  // in 1/TREE_HEALTH_WHOLE
  int32_t whole;  // TREE_HEALTH_WHOLE
};
TreeHealth ModuleTreeHealthRatio(const ModuleInstance* module);
struct TreeDemand {
  uint32_t powered;
  uint32_t total;
};
TreeDemand ModuleTreePowerDemand(const ModuleInstance* module);
