/*
 * Chooses sites for the computer player's queued buildings and sets them down as units.
 * PlaceQueuedAiBuildings picks a rule by army id; the rule goes through one of the site lists,
 * filters it with AiPlacementTest and ends in PlaceAiBuilding, which also takes the army off the
 * player's placement list. The reach tests use the same placement test to measure distance and may
 * put temporary depots into the world while they run. The work lists, list queries and
 * AiHeadquarters are read as they stand, so they must already describe the player being served.
 * SiteHasRoom overwrites scratch state of the shared path grid and must not run in the middle of a
 * path search.
 */
#include "world/ai/ai_placement.h"

#include <cstdlib>

#include "graphics/models.h"
#include "platform/locks_random.h"
#include "resources/field_map.h"
#include "shared/world_object.h"
#include "world/ai/ai_parameters.h"
#include "world/ai/ai_turn.h"
#include "world/army_types.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/path_grid.h"
#include "world/player_records.h"
#include "world/terrain_queries.h"
#include "world/unit_services.h"
#include "world/units.h"

namespace {

constexpr uint32_t ARMY_PRODUCER_A = 0x14A, ARMY_STORAGE_A = 0x14B, ARMY_PRODUCER_B = 0x14C, ARMY_DEPOT = 0x14D;
constexpr uint32_t MAX_CHAIN_DEPOTS = 4;
constexpr int64_t ARMED_STRUCTURE_NEAR = 0x2000;
constexpr int64_t SEEN_HOSTILE_FAR = 0x5000, OTHER_HOSTILE_FAR = 0x8000;
constexpr int64_t NO_BEST = INT64_MAX;
// The room test's discs: the building's radius widened by the largest
// mover's and half a cell.
constexpr int64_t ROOM_MARGIN = 2600 + 499;
constexpr uint32_t ROOM_STOP = 0xF0007F01;  // scratch, land classes, hard of size classes 0 to 6
constexpr uint32_t ROOM_FIRST_ROW = 4, ROOM_ROWS_LEFT_OUT = 4;
// Hex neighbours (row, column) of a grid cell.
constexpr int32_t GRID_NEIGHBOURS[6][2] = {{0, 1}, {0, -1}, {-1, 0}, {-1, 1}, {1, 0}, {1, -1}};

const AiWorkList& List(uint32_t n) { return AiWorkLists[n]; }
// There is no range check: i must be below the list's count. Entry 5 of a list with four words per
// entry starts at word 20.
const uint32_t* Entry(uint32_t n, uint32_t i) { return List(n).entries + i * List(n).entryWords; }

int64_t Manhattan(int64_t dx, int64_t dy) { return std::llabs(dx) + std::llabs(dy); }
int64_t Parameter(uint32_t offset) { return AiParameter(offset); }
// ceil(v / step); a step of 0 or less leaves the distance as it is.
int64_t ReachSteps(int64_t v, int64_t step) { return step <= 0 ? v : (v + step - 1) / step; }

const ModuleType* RootModuleType(uint32_t armyId) {
  const Result<const ArmyType*> army = FindArmyType(armyId);
  if (army.Failed() || army.value == nullptr) return nullptr;
  return ModuleTypeById(army.value->Root().ModuleId(0));
}

const WorldObject* ObjectOfModule(uint32_t reference) {
  const ModuleInstance* m = ModuleAt(reference);
  return m != nullptr ? m->Object : nullptr;
}

// Taken out of the placement list: its first entry of the army.
void BookPlacement(uint32_t armyId, uint32_t player) {
  PlayerRecord& record = PlayerRecords[player];
  // Counted before the lookup, so a building that is not on the list still counts as placed.
  ++record.BuildingsPlaced;
  const Result<const ArmyType*> army = FindArmyType(armyId);
  if (army.Failed() || army.value == nullptr) return;
  const uint32_t reference = ArmyTypeReference(army.value);
  const uint32_t count = record.PlacementCount < ARMY_LIST_CAPACITY ? record.PlacementCount : ARMY_LIST_CAPACITY;
  for (uint32_t i = 0; i < count; ++i) {
    // One building uses up one entry. With A, B, A on the list, placing A leaves B, A, so the
    // second A is still due.
    if (record.PlacementList[i] != reference) continue;
    for (uint32_t k = i; k + 1 < count; ++k) record.PlacementList[k] = record.PlacementList[k + 1];
    record.PlacementList[count - 1] = 0;
    record.PlacementCount = count - 1;
    return;
  }
}

// Takes the first site in list order that passes, without comparing distances. The third word of
// an entry names the army that belongs on that site.
bool ResourcePlacement(uint32_t armyId, uint32_t player, WorldView* view) {
  for (uint32_t i = 0; i < List(AI_LIST_RESOURCE_SITES).count; ++i) {
    const uint32_t* e = Entry(AI_LIST_RESOURCE_SITES, i);
    if (e[2] != armyId) continue;
    const AiSite site = AiSiteOfCell(e[0], view);
    if (AiPlacementTest(AI_PLACE_PLAIN, 0, site, armyId, player, view).Failed()) continue;
    PlaceAiBuilding(armyId, player, view, site);
    return true;
  }
  return false;
}

bool GeneralPlacement(uint32_t armyId, uint32_t player, WorldView* view) {
  // General building stops while the attack cooldown runs; DefencePlacement works only during that
  // time, so the two never place in the same situation.
  if (PlayerRecords[player].BuildingAttackCooldown != 0) return false;
  const ModuleType* root = RootModuleType(armyId);
  if (root == nullptr || List(AI_LIST_LARGE_SITES).count == 0) return false;
  const WorldObject* headquarters = ObjectOfModule(AiHeadquarters);
  std::optional<AiSite> best;
  int64_t bestDistance = NO_BEST;
  for (uint32_t i = 0; i < List(AI_LIST_LARGE_SITES).count; ++i) {
    const AiSite site = AiSiteOfCell(Entry(AI_LIST_LARGE_SITES, i)[0], view);
    // Without a headquarters object the coordinate sum stands in for the distance, which favours
    // sites with low x and y.
    int64_t d = headquarters != nullptr
                    ? Manhattan(int64_t(site.x) - headquarters->Transform.t[0],
                                int64_t(site.y) - headquarters->Transform.t[1])
                    : int64_t(site.x) + site.y;
    // Adds 0 to 65535, so the nearest site does not always win: one 10000 farther away is chosen
    // if its draw is more than 10000 lower.
    d += RandomVector() & 0xFFFF;
    // The cheap comparison comes first, so the placement and room tests run just for sites that
    // would become the new best. The room test is last because it rewrites and floods the path
    // grid.
    if (d >= bestDistance) continue;
    if (AiPlacementTest(AI_PLACE_NO_BUILDERS, 0, site, armyId, player, view).Failed()) continue;
    if (!SiteHasRoom(root->Signed(MT_FOOTPRINT_RADIUS), site.y, site.x)) continue;
    best = site;
    bestDistance = d;
  }
  if (!best) return false;
  PlaceAiBuilding(armyId, player, view, *best);
  return true;
}

// Looks for a resource site of this producer that a chain of depots could connect, then places a
// single real depot as near to it as the placement test allows. Further depots of the chain are
// left to later calls.
bool DepotTowards(uint32_t producer, uint32_t player, WorldView* view) {
  for (uint32_t i = 0; i < List(AI_LIST_RESOURCE_SITES).count; ++i) {
    const uint32_t* e = Entry(AI_LIST_RESOURCE_SITES, i);
    if (e[2] != producer) continue;
    const AiSite site = AiSiteOfCell(e[0], view);
    if (!DepotReachTest(producer, site, player, view)) continue;
    std::optional<AiSite> spot = FindNearestPlaceableSite(site.x, site.y, ARMY_DEPOT, player, view);
    if (!spot) continue;
    // The depot stands at facing 0, like the temporary ones in DepotChainReaches, instead of
    // taking the slope's direction.
    spot->facing = 0;
    PlaceAiBuilding(ARMY_DEPOT, player, view, *spot);
    return true;
  }
  return false;
}

bool DepotPlacement(uint32_t player, WorldView* view) {
  // The first success ends the chain of calls, so at most one depot is placed. Connecting a
  // producer site comes before a depot in a general spot.
  return DepotTowards(ARMY_PRODUCER_A, player, view) || DepotTowards(ARMY_PRODUCER_B, player, view) ||
         GeneralPlacement(ARMY_DEPOT, player, view);
}

// Picks the small site with the lowest sum of its distance to the last attack point and its
// weighted distance to the nearest hostile.
bool DefencePlacement(uint32_t armyId, uint32_t player, WorldView* view) {
  const PlayerRecord& record = PlayerRecords[player];
  if (record.BuildingAttackCooldown == 0 || List(AI_LIST_SMALL_SITES).count == 0) return false;
  const AiListQueryTable& q = AiListQueries;
  const bool seen = List(AI_LIST_SEEN_HOSTILES).count != 0;
  std::optional<AiSite> best;
  int64_t bestDistance = NO_BEST;
  for (uint32_t i = 0; i < List(AI_LIST_SMALL_SITES).count; ++i) {
    const AiSite site = AiSiteOfCell(Entry(AI_LIST_SMALL_SITES, i)[0], view);
    int64_t d = Manhattan(int64_t(site.x) - record.BuildingAttackX, int64_t(site.y) - record.BuildingAttackY);
    // Keeps armed structures apart: a site with one nearer than 0x2000 is passed over.
    if (q.NearestArmedStructure(site.x, site.y) < ARMED_STRUCTURE_NEAR) continue;
    if (seen) {
      const int64_t h = q.NearestSeenHostile(site.x, site.y);
      if (h > SEEN_HOSTILE_FAR) continue;
      // Closeness to the hostile counts four times. A site 1000 from the attack point and 2000
      // from a hostile scores 9000 and beats one at 3000 and 1600, which scores 9400.
      d += 4 * h;
    } else {
      // With no hostile in sight the other hostiles serve instead, with a wider limit and half the
      // weight. AI_NO_DISTANCE is ruled out by name, so a site without any such hostile is never
      // chosen.
      const int64_t h = q.NearestOtherHostile(site.x, site.y);
      if (h > OTHER_HOSTILE_FAR || h == AI_NO_DISTANCE) continue;
      d += 2 * h;
    }
    if (d >= bestDistance) continue;
    if (AiPlacementTest(AI_PLACE_NO_BUILDERS, 0, site, armyId, player, view).Failed()) continue;
    best = site;
    bestDistance = d;
  }
  if (!best) return false;
  PlaceAiBuilding(armyId, player, view, *best);
  return true;
}

// The room test's marks on the path grid.
template <class Visit>
void ForDiscCells(int64_t limit, int32_t y, int32_t x, const Visit& visit) {
  const GridCellPoint centre = WorldToGridCell(x, y);
  // The row and column ranges are only a generous frame; the distance test below decides. A limit
  // of 1000 gives 4 rows to each side.
  const int64_t rows = limit / 499 + 2;
  const uint64_t limit2 = uint64_t(limit * limit);
  for (int64_t dr = -rows; dr <= rows; ++dr) {
    const int64_t row = centre.row + dr;
    if (row < 0 || row >= int64_t(PathGridHeight)) continue;
    // The span grows with the row offset because the rows of the hex grid are shifted sideways
    // against each other.
    const int64_t columns = limit / 576 + std::llabs(dr) + 3;
    for (int64_t column = centre.column - columns; column <= centre.column + columns; ++column) {
      if (column < 0 || column >= int64_t(PathGridWidth)) continue;
      PathCell& cell = PathGrid[GridIndex(int32_t(row), int32_t(column))];
      if ((cell.Flags & GRID_BORDER) != 0) continue;
      const GridWorldPoint p = GridCellCentre(int32_t(row), int32_t(column));
      const int64_t dx = int64_t(p.x) - x, dy = int64_t(p.y) - y;
      if (uint64_t(dx * dx) + uint64_t(dy * dy) <= limit2) visit(cell);
    }
  }
}

// Opens the disc's cells for a fill and counts the cover in Cost. After both discs of SiteHasRoom,
// 0 means outside, 1 the ring and 2 the building's own disc.
void MarkDisc(int64_t limit, int32_t y, int32_t x) {
  ForDiscCells(limit, y, x, [](PathCell& cell) {
    cell.Flags &= ~GRID_CLOSED;
    ++cell.Cost;
  });
}

void ForAllCells(void (*visit)(PathCell& cell)) {
  const uint64_t cells = uint64_t(PathGridWidth) * PathGridHeight;
  for (uint64_t i = 0; i < cells; ++i) visit(PathGrid[i]);
}

bool HasOuterNeighbour(int32_t row, int32_t column) {
  for (const auto& d : GRID_NEIGHBOURS)
    if (IsGridCellInside(row + d[0], column + d[1]) && PathGrid[GridIndex(row + d[0], column + d[1])].Cost == 0)
      return true;
  return false;
}

// A reached cell of the ring round the building beside the ground outside
// the outer disc.
std::optional<GridCellPoint> FindRimCell() {
  if (PathGridHeight < ROOM_FIRST_ROW + ROOM_ROWS_LEFT_OUT) return std::nullopt;
  // Leaves out four rows at each end: a grid 100 rows high is searched from row 4 to row 95.
  for (uint32_t row = ROOM_FIRST_ROW; row + ROOM_ROWS_LEFT_OUT < PathGridHeight; ++row)
    for (uint32_t column = 0; column < PathGridWidth; ++column) {
      const PathCell& cell = PathGrid[GridIndex(int32_t(row), int32_t(column))];
      // GRID_CLOSED alone is not enough, since cells outside the outer disc carry it too; their
      // Cost of 0 tells them apart.
      if ((cell.Flags & GRID_BORDER) != 0 || cell.Cost == 0 || (cell.Flags & GRID_CLOSED) == 0) continue;
      if (HasOuterNeighbour(int32_t(row), int32_t(column))) return GridCellPoint{int32_t(row), int32_t(column)};
    }
  return std::nullopt;
}

}  // namespace

