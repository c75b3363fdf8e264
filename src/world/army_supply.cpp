#include "world/army_supply.h"

#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/army_types.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_types.h"
#include "world/module_update.h"
#include "world/player_records.h"
#include "world/units.h"

ProductionLinkTable ProductionLinks = {
    .FastProduction = [] { return false; },
    .RefreshPlacementList = [] {},
    .QueueDeliveryFilm = [](const ModuleType*, uint32_t, int32_t, int32_t, int32_t) {},
};

namespace {

constexpr uint32_t SUPPLY_FILM_PRIORITY = 3;
constexpr int32_t SUPPLY_FILM_TURN = 0x1800;
constexpr uint32_t FAST_TIME_SHIFT = 4;

int32_t Speed() { return GameSpeed > 0 ? GameSpeed : 1; }
bool Working(const ModuleInstance* m) { return (m->Flags & (MODULE_UNPOWERED | MODULE_OUT_OF_ACTION)) == 0; }

PlayerRecord* SharedOwner(const ModuleInstance* m) {
  if (m->Unit == nullptr || IsTemporaryUnit(m->Unit) || m->Unit->Player >= PLAYER_COUNT) return nullptr;
  return &PlayerRecords[m->Unit->Player];
}

const ArmyType* ArmyOfReference(uint32_t reference) {
  if (reference == 0 || reference > ARMY_TYPE_SLOTS) return nullptr;
  const ArmyType* type = &ArmyTypeTable[reference - 1];
  return type->Record != nullptr ? type : nullptr;
}

}  // namespace

uint32_t ProductionTime(uint32_t buildTime) {
  const bool fast = ProductionLinks.FastProduction != nullptr && ProductionLinks.FastProduction();
  return fast ? (buildTime >> FAST_TIME_SHIFT) + 1 : buildTime;
}

bool PickUpOrder(ModuleInstance* m, uint32_t flags) {
  PlayerRecord* owner = SharedOwner(m);
  if (owner == nullptr) return false;
  const uint32_t count = owner->ProductionCount < ARMY_LIST_CAPACITY ? owner->ProductionCount : ARMY_LIST_CAPACITY;
  for (uint32_t i = 0; i < count; ++i) {
    const ArmyType* army = ArmyOfReference(owner->ProductionList[i]);
    if (army == nullptr || (army->Flags() & flags) == 0) continue;
    const uint32_t cost = army->Word(AT_COST);
    if (cost > owner->StockA) continue;
    owner->StockA -= cost;
    m->KindState[PRODUCER_ARMY] = army->Id;
    m->KindState[PRODUCER_TIME] = ProductionTime(army->Word(AT_BUILD_TIME));
    m->KindState[PRODUCER_PROGRESS] = 0;
    m->KindState[PRODUCER_POWER] = army->Word(AT_PRODUCTION_POWER);
    m->PowerDemand += m->KindState[PRODUCER_POWER];
    for (uint32_t k = i + 1; k < count; ++k) owner->ProductionList[k - 1] = owner->ProductionList[k];
    owner->ProductionList[count - 1] = 0;
    owner->ProductionCount = count - 1;
    m->KindState[PRODUCER_STATE] = PRODUCER_BUSY;
    m->Flags |= MODULE_BUSY;
    return true;
  }
  return false;
}

bool IsArmyInProduction(uint32_t player, uint32_t armyId) {
  if (ModulePool == nullptr || armyId == 0) return false;
  for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i) {
    const ModuleInstance& m = ModulePool[i];
    if (m.Object == nullptr || m.Type == nullptr || m.Unit == nullptr || m.Unit->Player != player) continue;
    const uint32_t kind = m.Type->Kind();
    if ((kind == MODULE_KIND_ARMY_SUPPLY || kind == MODULE_KIND_UNIT_SPAWNER) &&
        m.KindState[PRODUCER_STATE] == PRODUCER_BUSY && m.KindState[PRODUCER_ARMY] == armyId)
      return true;
  }
  return false;
}

void UpdateArmySupply(WorldView* view, ModuleInstance* module) {
  uint32_t& state = module->KindState[PRODUCER_STATE];
  if (state == PRODUCER_IDLE) {
    const bool researching = (module->Flags & (MODULE_RESEARCHING | MODULE_RESEARCH_UNPAID)) != 0;
    if (Working(module)) {
      if (!researching) {
        (void)PickUpOrder(module, ARMY_SUPPLY_PRODUCT);
      } else if ((module->Flags & MODULE_RESEARCHING) != 0) {
        UpdateModuleCommon(view, module);
        UpdateModuleIdle(view, module);
      }
    }
  } else if (state == PRODUCER_BUSY && Working(module)) {
    uint32_t& progress = module->KindState[PRODUCER_PROGRESS];
    progress += uint32_t(Speed());
    UpdateModuleCommon(view, module);
    UpdateModuleIdle(view, module);
    if (module->Type != nullptr && progress >= module->KindState[PRODUCER_TIME]) {
      state = PRODUCER_IDLE;
      module->Flags &= ~MODULE_BUSY;
      module->PowerDemand -= module->KindState[PRODUCER_POWER];
      module->KindState[PRODUCER_POWER] = 0;
      PlayerRecord* owner = SharedOwner(module);
      const Result<const ArmyType*> army = FindArmyType(module->KindState[PRODUCER_ARMY]);
      // A full placement list loses the paid delivery.
      if (owner != nullptr && army.Ok() && owner->PlacementCount < ARMY_LIST_CAPACITY)
        owner->PlacementList[owner->PlacementCount++] = ArmyTypeReference(army.value);
      if (owner != nullptr && view != nullptr && module->Unit->Player == view->ViewPlayer) {
        ProductionLinks.RefreshPlacementList();
        const WorldObject* o = module->Object;
        if (army.Ok() && o != nullptr)
          ProductionLinks.QueueDeliveryFilm(PickBestResearchedModule(module->Unit->Player, army.value->Root()),
                                            SUPPLY_FILM_PRIORITY, o->Transform.t[0], o->Transform.t[1],
                                            int32_t(uint32_t(o->Yaw + SUPPLY_FILM_TURN) & 0xFFFF));
      }
    }
  }
  if (module->Type != nullptr) EmitDamageSmoke(view, module);
}

void AnimateArmySupply(WorldView* view, ModuleInstance* module) {
  const bool working =
      (module->Flags & MODULE_RESEARCHING) != 0 || module->KindState[PRODUCER_STATE] == PRODUCER_BUSY;
  if (working) AnimateBuildingLoop(view, module);  // the loop only while powered
}

void ModuleKindInitArmySupply(const ModuleType*, ModuleInstance* module) {
  module->KindState[PRODUCER_STATE] = PRODUCER_IDLE;
  module->KindState[PRODUCER_POWER] = 0;
  module->KindState[PRODUCER_PROGRESS] = 0;
  module->KindState[PRODUCER_TIME] = 0;
}

void InstallArmySupplyRoutines() {
  ModuleKindTable.Update[MODULE_KIND_ARMY_SUPPLY] = UpdateArmySupply;
  ModuleKindTable.Animate[MODULE_KIND_ARMY_SUPPLY] = AnimateArmySupply;
  ModuleKindTable.Init[MODULE_KIND_ARMY_SUPPLY] = ModuleKindInitArmySupply;
}
