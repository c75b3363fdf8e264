// The computer player's unit phase: every idle or overdue unit gets a
// mission (builders look for a site to expand to; vehicles explore, defend
// the base or join the attack group), and a strong enough group attacks the
// most valuable target together. Missions are plain orders.
#pragma once

#include <cstdint>

struct ModuleType;
struct UnitRecord;
struct WorldView;

constexpr int32_t AI_MISSION_TICKS = 8;
constexpr uint32_t AI_MARK_ATTACKING = 0x1;  // UnitRecord::AttackGroupFlags

void ChooseAiUnitMission(const ModuleType* type, UnitRecord* unit, uint32_t player, WorldView* view);
void DirectAiBuilder(const ModuleType* type, UnitRecord* unit, uint32_t player, WorldView* view);
