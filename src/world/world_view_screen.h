// Until the level session exists: a game main that opens one full-screen
// world view over the sample field with the sample models standing on it.
#pragma once

// Puts the screen's opening in front of the game main installed so far.
void InstallWorldViewPlaceholder();