// Rows of the lattice are sheared and run towards negative y. In a field 100 wide, cell 205 is
// column 5 of row 2, so x is five column steps plus two row shifts and y is minus two row steps.
// Without a usable field the result is the origin.
AiSite AiSiteOfCell(uint32_t cell, const WorldView* view) {
  const FieldMap* field = view != nullptr ? view->Field : nullptr;
  if (field == nullptr || field->Width == 0) return {0, 0, 0};
  const uint32_t column = cell % field->Width, row = cell / field->Width;
  const int32_t x = int32_t(column) * FIELD_COLUMN_STEP + int32_t(row) * FIELD_ROW_SHIFT;
  const int32_t y = -int32_t(row) * FIELD_ROW_STEP;
  // A cell number past the last row gets facing 0 instead of a read outside the field.
  const int32_t facing = row < field->Height ? int32_t(FieldCellAt(field, column, row).GroundNormal & 0xFFFF) : 0;
  return {x, y, facing};
}

// Finds the ground height with the query of the root module's movement class, then hands over to
// the test of that module's kind. An unknown army and a movement class without a height query both
// fail with the same code; the callers here ask only whether the test failed.
Result<int32_t> AiPlacementTest(uint32_t mode, int32_t margin, const AiSite& site, uint32_t armyId, uint32_t player,
                                WorldView* view) {
  const ModuleType* type = RootModuleType(armyId);
  if (type == nullptr) return Failure(ERROR_TABLE_FULL);
  const uint32_t movement = type->Word(MT_MOVEMENT_CLASS);
  if (movement >= HEIGHT_QUERY_CLASSES) return Failure(ERROR_TABLE_FULL);
  const TerrainHeight ground = HeightQueryTable[movement](view != nullptr ? view->Field : nullptr, site.x, site.y);
  return ModuleKindTable.TestPlacement[type->Kind()](mode, margin, site.facing, ground.height, site.y, site.x, type,
                                                     player, view);
}

