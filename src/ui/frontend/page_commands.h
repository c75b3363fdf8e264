// How the catalogue, player slots and briefing pages issue their menu
// commands and share one screen over the menu window. Outside a network game
// a command runs at once; in one it is posted for every machine.
#pragma once

#include <cstdint>

struct WindowRecord;

enum : uint32_t {
  PAGE_CMD_BRIEFING_READY = 0x270,
  PAGE_CMD_LEAVE_BRIEFING = 0x350,
  PAGE_CMD_SET_STRENGTH = 0x390,
  PAGE_CMD_DROP_CAMPAIGN = 0x3b0,
  PAGE_CMD_SEND_FIELD = 0x4f0,
  PAGE_CMD_CYCLE_SLOT_OPTION = 0x6e0,
  PAGE_CMD_TOGGLE_SLOT = 0x780,
  PAGE_CMD_TAKE_SLOT = 0x7e0,
  PAGE_CMD_SLOTS_READY = 0x8b0,
  PAGE_CMD_CHOOSE_LEVEL = 0x9b0,
  PAGE_CMD_CHOOSE_CAMPAIGN = 0xc00,
  PAGE_CMD_RETURN_TO_MAIN_PAGE = 0xe50,
  PAGE_CMD_SHOW_SAVES = 0xf00,
  PAGE_CMD_SHOW_LEVELS = 0xfe0,
  PAGE_CMD_SHOW_CAMPAIGNS = 0x1160,
  PAGE_CMD_SAVE_DETAILS = 0x1280,
  PAGE_CMD_LEVEL_DETAILS = 0x1330,
  PAGE_CMD_CAMPAIGN_DETAILS = 0x1380,
};

// The hotspots the pages leave by.
constexpr uint32_t HOTSPOT_BACK = 0, HOTSPOT_ON = 1, HOTSPOT_LOAD = 2, HOTSPOT_NETWORK_BACK = 4;

// The posting rule for the pages' commands.
void RunPageCommand(uint32_t code, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0);

// Every page screen closed (the front end closes or leaves its pages).
void ClosePageScreens();
