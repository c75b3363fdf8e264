// The side panel's, the bars' and the results screen's GUI messages of the
// game screen's group: control-group buttons, the three lists, the
// diplomacy buttons, the message log, the research page and the buttons of
// the end sequence. Whatever changes the game goes out as a game command.
#pragma once

#include <cstdint>

// True while the game is paused or input is blocked: the panel's commands wait.
bool PanelCommandsBlocked();

// Fills the group's entries of these handlers.
void InstallSidePanelCommands();
