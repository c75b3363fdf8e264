/*
 * Refills the shared AI work lists for one computer player and then spends that player's turn on
 * either the economy or the units. AiTick picks the player and the phase from GameTickCounter.
 * AnalyseAiSituation empties the lists, sorts the view's objects into own and hostile, adds queued
 * and half-made armies with module 0, and then scans the terrain and lists types and research,
 * because those steps read the earlier lists. Planners ask about the result through AiListQueries,
 * whose answers hold for the player analysed last. In the economy phase, a wish list that issued
 * nothing is kept in the player record and tried again on later turns.
 */
#include "world/ai/ai_turn.h"

#include <cstdlib>

#include "graphics/models.h"
#include "platform/bytes.h"
#include "platform/fixed_math.h"
#include "resources/field_map.h"
#include "shared/world_object.h"
#include "world/ai/ai_missions.h"
#include "world/ai/ai_parameters.h"
#include "world/army_types.h"
#include "world/drives.h"
#include "world/fog_visibility.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/path_grid.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/target_selection.h"
#include "world/terrain_queries.h"
#include "world/units.h"

namespace {

// Clear for 64 ticks, then set for 64. A player's slots come 64 ticks apart, so they alternate
// between the unit and the economy phase.
constexpr uint32_t ECONOMY_PHASE_BIT = 0x40;

AiWorkList& List(uint32_t n) { return AiWorkLists[n]; }

// Full lists take no more.
void Append(uint32_t n, uint32_t a, uint32_t b) {
  // Writes at most two words, so lists with longer entries are filled by hand elsewhere. A list
  // without storage keeps count 0, which is what makes the loops over Entry valid for it.
  // Duplicates are not looked for.
  AiWorkList& list = List(n);
  if (list.entries == nullptr || list.count >= list.capacity) return;
  uint32_t* entry = list.entries + list.count * list.entryWords;
  entry[0] = a;
  if (list.entryWords > 1) entry[1] = b;
  ++list.count;
}

// Does no range check: i must be below the list's count. The pointer stays valid while the list
// grows, since entries are added in place.
const uint32_t* Entry(uint32_t n, uint32_t i) { return List(n).entries + i * List(n).entryWords; }

// Army references are one-based, so reference 1 is ArmyTypeTable[0]. An empty, out of range or
// unused slot gives id 0, which lies below AI_ARMY_HEADQUARTERS and is therefore taken for a unit
// by the production queue loop.
uint32_t ArmyIdOf(ArmyTypeRef reference) {
  if (reference == 0 || reference > ARMY_TYPE_SLOTS) return 0;
  const ArmyType& type = ArmyTypeTable[reference - 1];
  return type.Record != nullptr ? type.Id : 0;
}

// Every player has two bits in VisibilityPairs and the upper one is tested here: for player 3 that
// is bit 7.
bool SeenNowBy(const UnitRecord* unit, uint32_t player) { return (unit->VisibilityPairs >> (2 * player + 1) & 1) != 0; }

const WorldObject* RootObject(uint32_t moduleRef) {
  const ModuleInstance* m = ModuleAt(moduleRef);
  return m != nullptr ? m->Object : nullptr;
}

// Takes 64-bit differences because two 32-bit coordinates can lie further apart than an int32_t
// holds. Anything larger is cut to AI_NO_DISTANCE, so a distance that great reads as no entry at
// all.
int32_t Manhattan(int64_t dx, int64_t dy) {
  const int64_t d = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
  return d > AI_NO_DISTANCE ? AI_NO_DISTANCE : int32_t(d);
}

// The nearest built entry of a list by a point the entry gives.
template <class PointOf>
int32_t Nearest(uint32_t n, int32_t x, int32_t y, PointOf pointOf) {
  // Starting from AI_NO_DISTANCE and replacing it on strictly smaller distances gives an empty
  // list, or one with queued entries alone, the "none" answer without a special case.
  int32_t best = AI_NO_DISTANCE;
  for (uint32_t i = 0; i < List(n).count; ++i) {
    const ModuleInstance* m = ModuleAt(Entry(n, i)[0]);
    if (m == nullptr || m->Object == nullptr || m->Unit == nullptr) continue;
    int32_t px, py;
    // The callback may refuse an entry as well as place it; NearestArmedStructure uses this to
    // filter by attack strength.
    if (!pointOf(m, px, py)) continue;
    const int32_t d = Manhattan(int64_t(px) - x, int64_t(py) - y);
    if (d < best) best = d;
  }
  return best;
}

bool ObjectPoint(const ModuleInstance* m, int32_t& x, int32_t& y) {
  x = m->Object->Transform.t[0];
  y = m->Object->Transform.t[1];
  return true;
}

// Queued and half-made structures stand in the list with module 0 and their army id. This query
// wants exactly those, BuiltStructures wants the ones with a module, and Structure takes both.
bool QueuedStructure(uint32_t armyId) {
  for (uint32_t i = 0; i < List(AI_LIST_OWN_STRUCTURES).count; ++i)
    if (Entry(AI_LIST_OWN_STRUCTURES, i)[0] == 0 && Entry(AI_LIST_OWN_STRUCTURES, i)[1] == armyId) return true;
  return false;
}
bool Structure(uint32_t armyId) {
  for (uint32_t i = 0; i < List(AI_LIST_OWN_STRUCTURES).count; ++i)
    if (Entry(AI_LIST_OWN_STRUCTURES, i)[1] == armyId) return true;
  return false;
}
uint32_t BuiltStructures(uint32_t armyId) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < List(AI_LIST_OWN_STRUCTURES).count; ++i)
    if (Entry(AI_LIST_OWN_STRUCTURES, i)[0] != 0 && Entry(AI_LIST_OWN_STRUCTURES, i)[1] == armyId) ++count;
  return count;
}
bool OwnUnit(uint32_t armyId) {
  for (uint32_t i = 0; i < List(AI_LIST_OWN_UNITS).count; ++i)
    if (Entry(AI_LIST_OWN_UNITS, i)[1] == armyId) return true;
  return false;
}
int32_t NearestOwnDestination(int32_t x, int32_t y) {
  // Measures to where the units are going, not to where they stand, so a place that a unit is
  // already heading for counts as near an own unit.
  return Nearest(AI_LIST_OWN_UNITS, x, y, [](const ModuleInstance* m, int32_t& px, int32_t& py) {
    px = m->Unit->Destination.X;
    py = m->Unit->Destination.Y;
    return true;
  });
}
int32_t NearestArmedStructure(int32_t x, int32_t y) {
  return Nearest(AI_LIST_OWN_STRUCTURES, x, y, [](const ModuleInstance* m, int32_t& px, int32_t& py) {
    return m->Unit->AttackSums[0] != 0 && ObjectPoint(m, px, py);
  });
}
int32_t NearestSeenHostile(int32_t x, int32_t y) { return Nearest(AI_LIST_SEEN_HOSTILES, x, y, ObjectPoint); }
int32_t NearestOtherHostile(int32_t x, int32_t y) { return Nearest(AI_LIST_OTHER_HOSTILES, x, y, ObjectPoint); }
int32_t NearestOwnStructure(int32_t x, int32_t y) { return Nearest(AI_LIST_OWN_STRUCTURES, x, y, ObjectPoint); }
// The reach is a square around the structure, not a circle, and its edge is outside. With a radius
// of 100 a point 99 away on both axes is inside, while one 100 away on a single axis is not. A
// radius of 0 or less reaches nothing.
bool InsideBuildReach(int32_t x, int32_t y) {
  for (uint32_t i = 0; i < List(AI_LIST_OWN_STRUCTURES).count; ++i) {
    const ModuleInstance* m = ModuleAt(Entry(AI_LIST_OWN_STRUCTURES, i)[0]);
    if (m == nullptr || m->Object == nullptr || m->Type == nullptr) continue;
    const int64_t radius = m->Type->Signed(MT_BUILD_RADIUS);
    const int64_t dx = std::llabs(int64_t(m->Object->Transform.t[0]) - x);
    const int64_t dy = std::llabs(int64_t(m->Object->Transform.t[1]) - y);
    if (radius > dx && radius > dy) return true;
  }
  return false;
}

