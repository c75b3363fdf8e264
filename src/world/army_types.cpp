/*
 * Keeps army records in a fixed table of slots and answers, for a given player, what an army
 * costs, needs and can build. Registration must follow that of the module types, since it adds
 * their figures into the record. Records and their module trees stay inside the loaded image, so
 * that memory has to outlive the table entries. Player records refer to an army by one-based slot,
 * with 0 for none, and the installed links turn such references back into ids, costs and power
 * flags. Most player questions walk the tree and choose a module per place by research.
 */
#include "world/army_types.h"

#include "world/army_supply.h"
#include "world/module_instances.h"
#include "world/module_types.h"
#include "world/player_records.h"

ArmyType ArmyTypeTable[ARMY_TYPE_SLOTS];

namespace {

// The modulo wraps a player number past the end back into the table, so a bad number reads another
// player's bits, not foreign memory.
const uint32_t* TechnologyBitsOf(uint32_t player) { return PlayerRecords[player % PLAYER_COUNT].TechnologyBits; }

// Every node, a node before its children, children in index order.
template <class Visit>
void ForEachNode(const ArmyNode& node, const Visit& visit) {
  visit(node);
  const uint32_t count = node.ChildCount();
  for (uint32_t i = 0; i < count; ++i)
    if (node.HasChild(i)) ForEachNode(node.Child(i), visit);
}

// A module id without a registered type adds 0 to the sums below.
uint32_t ModuleWord(const ModuleType* type, uint32_t offset) { return type != nullptr ? type->Word(offset) : 0; }

// Goes below a node only when that node's chosen type has the children-powered flag. With a
// flagged root of 10 and two unflagged children of 5 the result is 20, whatever hangs under the
// children.
uint32_t PowerDemandBelow(uint32_t player, const ArmyNode& node) {
  const ModuleType* type = PickBestResearchedModule(player, node);
  uint32_t demand = ModuleWord(type, MT_POWER_DEMAND);
  if ((ModuleWord(type, MT_FLAGS) & MODULE_TYPE_CHILDREN_POWERED) == 0) return demand;
  for (uint32_t i = 0; i < node.ChildCount(); ++i)
    if (node.HasChild(i)) demand += PowerDemandBelow(player, node.Child(i));
  return demand;
}

// Slot 0 has reference 1. Zero, a number past the table and a free slot all give null, which the
// link functions below turn into 0.
const ArmyType* ArmyAtReference(uint32_t reference) {
  if (reference == 0 || reference > ARMY_TYPE_SLOTS) return nullptr;
  const ArmyType* type = &ArmyTypeTable[reference - 1];
  return type->Record != nullptr ? type : nullptr;
}

uint32_t ReferenceOfId(uint32_t id) {
  for (const ArmyType& entry : ArmyTypeTable)
    if (entry.Record != nullptr && entry.Id == id) return ArmyTypeReference(&entry);
  return 0;
}
uint32_t IdOfReference(uint32_t reference) {
  const ArmyType* type = ArmyAtReference(reference);
  return type != nullptr ? type->Id : 0;
}
// The flag is the second word of the mission weights; it has no field of its own.
uint32_t PowerFlagOfReference(uint32_t reference) {
  const ArmyType* type = ArmyAtReference(reference);
  return type != nullptr ? type->Word(AT_MISSION_WEIGHTS + 4) : 0;
}
uint32_t CostOfReference(uint32_t reference) {
  const ArmyType* type = ArmyAtReference(reference);
  return type != nullptr ? type->Word(AT_COST) : 0;
}

}  // namespace

void InstallArmyTypeLinks() {
  PlayerLinks.FindArmyType = ReferenceOfId;
  PlayerLinks.ArmyTypeId = IdOfReference;
  PlayerLinks.ArmyPowerFlag = PowerFlagOfReference;
  PlayerLinks.ArmyCost = CostOfReference;
}

