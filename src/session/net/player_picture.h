// A player's picture for the network start: "<name>.pcx" in the program
// folder, 64 x 64 with a 256-colour palette, kept as the palette (blue, green,
// red per entry) followed by the 4096 palette indices.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "session/net/net_peers.h"

constexpr uint32_t PLAYER_PICTURE_SIDE = 64;
constexpr uint32_t PLAYER_PICTURE_PALETTE_BYTES = 256 * 3;
static_assert(PLAYER_PICTURE_PALETTE_BYTES + PLAYER_PICTURE_SIDE * PLAYER_PICTURE_SIDE == PLAYER_PICTURE_BYTES);

// The file name for a player name: the characters a name must not bring into
// a path (* . ? / \ < > " : |) left out, then ".pcx". Fits FILE_PATH_UNITS.
void PlayerPictureFileName(const char16_t* playerName, char16_t* out, uint32_t outUnits);

// Loads and decodes the player's picture into `destination`
// (PLAYER_PICTURE_BYTES); a failure (missing, undecodable, not paletted, not
// 64 x 64) leaves `destination` untouched and frees what was loaded.
Status LoadPlayerPicture(uint8_t* destination, const char16_t* playerName);
