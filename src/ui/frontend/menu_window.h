// The menu window: the front end's one screen with the room view, the stack
// of menu pages over it, the ticker box, the chat line and the credits
// picture; the option pages, the information and credits pages live here.
#pragma once

#include <cstdint>

enum : uint32_t {
  MENU_PAGE_NONE = 0,  // only the room shows
  MENU_PAGE_NETWORK = 1,
  MENU_PAGE_HOST_SETUP = 2,
  MENU_PAGE_HOST_LOBBY = 3,
  MENU_PAGE_CLIENT_LOBBY = 4,
  MENU_PAGE_GAME_OPTIONS = 5,
  MENU_PAGE_DISPLAY = 6,
  MENU_PAGE_CONTROLS = 7,
  MENU_PAGE_SOUND = 8,
  MENU_PAGE_INFORMATION = 9,
  MENU_PAGE_CATALOGUE = 10,
  MENU_PAGE_SLOTS = 11,
  MENU_PAGE_BRIEFING = 12,
  MENU_PAGE_COUNT = 13,
};

// Page `page` of the menu page stack; any page but 0 hides the room view on
// a screen 640 pixels wide or less, page 0 shows it again.
void ShowMenuStackPage(uint32_t page);
uint32_t ShownMenuPage();