void PlaceAiBuilding(uint32_t armyId, uint32_t player, WorldView* view, const AiSite& site) {
  const Result<UnitRecord*> made =
      CreateUnit(CREATE_UNIT_START_RESEARCH, site.facing, site.y, site.x, player, armyId, view);
  // Leaving before BookPlacement keeps the army on the placement list when no unit could be
  // created.
  if (made.Failed()) return;
  WorldObject* object = UnitObject(view, made.value);
  if (object != nullptr) {
    object->Colour = 0;  // it fades in
    UpdateObjectTransform(object);
  }
  RunOnPlacedHook(made.value, view);
  const ModuleInstance* root = ModuleAt(made.value->RootModule);
  // The effect needs an object to stand at; the booking below takes place without one as well.
  if (object != nullptr && root != nullptr && root->Type != nullptr)
    CreateEffect(EFFECT_REFERENCE_NONE, nullptr, object->Yaw, object->UpElevation, object->UpAzimuth,
                 object->Transform.t[2], object->Transform.t[1], object->Transform.t[0], root->Type->RecycleEffect,
                 view);
  BookPlacement(armyId, player);
}

bool PlaceQueuedAiBuildings(uint32_t player, WorldView* view) {
  if (player >= PLAYER_COUNT) return false;
  const AiListQueryTable& q = AiListQueries;
  // Goes through the queue in order and stops at the first building placed. One that finds no site
  // does not hold up those behind it.
  for (uint32_t i = 0; i < List(AI_LIST_QUEUED_STRUCTURES).count; ++i) {
    const uint32_t army = Entry(AI_LIST_QUEUED_STRUCTURES, i)[1];
    if (FindArmyType(army).Failed()) continue;
    bool placed = false;
    if (army == AI_ARMY_HEADQUARTERS) {
      // The headquarters waits as long as an ARMY_PRODUCER_A is queued.
      placed = !q.QueuedStructure(ARMY_PRODUCER_A) && GeneralPlacement(army, player, view);
    } else if (army == ARMY_PRODUCER_A || army == ARMY_PRODUCER_B) {
      placed = ResourcePlacement(army, player, view);
    } else if (army == ARMY_STORAGE_A) {
      placed = GeneralPlacement(army, player, view);
    } else if (army == ARMY_DEPOT) {
      placed = DepotPlacement(player, view);
    } else if (army >= AI_ARMY_FIRST_DEFENCE) {
      placed = DefencePlacement(army, player, view);
    } else {
      placed = GeneralPlacement(army, player, view);
    }
    if (placed) return true;
  }
  return false;
}