// The check comes first because the record count and lengths read from the image drive the walk. A
// failure stops at that record, and those registered before it stay in the table.
Status LoadArmyTypes(const TypeFileImage& image, const char16_t* name) {
  const Status checked = CheckTypeFile(TypeFileKind::Army, image, name);
  if (checked.Failed()) return checked;
  const uint32_t count = ResourceHeaderView{image.bytes}.Count();
  uint32_t offset = TYPE_RECORDS_OFFSET;
  for (uint32_t i = 0; i < count; ++i) {
    const Status registered = RegisterArmyType(image.bytes + offset, image.bytes);
    if (registered.Failed()) return registered;
    // A record's first word is its length in bytes, so it leads to the next record.
    offset += ReadU32(image.bytes + offset);
  }
  return Success();
}

Status RegisterArmyType(uint8_t* record, uint8_t* image) {
  const uint32_t id = RecordWord(record, AT_ID);
  ArmyType* slot = nullptr;
  // The scan runs on after the first free slot is found, because an entry with the same id may sit
  // behind it.
  for (ArmyType& entry : ArmyTypeTable) {
    if (entry.Record != nullptr && entry.Id == id) return FailWithNumber(ERROR_ARMY_TYPE_TWICE, id);
    if (entry.Record == nullptr && slot == nullptr) slot = &entry;
  }
  if (slot == nullptr) return FailWithNumber(ERROR_ARMY_TYPE_TABLE_FULL, ARMY_TYPE_SLOTS);
  *slot = ArmyType{image, record, id, nullptr, nullptr};
  bool missing = false;
  uint32_t missingId = 0;
  // Sums are added to what the record already holds and written into the image: a build time of
  // 100 with modules of 30 and 20 becomes 150. Registering the same image bytes again would add
  // them a second time. The walk goes on past an unknown module and keeps the first missing id for
  // the error.
  ForEachNode(slot->Root(), [&](const ArmyNode& node) {
    const Result<ModuleTypeStats> stats = GetModuleTypeStats(node.ModuleId(0));
    if (stats.Failed()) {
      if (!missing) missingId = node.ModuleId(0);
      missing = true;
      return;
    }
    WriteU32(record + AT_BUILD_TIME, RecordWord(record, AT_BUILD_TIME) + stats.value.buildTime);
    WriteU32(record + AT_COST, RecordWord(record, AT_COST) + stats.value.cost);
    WriteU32(record + AT_PRODUCTION_POWER, RecordWord(record, AT_PRODUCTION_POWER) + stats.value.buildPower);
  });
  if (missing) return FailWithNumber(ERROR_MODULE_TYPE_UNKNOWN, missingId);
  return Success();
}

Result<const ArmyType*> FindArmyType(uint32_t id) {
  for (const ArmyType& entry : ArmyTypeTable)
    if (entry.Record != nullptr && entry.Id == id) return &entry;
  return FailWithNumber(ERROR_ARMY_TYPE_UNKNOWN, id);
}

// Null or a pointer outside the table gives 0. A free slot inside it still gets a number, which
// ArmyAtReference then refuses.
uint32_t ArmyTypeReference(const ArmyType* type) {
  if (type < ArmyTypeTable || type >= ArmyTypeTable + ARMY_TYPE_SLOTS) return 0;
  return uint32_t(type - ArmyTypeTable) + 1;
}

// An unknown id counts as not buildable.
bool IsArmyTypeNotBuildable(uint32_t id) {
  for (const ArmyType& entry : ArmyTypeTable)
    if (entry.Record != nullptr && entry.Id == id) return (entry.Flags() & ARMY_ORDERABLE) == 0;
  return true;
}

// Forgets the pointers and frees nothing, so images and icons need another owner.
void ClearArmyTypeTable() {
  for (ArmyType& entry : ArmyTypeTable) entry = ArmyType{};
}

uint32_t PickBestResearchedModuleId(uint32_t player, const ArmyNode& node) {
  const uint32_t* bits = TechnologyBitsOf(player);
  // Counts down from the last index to 1, skipping empty entries. Index 0 is left out because it
  // is the fallback, returned without asking whether it is researched.
  for (uint32_t k = ARMY_NODE_MODULE_IDS; k-- > 1;) {
    const uint32_t id = node.ModuleId(k);
    if (id != 0 && IsModuleResearched(bits, id)) return id;
  }
  return node.ModuleId(0);
}

