// The menu window of the front end as it stands until the menu pages,
// the catalogue and the briefing are built: one page that
// lists the levels of "level\" and the saved games of "save\"; a click starts
// the level or loads the save. The room view lies behind it, the caption
// frame of the room's hotspots in its bottom bar.
#pragma once

#include <cstdint>

#include "platform/result.h"

struct WindowRecord;
struct WorldView;
struct RoomCaptionRecord;

constexpr uint32_t MENU_ENTRIES_PER_LIST = 12;
constexpr int32_t MENU_ENTRY_SPACING = 24;
constexpr uint32_t MENU_LABEL_UNITS = 32;
constexpr uint32_t MENU_FILE_UNITS = 40;
constexpr uint32_t MENU_PAGE_START = 0;
constexpr uint32_t MENU_PAGE_PLAYER_SLOTS = 0xb;

constexpr uint32_t FRONT_END_GROUP = 0x20;
constexpr uint32_t COMPUTER_STRENGTH_DEFAULT = 100;
constexpr uint32_t COMPUTER_STRENGTH_SCALE = 0x28f5c;  // percent to 16.16

// The menu window copied from its template and opened as a screen.
Result<WindowRecord*> OpenMenuPage(uint32_t room);
void CloseMenuPage();
// After a mode change the menu's images are prepared for the new pixel layout.
void PrepareMenuImagesAgain();
// Every page of the table of actions: the lists are read again, and the
// "KARTE=" switch, while unused, chooses its level.
void ShowMenuPage();
// The menu's ticker line shows the newest message.
void RefreshTicker();
uint32_t CurrentMenuPage();
// The title lines again, for the room the front end is at.
void RefreshMenuTitles();
// What the menu entries show: labels and file names, for tests.
struct MenuListing {
  uint32_t levels, saves;
  const char16_t* levelLabel[MENU_ENTRIES_PER_LIST];
  const char16_t* levelFile[MENU_ENTRIES_PER_LIST];
  const char16_t* saveLabel[MENU_ENTRIES_PER_LIST];
  const char16_t* saveFile[MENU_ENTRIES_PER_LIST];
};
MenuListing CurrentMenuListing();

// Choosing: the level file under "level\" (loaded, checked, players 1 to n
// in play, this machine as player 1) or the saved game under "save\".
Status ChooseLevelFile(const char16_t* fileName);
void ChooseSaveFile(const char16_t* fileName);
// The name the player typed, from the first 0x200 bytes of a saved game (its
// header, `size` of them read): false when there is none within 36 units.
bool SaveHeaderLabel(const uint8_t* header, uint32_t size, char16_t label[MENU_LABEL_UNITS]);

void ToggleLocalSlotOption();
// The room view behind the page and the caption frame of its bottom bar.
WorldView* MenuRoomView();
RoomCaptionRecord* MenuRoomCaption();

// Group 0x20 of the GUI messages.
Status RegisterFrontEndGroups();
