/*
 * Runs two kinds of producer building: one puts finished armies on the player's placement list,
 * the other creates the unit at its door and lets it out. Both take work through PickUpOrder,
 * which charges StockA and fills the producer words of KindState, and their update routines then
 * add the game speed to the progress until the stored time is reached. Power demand rises at
 * pickup and must fall by the same stored amount once, on completion or in CancelRunningBuilds.
 * The install functions enter the routines in ModuleKindTable, through which updates, animation
 * and initialisation are reached.
 */
#include "world/army_supply.h"

#include "graphics/models.h"
#include "platform/fixed_math.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/army_types.h"
#include "world/factory.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_types.h"
#include "world/module_update.h"
#include "world/placement.h"
#include "world/player_records.h"
#include "world/unit_orders.h"
#include "world/world_objects.h"
#include "world/units.h"

// FastProduction is tested for null before use; the other two are called directly, so a
// replacement must leave no null there.
ProductionLinkTable ProductionLinks = {
    .FastProduction = [] { return false; },
    .RefreshPlacementList = [] {},
    .QueueDeliveryFilm = [](const ModuleType*, uint32_t, int32_t, int32_t, int32_t, uint32_t) {},
};

namespace {

constexpr uint32_t SUPPLY_FILM_PRIORITY = 3;
constexpr uint32_t DELIVERY_FILM_JUMP = 1;  // the camera jumps to the producer
// Added to the building's yaw and cut to 16 bits, so a yaw of 0xF000 gives 0x0800.
constexpr int32_t SUPPLY_FILM_TURN = 0x1800;
constexpr uint32_t FAST_TIME_SHIFT = 4;

// A zero or negative game speed counts as 1, so a running build or a moving door still advances.
int32_t Speed() { return GameSpeed > 0 ? GameSpeed : 1; }
bool Working(const ModuleInstance* m) { return (m->Flags & (MODULE_UNPOWERED | MODULE_OUT_OF_ACTION)) == 0; }

// Doubles as the test that a module belongs to a real player's lasting unit. The player bound also
// guards the index into PlayerRecords.
PlayerRecord* SharedOwner(const ModuleInstance* m) {
  if (m->Unit == nullptr || IsTemporaryUnit(m->Unit) || m->Unit->Player >= PLAYER_COUNT) return nullptr;
  return &PlayerRecords[m->Unit->Player];
}

// References are one-based: 1 means slot 0 of the table and 0 means no entry. A slot without a
// record counts as no army.
const ArmyType* ArmyOfReference(uint32_t reference) {
  if (reference == 0 || reference > ARMY_TYPE_SLOTS) return nullptr;
  const ArmyType* type = &ArmyTypeTable[reference - 1];
  return type->Record != nullptr ? type : nullptr;
}

}  // namespace

// The fast form is a sixteenth of the time plus one: 100 becomes 6 + 1 = 7. The added one keeps
// short build times from becoming 0.
uint32_t ProductionTime(uint32_t buildTime) {
  const bool fast = ProductionLinks.FastProduction != nullptr && ProductionLinks.FastProduction();
  return fast ? (buildTime >> FAST_TIME_SHIFT) + 1 : buildTime;
}

// Takes the first entry that matches the flags and can be paid in full; false means nothing was
// changed. A dearer entry is passed over but keeps its place: with 300 in stock and costs of 500
// and 200, the second starts and 100 remains. The caller names the state word because the factory
// keeps its state elsewhere.
bool PickUpOrder(ModuleInstance* m, uint32_t flags, uint32_t stateWord) {
  PlayerRecord* owner = SharedOwner(m);
  if (owner == nullptr) return false;
  // Keeps a count above the capacity from reading past the list.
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
    // The amount is kept with the module so that the later release subtracts exactly what is added
    // here.
    m->KindState[PRODUCER_POWER] = army->Word(AT_PRODUCTION_POWER);
    m->PowerDemand += m->KindState[PRODUCER_POWER];
    // Closes the gap and keeps the order: taking the first of 5, 8, 9 leaves 8, 9, 0 and a count
    // of 2.
    for (uint32_t k = i + 1; k < count; ++k) owner->ProductionList[k - 1] = owner->ProductionList[k];
    owner->ProductionList[count - 1] = 0;
    owner->ProductionCount = count - 1;
    m->KindState[stateWord] = PRODUCER_BUSY;
    m->Flags |= MODULE_BUSY;
    return true;
  }
  return false;
}

