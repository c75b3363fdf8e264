/*
 * Keeps the set of technologies each player owns as bits in the player records and turns a newly
 * granted one into better module types. The session binds the level's technology entries first,
 * since research and announcements read them. StartResearch only notes cost, power and time in the
 * module and marks it unpaid. GrantTechnology then sets the bit, follows the linked technology and
 * walks the map's units, where UpgradeModuleTree swaps types through ReplaceType.
 */
#include "world/research.h"

#include <algorithm>
#include <cstdint>

#include "platform/bytes.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/unit_services.h"
#include "world/units.h"
#include "world/world_objects.h"

namespace {

uint32_t NoFlags() { return 0; }
void NoLists() {}

// Borrowed, not copied: the bound bytes must stay in place until another binding replaces them.
const uint8_t* Entries = nullptr;
uint32_t EntryCount = 0;

// Null stands for "no such entry", both when nothing is bound and when the number lies past the
// table, so callers test the result before reading. Technology 3 starts at byte 3 * 64 = 192.
const uint8_t* EntryOf(uint32_t technology) {
  return Entries != nullptr && technology < EntryCount ? Entries + technology * TECHNOLOGY_ENTRY_SIZE : nullptr;
}

// What a module of this type adds to its owner's capacities while it stands:
// the power plant its power, storage and extractor the capacity of their resource.
struct Contribution {
  int64_t power, resourceA, resourceB;
};
// For a power plant parameter 1 is the amount itself. For extractors and storages it selects the
// resource, 0 for A and anything else for B, and parameter 2 is the amount.
Contribution ContributionOf(const ModuleType* type) {
  Contribution c{0, 0, 0};
  switch (type->Kind()) {
    case MODULE_KIND_POWER_PLANT: c.power = type->Word(MT_KIND_PARAMETER_1); break;
    case MODULE_KIND_EXTRACTOR:
    case MODULE_KIND_STORAGE:
      (type->Word(MT_KIND_PARAMETER_1) == 0 ? c.resourceA : c.resourceB) = type->Word(MT_KIND_PARAMETER_2);
      break;
    default: break;
  }
  return c;
}

// The sum is made in 64 bits so that a negative difference can be applied to an unsigned field:
// 500 moved by -200 gives 300.
uint32_t Moved(uint32_t value, int64_t by) { return uint32_t(int64_t(value) + by); }

// Hit points keep their share of the maximum: 150 of 300 become 200 when the new maximum is 400.
// The old type is needed for this and for both differences below, so m->Type changes only after
// them.
void ReplaceType(ModuleInstance* m, const ModuleType* next) {
  const ModuleType* old = m->Type;
  const int64_t oldMaximum = old->Signed(MT_MAX_HIT_POINTS);
  // An old maximum of 0 gives no fraction to keep: the hit points stay.
  if (oldMaximum != 0)
    m->HitPoints = int32_t(
        std::clamp<int64_t>(int64_t(m->HitPoints) * next->Signed(MT_MAX_HIT_POINTS) / oldMaximum, INT32_MIN, INT32_MAX));
  // The owner's capacities and the module's demand follow the new type, so
  // that its destruction takes back exactly what stands.
  if (m->Unit != nullptr && m->Unit->Player < PLAYER_COUNT) {
    // Only the difference goes to the owner: a storage growing from 1000 to 1500 adds 500, and the
    // shares of the owner's other modules stay untouched.
    PlayerRecord& owner = PlayerRecords[m->Unit->Player];
    const Contribution a = ContributionOf(old), b = ContributionOf(next);
    owner.PowerCapacity = Moved(owner.PowerCapacity, b.power - a.power);
    owner.CapacityA = Moved(owner.CapacityA, b.resourceA - a.resourceA);
    owner.CapacityB = Moved(owner.CapacityB, b.resourceB - a.resourceB);
  }
  // Moved by the difference rather than set, so that anything else counted in the module's demand
  // survives the change.
  m->PowerDemand = Moved(m->PowerDemand, int64_t(next->Word(MT_POWER_DEMAND)) - old->Word(MT_POWER_DEMAND));
  m->Type = next;
  if (m->Unit != nullptr) ResetUnitCapabilities(m->Unit);
}

struct UpgradeWalk {
  uint32_t player;
};
// Called for each object of the view, so it filters by class first: the unit lookup makes sense
// for unit objects alone.
void UpgradeListedUnit(void* argument, WorldObject* object) {
  if (object->Class != WORLD_CLASS_UNIT) return;
  UnitRecord* unit = UnitOfObject(object);
  const uint32_t player = static_cast<const UpgradeWalk*>(argument)->player;
  if (unit != nullptr && unit->Player == player && !IsTemporaryUnit(unit)) UpgradeUnitModules(player, unit);
}

}  // namespace

ResearchUpcalls ResearchCalls = {.GameFlags = NoFlags, .RefreshLocalLists = NoLists};

// The count is forced to 0 with a null table, which keeps pointer and count in agreement.
void BindTechnologyEntries(const uint8_t* entries, uint32_t count) {
  Entries = entries;
  EntryCount = entries != nullptr ? count : 0;
}

