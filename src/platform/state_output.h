// Where the session's state hash goes in test runs (the host's switches).
#pragma once

#include <cstdint>
#include <string_view>

bool StateHashOutputWanted();
// True when the host asks the game to end the level (its step count is reached).
bool OutputStateHash(uint32_t step, uint64_t hash);
bool StateDumpOutputWanted();
void OutputStateDump(std::string_view text);
// The host's save steps, and the saved game to start with (empty: none).
bool SaveStepWanted(uint32_t step);
std::string_view SaveToLoad();
