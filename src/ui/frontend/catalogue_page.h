// The catalogue page: tabs for the saved games, the levels and the
// campaigns, each a list with a description, the "KARTE=" preselection and
// the choice that leads on to the player slots, the briefing or the load.
#pragma once

#include <cstdint>

#include "gui/gui_messages.h"
#include "platform/result.h"

constexpr uint32_t CATALOGUE_LIST_NAME_UNITS = 64;

// Front-end action 5: builds the catalogue where none is, shows the page.
void ShowCataloguePage();
void CloseCataloguePage();
bool CataloguePageShown();
// On the levels tab of a network game: the first 96 level titles in colour 0
// when every other participant has the level (its level mask), in colour 1
// when one lacks it.
void ColourCatalogueTitles();

// The catalogue commands (a, b, c, the poster's player).
void MenuCmdShowSaves(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdShowLevels(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdShowCampaigns(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdSaveDetails(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdLevelDetails(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdCampaignDetails(uint32_t a, uint32_t b, uint32_t c, uint32_t player);

// Row `row` of the level or campaign list in the order the page shows it:
// its entry's name (a level's ends in a dot); false past the list.
bool CatalogueLevelName(uint32_t row, char16_t name[CATALOGUE_LIST_NAME_UNITS]);
bool CatalogueCampaignName(uint32_t row, char16_t name[CATALOGUE_LIST_NAME_UNITS]);
// The position of the row's entry in the catalogue's level list.
uint32_t CatalogueLevelIndex(uint32_t row);

// Group 0x20 handlers of the page, put into the front end's table.
void RegisterCataloguePageHandlers(GuiMessageHandler* table, uint32_t count);

// For tests: what the page shows.
struct CataloguePageView {
  uint32_t Tab;  // CatalogueList
  uint32_t Rows;
  uint32_t SelectedRow;
  uint32_t DescriptionId;  // 0 when the box shows a level title itself
  bool ChooseEnabled;
  bool LevelSwitchUsed;
};
CataloguePageView CurrentCataloguePage();
// Row `row`'s first column as shown.
const char16_t* CatalogueRowTitle(uint32_t row);
void ResetLevelSwitch();
