/*
 * Adds each building's share to its owner's player record and takes it away again: the Init
 * routines raise power or resource capacity and the matching Destroy routines lower it by the same
 * type word. In between, the updates set a storage's gauge from stock and capacity, and stamp an
 * extractor's claim into the field vertex under it. Changes to a record or vertex depend on
 * SharedOwner, so Init and Destroy must see the same answer from it or the totals drift. The
 * routines are reached through ModuleKindTable once the install function has run.
 */
#include "world/economy_buildings.h"

#include "graphics/models.h"
#include "resources/field_map.h"
#include "shared/world_object.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_types.h"
#include "world/module_update.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/terrain_queries.h"
#include "world/units.h"
#include "world/world_objects.h"

namespace {

// An icon unit stands here only to render an army's icon; it keeps every part.
constexpr int32_t ICON_POSITION = 0x6000000;
constexpr uint32_t STORAGE_ICON_PART = 1;    // the second child object
constexpr uint32_t EXTRACTOR_ICON_PART = 3;  // the fourth

bool Working(const ModuleInstance* m) { return (m->Flags & (MODULE_UNPOWERED | MODULE_OUT_OF_ACTION)) == 0; }

// The owner's record when the module is part of the shared game.
PlayerRecord* SharedOwner(const ModuleInstance* m) {
  // The player number is checked before it indexes PlayerRecords. Callers take null to mean that
  // no record may change.
  if (m->Unit == nullptr || IsTemporaryUnit(m->Unit) || m->Unit->Player >= PLAYER_COUNT) return nullptr;
  return &PlayerRecords[m->Unit->Player];
}

// Parameter 1 picks the resource here, with 0 for A and anything else for B. A power plant keeps
// its power amount in the same word, so this test is not for its types.
bool IsResourceA(const ModuleType* type) { return type->Word(MT_KIND_PARAMETER_1) == 0; }
uint32_t& Stock(PlayerRecord& p, const ModuleType* type) { return IsResourceA(type) ? p.StockA : p.StockB; }
uint32_t& Capacity(PlayerRecord& p, const ModuleType* type) { return IsResourceA(type) ? p.CapacityA : p.CapacityB; }

// CreateUnit sets the unit's points before it builds the tree, so the Inits
// can tell an icon unit.
bool IsIconUnit(const ModuleInstance* m) {
  return m->Unit != nullptr && m->Unit->Destination.X == ICON_POSITION && m->Unit->Destination.Y == ICON_POSITION;
}

void FreeObjectAndParts(WorldObject* object) {
  for (uint32_t i = 0; i < AttachmentSlots(object); ++i)
    if (WorldObject* part = object->Attachments[i]) {
      // Emptied before the part goes, so the parent never holds a pointer to a freed object.
      object->Attachments[i] = nullptr;
      FreeObjectAndParts(part);
    }
  FreeWorldObject(object);
}

// A part that only the icon shows.
void FreeIconPart(ModuleInstance* m, uint32_t index) {
  WorldObject* root = m->Object;
  if (root == nullptr || IsIconUnit(m) || index >= AttachmentSlots(root) || root->Attachments[index] == nullptr) return;
  WorldObject* part = root->Attachments[index];
  root->Attachments[index] = nullptr;
  FreeObjectAndParts(part);
}

void GrowCapacity(const ModuleType* type, ModuleInstance* m) {
  if (PlayerRecord* owner = SharedOwner(m)) Capacity(*owner, type) += type->Word(MT_KIND_PARAMETER_2);
}

// A storage or extractor that is destroyed (not recycled, not removed while
// sound) takes its share of the stock with it; its capacity goes either way.
void ShrinkCapacity(const ModuleType* type, ModuleInstance* m) {
  PlayerRecord* owner = SharedOwner(m);
  if (owner == nullptr) return;
  uint32_t& capacity = Capacity(*owner, type);
  uint32_t& stock = Stock(*owner, type);
  const uint32_t amount = type->Word(MT_KIND_PARAMETER_2);
  // The share is worked out before the capacity shrinks, so the fill ratio holds. With stock 600,
  // capacity 1000 and amount 250, 150 is lost, leaving 450 of 750. The product needs 64 bits.
  if (m->HitPoints <= 1 && capacity != 0 && (m->Flags & MODULE_GONE) == 0)
    stock -= uint32_t(uint64_t(stock) * amount / capacity);
  capacity -= amount;
}

// The extractor's vertex: nearest by the lattice rule, never on the outer rows.
FieldCell* ExtractorVertex(WorldView* view, const ModuleInstance* m) {
  FieldMap* field = view != nullptr ? view->Field : nullptr;
  if (field == nullptr || m->Object == nullptr) return nullptr;
  const TerrainGridPoint g = WorldToTerrainGrid(m->Object->Transform.t[0], m->Object->Transform.t[1]);
  // Grid coordinates carry 12 fraction bits. Shifting by 11 leaves half cells, and adding 1 before
  // halving rounds to the nearest vertex: 0x27FF gives 2, 0x2800 gives 3.
  const int32_t column = ((g.column >> 11) + 1) >> 1, row = ((g.row >> 11) + 1) >> 1;
  // The signed tests come first, since a negative value would turn huge in the unsigned
  // comparison.
  if (column < 1 || row < 1 || uint32_t(column) + 1 >= field->Width || uint32_t(row) + 1 >= field->Height)
    return nullptr;
  return &FieldCellAt(field, uint32_t(column), uint32_t(row));
}

// The destroy operation has no view: the extractor's vertex is found on the map view's field.
WorldView* MapViewOf() { return EconomyLinks.MapView != nullptr ? EconomyLinks.MapView() : nullptr; }

}  // namespace