// A unit counts towards holding on when its root has a weapon in its first
// child slot or, failing that, its second.
bool IsArmedUnit(const ModuleInstance* root) {
  for (uint32_t i = 0; i < 2 && i < root->ChildCount && i < MODULE_CHILD_SLOTS; ++i)
    if (root->Slots[i].Module != nullptr) return true;
  return false;
}

// Decides whether the player is still in the game from built things alone; queued entries have
// module 0 and do not count. Any standing structure below the defence ids is enough. Otherwise it
// takes two defences, one defence with two armed units, or three armed units.
bool HoldsOn() {
  uint32_t defences = 0, units = 0;
  const AiWorkList& structures = List(AI_LIST_OWN_STRUCTURES);
  for (uint32_t i = 0; i < structures.count; ++i) {
    const uint32_t* e = Entry(AI_LIST_OWN_STRUCTURES, i);
    if (e[0] == 0) continue;
    if (e[1] < AI_ARMY_FIRST_DEFENCE) return true;
    // Structures with ids above AI_ARMY_LAST_DEFENCE pass both tests and add nothing, so they do
    // not keep the player in the game.
    if (e[1] <= AI_ARMY_LAST_DEFENCE) ++defences;
  }
  for (uint32_t i = 0; i < List(AI_LIST_OWN_UNITS).count; ++i) {
    const ModuleInstance* root = ModuleAt(Entry(AI_LIST_OWN_UNITS, i)[0]);
    if (root != nullptr && root->Object != nullptr && IsArmedUnit(root)) ++units;
  }
  return defences >= 2 || (defences >= 1 && units >= 2) || units >= 3;
}

// Walks the work list, not the view's object list, so the loop does not depend on what RecycleUnit
// does to that list. Each module is looked up again at its turn, and one that has lost its object
// or unit is passed over.
void RecycleBuilt(uint32_t n, WorldView* view) {
  for (uint32_t i = 0; i < List(n).count; ++i) {
    ModuleInstance* m = ModuleAt(Entry(n, i)[0]);
    if (m != nullptr && m->Object != nullptr && m->Unit != nullptr && m->Unit->Object != 0) RecycleUnit(view, m->Unit);
  }
}

// The bits are packed 32 to a word: technology 0x25 is bit 5 of word 1. Numbers beyond the table
// count as not owned.
bool OwnsTechnology(const PlayerRecord& record, uint32_t t) {
  return t < TECHNOLOGY_COUNT && (record.TechnologyBits[t >> 5] >> (t & 31) & 1) != 0;
}

