// Test switches for the simulation's state hash: VOSTRAK_HOST_STATE_HASH=file
// gets one line "step hash" per simulation step, VOSTRAK_HOST_STATE_STEPS=N
// asks the game to end its level in order after N lines, VOSTRAK_HOST_STATE_DUMP=file gets the text
// of what the hash covers at the level's end. VOSTRAK_HOST_SAVE_STEPS and
// VOSTRAK_HOST_LOAD_SAVE write and load saved games at given steps.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

bool StateHashWanted();
// True once N lines are written: the game ends its level.
bool RecordStateHash(uint32_t step, uint64_t hash);
bool StateDumpWanted();
// VOSTRAK_HOST_SAVE_STEPS=n1,n2,..: the steps after which a saved game is written.
bool SaveStepWanted(uint32_t step);
// VOSTRAK_HOST_LOAD_SAVE=name: start by loading "save\name.sve" (until the
// front end lists the saves); empty when not set.
std::string_view SaveToLoad();
void WriteStateDump(std::string_view text);

}  // namespace host
