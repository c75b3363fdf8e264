// Stand-ins for routines the rest of the player interface builds. One
// definition each; delete a line when its real routine lands.
#include "ui/ingame/later_stubs.h"

#include "ui/ingame/game_screen.h"

// The key tables of the game window and the map view.
void DispatchGameWindowKey(WindowRecord*, uint32_t, uint32_t) {}
// The video-message queue and its 10 Hz countdown.
void RunVideoMessageTicks() {}
// Music scoring by the player's situation: until then every number scores alike.
int32_t ScoreMusicTrack(uint32_t musicNumber, const WorldView*) { return musicNumber != 0 ? 1 : 0; }
// The research page (side panel commands).
void RefreshBuildingPage() {}

// The group's handlers by message: the dialogs' openers, the side-panel and
// list commands, the event jump and the results screen come with their
// parts and fill their entries here.
void InstallLaterStubs() {}
