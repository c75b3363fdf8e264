// Two session values the world reads: the game speed factor of the simulation
// step and the player of this machine's game screen. The session owns and sets
// them; they live here so the world need not include the session.
#pragma once

#include <cstdint>

// Rates of one simulation step are multiplied by it (1 = normal).
inline int32_t GameSpeed = 1;
// The player shown on this machine's game screen; what concerns only it
// (messages, sounds, gauges) is never shared game state.
inline uint32_t LocalPlayer = 0;