std::optional<AiSite> FindNearestPlaceableSite(int32_t x, int32_t y, uint32_t armyId, uint32_t player,
                                               WorldView* view) {
  std::optional<AiSite> best;
  int64_t bestDistance = NO_BEST;
  for (uint32_t i = 0; i < List(AI_LIST_SMALL_SITES).count; ++i) {
    const AiSite site = AiSiteOfCell(Entry(AI_LIST_SMALL_SITES, i)[0], view);
    const int64_t d = Manhattan(int64_t(site.x) - x, int64_t(site.y) - y);
    // On equal distances the earlier site stays, and the placement test is spared for sites that
    // cannot win.
    if (d >= bestDistance) continue;
    if (AiPlacementTest(AI_PLACE_NO_BUILDERS, 0, site, armyId, player, view).Failed()) continue;
    best = site;
    bestDistance = d;
  }
  return best;
}

// Builds a trial chain greedily: each temporary depot goes to the placeable site nearest to the
// goal and widens the reach for the next search. With a step of 3000 and spots 7000, 4500 and 2500
// from the goal, the third depot reaches it. The chain fails after four depots, or as soon as no
// spot or no unit can be had.
bool DepotChainReaches(uint32_t, const AiSite& site, uint32_t player, WorldView* view) {
  UnitRecord* depots[MAX_CHAIN_DEPOTS] = {};
  uint32_t made = 0;
  bool reaches = false;
  const int64_t step = Parameter(AIP_REACH_STEP);
  while (made < MAX_CHAIN_DEPOTS) {
    const std::optional<AiSite> spot = FindNearestPlaceableSite(site.x, site.y, ARMY_DEPOT, player, view);
    if (!spot) break;
    // A temporary unit: it gives the next search its build reach, and nothing
    // of it outlives this test.
    const Result<UnitRecord*> depot = CreateUnit(CREATE_UNIT_TEMPORARY, 0, spot->y, spot->x, player, ARMY_DEPOT, view);
    if (depot.Failed()) break;
    // Recorded at once, because the loop after the search destroys the depots from here, newest
    // first, whichever way the search ended.
    depots[made++] = depot.value;
    if (Manhattan(int64_t(spot->x) - site.x, int64_t(spot->y) - site.y) <= step) {
      reaches = true;
      break;
    }
  }
  while (made > 0) DestroyUnit(view, depots[--made]);
  return reaches;
}

