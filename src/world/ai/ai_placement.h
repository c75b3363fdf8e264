// The computer player's building placement: the bought buildings of its
// placement list set down on the sites the situation analysis found, at most
// one a turn; the reach tests that tell whether a site can be served from the
// base, through up to four depots, or only by a builder; and the room test
// that keeps a building from cutting the passable ground around it apart.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/result.h"

struct WorldView;

// A building site: a lattice vertex's world point and the facing a building
// there takes (the azimuth of the vertex's ground normal).
struct AiSite {
  int32_t x, y;
  int32_t facing;
};
// The site of a lattice cell number of the view's field.
AiSite AiSiteOfCell(uint32_t cell, const WorldView* view);

// The placement modes of the reach tests.
enum : uint32_t {
  AI_PLACE_PLAIN = 0,
  AI_PLACE_NO_BUILDERS = 1,
  AI_PLACE_NEAREST_REACH = 3,
  AI_PLACE_BUILDINGS_BLOCK = 4,
  AI_PLACE_NEAREST_BUILDINGS = 7,
};
// The army's placement test at the site; with mode bit 2 its value is how far
// the site lies beyond the nearest build reach.
Result<int32_t> AiPlacementTest(uint32_t mode, int32_t margin, const AiSite& site, uint32_t armyId, uint32_t player,
                                WorldView* view);

void PlaceAiBuilding(uint32_t armyId, uint32_t player, WorldView* view, const AiSite& site);
// The small site nearest to the point (Manhattan) where mode 1 lets the army stand.
std::optional<AiSite> FindNearestPlaceableSite(int32_t x, int32_t y, uint32_t armyId, uint32_t player,
                                               WorldView* view);
bool DepotChainReaches(uint32_t armyId, const AiSite& site, uint32_t player, WorldView* view);
bool DepotReachTest(uint32_t armyId, const AiSite& site, uint32_t player, WorldView* view);
bool ExpansionReachTest(uint32_t armyId, const AiSite& site, uint32_t player, WorldView* view);
// Empty when the site cannot be served at all; else the reach steps missing
// (0: placeable now).
std::optional<uint32_t> BuilderReachSteps(uint32_t armyId, const AiSite& site, uint32_t player, WorldView* view);
// A building of the footprint radius at (x, y) leaves the passable ground
// around it in one piece. Leaves its marks in the path grid's scratch bits and
// costs (the next search resets them).
bool SiteHasRoom(int32_t radius, int32_t y, int32_t x);
