// How the catalogue, player slots and briefing pages issue their menu
// commands (the menu command codes) and share one screen over the menu
// window. Outside a network game a command runs at once; in one it waits in
// the menu queue for its menu turn.
#pragma once

#include <cstdint>

#include "ui/frontend/menu_commands.h"

struct WindowRecord;

enum : uint32_t {
  PAGE_CMD_BRIEFING_READY = MENU_CMD_BRIEFING_READY,
  PAGE_CMD_LEAVE_BRIEFING = MENU_CMD_LEAVE_BRIEFING,
  PAGE_CMD_SET_STRENGTH = MENU_CMD_SET_STRENGTH,
  PAGE_CMD_DROP_CAMPAIGN = MENU_CMD_DROP_CAMPAIGN,
  PAGE_CMD_SEND_FIELD = MENU_CMD_SEND_FIELD,
  PAGE_CMD_CYCLE_SLOT_OPTION = MENU_CMD_CYCLE_SLOT_OPTION,
  PAGE_CMD_TOGGLE_SLOT = MENU_CMD_TOGGLE_SLOT,
  PAGE_CMD_TAKE_SLOT = MENU_CMD_TAKE_SLOT,
  PAGE_CMD_SLOTS_READY = MENU_CMD_SLOTS_READY,
  PAGE_CMD_CHOOSE_LEVEL = MENU_CMD_CHOOSE_LEVEL,
  PAGE_CMD_CHOOSE_CAMPAIGN = MENU_CMD_CHOOSE_CAMPAIGN,
  PAGE_CMD_RETURN_TO_MAIN_PAGE = MENU_CMD_RETURN_TO_MAIN_PAGE,
  PAGE_CMD_SHOW_SAVES = MENU_CMD_SHOW_SAVES,
  PAGE_CMD_SHOW_LEVELS = MENU_CMD_SHOW_LEVELS,
  PAGE_CMD_SHOW_CAMPAIGNS = MENU_CMD_SHOW_CAMPAIGNS,
  PAGE_CMD_SAVE_DETAILS = MENU_CMD_SAVE_DETAILS,
  PAGE_CMD_LEVEL_DETAILS = MENU_CMD_LEVEL_DETAILS,
  PAGE_CMD_CAMPAIGN_DETAILS = MENU_CMD_CAMPAIGN_DETAILS,
};

// The hotspots the pages leave by.
constexpr uint32_t HOTSPOT_BACK = 0, HOTSPOT_ON = 1, HOTSPOT_LOAD = 2, HOTSPOT_NETWORK_BACK = 4;

// RunMenuCommand.
void RunPageCommand(uint32_t code, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0);

// Every page screen closed (the front end closes or leaves its pages).
void ClosePageScreens();