// Compares whole words: a bit that is required but not owned survives the mask and fails the test.
// An empty set passes, while a missing table or an unknown number fails, so such a technology is
// not offered.
bool PrerequisitesMet(const PlayerRecord& record, uint32_t t) {
  if (AiTechnologyEntries == nullptr || t >= AiTechnologyEntryCount) return false;
  const uint8_t* set = AiTechnologyEntries + t * AI_TECHNOLOGY_ENTRY_SIZE + AI_TECHNOLOGY_PREREQUISITES;
  for (uint32_t w = 0; w < TECHNOLOGY_WORDS; ++w)
    if ((ReadU32(set + 4 * w) & ~record.TechnologyBits[w]) != 0) return false;
  return true;
}

// Research that is not paid for yet counts too. Without that, a second structure would offer the
// same technology while the first one waits for its money.
bool BeingResearched(uint32_t t) {
  for (uint32_t i = 0; i < List(AI_LIST_OWN_STRUCTURES).count; ++i) {
    const ModuleInstance* m = ModuleAt(Entry(AI_LIST_OWN_STRUCTURES, i)[0]);
    if (m != nullptr && (m->Flags & (MODULE_RESEARCHING | MODULE_RESEARCH_UNPAID)) != 0 && m->ResearchTechnology == t)
      return true;
  }
  return false;
}

// The order of the three steps decides the result. A few numbers have a category wherever they are
// researched, then the kind of the structure decides, and the second set of numbers applies only
// to what is left. So 0xB7 offered by a factory is AI_RESEARCH_PRODUCER, but offered by another
// kind of module it is AI_RESEARCH_CATEGORY_4.
uint32_t ResearchCategory(uint32_t t, uint32_t structureKind) {
  switch (t) {
    case 0xD8: case 0xD9: return AI_RESEARCH_CATEGORY_0;
    case 0xD2: case 0xD3: case 0xD5: case 0xD6: return AI_RESEARCH_CATEGORY_1;
    default: break;
  }
  if (structureKind == MODULE_KIND_ARMY_SUPPLY) return AI_RESEARCH_SUPPLY;
  if (structureKind == MODULE_KIND_UNIT_SPAWNER || structureKind == MODULE_KIND_FACTORY) return AI_RESEARCH_PRODUCER;
  switch (t) {
    case 0xB7: case 0xB8: case 0xB9: case 0xBD: case 0xBE: case 0xBF: return AI_RESEARCH_CATEGORY_4;
    default: return AI_RESEARCH_MODULE;
  }
}

// What the player's built structures can produce: the spawners' product
// masks, 0x08 for a hangar factory, 0x10 for an army supply.
uint32_t ProductMask() {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < List(AI_LIST_OWN_STRUCTURES).count; ++i) {
    const ModuleInstance* m = ModuleAt(Entry(AI_LIST_OWN_STRUCTURES, i)[0]);
    if (m == nullptr || m->Type == nullptr) continue;
    switch (m->Type->Kind()) {
      case MODULE_KIND_UNIT_SPAWNER: mask |= m->Type->Word(MT_KIND_PARAMETER_2); break;
      case MODULE_KIND_FACTORY: mask |= ARMY_FROM_FACTORY; break;
      case MODULE_KIND_ARMY_SUPPLY: mask |= ARMY_IN_SUPPLY_LIST; break;
      default: break;
    }
  }
  return mask;
}

// Needs the own structures listed first, since an army type is available only if something
// standing can produce it and its research is complete. The bits of ProductMask are compared
// directly with the type's flags.
void ListAvailableTypes(uint32_t player) {
  const uint32_t products = ProductMask();
  for (const ArmyType& type : ArmyTypeTable) {
    if (type.Record == nullptr || (type.Flags() & ARMY_ORDERABLE) == 0 || (type.Flags() & products) == 0) continue;
    // Leaves out ids 0x12C to 0x153. What remains is units and the structures from the first
    // defence id upwards, so a best-type search over this list cannot pick a headquarters or a
    // factory.
    if (type.Id >= AI_ARMY_HEADQUARTERS && type.Id < AI_ARMY_FIRST_DEFENCE) continue;
    if (IsArmyFullyResearched(player, &type)) Append(AI_LIST_AVAILABLE_TYPES, ArmyTypeReference(&type), 0);
  }
}

// Fills four words per option: technology, offering module, category and 0. Two structures that
// offer the same technology give two entries, because BeingResearched looks at running research
// and not at this list.
void ListResearchOptions(uint32_t player) {
  const PlayerRecord& record = PlayerRecords[player];
  AiWorkList& options = List(AI_LIST_RESEARCH_OPTIONS);
  for (uint32_t i = 0; i < List(AI_LIST_OWN_STRUCTURES).count; ++i) {
    const uint32_t moduleRef = Entry(AI_LIST_OWN_STRUCTURES, i)[0];
    const ModuleInstance* m = ModuleAt(moduleRef);
    if (m == nullptr || m->Type == nullptr) continue;
    // Slots are taken from last to first. The order matters when scores tie, because WishResearch
    // keeps the first of equals, and when the list fills up, because the search then ends at once.
    for (uint32_t slot = MODULE_RESEARCHABLE_SLOTS; slot-- > 0;) {
      const uint32_t t = m->Type->Word(MT_RESEARCHABLE + 4 * slot);
      if (t == 0 || t == AI_TECHNOLOGY_BUILDER || OwnsTechnology(record, t) || !PrerequisitesMet(record, t) ||
          BeingResearched(t))
        continue;
      if (options.entries == nullptr || options.count >= options.capacity) return;
      uint32_t* entry = options.entries + options.count++ * options.entryWords;
      entry[0] = t;
      entry[1] = moduleRef;
      entry[2] = ResearchCategory(t, m->Type->Kind());
      entry[3] = 0;
    }
  }
}


