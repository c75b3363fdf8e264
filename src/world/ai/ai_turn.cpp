#include "world/ai/ai_turn.h"

#include <cstdlib>

#include "platform/bytes.h"
#include "shared/world_object.h"
#include "world/ai/ai_parameters.h"
#include "world/army_types.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/target_selection.h"
#include "world/units.h"

namespace {

constexpr uint32_t ECONOMY_PHASE_BIT = 0x40;

AiWorkList& List(uint32_t n) { return AiWorkLists[n]; }

// Full lists take no more.
void Append(uint32_t n, uint32_t a, uint32_t b) {
  AiWorkList& list = List(n);
  if (list.entries == nullptr || list.count >= list.capacity) return;
  uint32_t* entry = list.entries + list.count * list.entryWords;
  entry[0] = a;
  if (list.entryWords > 1) entry[1] = b;
  ++list.count;
}

const uint32_t* Entry(uint32_t n, uint32_t i) { return List(n).entries + i * List(n).entryWords; }

uint32_t ArmyIdOf(ArmyTypeRef reference) {
  if (reference == 0 || reference > ARMY_TYPE_SLOTS) return 0;
  const ArmyType& type = ArmyTypeTable[reference - 1];
  return type.Record != nullptr ? type.Id : 0;
}

bool SeenNowBy(const UnitRecord* unit, uint32_t player) { return (unit->VisibilityPairs >> (2 * player + 1) & 1) != 0; }

const WorldObject* RootObject(uint32_t moduleRef) {
  const ModuleInstance* m = ModuleAt(moduleRef);
  return m != nullptr ? m->Object : nullptr;
}

int32_t Manhattan(int64_t dx, int64_t dy) {
  const int64_t d = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
  return d > AI_NO_DISTANCE ? AI_NO_DISTANCE : int32_t(d);
}

// The nearest built entry of a list by a point the entry gives.
template <class PointOf>
int32_t Nearest(uint32_t n, int32_t x, int32_t y, PointOf pointOf) {
  int32_t best = AI_NO_DISTANCE;
  for (uint32_t i = 0; i < List(n).count; ++i) {
    const ModuleInstance* m = ModuleAt(Entry(n, i)[0]);
    if (m == nullptr || m->Object == nullptr || m->Unit == nullptr) continue;
    int32_t px, py;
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

bool HoldsOn() {
  uint32_t defences = 0, units = 0;
  const AiWorkList& structures = List(AI_LIST_OWN_STRUCTURES);
  for (uint32_t i = 0; i < structures.count; ++i) {
    const uint32_t* e = Entry(AI_LIST_OWN_STRUCTURES, i);
    if (e[0] == 0) continue;
    if (e[1] < AI_ARMY_FIRST_DEFENCE) return true;
    if (e[1] <= AI_ARMY_LAST_DEFENCE) ++defences;
  }
  for (uint32_t i = 0; i < List(AI_LIST_OWN_UNITS).count; ++i) {
    const ModuleInstance* root = ModuleAt(Entry(AI_LIST_OWN_UNITS, i)[0]);
    if (root != nullptr && root->Object != nullptr && IsArmedUnit(root)) ++units;
  }
  return defences >= 2 || (defences >= 1 && units >= 2) || units >= 3;
}

void RecycleBuilt(uint32_t n, WorldView* view) {
  for (uint32_t i = 0; i < List(n).count; ++i) {
    ModuleInstance* m = ModuleAt(Entry(n, i)[0]);
    if (m != nullptr && m->Object != nullptr && m->Unit != nullptr && m->Unit->Object != 0) RecycleUnit(view, m->Unit);
  }
}

bool OwnsTechnology(const PlayerRecord& record, uint32_t t) {
  return t < TECHNOLOGY_COUNT && (record.TechnologyBits[t >> 5] >> (t & 31) & 1) != 0;
}

bool PrerequisitesMet(const PlayerRecord& record, uint32_t t) {
  if (AiTechnologyEntries == nullptr || t >= AiTechnologyEntryCount) return false;
  const uint8_t* set = AiTechnologyEntries + t * AI_TECHNOLOGY_ENTRY_SIZE + AI_TECHNOLOGY_PREREQUISITES;
  for (uint32_t w = 0; w < TECHNOLOGY_WORDS; ++w)
    if ((ReadU32(set + 4 * w) & ~record.TechnologyBits[w]) != 0) return false;
  return true;
}

bool BeingResearched(uint32_t t) {
  for (uint32_t i = 0; i < List(AI_LIST_OWN_STRUCTURES).count; ++i) {
    const ModuleInstance* m = ModuleAt(Entry(AI_LIST_OWN_STRUCTURES, i)[0]);
    if (m != nullptr && (m->Flags & (MODULE_RESEARCHING | MODULE_RESEARCH_UNPAID)) != 0 && m->ResearchTechnology == t)
      return true;
  }
  return false;
}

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

void ListAvailableTypes(uint32_t player) {
  const uint32_t products = ProductMask();
  for (const ArmyType& type : ArmyTypeTable) {
    if (type.Record == nullptr || (type.Flags() & ARMY_ORDERABLE) == 0 || (type.Flags() & products) == 0) continue;
    if (type.Id >= AI_ARMY_HEADQUARTERS && type.Id < AI_ARMY_FIRST_DEFENCE) continue;
    if (IsArmyFullyResearched(player, &type)) Append(AI_LIST_AVAILABLE_TYPES, ArmyTypeReference(&type), 0);
  }
}

void ListResearchOptions(uint32_t player) {
  const PlayerRecord& record = PlayerRecords[player];
  AiWorkList& options = List(AI_LIST_RESEARCH_OPTIONS);
  for (uint32_t i = 0; i < List(AI_LIST_OWN_STRUCTURES).count; ++i) {
    const uint32_t moduleRef = Entry(AI_LIST_OWN_STRUCTURES, i)[0];
    const ModuleInstance* m = ModuleAt(moduleRef);
    if (m == nullptr || m->Type == nullptr) continue;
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

void RunEconomyPhase(uint32_t player, WorldView* view) {
  CheckAiSurrender(player, view);
  PlanDiplomacy(player);
  if (PlaceQueuedAiBuildings(player, view)) return;
  PlayerRecord& record = PlayerRecords[player];
  if (record.RetryMark != 0 && record.BuildingAttackCooldown < AI_RETRY_COOLDOWN_LIMIT &&
      record.UnitAttackCooldown < AI_RETRY_COOLDOWN_LIMIT) {
    RestoreWishListHead(player);
    if (ProcessWishList(player)) record.RetryMark = 0;
    return;
  }
  ClearWishList();
  GenerateAiWishes(player);
  if (!ProcessWishList(player)) {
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

void PlanDiplomacy(uint32_t) {}
bool PlaceQueuedAiBuildings(uint32_t, WorldView*) { return false; }
void ClearWishList() { AiWishList.count = 0; }
void RestoreWishListHead(uint32_t) {}
void SaveWishListHead(uint32_t) {}
void GenerateAiWishes(uint32_t) {}
bool ProcessWishList(uint32_t) { return false; }
void AssignAiUnitMissions(uint32_t, WorldView*) {}
void LaunchAiAttacks(uint32_t, WorldView*) {}

void AiTick(uint32_t player, WorldView* view) {
  if (player >= PLAYER_COUNT || ((GameTickCounter >> 3) & 7) != player) return;
  AnalyseAiSituation(player, view);
  if ((GameTickCounter & ECONOMY_PHASE_BIT) != 0) {
    RunEconomyPhase(player, view);
  } else {
    AssignAiUnitMissions(player, view);
    LaunchAiAttacks(player, view);
  }
}

void AnalyseAiSituation(uint32_t player, WorldView* view) {
  for (AiWorkList& list : AiWorkLists) list.count = 0;
  AiHeadquarters = 0;
  if (player >= PLAYER_COUNT) return;
  for (const WorldObject* object = view != nullptr ? view->VisibleList : nullptr; object != nullptr;
       object = object->Next) {
    const UnitRecord* unit = UnitOfObject(object);
    if (unit == nullptr || IsTemporaryUnit(unit) || ModuleAt(unit->RootModule) == nullptr) continue;
    if (unit->Player == player) {
      const bool structure = unit->ArmyId >= AI_ARMY_HEADQUARTERS;
      Append(structure ? AI_LIST_OWN_STRUCTURES : AI_LIST_OWN_UNITS, unit->RootModule, unit->ArmyId);
      if (unit->ArmyId == AI_ARMY_HEADQUARTERS) AiHeadquarters = unit->RootModule;
    } else if (unit->Player != 0 && !TargetSelectionCalls.TestPlayerFlag(unit->Player, player)) {
      Append(SeenNowBy(unit, player) ? AI_LIST_SEEN_HOSTILES : AI_LIST_OTHER_HOSTILES, unit->RootModule,
             unit->ArmyId);
    }
  }
  const PlayerRecord& record = PlayerRecords[player];
  for (uint32_t i = 0; i < record.PlacementCount && i < ARMY_LIST_CAPACITY; ++i) {
    const uint32_t id = ArmyIdOf(record.PlacementList[i]);
    Append(AI_LIST_OWN_STRUCTURES, 0, id);
    Append(AI_LIST_QUEUED_STRUCTURES, 0, id);
  }
  for (uint32_t i = 0; i < record.ProductionCount && i < ARMY_LIST_CAPACITY; ++i) {
    const uint32_t id = ArmyIdOf(record.ProductionList[i]);
    Append(id < AI_ARMY_HEADQUARTERS ? AI_LIST_OWN_UNITS : AI_LIST_OWN_STRUCTURES, 0, id);
  }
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
    entry[3] = uint32_t(object - view->ObjectPool) + 1;
  }
  ListAvailableTypes(player);
  ListResearchOptions(player);
}

void CheckAiSurrender(uint32_t player, WorldView* view) {
  if (player >= PLAYER_COUNT) return;
  PlayerRecord& record = PlayerRecords[player];
  if (HoldsOn()) {
    record.ComputerFlags |= AI_HAD_BASE;
    return;
  }
  if ((record.ComputerFlags & AI_HAD_BASE) == 0) return;
  RecycleBuilt(AI_LIST_OWN_STRUCTURES, view);
  RecycleBuilt(AI_LIST_OWN_UNITS, view);
}

void InstallAiRoutines() { EconomyLinks.AiTick = AiTick; }
