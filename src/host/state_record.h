// Test switches for the simulation's state hash: VOSTRAK_HOST_STATE_HASH=file
// gets one line "step hash" per simulation step, VOSTRAK_HOST_STATE_STEPS=N
// closes the window after N lines, VOSTRAK_HOST_STATE_DUMP=file gets the text
// of what the hash covers at the level's end.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

bool StateHashWanted();
void RecordStateHash(uint32_t step, uint64_t hash);
bool StateDumpWanted();
void WriteStateDump(std::string_view text);

}  // namespace host