// The producers' state words (module 0x060 the army in the making, 0x0B8 the
// supply's and spawner's state, 0x0AC the hangar factory's production state).
constexpr uint32_t PRODUCER_ARMY_WORD = 0;
// Word indices into KindState, which begins at module offset 0x060: 0x060 + 22 * 4 = 0x0B8, and
// word 19 gives 0x0AC in the same way.
constexpr uint32_t PRODUCER_STATE_WORD = 22;
constexpr uint32_t HANGAR_PRODUCTION_WORD = 19;
constexpr uint32_t PRODUCER_BUSY_STATE = 1;

// What the built structures are making counts as theirs already: deliveries
// of an army supply as structures, products of hangar factories and spawners
// as units.
void ListProducts() {
  // The count is fixed before the loop because supply deliveries are appended to the very list
  // being walked. Entries added here have module 0, so Structure and OwnUnit see them but
  // BuiltStructures does not.
  const uint32_t built = List(AI_LIST_OWN_STRUCTURES).count;
  for (uint32_t i = 0; i < built; ++i) {
    const ModuleInstance* m = ModuleAt(Entry(AI_LIST_OWN_STRUCTURES, i)[0]);
    if (m == nullptr || m->Type == nullptr) continue;
    const uint32_t army = m->KindState[PRODUCER_ARMY_WORD];
    switch (m->Type->Kind()) {
      case MODULE_KIND_ARMY_SUPPLY:
        if (m->KindState[PRODUCER_STATE_WORD] == PRODUCER_BUSY_STATE) Append(AI_LIST_OWN_STRUCTURES, 0, army);
        break;
      case MODULE_KIND_FACTORY:
        if (m->KindState[HANGAR_PRODUCTION_WORD] == PRODUCER_BUSY_STATE) Append(AI_LIST_OWN_UNITS, 0, army);
        break;
      case MODULE_KIND_UNIT_SPAWNER:
        if (m->KindState[PRODUCER_STATE_WORD] == PRODUCER_BUSY_STATE) Append(AI_LIST_OWN_UNITS, 0, army);
        break;
      default: break;
    }
  }
}

// Four different masks are kept at most; further kinds of mover are ignored once the table is
// full.
constexpr uint32_t MAX_MOVEMENT_MASKS = 4;
// Built like the masks below: 0x100 << 0 for the size, 0x1000000 << 4 = 0x10000000 for the
// terrain, and the top bit.
constexpr uint32_t DEFAULT_MOVEMENT_MASK = 0x90000100;  // size class 0, terrain class 4
struct MovementMasks {
  uint32_t mask[MAX_MOVEMENT_MASKS];
  uint32_t count;
};

// The blocking bits of the own movers, each kind once.
MovementMasks CollectMovementMasks() {
  MovementMasks masks{};
  for (uint32_t i = 0; i < List(AI_LIST_OWN_UNITS).count && masks.count < MAX_MOVEMENT_MASKS; ++i) {
    const ModuleInstance* m = ModuleAt(Entry(AI_LIST_OWN_UNITS, i)[0]);
    if (m == nullptr || m->Type == nullptr || m->Object == nullptr) continue;
    const int32_t size = m->Type->Signed(MT_SIZE_CLASS), terrain = m->Type->Signed(MT_TERRAIN_CLASS);
    // A module without acceleration cannot move, and a negative class would give a meaningless
    // shift. Size class 2 on terrain class 1 gives 0x400 and 0x2000000 plus the border bit.
    if (m->Type->Signed(MT_ACCELERATION) == 0 || size < 0 || terrain < 0) continue;
    // Classes beyond the grid's bits wrap as the grid query wraps them.
    const uint32_t mask = GRID_BORDER | (0x100u << (uint32_t(size) & 7)) | (0x1000000u << (uint32_t(terrain) & 7));
    bool known = false;
    for (uint32_t k = 0; k < masks.count; ++k) known = known || masks.mask[k] == mask;
    if (!known) masks.mask[masks.count++] = mask;
  }
  // With no mover to go by, the scan still needs one mask to find exploration targets, so the list
  // is never empty.
  if (masks.count == 0) masks.mask[masks.count++] = DEFAULT_MOVEMENT_MASK;
  return masks;
}

