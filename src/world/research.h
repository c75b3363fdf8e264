// Research and technologies: a research started in a module waits for its
// payment, draws extra power while it runs (the module update pays and
// counts it) and grants its technology; granted technologies replace module
// types by their researched improvements in every unit of the player.
#pragma once

#include <cstdint>

#include "world/unit_records.h"

// The level's technology entries (the 'tec' file from its entry table on).
constexpr uint32_t TECHNOLOGY_ENTRY_SIZE = 64;
enum : uint32_t {
  TECHNOLOGY_PREREQUISITES = 0x00,  // 256 bits
  TECHNOLOGY_COST = 0x20,
  TECHNOLOGY_POWER = 0x24,
  TECHNOLOGY_TIME = 0x28,
  TECHNOLOGY_LINKED = 0x2C,
  TECHNOLOGY_ANNOUNCEMENT = 0x30,
};
constexpr uint32_t TECHNOLOGY_MESSAGE_PRIORITY = 5;
constexpr uint32_t TECHNOLOGY_MESSAGE_AT_BUILDING = 2;
// The game flags research reads (the session's bits).
constexpr uint32_t RESEARCH_LEVEL_NOT_STARTED = 0x10;
constexpr uint32_t RESEARCH_FAST_OPTION = 0x100000;
constexpr uint32_t RESEARCH_FAST_DIVISOR = 16;

// What research asks of the session and the user interface; the defaults: a
// started level at normal speed, no lists to refresh.
struct ResearchUpcalls {
  uint32_t (*GameFlags)();
  void (*RefreshLocalLists)();  // the local player's build and supply lists
};
extern ResearchUpcalls ResearchCalls;

// The session binds the running level's entries (null outside a level).
void BindTechnologyEntries(const uint8_t* entries, uint32_t count);

// Technology t outside 1..255, a free module or one researching or waiting
// already: nothing.
void StartResearch(uint32_t technology, ModuleRef module);
bool HasTechnology(uint32_t technology, uint32_t player);
// Not owned, every prerequisite owned, and no module of the player researching it now.
bool CanResearchTechnology(uint32_t technology, uint32_t player);
