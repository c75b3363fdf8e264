// Empty bodies of the research-page and info-box routines, until the side
// panel commands bring theirs.
#include "platform/settings.h"
#include "ui/ingame/in_game_dialogs.h"
#include "ui/ingame/key_bindings.h"

bool IsBuildingPageButtonUsable() { return false; }
void PlayBuildingPageClick() {}
void ToggleBuildingPage() {}
void ToggleInfoTextBox() {}
