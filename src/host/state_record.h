// Test switches for the simulation's state hash: VOSTRAK_HOST_STATE_HASH=file
// gets one line "step hash" per simulation step, VOSTRAK_HOST_STATE_STEPS=N
// asks the game to end its level in order after N lines, VOSTRAK_HOST_STATE_DUMP=file gets the text
// of what the hash covers at the level's end. VOSTRAK_HOST_SAMPLE_VIEW=1 asks
// for the sample field with the sample armies in place of the front end (the
// world-view tests). VOSTRAK_HOST_SAVE_STEPS writes saved games after given steps.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

bool StateHashWanted();
// True once N lines are written: the game ends its level.
bool RecordStateHash(uint32_t step, uint64_t hash);
// True once the N lines are written: the program ends after its level.
bool StateStepsReached();
bool SampleViewWanted();
bool StateDumpWanted();
// VOSTRAK_HOST_SAVE_STEPS=n1,n2,..: the steps after which a saved game is written.
bool SaveStepWanted(uint32_t step);
void WriteStateDump(std::string_view text);

}  // namespace host