// Lattice neighbours (column, row) and grid offsets (row, column) of the scan.
constexpr int32_t LATTICE_NEIGHBOURS[6][2] = {{1, 0}, {-1, 0}, {1, -1}, {0, -1}, {-1, 1}, {0, 1}};
// The rings are six sample points in grid cells, not closed outlines. RingClear looks at those
// points alone and not at the cells between them.
constexpr int32_t HEX_RING_3[6][2] = {{0, 3}, {0, -3}, {3, 0}, {-3, 0}, {3, -3}, {-3, 3}};
constexpr int32_t SITE_RING[6][2] = {{-3, 0}, {-3, 4}, {0, -4}, {0, 4}, {3, -4}, {3, 0}};
constexpr uint32_t GRID_SITE_STOP = 0xF0003F00;  // border, land classes, hard of size classes 0 to 5
constexpr uint32_t GRID_HARD_LARGE = 0x0000C000;  // hard of size classes 6 and 7
constexpr uint32_t GRID_RING_STOP = 0xF0000000;
// Lacks the top bit that GRID_RING_STOP has, so the outer ring of a large site may touch cells
// that carry only that bit. Points outside the grid still fail, because GridFlags returns all bits
// set for them.
constexpr uint32_t GRID_OUTER_RING_STOP = 0x70000000;
constexpr uint32_t CELL_RESOURCES = CELL_RESOURCE_A | CELL_RESOURCE_B;
constexpr int32_t SPAWNER_EXIT_CLEARANCE = 8192;
constexpr uint32_t SPAWNER_EXIT_POINT_INDEX = 1, SPAWNER_EXIT_POINT_KIND = 5;
// The whole map shown is one machine's view, so it never counts as known here.
constexpr uint8_t AI_KNOWN_BITS = VISIBILITY_KNOWN_BITS & ~VISIBILITY_REVEALED;
constexpr uint32_t AI_ARMY_PRODUCER_A = 0x14A, AI_ARMY_PRODUCER_B = 0x14C;

// Outside the grid counts as border.
uint32_t GridFlags(int32_t row, int32_t column) {
  return IsGridCellInside(row, column) ? PathGrid[GridIndex(row, column)].Flags : 0xFFFFFFFFu;
}

// Scale moves the same six points outwards: {-3, 4} at scale 2 is six rows up and eight columns
// across. The ring is clear when none of the points has any of the given bits.
bool RingClear(int32_t row, int32_t column, const int32_t (&ring)[6][2], int32_t scale, uint32_t bits) {
  for (const auto& d : ring)
    if ((GridFlags(row + scale * d[0], column + scale * d[1]) & bits) != 0) return false;
  return true;
}

struct VertexPoint {
  int32_t x, y;
};
// The lattice is skewed: each row shifts x by FIELD_ROW_SHIFT, and y falls as the row number
// grows. Column 3 of row 2 lies at x = 3 * FIELD_COLUMN_STEP + 2 * FIELD_ROW_SHIFT and y = -2 *
// FIELD_ROW_STEP.
VertexPoint VertexPosition(uint32_t column, uint32_t row) {
  return {int32_t(column) * FIELD_COLUMN_STEP + int32_t(row) * FIELD_ROW_SHIFT, -int32_t(row) * FIELD_ROW_STEP};
}
// Undoes cell = row * Width + column: with a width of 64, cell 130 is column 2 of row 2.
VertexPoint CellPosition(const FieldMap* field, uint32_t cell) {
  return VertexPosition(cell % field->Width, cell / field->Width);
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }
// A square test with an open edge, so a limit of 0 matches nothing, not even the same point.
bool CloserOnBothAxes(VertexPoint a, VertexPoint b, int64_t limit) {
  return Abs64(int64_t(a.x) - b.x) < limit && Abs64(int64_t(a.y) - b.y) < limit;
}

int64_t Max0(int64_t v) { return v < 0 ? 0 : v; }
int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }

// Keeps targets apart by dropping a vertex that is close to one already listed, whatever the
// scores. The earlier vertex of the scan therefore wins. An entry holds x, y, score and cell.
void OfferExplorationTarget(const FieldMap* field, uint32_t cell) {
  AiWorkList& targets = List(AI_LIST_EXPLORATION_TARGETS);
  if (targets.entries == nullptr || targets.count >= targets.capacity) return;
  const VertexPoint v = CellPosition(field, cell);
  const int64_t spacing = AiParameter(AIP_EXPLORE_SPACING);
  for (uint32_t i = 0; i < targets.count; ++i) {
    const uint32_t* e = Entry(AI_LIST_EXPLORATION_TARGETS, i);
    if (CloserOnBothAxes(v, {int32_t(e[0]), int32_t(e[1])}, spacing)) return;
  }
  // The score favours places near the base, away from seen hostiles and away from where own units
  // are going. Missing entries fall out naturally: AI_NO_DISTANCE makes the base term 0 through
  // Max0, and the caps turn it into the full hostile or destination term.
  const AiListQueryTable& q = AiListQueries;
  // Each product fits 64 bits; their sum wraps, as the 32-bit score would.
  const uint64_t score =
      uint64_t(Max0(int64_t(AiParameter(AIP_EXPLORE_BASE_DISTANCE)) - q.NearestOwnStructure(v.x, v.y)) *
               AiParameter(AIP_EXPLORE_BASE_WEIGHT)) +
      uint64_t(Min64(q.NearestSeenHostile(v.x, v.y), AiParameter(AIP_EXPLORE_HOSTILE_CAP)) *
               AiParameter(AIP_EXPLORE_HOSTILE_WEIGHT)) +
      uint64_t(Min64(q.NearestOwnDestination(v.x, v.y), AiParameter(AIP_EXPLORE_DESTINATION_CAP)) *
               AiParameter(AIP_EXPLORE_DESTINATION_WEIGHT));
  uint32_t* entry = targets.entries + targets.count++ * targets.entryWords;
  entry[0] = uint32_t(v.x);
  entry[1] = uint32_t(v.y);
  entry[2] = uint32_t(score);
  entry[3] = cell;
}

