// Routines of the game screen that other parts of the player interface give:
// until they do, each is a small stand-in in later_stubs.cpp. Whoever builds
// one deletes its stand-in there and defines it in their own file.
#pragma once

#include <cstdint>

struct WindowRecord;
struct WorldView;

// The game window's keys, the video messages' tick and the music score.
#include "ui/ingame/key_bindings.h"
#include "ui/ingame/video_messages.h"

// The research page of a building, refreshed every frame while it shows.
void RefreshBuildingPage();

// Fills the game screen's message group with the handlers that exist.
void InstallLaterStubs();