// Looks only at modules in the busy state. Entries still waiting in the production list do not
// count, nor does a spawner whose unit already stands at the door.
bool IsArmyInProduction(uint32_t player, uint32_t armyId) {
  if (ModulePool == nullptr || armyId == 0) return false;
  for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i) {
    const ModuleInstance& m = ModulePool[i];
    if (m.Object == nullptr || m.Type == nullptr || m.Unit == nullptr || m.Unit->Player != player) continue;
    const uint32_t kind = m.Type->Kind();
    // The hangar keeps its production state in its own word (0x0AC).
    const uint32_t stateWord = kind == MODULE_KIND_FACTORY ? uint32_t(FACTORY_PRODUCTION) : uint32_t(PRODUCER_STATE);
    if ((kind == MODULE_KIND_ARMY_SUPPLY || kind == MODULE_KIND_UNIT_SPAWNER || kind == MODULE_KIND_FACTORY) &&
        m.KindState[stateWord] == PRODUCER_BUSY && m.KindState[PRODUCER_ARMY] == armyId)
      return true;
  }
  return false;
}

// Stops up to count running builds of the army and returns how many are still to be cancelled:
// with two matching builds, a count of 3 returns 1. Only the root module of each unit is examined.
uint32_t CancelRunningBuilds(uint32_t player, const ArmyType* army, uint32_t count) {
  if (army == nullptr || UnitPool == nullptr || player >= PLAYER_COUNT) return count;
  const uint32_t flags = army->Flags();
  uint32_t kind = MODULE_KIND_UNIT_SPAWNER, stateWord = PRODUCER_STATE;
  // The flags decide which kind of building to search. The supply flag wins over the hangar flag,
  // and an army with neither is looked for in spawners.
  if ((flags & ARMY_SUPPLY_PRODUCT) != 0) {
    kind = MODULE_KIND_ARMY_SUPPLY;
  } else if ((flags & ARMY_HANGAR_PRODUCT) != 0) {
    kind = MODULE_KIND_FACTORY;
    stateWord = FACTORY_PRODUCTION;
  }
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY && count > 0; ++i) {
    const UnitRecord& unit = UnitPool[i];
    if (unit.Object == 0 || unit.Player != player || IsTemporaryUnit(&unit)) continue;
    ModuleInstance* m = ModuleAt(unit.RootModule);
    if (m == nullptr || m->Type == nullptr || m->Type->Kind() != kind) continue;
    if (m->KindState[stateWord] != PRODUCER_BUSY || m->KindState[PRODUCER_ARMY] != army->Id) continue;
    if (kind == MODULE_KIND_UNIT_SPAWNER && (m->Type->Word(MT_KIND_PARAMETER_2) & flags) == 0) continue;
    m->KindState[stateWord] = PRODUCER_IDLE;
    m->KindState[PRODUCER_ARMY] = 0;
    m->KindState[PRODUCER_PROGRESS] = 0;
    // Must come before the stored amount is zeroed, or the demand would never be released.
    m->PowerDemand -= m->KindState[PRODUCER_POWER];
    m->KindState[PRODUCER_POWER] = 0;
    m->Flags &= ~uint32_t(MODULE_BUSY);
    // The full cost comes back, however far the build had progressed.
    PlayerRecords[player].StockA += army->Word(AT_COST);
    --count;
  }
  return count;
}