// Keeps building sites off the point where a spawner releases its units. A spawner whose model has
// no such point blocks nothing.
bool NearSpawnerExit(VertexPoint v) {
  for (uint32_t i = 0; i < List(AI_LIST_OWN_STRUCTURES).count; ++i) {
    const ModuleInstance* m = ModuleAt(Entry(AI_LIST_OWN_STRUCTURES, i)[0]);
    if (m == nullptr || m->Type == nullptr || m->Object == nullptr || m->Type->Kind() != MODULE_KIND_UNIT_SPAWNER)
      continue;
    const ModelPoint* exit = FindModelPointEntry(SPAWNER_EXIT_POINT_INDEX, SPAWNER_EXIT_POINT_KIND, m->Object->Model);
    if (exit == nullptr) continue;
    const Vector3 at = TransformModelPoint(exit, m->Object);
    const int64_t dx = Abs64(int64_t(at.x) - v.x), dy = Abs64(int64_t(at.y) - v.y);
    // The cheap test on each axis comes first and also keeps both differences within 8192, so the
    // casts to int32_t for the length lose nothing.
    if (dx > SPAWNER_EXIT_CLEARANCE || dy > SPAWNER_EXIT_CLEARANCE) continue;
    if (VectorLength2(int32_t(dx), int32_t(dy)) <= uint32_t(SPAWNER_EXIT_CLEARANCE)) return true;
  }
  return false;
}

bool OwnStructureOfArmyNear(uint32_t army, VertexPoint v, int64_t limit) {
  for (uint32_t i = 0; i < List(AI_LIST_OWN_STRUCTURES).count; ++i) {
    const uint32_t* e = Entry(AI_LIST_OWN_STRUCTURES, i);
    // Queued structures have no module and so no object to measure from; only standing ones keep a
    // site away.
    const WorldObject* object = e[1] == army ? RootObject(e[0]) : nullptr;
    if (object != nullptr && CloserOnBothAxes(v, {object->Transform.t[0], object->Transform.t[1]}, limit))
      return true;
  }
  return false;
}

// A cell with both resources counts as resource A. The site is dropped if it lies at a spawner's
// exit or close to an own structure of the same producer, which would be working that deposit
// already.
void OfferResourceSite(const FieldMap* field, uint32_t cell, uint32_t cellFlags) {
  const uint32_t army = (cellFlags & CELL_RESOURCE_A) != 0 ? AI_ARMY_PRODUCER_A : AI_ARMY_PRODUCER_B;
  const VertexPoint v = CellPosition(field, cell);
  if (NearSpawnerExit(v)) return;
  const int64_t spacing = AiParameter(AIP_SITE_SPACING);
  if (OwnStructureOfArmyNear(army, v, spacing)) return;
  const int64_t score = Max0(int64_t(AiParameter(AIP_SITE_BASE_DISTANCE)) - AiListQueries.NearestOwnStructure(v.x, v.y));
  AiWorkList& sites = List(AI_LIST_RESOURCE_SITES);
  // About a third of the spacing: 768 gives 768 * 85 / 256 = 255. Sites of the same producer
  // closer than this are one deposit, and the list keeps a single entry for it.
  const int64_t merge = spacing * 85 / 256;
  for (uint32_t i = 0; i < sites.count; ++i) {
    uint32_t* e = sites.entries + i * sites.entryWords;
    if (e[2] != army || !CloserOnBothAxes(v, CellPosition(field, e[0]), merge)) continue;
    // The better cell takes over the entry in place, so the deposit keeps its position in the
    // list. Whichever cell wins, the offer ends here.
    if (score > int32_t(e[3])) {
      e[0] = cell;
      e[3] = uint32_t(score);
    }
    return;
  }
  // Checked after the merge, so a full list can still improve the sites it has.
  if (sites.entries == nullptr || sites.count >= sites.capacity) return;
  uint32_t* e = sites.entries + sites.count++ * sites.entryWords;
  e[0] = cell;
  e[1] = 0;
  e[2] = army;
  e[3] = uint32_t(score);
}

