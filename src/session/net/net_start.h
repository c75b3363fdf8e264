// Until the network pages exist: a network game set up from the command line
// alone. "-HOST" with "-SPIELER=" (2 to 8), "-SPIEL=", "-NETZWERK=" (1 to 7,
// the turn interval in pairs of steps) hosts; "-CLIENT=<address>" joins;
// "-NAME=" names the player; "-KARTE=" is the level every machine starts.
// The host starts once SPIELER players are listed; participant i plays player
// (i mod n) + 1 of the level's n. The players' pictures go through the
// start phase as the pages send them (none until the picture loader exists).
#pragma once

// False when neither "HOST" nor "CLIENT=" is given; otherwise sets up, plays
// the level and returns true.
bool RunNetworkStart();
