// Stand-ins for routines the rest of the player interface builds. One
// definition each; delete a line when its real routine lands.
#include "ui/ingame/later_stubs.h"

#include "ui/ingame/game_screen.h"

// The group's handlers by message: the dialogs' openers, the side-panel and
// list commands, the event jump and the results screen come with their
// parts and fill their entries here.
void InstallLaterStubs() {}