// The scan of the lattice for exploration targets and building sites.
void ScanTerrain(uint32_t player, const FieldMap* field) {
  // The scan converts vertices to grid cells by a fixed factor, so it runs only when both maps
  // agree on it. Otherwise the target and site lists stay empty for this turn. With fewer than
  // three rows there is no inner row to scan.
  if (field == nullptr || PathGrid == nullptr || field->Height < 3 ||
      PathGridWidth != field->Width * GRID_CELLS_PER_VERTEX || PathGridHeight != field->Height * GRID_CELLS_PER_VERTEX)
    return;
  const MovementMasks masks = CollectMovementMasks();
  // Places off the map count as unknown, which makes this usable with neighbour coordinates that
  // have not been checked.
  const auto known = [&](int64_t column, int64_t row) {
    return column >= 0 && row >= 0 && column < int64_t(field->Width) && row < int64_t(field->Height) &&
           (FieldCellAt(field, uint32_t(column), uint32_t(row)).Visibility[player] & AI_KNOWN_BITS) != 0;
  };
  const auto resourceNear = [&](uint32_t column, uint32_t row) {
    if ((FieldCellAt(field, column, row).Flags & CELL_RESOURCES) != 0) return true;
    for (const auto& d : LATTICE_NEIGHBOURS) {
      // Only the column is checked. The main loop leaves out the first and last row, so the row
      // above and the row below always exist.
      const int64_t c = int64_t(column) + d[0], r = int64_t(row) + d[1];
      if (c >= 0 && c < int64_t(field->Width) && (FieldCellAt(field, uint32_t(c), uint32_t(r)).Flags & CELL_RESOURCES))
        return true;
    }
    return false;
  };
  for (uint32_t row = 1; row + 1 < field->Height; ++row)
    for (uint32_t column = 0; column < field->Width; ++column) {
      if (!known(column, row)) continue;
      const int32_t gr = int32_t(GRID_CELLS_PER_VERTEX * row + 1), gc = int32_t(GRID_CELLS_PER_VERTEX * column + 2);
      const uint32_t g = GridFlags(gr, gc);
      const uint32_t cell = row * field->Width + column;
      // Exploration frontier: a known vertex beside an unknown one that a mover can stand around.
      if ((g & GRID_BORDER) == 0) {
        bool frontier = false;
        for (const auto& d : LATTICE_NEIGHBOURS) {
          const int64_t c = int64_t(column) + d[0];
          // Beyond the first and last column lies no map to explore.
          if (c >= 0 && c < int64_t(field->Width) && !known(c, int64_t(row) + d[1])) frontier = true;
        }
        if (frontier) {
          // The flags of the vertex and its six ring points are merged, so one test per mask tells
          // whether that mover can stand on all seven. One kind of mover is enough to make the
          // vertex a target.
          uint32_t around = g;
          for (const auto& d : HEX_RING_3) around |= GridFlags(gr + d[0], gc + d[1]);
          for (uint32_t k = 0; k < masks.count; ++k)
            if ((around & masks.mask[k]) == 0) {
              OfferExplorationTarget(field, cell);
              break;
            }
        }
      }
      // From here on the vertex is judged as a building site; exploration targets above are
      // allowed on ground that cannot be built on.
      if ((g & GRID_SITE_STOP) != 0) continue;
      const uint32_t flags = FieldCellAt(field, column, row).Flags;
      const bool innerClear = RingClear(gr, gc, SITE_RING, 1, GRID_RING_STOP);
      // A producer needs the resource under it and both rings clear, but it is not tied to the
      // build reach. Sites out of reach are what the depot and expansion wishes look for.
      if ((g & GRID_HARD_LARGE) == 0 && (flags & CELL_RESOURCES) != 0 && innerClear &&
          RingClear(gr, gc, SITE_RING, 2, GRID_RING_STOP))
        OfferResourceSite(field, cell, flags);
      // Ordinary buildings stay off the resource vertices and their neighbours, which leaves those
      // free for producers.
      if (!innerClear || resourceNear(column, row)) continue;
      const VertexPoint v = VertexPosition(column, row);
      if (!AiListQueries.InsideBuildReach(v.x, v.y)) continue;
      Append(AI_LIST_SMALL_SITES, cell, 0);
      // A large site has passed every test of a small one, so its cell stands in both lists.
      if ((g & GRID_HARD) == 0 && RingClear(gr, gc, SITE_RING, 2, GRID_OUTER_RING_STOP))
        Append(AI_LIST_LARGE_SITES, cell, 0);
    }
}

// Runs in a fixed order and stops at the first step that settles the turn. A building placed from
// the queue ends the phase, so wishes are considered only when nothing was placed.
void RunEconomyPhase(uint32_t player, WorldView* view) {
  CheckAiSurrender(player, view);
  PlanDiplomacy(player);
  if (PlaceQueuedAiBuildings(player, view)) return;
  PlayerRecord& record = PlayerRecords[player];
  // While the mark stands, the kept wishes are tried again instead of new ones being made, so the
  // player saves up for them. A cooldown of 50 or more, on buildings or units, breaks this off and
  // has the wishes chosen afresh.
  if (record.RetryMark != 0 && record.BuildingAttackCooldown < AI_RETRY_COOLDOWN_LIMIT &&
      record.UnitAttackCooldown < AI_RETRY_COOLDOWN_LIMIT) {
    RestoreWishListHead(player);
    if (ProcessWishList(player)) record.RetryMark = 0;
    return;
  }
  // The wish list is shared by all computer players, so what another one left must go first.
  ClearWishList();
  GenerateAiWishes(player);
  if (!ProcessWishList(player)) {
    // ProcessWishList has sorted the list by now, so the head that is saved holds the most urgent
    // wishes.
    SaveWishListHead(player);
    record.RetryMark = AI_RETRY_MARK;
  }
}

}  // namespace

uint32_t AiHeadquarters = 0;

const AiListQueryTable AiListQueries = {
    .QueuedStructure = QueuedStructure,
    .Structure = Structure,
    .BuiltStructures = BuiltStructures,
    .Unit = OwnUnit,
    .NearestOwnDestination = NearestOwnDestination,
    .NearestArmedStructure = NearestArmedStructure,
    .NearestSeenHostile = NearestSeenHostile,
    .NearestOtherHostile = NearestOtherHostile,
    .NearestOwnStructure = NearestOwnStructure,
    .InsideBuildReach = InsideBuildReach,
};

