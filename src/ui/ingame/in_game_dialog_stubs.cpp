// The empty body of the info box's toggle, until the info text box has its own.
#include "ui/ingame/in_game_dialogs.h"
#include "ui/ingame/key_bindings.h"

void ToggleInfoTextBox() {}
