// Until the front end exists: "-KARTE=name" starts the level "level\name.lev"
// directly, players 1 to n of the level in play and this machine as player 1.
#pragma once

// False when the switch is absent (or names no bare level); otherwise runs the
// level session to its end and hands a failure to the fatal-error exit.
bool RunDirectStart();
// The level path "-KARTE=" names, false when absent or not a bare name.
bool LevelPathFromSwitch(char16_t* path);
