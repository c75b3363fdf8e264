// The visibility questions the object classes ask of the fog: which players
// know the area around a point, and the map revealed to a player.
#pragma once

#include <cstdint>

#include "resources/field_map.h"

// Visibility byte bits of a player in a cell.
enum : uint8_t {
  VISIBILITY_REVEALED = 0x01,
  VISIBILITY_RADAR = 0x02,
  VISIBILITY_EXPLORED = 0x80,
  VISIBILITY_KNOWN_BITS = 0xF9,  // revealed, seen now or explored; radar alone is not
};

// Two bits per player p: bit 2p = the area is explored but nobody of p sees it
// now, bit 2p + 1 = seen now or revealed. 0 off the map or on a border cell.
uint32_t GetPlayersSeeingArea(const FieldMap* field, uint32_t range, int32_t x, int32_t y);
void RevealMapForPlayer(FieldMap* field, uint32_t player);

struct WorldView;
// True when the nearest vertex lies on the map and the view player has it
// revealed or under radar there (what decides positional sounds).
bool IsPointVisibleInView(const WorldView* view, int32_t x, int32_t y);
