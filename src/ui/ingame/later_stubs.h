// Routines of the game screen that other parts of the player interface give:
// until they do, each is a small stand-in in later_stubs.cpp. Whoever builds
// one deletes its stand-in there and defines it in their own file.
#pragma once

#include <cstdint>

struct WindowRecord;
struct WorldView;

// Keys of the game window (its OnKey).
void DispatchGameWindowKey(WindowRecord* root, uint32_t key, uint32_t modifiers);
// The video messages' tick, run at the start of every game-window frame.
void RunVideoMessageTicks();
// The score of one of the level's music numbers for the view's player: the
// highest above 0 plays; number 0 scores 0.
int32_t ScoreMusicTrack(uint32_t musicNumber, const WorldView* view);
// The research page of a building, refreshed every frame while it shows.
void RefreshBuildingPage();

// Fills the game screen's message group with the handlers that exist.
void InstallLaterStubs();