void StartResearch(uint32_t technology, ModuleRef reference) {
  // The number comes from a peer's command: only real technologies start.
  if (technology == 0 || technology >= TECHNOLOGY_COUNT) return;
  ModuleInstance* m = ModuleAt(reference);
  const uint8_t* entry = EntryOf(technology);
  if (m == nullptr || m->Object == nullptr || m->Type == nullptr || entry == nullptr) return;
  // A second command must not overwrite the progress and the noted cost of a research already
  // waiting or running.
  if ((m->Flags & (MODULE_RESEARCHING | MODULE_RESEARCH_UNPAID)) != 0) return;
  m->ResearchProgress = 0;
  m->ResearchTechnology = technology;
  m->ResearchCost = ReadU32(entry + TECHNOLOGY_COST);
  m->ResearchPower = ReadU32(entry + TECHNOLOGY_POWER);
  uint32_t duration = ReadU32(entry + TECHNOLOGY_TIME);
  // The added 1 keeps short times above 0: 480 becomes 480 / 16 + 1 = 31, and 10 becomes 1.
  if ((ResearchCalls.GameFlags() & RESEARCH_FAST_OPTION) != 0) duration = duration / RESEARCH_FAST_DIVISOR + 1;
  m->ResearchDuration = duration;
  m->Flags |= MODULE_RESEARCH_UNPAID;
}

bool HasTechnology(uint32_t technology, uint32_t player) {
  if (technology >= TECHNOLOGY_COUNT || player >= PLAYER_COUNT) return false;
  // Technology 37 is bit 5 of word 1.
  return (PlayerRecords[player].TechnologyBits[technology >> 5] >> (technology & 31)) & 1;
}

bool CanResearchTechnology(uint32_t technology, uint32_t player) {
  if (technology >= TECHNOLOGY_COUNT || player >= PLAYER_COUNT || HasTechnology(technology, player)) return false;
  const uint8_t* entry = EntryOf(technology);
  if (entry == nullptr) return false;
  const uint32_t* owned = PlayerRecords[player].TechnologyBits;
  // A bit left over after masking with ~owned is a prerequisite still missing; one such bit
  // refuses the research.
  for (uint32_t w = 0; w < TECHNOLOGY_WORDS; ++w)
    if ((ReadU32(entry + TECHNOLOGY_PREREQUISITES + 4 * w) & ~owned[w]) != 0) return false;
  for (uint32_t i = 0; ModulePool != nullptr && i < MODULE_POOL_CAPACITY; ++i) {
    const ModuleInstance& m = ModulePool[i];
    if (m.Object != nullptr && m.Unit != nullptr && m.Unit->Player == player && (m.Flags & MODULE_RESEARCHING) != 0 &&
        m.ResearchTechnology == technology)
      return false;
  }
  return true;
}

void GrantTechnology(int32_t y, int32_t x, uint32_t technology, uint32_t player) {
  if (technology >= TECHNOLOGY_COUNT || player >= PLAYER_COUNT || HasTechnology(technology, player)) return;
  // Set before the linked technology is followed, so that links forming a ring end: the second
  // visit finds the bit and returns.
  PlayerRecords[player].TechnologyBits[technology >> 5] |= 1u << (technology & 31);
  const uint8_t* entry = EntryOf(technology);
  if ((ResearchCalls.GameFlags() & RESEARCH_LEVEL_NOT_STARTED) == 0 && player == LocalPlayer && entry != nullptr) {
    const bool placed = x != 0 || y != 0;
    EconomyCalls.QueueVideoMessage(ReadU32(entry + TECHNOLOGY_ANNOUNCEMENT), TECHNOLOGY_MESSAGE_PRIORITY, x, y, 0, 0,
                                   0, placed ? TECHNOLOGY_MESSAGE_AT_BUILDING : 0);
  }
  // The chain ends at a technology owned already (technology 0 always is).
  if (entry != nullptr) GrantTechnology(0, 0, ReadU32(entry + TECHNOLOGY_LINKED), player);
  // Runs after the linked grant, so this walk already sees the bits of the whole chain. Without a
  // map view only the bits change.
  if (WorldView* view = EconomyLinks.MapView()) {
    UpgradeWalk walk{player};
    ForEachWorldObject(view, UpgradeListedUnit, &walk);
  }
  if (player == LocalPlayer) ResearchCalls.RefreshLocalLists();
}

// The first researched improvement in slot order wins, and a module moves at most one step per
// call. The break also stops the loop from going on in the new type's list. Child modules follow,
// whether or not the parent changed.
void UpgradeModuleTree(uint32_t player, ModuleInstance* m) {
  if (m == nullptr || m->Type == nullptr || player >= PLAYER_COUNT) return;
  const uint32_t* bits = PlayerRecords[player].TechnologyBits;
  for (uint32_t i = 0; i < MODULE_UPGRADE_SLOTS; ++i) {
    const uint32_t id = m->Type->Word(MT_UPGRADES + 4 * i);
    if (id == 0 || !IsModuleResearched(bits, id)) continue;
    if (const ModuleType* next = ModuleTypeById(id)) ReplaceType(m, next);
    break;
  }
  for (uint32_t n = 0; n < m->ChildCount && n < MODULE_CHILD_SLOTS; ++n) UpgradeModuleTree(player, m->Slots[n].Module);
}

// The position 0, 0 makes the announcement one without a place on the map.
void StartModuleTechnology(uint32_t player, uint32_t moduleTypeId) {
  if (const ModuleType* type = ModuleTypeById(moduleTypeId))
    GrantTechnology(0, 0, type->Word(MT_GRANTED_TECHNOLOGY), player);
}
