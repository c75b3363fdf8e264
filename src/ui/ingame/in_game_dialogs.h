// The in-game dialogs, the research page and the side panel as the key
// bindings call them (dialogs.cpp, dialog_pages.cpp, save_list.cpp; the
// research page's until it comes in in_game_dialog_stubs.cpp).
#pragma once

#include <cstdint>

// Pages of the dialog stack.
enum : uint32_t {
  DIALOG_PAGE_NONE = 0,
  DIALOG_PAGE_MESSAGE = 1,
  DIALOG_PAGE_RESEARCH = 2,
  DIALOG_PAGE_OPTIONS = 3,
  DIALOG_PAGE_QUIT = 4,
  DIALOG_PAGE_SAVE = 5,
  DIALOG_PAGE_DISPLAY = 6,
  DIALOG_PAGE_SOUND = 7,
  DIALOG_PAGE_HELP = 8,
};

// The text line (page 1 of the text-line stack) with the focus, the pending
// message cleared; in a network game the selected recipient button runs again.
void OpenTextLine();
// Network games: the message dialog shown or closed.
void ToggleMessageDialog();
// The options button shown pressed with its click sample; the help button likewise.
void PressOptionsButton();
void PressHelpButton();
void InitOptionsDialog();
void ShowOptionsPage(uint32_t page);
void FillSaveGameList();
void ShowHelpDialog();
// The building-page button of the one-unit page: usable while that page is
// shown and enabled; its press plays the button's click sample.
bool IsBuildingPageButtonUsable();
void PlayBuildingPageClick();
void ToggleBuildingPage();
// The info text box over the map view: its disabled flag flips.
void ToggleInfoTextBox();
// The side panel: shown (page 0 of its stack) or hidden, the map view laid
// out to the panel's edge or to the screen's.
bool IsSidePanelShown();
void ShowSidePanel(bool shown);