bool DepotReachTest(uint32_t armyId, const AiSite& site, uint32_t player, WorldView* view) {
  const Result<int32_t> v = AiPlacementTest(AI_PLACE_NEAREST_BUILDINGS, int32_t(Parameter(AIP_SITE_BASE_DISTANCE)),
                                            site, armyId, player, view);
  // A value of 0 means that the site is already within reach, so no depot is needed.
  if (v.Failed() || v.value == 0) return false;
  if (AiPlacementTest(AI_PLACE_BUILDINGS_BLOCK, 0, site, armyId, player, view).Ok()) return false;
  // A cheap bound before temporary units are created: with a step of 3000, a gap of 12000 needs 4
  // depots and is tried, while 12001 needs 5 and is refused.
  if (ReachSteps(v.value, Parameter(AIP_REACH_STEP)) > int64_t(MAX_CHAIN_DEPOTS)) return false;
  return DepotChainReaches(armyId, site, player, view);
}

// A site already in reach gives false. A gap of one to four steps is confirmed with a trial chain,
// and a longer one gives true without a trial, where DepotReachTest would refuse.
bool ExpansionReachTest(uint32_t armyId, const AiSite& site, uint32_t player, WorldView* view) {
  const Result<int32_t> v = AiPlacementTest(AI_PLACE_NEAREST_REACH, int32_t(Parameter(AIP_SITE_BASE_DISTANCE)), site,
                                            armyId, player, view);
  if (v.Failed()) return false;
  const int64_t n = ReachSteps(v.value, Parameter(AIP_REACH_STEP));
  if (n <= 0) return false;
  if (n <= int64_t(MAX_CHAIN_DEPOTS)) return DepotChainReaches(armyId, site, player, view);
  return true;
}

