// The info panel of the side panel: the army type under the cursor, the one
// selected unit of the local player, the local player's selected units, or
// nothing, each on its page of the selection info stack.
#pragma once

#include <cstdint>

// The help texts the info pages show (their parameters are the info buffers).
constexpr uint32_t INFO_TEXT_ONE_UNIT = 0x18002c;
constexpr uint32_t INFO_TEXT_ARMY_TYPE = 0x18002d;
constexpr uint32_t INFO_TEXT_NO_MODULE = 0x18004e;
constexpr uint32_t MODULE_NAME_TEXT_BASE = 0x18004f;
constexpr uint32_t TECHNOLOGY_NAME_TEXT_BASE = 0x300000;
constexpr uint32_t RESEARCH_SLOT_COUNT = 28;

// Info buffers of the pages.
enum : uint32_t {
  INFO_HIT_POINTS = 0,
  INFO_POWER = 1,
  INFO_COST = 2,       // army type: cost / 16
  INFO_BUILD_TIME = 3, // army type: the second cost figure / 32
  INFO_MODULE_FIRST = 4,  // 4 to 7: the root module and up to three more
  INFO_RESEARCH = 8,
  INFO_PRODUCT = 9,
};

void RefreshInfoPanel();
