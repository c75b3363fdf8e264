// What the game screen's widget classes read of the game: the local player's
// stock, production list and producers, the unit status frames, the pause
// flag and the statistics page's figures.
#pragma once

#include <cstdint>

#include "gui/game_classes.h"

// The best production progress of the local player's producers of one kind
// group (table 1: army supplies; table 2: factories and unit spawners) that
// are building `armyId`, in percent (a build time of 0 counts as done).
ProductionShown BestProductionProgress(uint32_t armyId, uint32_t table);
// The figure of a statistics row kind (3, 4, 5, 8 to 17) for a player.
int32_t StatPanelPlayerValue(uint32_t player, uint32_t rowKind);

void InstallGameWidgetRoutines();