int32_t StorageGaugeHeight(int32_t empty, int32_t full, uint32_t stock, uint32_t capacity) {
  if (capacity == 0) return empty;
  // With empty -100, full 300 and stock 50 of 200 the height is 0. Stock above capacity goes past
  // the full height; only the int32 range limits it.
  const int64_t height = empty + (int64_t(full) - empty) * int64_t(stock) / int64_t(capacity);
  return int32_t(height < INT32_MIN ? INT32_MIN : height > INT32_MAX ? INT32_MAX : height);
}

void UpdatePoweredBuilding(WorldView* view, ModuleInstance* module) {
  // A type with something to research works only while it researches; other types work whenever
  // they have power.
  const bool onlyResearching = module->Type->Word(MT_RESEARCHABLE) != 0;
  if (Working(module) && (!onlyResearching || (module->Flags & MODULE_RESEARCHING) != 0)) {
    UpdateModuleCommon(view, module);
    UpdateModuleIdle(view, module);
  }
  // Outside the test, so a building without power still smokes.
  EmitDamageSmoke(view, module);
}

void AnimatePoweredBuilding(WorldView* view, ModuleInstance* module) {
  if ((module->Flags & MODULE_RESEARCHING) != 0) AnimateBuildingLoop(view, module);
}

void UpdateStorage(WorldView* view, ModuleInstance* module) {
  WorldObject* root = module->Object;
  // SharedOwner is not used here: the gauge only reads the record, so a temporary unit can show it
  // too.
  PlayerRecord* owner = module->Unit != nullptr && module->Unit->Player < PLAYER_COUNT
                            ? &PlayerRecords[module->Unit->Player]
                            : nullptr;
  if (root != nullptr && owner != nullptr && AttachmentSlots(root) > 0 && root->Attachments[0] != nullptr) {
    const ModuleType* type = module->Type;
    const int32_t height = StorageGaugeHeight(type->Signed(MT_LOW_PITCH), type->Signed(MT_HIGH_PITCH),
                                              Stock(*owner, type), Capacity(*owner, type));
    // The transform is recalculated only when the gauge has moved.
    if (root->Attachments[0]->AttachmentOffset.z != height) {
      root->Attachments[0]->AttachmentOffset.z = height;
      UpdateObjectTransform(root);
    }
  }
  EmitDamageSmoke(view, module);
}