// Idle modules pick up an order or continue research; busy ones count up and deliver. The state is
// tested once per call, so a new order gains its first progress on the following update. Without
// power the progress stands still but is not lost.
void UpdateArmySupply(WorldView* view, ModuleInstance* module) {
  uint32_t& state = module->KindState[PRODUCER_STATE];
  if (state == PRODUCER_IDLE) {
    // Either research flag blocks new orders, but only MODULE_RESEARCHING lets the shared updates
    // run; unpaid research alone just waits.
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
    // With a time of 100 and a speed of 30 this holds on the fourth update, at 120. The surplus is
    // dropped, since PickUpOrder starts the next build at 0.
    if (module->Type != nullptr && progress >= module->KindState[PRODUCER_TIME]) {
      state = PRODUCER_IDLE;
      module->Flags &= ~MODULE_BUSY;
      module->PowerDemand -= module->KindState[PRODUCER_POWER];
      module->KindState[PRODUCER_POWER] = 0;
      PlayerRecord* owner = SharedOwner(module);
      // The army id stays in its word after completion; the next pickup overwrites it.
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
                                            int32_t(uint32_t(o->Yaw + SUPPLY_FILM_TURN) & 0xFFFF), DELIVERY_FILM_JUMP);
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

// PRODUCER_ARMY is not reset because it is read only in the busy state, which PickUpOrder sets
// after writing the id.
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

// ---- The unit spawner ----------------------------------------------------------

namespace {

constexpr uint32_t SPAWNER_FILM_PRIORITY = 2;
// Applied like the supply turn, but to the yaw of the new unit's body instead of the building's.
constexpr int32_t SPAWNER_FILM_TURN = 0x8800;
constexpr uint32_t SPAWNED_ORDER_FLAGS = 0x402;
constexpr uint32_t SPAWNER_ICON_PART = 3;
constexpr uint32_t POINT_KIND_DOOR = 5;

// Converts a door point of the model into a world position through the object's transform. On
// false the output is untouched, so the caller must supply a fallback.
bool SpawnerPoint(const ModuleInstance* m, uint32_t index, Vector3& at) {
  const WorldObject* o = m->Object;
  const ModelPoint* point = o != nullptr ? FindModelPointEntry(index, POINT_KIND_DOOR, o->Model) : nullptr;
  if (point == nullptr) return false;
  at = TransformModelPoint(point, o);
  return true;
}

// Resolves the stored reference on each use and gives null once the unit's slot is empty, so
// callers notice a unit lost in the meantime.
UnitRecord* HeldUnit(const ModuleInstance* m) {
  UnitRecord* unit = UnitAt(m->KindState[SPAWNER_HELD_UNIT]);
  return unit != nullptr && unit->Object != 0 ? unit : nullptr;
}

// The differences are taken in 64 bits because two 32-bit coordinates can lie further apart than
// 32 bits hold. Both are halved together to keep their ratio: 3,000,000,000 and 1,000,000,000
// become 1,500,000,000 and 500,000,000. Equal points give 0.
int32_t DirectionFromTo(const Vector3& from, const Vector3& to) {
  int64_t dx = int64_t(to.x) - from.x, dy = int64_t(to.y) - from.y;
  if (dx == 0 && dy == 0) return 0;
  while (dx > INT32_MAX || dx < INT32_MIN || dy > INT32_MAX || dy < INT32_MIN) {
    dx >>= 1;
    dy >>= 1;
  }
  return XYToPolar(int32_t(dy), int32_t(dx)).angle;
}

// Detaches the part before freeing it, so the root keeps no pointer to freed objects. A second
// call finds the slot empty and does nothing.
void FreeIconOnlyPart(ModuleInstance* m) {
  WorldObject* root = m->Object;
  if (root == nullptr || AttachmentSlots(root) <= SPAWNER_ICON_PART) return;
  WorldObject* part = root->Attachments[SPAWNER_ICON_PART];
  if (part == nullptr) return;
  root->Attachments[SPAWNER_ICON_PART] = nullptr;
  struct Free {
    // Children go first, because their pointers are stored in the parent that is freed last.
    static void Tree(WorldObject* o) {
      for (uint32_t i = 0; i < AttachmentSlots(o); ++i)
        if (WorldObject* child = o->Attachments[i]) {
          o->Attachments[i] = nullptr;
          Tree(child);
        }
      FreeWorldObject(o);
    }
  };
  Free::Tree(part);
}

// Creates the finished unit and hands it to the door states. If creation fails, the state stays
// busy and the progress stays complete, so the next powered update calls this again; counting,
// sound and power release must therefore come after that check.
void Spawn(WorldView* view, ModuleInstance* m) {
  Vector3 door{0, 0, 0}, exit{0, 0, 0};
  // If either point is missing, both become the object's position, which makes the heading 0.
  if (!SpawnerPoint(m, SPAWNER_DOOR_INDEX, door) || !SpawnerPoint(m, SPAWNER_EXIT_INDEX, exit)) {
    door = exit = Vector3{m->Object->Transform.t[0], m->Object->Transform.t[1], m->Object->Transform.t[2]};
  }
  const int32_t heading = DirectionFromTo(door, exit);
  const Result<UnitRecord*> made = CreateUnit(CREATE_UNIT_START_RESEARCH, heading, door.y, door.x, m->Unit->Player,
                                              m->KindState[PRODUCER_ARMY], view);
  if (made.Failed()) return;  // tried again next step
  UnitRecord* unit = made.value;
  ++PlayerRecords[m->Unit->Player].UnitsProduced;
  unit->OrderFlags = SPAWNED_ORDER_FLAGS;
  PlayModuleSoundOnce(m, MT_EVENT_SOUND_1, view);
  m->KindState[SPAWNER_HELD_UNIT] = UnitReference(unit);
  m->KindState[PRODUCER_STATE] = SPAWNER_DOOR_OPENING;
  // The power is released as soon as the unit exists, while MODULE_BUSY stays set until the door
  // has closed.
  m->PowerDemand -= m->KindState[PRODUCER_POWER];
  m->KindState[PRODUCER_POWER] = 0;
  if (ModuleInstance* root = ModuleAt(unit->RootModule)) {
    // The leaving state watches the unit's side of this link to learn when the door may close.
    root->Contact = m;
    m->Contact = root;
  }
  if (view != nullptr && m->Unit->Player == view->ViewPlayer) {
    const Result<const ArmyType*> army = FindArmyType(unit->ArmyId);
    const WorldObject* body = UnitObject(view, unit);
    if (army.Ok() && body != nullptr && m->Object != nullptr)
      ProductionLinks.QueueDeliveryFilm(PickBestResearchedModule(unit->Player, army.value->Root()),
                                        SPAWNER_FILM_PRIORITY, m->Object->Transform.t[0], m->Object->Transform.t[1],
                                        int32_t(uint32_t(body->Yaw + SPAWNER_FILM_TURN) & 0xFFFF), DELIVERY_FILM_JUMP);
  }
}

}  // namespace

// Steps through idle, busy, door opening, unit leaving and door closing, then back to idle, at
// most one transition per call. Power matters only in the first two states; the door keeps moving
// without it.
void UpdateUnitSpawner(WorldView* view, ModuleInstance* module) {
  WorldObject* o = module->Object;
  // Runs once after initialisation, as the mark is cleared here. It makes the spawner's own exit
  // the first target; the signed coordinates are stored in unsigned words and cast back when the
  // order is given.
  if ((module->KindState[SPAWNER_MARKS] & SPAWNER_TARGET_PENDING) != 0) {
    Vector3 exit{0, 0, 0};
    if (!SpawnerPoint(module, SPAWNER_EXIT_INDEX, exit) && o != nullptr)
      exit = Vector3{o->Transform.t[0], o->Transform.t[1], o->Transform.t[2]};
    module->KindState[SPAWNER_TARGET_X] = uint32_t(exit.x);
    module->KindState[SPAWNER_TARGET_Y] = uint32_t(exit.y);
    module->KindState[SPAWNER_MARKS] &= ~SPAWNER_TARGET_PENDING;
    FreeIconOnlyPart(module);
  }
  uint32_t& state = module->KindState[PRODUCER_STATE];
  // Multiplied in 64 bits so that a high game speed cannot overflow the step or the door sums
  // below.
  const int64_t doorStep = int64_t(module->Type->Signed(MT_SPEED)) * Speed();
  const bool shared = SharedOwner(module) != nullptr;
  switch (state) {
    case PRODUCER_IDLE:
      if (Working(module)) {
        if ((module->Flags & (MODULE_RESEARCHING | MODULE_RESEARCH_UNPAID)) == 0) {
          (void)PickUpOrder(module, module->Type->Word(MT_KIND_PARAMETER_2));
        } else if ((module->Flags & MODULE_RESEARCHING) != 0) {
          UpdateModuleCommon(view, module);
          UpdateModuleIdle(view, module);
        }
      }
      break;
    case PRODUCER_BUSY:
      if (!Working(module) || !shared) break;
      module->KindState[PRODUCER_PROGRESS] += uint32_t(Speed());
      UpdateModuleCommon(view, module);
      UpdateModuleIdle(view, module);
      if (module->Type != nullptr && module->KindState[PRODUCER_PROGRESS] >= module->KindState[PRODUCER_TIME])
        Spawn(view, module);
      break;
    case SPAWNER_DOOR_OPENING: {
      if (o == nullptr) break;
      const int64_t next = int64_t(o->ScrollV1) + doorStep;
      // Clamped so that the door stops exactly at the open position, from which closing counts
      // back to 0.
      o->ScrollV1 = int32_t(next >= SPAWNER_DOOR_OPEN ? SPAWNER_DOOR_OPEN : next);
      if (o->ScrollV1 < SPAWNER_DOOR_OPEN) break;
      state = SPAWNER_UNIT_LEAVING;
      // A held unit lost while the door opened gets no order; the door closes.
      UnitRecord* unit = HeldUnit(module);
      ModuleInstance* root = unit != nullptr ? ModuleAt(unit->RootModule) : nullptr;
      if (root == nullptr) break;
      Vector3 exit{0, 0, 0};
      if (!SpawnerPoint(module, SPAWNER_EXIT_INDEX, exit))
        exit = Vector3{o->Transform.t[0], o->Transform.t[1], o->Transform.t[2]};
      // The unit goes to the exit point first and then to the target; each pair is passed with y
      // before x.
      OrderExitThenMove(int32_t(module->KindState[SPAWNER_TARGET_Y]), int32_t(module->KindState[SPAWNER_TARGET_X]),
                        exit.y, exit.x, unit);
      // Without this link the next update would take the unit for gone and start closing the door.
      root->Contact = module;
      break;
    }
    case SPAWNER_UNIT_LEAVING: {
      UnitRecord* unit = HeldUnit(module);
      ModuleInstance* root = unit != nullptr ? ModuleAt(unit->RootModule) : nullptr;
      // Waits while the unit still points back at this spawner. A lost unit or root counts as
      // gone, so it cannot hold the door open.
      if (root != nullptr && root->Contact == module) break;
      state = SPAWNER_DOOR_CLOSING;
      module->KindState[SPAWNER_HELD_UNIT] = 0;
      PlayModuleSoundOnce(module, MT_EVENT_SOUND_1, view);
      break;
    }
    case SPAWNER_DOOR_CLOSING: {
      if (o == nullptr) break;
      const int64_t next = int64_t(o->ScrollV1) - doorStep;
      o->ScrollV1 = int32_t(next <= 0 ? 0 : next);
      if (o->ScrollV1 > 0) break;
      state = PRODUCER_IDLE;
      // Only now is the spawner free again, so a new order cannot start while the door is moving.
      module->Flags &= ~MODULE_BUSY;
      break;
    }
    default: break;
  }
  if (module->Type != nullptr) EmitDamageSmoke(view, module);
}

void AnimateSpawner(WorldView* view, ModuleInstance* module) {
  const uint32_t state = module->KindState[PRODUCER_STATE];
  if ((module->Flags & MODULE_RESEARCHING) != 0 || state == PRODUCER_BUSY) AnimateBuildingLoop(view, module);
  // The range test relies on the three door states having consecutive values in this order.
  if (state >= SPAWNER_DOOR_OPENING && state <= SPAWNER_DOOR_CLOSING) LoopModuleSound(module, MT_EVENT_SOUND_3, view);
}

void ModuleKindInitSpawner(const ModuleType* type, ModuleInstance* module) {
  module->KindState[PRODUCER_STATE] = PRODUCER_IDLE;
  // Leaves the target words to the first update, which fills them from the exit point.
  module->KindState[SPAWNER_MARKS] = SPAWNER_TARGET_PENDING;
  module->KindState[PRODUCER_POWER] = 0;
  module->KindState[SPAWNER_HELD_UNIT] = 0;
  module->KindState[PRODUCER_PROGRESS] = 0;
  module->KindState[PRODUCER_TIME] = 0;
  if (WorldObject* o = module->Object) {
    o->Flags |= OBJECT_SCROLL_FIRST;
    o->ScrollFrame1 = type->Signed(MT_KIND_PARAMETER_1);
    o->ScrollU1 = o->ScrollV1 = 0;
  }
}

// Drops a held reference that is out of range or names an empty slot. References are one-based, so
// 1 means UnitPool[0]. The unit pool must be filled before this runs, or valid references would be
// cleared too.
void SpawnerFromSaveForm(ModuleInstance* module, const uint8_t*) {
  const uint32_t held = module->KindState[SPAWNER_HELD_UNIT];
  if (held > UNIT_POOL_CAPACITY || (held != 0 && (UnitPool == nullptr || UnitPool[held - 1].Object == 0)))
    module->KindState[SPAWNER_HELD_UNIT] = 0;
}

void InstallSpawnerRoutines() {
  ModuleKindTable.Update[MODULE_KIND_UNIT_SPAWNER] = UpdateUnitSpawner;
  ModuleKindTable.Animate[MODULE_KIND_UNIT_SPAWNER] = AnimateSpawner;
  ModuleKindTable.Init[MODULE_KIND_UNIT_SPAWNER] = ModuleKindInitSpawner;
  ModuleKindTable.FromSaveForm[MODULE_KIND_UNIT_SPAWNER] = SpawnerFromSaveForm;
}