// The lists are shared, so the analysis is repeated on each call before either phase reads them.
void AiTick(uint32_t player, WorldView* view) {
  if (player >= PLAYER_COUNT || ((GameTickCounter >> 3) & 7) != player) return;
  AnalyseAiSituation(player, view);
  // Player 3 acts on ticks 24 to 31, where bit 0x40 is clear, with its units, and on ticks 88 to
  // 95, where it is set, with its economy.
  if ((GameTickCounter & ECONOMY_PHASE_BIT) != 0) {
    RunEconomyPhase(player, view);
  } else {
    AssignAiUnitMissions(player, view);
    LaunchAiAttacks(player, view);
  }
}

void AnalyseAiSituation(uint32_t player, WorldView* view) {
  // Emptied before the player check, so an invalid player leaves empty lists behind and not those
  // of the previous one.
  for (AiWorkList& list : AiWorkLists) list.count = 0;
  AiHeadquarters = 0;
  if (player >= PLAYER_COUNT) return;
  for (const WorldObject* object = view != nullptr ? view->VisibleList : nullptr; object != nullptr;
       object = object->Next) {
    const UnitRecord* unit = UnitOfObject(object);
    if (unit == nullptr || IsTemporaryUnit(unit) || ModuleAt(unit->RootModule) == nullptr) continue;
    if (unit->Player == player) {
      // Ids from 0x12C upwards are structures, everything below is a unit. The same border sorts
      // the production queue further down.
      const bool structure = unit->ArmyId >= AI_ARMY_HEADQUARTERS;
      Append(structure ? AI_LIST_OWN_STRUCTURES : AI_LIST_OWN_UNITS, unit->RootModule, unit->ArmyId);
      if (unit->ArmyId == AI_ARMY_HEADQUARTERS) AiHeadquarters = unit->RootModule;
    } else if (unit->Player != 0 && !TargetSelectionCalls.TestPlayerFlag(unit->Player, player)) {
      // Units of player 0 and of players whose flag towards this one is set are in neither hostile
      // list. The rest are split by whether they are in sight at this moment.
      Append(SeenNowBy(unit, player) ? AI_LIST_SEEN_HOSTILES : AI_LIST_OTHER_HOSTILES, unit->RootModule,
             unit->ArmyId);
    }
  }
  const PlayerRecord& record = PlayerRecords[player];
  for (uint32_t i = 0; i < record.PlacementCount && i < ARMY_LIST_CAPACITY; ++i) {
    const uint32_t id = ArmyIdOf(record.PlacementList[i]);
    // A queued placement is entered twice: among the own structures, so that the player does not
    // want it again, and in a list of its own, from which WishDefence counts the defences on
    // order.
    Append(AI_LIST_OWN_STRUCTURES, 0, id);
    Append(AI_LIST_QUEUED_STRUCTURES, 0, id);
  }
  for (uint32_t i = 0; i < record.ProductionCount && i < ARMY_LIST_CAPACITY; ++i) {
    const uint32_t id = ArmyIdOf(record.ProductionList[i]);
    Append(id < AI_ARMY_HEADQUARTERS ? AI_LIST_OWN_UNITS : AI_LIST_OWN_STRUCTURES, 0, id);
  }
  // Must follow the object loop, because it goes through the built structures, and must come
  // before the scan, so that the lists are complete for the planners.
  ListProducts();
  // The scan takes its movement masks from the own units and its scores and build reach from the
  // structures and hostiles, so all of those must be listed by now.
  ScanTerrain(player, view != nullptr ? view->Field : nullptr);
  // Targets: the seen hostiles with their positions.
  for (uint32_t i = 0; i < List(AI_LIST_SEEN_HOSTILES).count; ++i) {
    const uint32_t moduleRef = Entry(AI_LIST_SEEN_HOSTILES, i)[0];
    const WorldObject* object = RootObject(moduleRef);
    AiWorkList& targets = List(AI_LIST_TARGETS);
    if (object == nullptr || targets.count >= targets.capacity) continue;
    uint32_t* entry = targets.entries + targets.count++ * targets.entryWords;
    entry[0] = uint32_t(object->Transform.t[0]);
    entry[1] = uint32_t(object->Transform.t[1]);
    entry[2] = moduleRef;
    // The object's one-based place in the pool. The view cannot be null here, because seen
    // hostiles come only from its object list.
    entry[3] = uint32_t(object - view->ObjectPool) + 1;
  }
  ListAvailableTypes(player);
  ListResearchOptions(player);
}

void CheckAiSurrender(uint32_t player, WorldView* view) {
  if (player >= PLAYER_COUNT) return;
  PlayerRecord& record = PlayerRecords[player];
  // Reads the current work lists, so the analysis must have been made for this same player.
  if (HoldsOn()) {
    record.ComputerFlags |= AI_HAD_BASE;
    return;
  }
  // Until the player has once met the holding-on rule it cannot lose. Without this, one that
  // starts with two armed units and no base would be recycled on its first turn.
  if ((record.ComputerFlags & AI_HAD_BASE) == 0) return;
  RecycleBuilt(AI_LIST_OWN_STRUCTURES, view);
  RecycleBuilt(AI_LIST_OWN_UNITS, view);
}

// Sets two links: the economy upkeep gets the AI turn and the drives get DirectAiBuilder.
void InstallAiRoutines() {
  EconomyLinks.AiTick = AiTick;
  DriveLinks.DirectAiBuilder = DirectAiBuilder;
}