void UpdateExtractor(WorldView* view, ModuleInstance* module) {
  if (module->HitPoints > 1 && Working(module) && SharedOwner(module) != nullptr) {
    if (FieldCell* cell = ExtractorVertex(view, module)) {
      const ModuleType* type = module->Type;
      const uint32_t flag = IsResourceA(type) ? CELL_RESOURCE_A : CELL_RESOURCE_B;
      // Player 3 with rate 5 gives 0x05006000 plus the resource flag. The masks keep the player to
      // three bits and the rate to eight, so neither spills into other fields.
      cell->ClaimWord = flag | ((module->Unit->Player & 7) << HARVEST_WORD_PLAYER_SHIFT) |
                        ((type->Word(MT_KIND_PARAMETER_3) & 0xFF) << HARVEST_WORD_RATE_SHIFT);
      // Only a vertex that has this resource records the module and lets the building run and
      // animate.
      if ((cell->Flags & flag) != 0) {
        cell->ClaimantModule = ModuleReference(module);
        UpdateModuleCommon(view, module);
        UpdateModuleIdle(view, module);
      }
    }
  }
  EmitDamageSmoke(view, module);
}

void ModuleKindInitPowerPlant(const ModuleType* type, ModuleInstance* module) {
  if (PlayerRecord* owner = SharedOwner(module)) owner->PowerCapacity += type->Word(MT_KIND_PARAMETER_1);
}

void ModuleKindDestroyPowerPlant(const ModuleType* type, ModuleInstance* module) {
  if (PlayerRecord* owner = SharedOwner(module)) owner->PowerCapacity -= type->Word(MT_KIND_PARAMETER_1);
}

void ModuleKindInitStorage(const ModuleType* type, ModuleInstance* module) {
  GrowCapacity(type, module);
  FreeIconPart(module, STORAGE_ICON_PART);
}

void ModuleKindDestroyStorage(const ModuleType* type, ModuleInstance* module) { ShrinkCapacity(type, module); }

void ModuleKindInitExtractor(const ModuleType* type, ModuleInstance* module) {
  GrowCapacity(type, module);
  FreeIconPart(module, EXTRACTOR_ICON_PART);
  module->KindState[0] = 0;
}

void ModuleKindDestroyExtractor(const ModuleType* type, ModuleInstance* module) {
  ShrinkCapacity(type, module);
  // A temporary extractor wrote no claim, so it must not clear one that another extractor made on
  // the same vertex.
  if (SharedOwner(module) == nullptr) return;
  if (FieldCell* cell = ExtractorVertex(MapViewOf(), module)) {
    cell->ClaimWord = 0;
    cell->ClaimantModule = 0;
  }
}

void InstallEconomyBuildingRoutines() {
  ModuleKindTable.Update[MODULE_KIND_POWERED_BUILDING] = UpdatePoweredBuilding;
  ModuleKindTable.Animate[MODULE_KIND_POWERED_BUILDING] = AnimatePoweredBuilding;
  ModuleKindTable.Update[MODULE_KIND_STORAGE] = UpdateStorage;
  ModuleKindTable.Init[MODULE_KIND_STORAGE] = ModuleKindInitStorage;
  ModuleKindTable.Destroy[MODULE_KIND_STORAGE] = ModuleKindDestroyStorage;
  ModuleKindTable.Update[MODULE_KIND_EXTRACTOR] = UpdateExtractor;
  ModuleKindTable.Init[MODULE_KIND_EXTRACTOR] = ModuleKindInitExtractor;
  ModuleKindTable.Destroy[MODULE_KIND_EXTRACTOR] = ModuleKindDestroyExtractor;
  ModuleKindTable.Init[MODULE_KIND_POWER_PLANT] = ModuleKindInitPowerPlant;
  ModuleKindTable.Destroy[MODULE_KIND_POWER_PLANT] = ModuleKindDestroyPowerPlant;
}