const ModuleType* PickBestResearchedModule(uint32_t player, const ArmyNode& node) {
  return ModuleTypeById(PickBestResearchedModuleId(player, node));
}

// Asks for the first module of each place, so a missing improvement doesn't make an army
// unresearched.
bool IsArmyFullyResearched(uint32_t player, const ArmyType* type) {
  const uint32_t* bits = TechnologyBitsOf(player);
  bool all = true;
  ForEachNode(type->Root(), [&](const ArmyNode& node) { all = all && IsModuleResearched(bits, node.ModuleId(0)); });
  return all;
}

void ApplyResearchToUnitTree(uint32_t player, const ArmyType* type) {
  ForEachNode(type->Root(),
              [&](const ArmyNode& node) { StartModuleTechnology(player, PickBestResearchedModuleId(player, node)); });
}

// Uses the improved modules, so the same army type can give different sums for two players.
uint32_t ArmyMaxHitPoints(uint32_t player, const ArmyType* type) {
  uint32_t sum = 0;
  ForEachNode(type->Root(), [&](const ArmyNode& node) {
    sum += ModuleWord(PickBestResearchedModule(player, node), MT_MAX_HIT_POINTS);
  });
  return sum;
}

uint32_t ArmyPowerDemand(uint32_t player, const ArmyType* type) { return PowerDemandBelow(player, type->Root()); }

// True when one listed product is registered, orderable, matches at least one bit of the mask, has
// a large icon and is fully researched. As icons are made at level start, no product passes before
// then.
bool HasBuildableProduct(uint32_t player, uint32_t flagMask, const ArmyType* type) {
  for (uint32_t i = 0; i < ARMY_PRODUCT_COUNT; ++i) {
    const uint32_t id = type->Word(AT_PRODUCTS + 4 * i);
    if (id == 0) continue;
    const ArmyType* product = nullptr;
    for (const ArmyType& entry : ArmyTypeTable)
      if (product == nullptr && entry.Record != nullptr && entry.Id == id) product = &entry;
    if (product == nullptr) continue;
    const uint32_t flags = product->Flags();
    if ((flags & ARMY_ORDERABLE) != 0 && (flags & flagMask) != 0 && product->LargeIcon != nullptr &&
        IsArmyFullyResearched(player, product))
      return true;
  }
  return false;
}

bool IsArmyAvailableToPlayer(uint32_t player, const ArmyType* type) {
  const PlayerRecord& record = PlayerRecords[player % PLAYER_COUNT];
  const uint32_t reference = ArmyTypeReference(type);
  // Clamped so a count above the capacity can't read past the list.
  const uint32_t count = record.ProductionCount < ARMY_LIST_CAPACITY ? record.ProductionCount : ARMY_LIST_CAPACITY;
  for (uint32_t i = 0; i < count; ++i)
    if (reference != 0 && record.ProductionList[i] == reference) return true;
  // The producers' half: one of the player's supplies or spawners makes it now.
  return type != nullptr && IsArmyInProduction(player % PLAYER_COUNT, type->Id);
}

// The child keeps its own index i as its slot even when earlier places are empty. On a failure the
// modules created so far stay under their parents, so the caller has to clean up.
Status CreateChildModules(uint32_t player, PalResource* palette, TextureSet* spriteSet, ModuleInstance* parent,
                          const ArmyNode& node, WorldView* view) {
  for (uint32_t i = 0; i < node.ChildCount(); ++i) {
    if (!node.HasChild(i)) continue;
    const ArmyNode child = node.Child(i);
    const Result<ModuleInstance*> created =
        CreateChildModule(palette, spriteSet, i, PickBestResearchedModuleId(player, child), parent, view);
    if (created.Failed()) return created;
    // No module was made for this place, so there is no parent for its subtree and that is skipped
    // too.
    if (created.value == nullptr) continue;
    const Status below = CreateChildModules(player, palette, spriteSet, created.value, child, view);
    if (below.Failed()) return below;
  }
  return Success();
}