std::optional<uint32_t> BuilderReachSteps(uint32_t armyId, const AiSite& site, uint32_t player, WorldView* view) {
  const Result<int32_t> v = AiPlacementTest(AI_PLACE_NEAREST_REACH, int32_t(Parameter(AIP_SITE_BASE_DISTANCE)), site,
                                            armyId, player, view);
  const bool placeable = AiPlacementTest(AI_PLACE_PLAIN, 0, site, armyId, player, view).Ok();
  // The plain test has the last word: if the distance cannot be measured but the army can stand
  // there now, no steps are missing.
  if (v.Failed()) return placeable ? std::optional<uint32_t>(0) : std::nullopt;
  if (v.value == 0 || placeable) return 0u;
  const int64_t n = ReachSteps(v.value, Parameter(AIP_REACH_STEP));
  // Held between 0 and INT32_MAX so that it fits the result. A gap of 6500 with a step of 3000
  // gives 3.
  return uint32_t(n < 0 ? 0 : n > INT32_MAX ? INT32_MAX : n);
}

// Floods the passable ground of a large disc round the site, takes the building's own disc out and
// checks whether the remaining ring, where it meets the outside, is still one piece. For a radius
// of 1000 the discs reach 6099 and 4099.
bool SiteHasRoom(int32_t radius, int32_t y, int32_t x) {
  if (PathGrid == nullptr) return true;
  // Set before the first mark is written, since from here on the scratch bits and costs no longer
  // hold what a search expects.
  PathScratchClean = false;
  // Closing the whole grid first confines the flood: only cells that MarkDisc opens again can be
  // entered.
  ForAllCells([](PathCell& cell) {
    cell.Flags |= GRID_CLOSED;
    cell.Cost = 0;
  });
  const int64_t r = radius;
  MarkDisc(3 * r + ROOM_MARGIN, y, x);
  const GridCellPoint centre = WorldToGridCell(x, y);
  // If the centre itself is blocked, nothing is flooded, no rim cell is found and the site counts
  // as having room.
  if (IsGridCellInside(centre.row, centre.column) &&
      (PathGrid[GridIndex(centre.row, centre.column)].Flags & ROOM_STOP) == 0) {
    const GridFill flood{[](const void*, const PathCell& cell) { return (cell.Flags & ROOM_STOP) == 0; }, nullptr,
                         nullptr};
    FillGridRegion(flood, centre.row, centre.column);
  }
  // Clears the flood's marks under the building, so that closed cells with a cost are now exactly
  // the reached cells of the ring.
  MarkDisc(r + ROOM_MARGIN, y, x);
  const std::optional<GridCellPoint> rim = FindRimCell();
  // No reached ring cell touches the outside, so there is no passage that the building could cut.
  if (!rim) return true;
  // The fill marks what it reaches; with the scratch bits turned over for it,
  // its marks clear them.
  const auto turnOver = [](PathCell& cell) { cell.Flags ^= GRID_CLOSED; };
  ForAllCells(turnOver);
  const GridFill ring{[](const void*, const PathCell& cell) {
                        // The cost test is needed because the turnover also opened the cells
                        // outside the outer disc; without it the fill could run round the outside
                        // and join separate pieces.
                        return (cell.Flags & (GRID_CLOSED | GRID_BORDER)) == 0 && cell.Cost != 0;
                      },
                      nullptr, nullptr};
  FillGridRegion(ring, rim->row, rim->column);
  // Turning the bits back leaves the piece just filled open and the other reached pieces closed. A
  // rim cell found now therefore belongs to ground that has been cut off.
  ForAllCells(turnOver);
  return !FindRimCell().has_value();
}
