// The 64-bit hash of the state every machine must hold alike, taken after each
// simulation step that advanced the step counter. It goes into no datagram
// and no saved game; the host's switches write it for tests.
#pragma once

#include <cstdint>
#include <string>

// One part of the shared state; the pools join the table as they come.
struct StateHashSource {
  const char* name;
  uint64_t (*hash)(uint64_t hash);
};
constexpr uint32_t STATE_HASH_SOURCE_CAPACITY = 16;
// Appends a source after the fixed ones; false when the table is full.
bool AddStateHashSource(StateHashSource source);

uint64_t ComputeStateHash();
// Hashes the step and hands the result to the host when its switch asks.
void RecordStepStateHash();
// What the hash covers, one line a source with its share, for the dump switch.
std::string DescribeStateHash();
// At the level's end: the dump, when the host's switch asks for it.
void WriteStateDumpIfWanted();
