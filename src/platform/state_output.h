// Where the session's state hash goes in test runs (the host's switches).
#pragma once

#include <cstdint>
#include <string_view>

bool StateHashOutputWanted();
// True when the host asks the game to end the level (its step count is reached).
bool OutputStateHash(uint32_t step, uint64_t hash);
// The host's step count is reached: the program ends in order after the level.
bool StateStepsOutputReached();
// The host asks for the sample view in place of the front end.
bool SampleViewOutputWanted();
bool StateDumpOutputWanted();
void OutputStateDump(std::string_view text);
// A page that takes input is shown (its number): a test's input script may
// wait for it before it presses its keys.
void OutputPageShown(uint32_t page);
// The host's save steps.
bool SaveStepWanted(uint32_t step);
