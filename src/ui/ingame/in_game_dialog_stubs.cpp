// Empty bodies of the dialog, research-page and side-panel routines, until
// the game screen and its dialogs bring theirs. The side panel reports the
// state the setting keeps, so that its key works on the setting alone.
#include "platform/settings.h"
#include "ui/ingame/in_game_dialogs.h"
#include "ui/ingame/key_bindings.h"

void OpenTextLine() {}
void ToggleMessageDialog() {}
void PressOptionsButton() {}
void PressHelpButton() {}
void InitOptionsDialog() {}
void ShowOptionsPage(uint32_t) {}
void FillSaveGameList() {}
void ShowHelpDialog() {}
void ToggleInfoTextBox() {}
bool IsSidePanelShown() { return (GetSettingDword(0, SETTING_PANEL_OPTIONS) & PANEL_OPTION_HIDDEN) == 0; }
void ShowSidePanel(bool) {}
