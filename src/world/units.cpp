/*
 * Creates, updates and frees units, and serves the economy, pick and object code with facts about
 * them. CreateUnit claims a pool slot, BuildUnit grows the module tree and its world object, and
 * only then does the root enter the path grid. DestroyUnit reverses this and clears references
 * held elsewhere. World objects lead to their unit through the owning module; records lead back
 * through one-based pool numbers. InstallUnitRoutines must run before unit objects are stepped
 * through the class table.
 */
#include "world/units.h"

#include <algorithm>
#include <cstring>

#include "graphics/models.h"
#include "platform/locks_random.h"
#include "platform/memory_manager.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/army_types.h"
#include "world/damage.h"
#include "world/fog_visibility.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_update.h"
#include "world/player_economy.h"
#include "world/terrain_queries.h"
#include "world/unit_services.h"
#include "world/world_objects.h"
#include "world/world_pick.h"

PlayerSpriteSet PlayerSpriteSets[PLAYER_COUNT] = {};

namespace {

void NoUnitCall(UnitRecord*) {}
void NoModuleCall(ModuleInstance*) {}
void NoRefresh() {}
void NoIcons(uint32_t& largeWidth, uint32_t& largeHeight, uint32_t& smallSide) {
  largeWidth = largeHeight = smallSide = 0;
}
const uint8_t* NoCustomColours(uint32_t) { return nullptr; }

constexpr int32_t UPRIGHT = 0x4000;
// UnitObjectUpdate drops only the last two of these bits when the attack countdown runs out;
// losing the target drops all three.
constexpr uint32_t ATTACK_BITS_DROPPED_WITH_TARGET = UNIT_ATTACK_TARGET | UNIT_ATTACK_ACKED | UNIT_ATTACK_FIRING;
constexpr uint32_t RECYCLE_FLAGS = MODULE_OUT_OF_ACTION | MODULE_RECYCLING | MODULE_NO_SELF_REPAIR;
constexpr uint32_t OBJECT_CLASS_FLAGS = OBJECT_VISIBLE_NOW | OBJECT_REMEMBERED | OBJECT_FADE_TO_CLEAR;
// The upper bit of each two-bit player pair: 0xA is binary 1010, two pairs with their high bits
// set.
constexpr uint32_t HIGH_PAIR_BITS = 0xAAAAAAAA;
constexpr uint32_t RELATION_ALLIED_BIT = 0x8;
constexpr uint32_t HEALTH_WHOLE = 4096;
// Clears the low eight bits, so 0x1234 becomes 0x1200.
constexpr int32_t PLACEMENT_GRID_MASK = ~0xFF;
constexpr int32_t PLACEMENT_STEP = 0x240;

// Visits a module before its children, depth first. Empty slots end in the null test, and the
// child count is capped so that a larger count cannot run past the slot array.
template <class Visit>
void ForEachModule(ModuleInstance* module, const Visit& visit) {
  if (module == nullptr) return;
  visit(module);
  for (uint32_t n = 0; n < module->ChildCount && n < MODULE_CHILD_SLOTS; ++n) ForEachModule(module->Slots[n].Module, visit);
}

ModuleInstance* RootOf(const UnitRecord* unit) { return ModuleAt(unit->RootModule); }

// Turns a pointer into the view's pool into its one-based number: the first object gives 1. A
// pointer outside the pool gives 0, which BuildUnit takes as a failure.
WorldObjectRef ObjectReference(const WorldView* view, const WorldObject* object) {
  if (view == nullptr || object == nullptr || object < view->ObjectPool || object >= view->ObjectPool + view->PoolCapacity)
    return 0;
  return WorldObjectRef(object - view->ObjectPool) + 1;
}

// While a temporary unit is made or freed every draw comes from the local
// generator, so the shared sequence stays as it was.
class LocalDrawsOnly {
 public:
  // Nests correctly: an inner guard saves the local routine and puts it back, and the outer one
  // then restores the shared routine.
  explicit LocalDrawsOnly(bool active) : saved_(RandomVector), active_(active) {
    if (active_) RandomVector = NextLocalRandom;
  }
  ~LocalDrawsOnly() {
    if (active_) RandomVector = saved_;
  }
  LocalDrawsOnly(const LocalDrawsOnly&) = delete;
  LocalDrawsOnly& operator=(const LocalDrawsOnly&) = delete;

 private:
  RandomRoutine saved_;
  bool active_;
};

// What the freeing of a unit drops from objects of each class; the shot and
// effect code fill their columns.
void DropFromUnitObject(WorldObject* object, UnitRecord* gone) {
  UnitRecord* unit = UnitOfObject(object);
  if (unit == nullptr) return;
  const UnitRef reference = UnitReference(gone);
  // A spawner can hold the freed unit in its module state, apart from the two target fields of the
  // record, so the whole tree is searched.
  ForEachModule(RootOf(unit), [gone](ModuleInstance* m) {
    if (m->Type != nullptr && m->Type->Kind() == MODULE_KIND_UNIT_SPAWNER) ClearHeldUnitReference(m, gone);
  });
  if (unit->OrderedTarget == reference) unit->OrderedTarget = 0;
  // The attack bits go only with the current target. Losing just the ordered target leaves a
  // running attack on another unit alone.
  if (unit->Target == reference) {
    unit->Target = 0;
    unit->AttackState &= ~ATTACK_BITS_DROPPED_WITH_TARGET;
  }
}
void NoUnitDrop(WorldObject*, UnitRecord*) {}

struct UnitDropVisit {
  UnitRecord* unit;
};
void DropUnitFromObject(void* argument, WorldObject* object) {
  // The class indexes the drop table, so the range is tested first.
  if (object->Class < WORLD_CLASS_COUNT) UnitReferenceDrops[object->Class](object, static_cast<UnitDropVisit*>(argument)->unit);
}

int32_t UnitPickPriority(const WorldObject* object) {
  const auto* module = static_cast<const ModuleInstance*>(object->Owner);
  if (ModuleReference(module) == 0 || module->Type == nullptr) return 0;
  return KindPickPriority[module->Type->Kind()];
}

// ---- The economy's and the records' view of units -------------------------

void ForEachListedUnit(WorldView* view, ListedUnitVisitor visit, void* context) {
  // Walks the view's object list rather than the unit pool and skips temporary units, so the
  // economy does not see them.
  if (view == nullptr) return;
  for (WorldObject* object = view->VisibleList; object != nullptr; object = object->Next) {
    if (object->Class != WORLD_CLASS_UNIT) continue;
    const UnitRecord* unit = UnitOfObject(object);
    if (unit == nullptr || IsTemporaryUnit(unit)) continue;
    visit(context, ListedUnit{UnitReference(unit), unit->Player, unit->RootModule, unit->ArmyId,
                              unit->VisibilityPairs, THREAT_CATEGORY_COUNT});
  }
}

bool ReadModule(ModuleRef reference, ModulePowerInfo& out) {
  const ModuleInstance* m = ModuleAt(reference);
  // On failure the caller's structure is left untouched. Children are handed out as pool numbers,
  // with the list capped at the slot count.
  if (m == nullptr || m->Object == nullptr || m->Type == nullptr) return false;
  out = ModulePowerInfo{m->Flags, m->Type->Flags(), m->Type->Kind(), m->PowerDemand, {}};
  for (uint32_t n = 0; n < m->ChildCount && n < MODULE_CHILD_SLOTS; ++n)
    out.Children[n] = ModuleReference(m->Slots[n].Module);
  return true;
}

void SetModuleUnpowered(ModuleRef reference, bool unpowered) {
  ModuleInstance* m = ModuleAt(reference);
  if (m == nullptr || m->Object == nullptr) return;
  m->Flags = unpowered ? (m->Flags | MODULE_UNPOWERED) : (m->Flags & ~MODULE_UNPOWERED);
}

// The extractor's word of its last harvest.
constexpr uint32_t EXTRACTOR_YIELD_WORD = 0;
void SetModuleCurrentYield(ModuleRef reference, uint32_t amount) {
  ModuleInstance* m = ModuleAt(reference);
  if (m != nullptr && m->Object != nullptr) m->KindState[EXTRACTOR_YIELD_WORD] = amount;
}

bool ReadAttackedModule(ModuleRef reference, AttackedModule& out) {
  const ModuleInstance* m = ModuleAt(reference);
  if (m == nullptr || m->Object == nullptr || m->Unit == nullptr) return false;
  const UnitRecord* unit = m->Unit;
  // Position and mobility come from the root, so a hit on any module of the tree reports where the
  // whole unit stands. Without a root, the module's own object gives the position and the unit
  // counts as immovable.
  const ModuleInstance* root = RootOf(unit);
  const WorldObject* object = root != nullptr ? root->Object : m->Object;
  const bool movable = root != nullptr && root->Type != nullptr && !IsBuildingKind(root->Type->Kind());
  out = AttackedModule{unit->Player, movable, object->Transform.t[0], object->Transform.t[1]};
  return true;
}

int32_t PowerPriorityOfKind(uint32_t kind) { return kind < MODULE_KIND_COUNT ? KindPowerPriority[kind] : 0; }

bool IsUnitSlotInUse(UnitRef reference) {
  const UnitRecord* unit = UnitAt(reference);
  return unit != nullptr && unit->Object != 0 && !IsTemporaryUnit(unit);
}

// ---- Creation --------------------------------------------------------------

// Frees what a failed creation built, without wreck, counters or refreshes.
void DiscardUnit(WorldView* view, UnitRecord* unit) {
  // The mark is set before the tree is destroyed because that can lead into DestroyUnit, which
  // then skips the selection, group and refresh calls. The final wipe also covers a unit that
  // never got a root.
  unit->Reserved010[0] |= UNIT_MARK_TEMPORARY;
  if (ModuleInstance* root = RootOf(unit)) {
    DestroyModuleTree(view, root);
  }
  std::memset(static_cast<void*>(unit), 0, sizeof(UnitRecord));
}

// A root's OccupyGrid or VacateGrid routine.
void MarkInPathGrid(ModuleInstance* root, const ModuleGridRoutine (&routines)[MODULE_KIND_COUNT]) {
  // The kind indexes the routine table, hence the range test; a null root is simply ignored.
  if (root == nullptr || root->Type == nullptr || root->Type->Kind() >= MODULE_KIND_COUNT) return;
  routines[root->Type->Kind()](root);
}

void RaiseDeliveryCounter(const ModuleType* type) {
  // The counter sits in the type's record, so it is shared by all units built on that module type.
  uint8_t* record = type->Record;
  WriteU32(record + MT_DELIVERIES, ReadU32(record + MT_DELIVERIES) + 1);
}

// Fills a zeroed record and builds its tree. On failure it returns with the unit half built, and
// CreateUnit discards the remains, so each early return may leave modules behind.
Status BuildUnit(UnitRecord* unit, uint32_t flags, int32_t angle, int32_t y, int32_t x, uint32_t player,
                 const ArmyType* army, WorldView* view) {
  const bool temporary = (flags & CREATE_UNIT_TEMPORARY) != 0;
  unit->ArmyId = army->Id;
  if (temporary) unit->Reserved010[0] |= UNIT_MARK_TEMPORARY;
  // A player number out of range becomes the last player, which keeps the table lookups below in
  // bounds.
  if (player >= PLAYER_COUNT) player = PLAYER_COUNT - 1;
  if (!temporary && (flags & CREATE_UNIT_COUNT_BUILD) != 0 && view != nullptr && player == view->ViewPlayer) {
    if (const ModuleType* best = PickBestResearchedModule(player, army->Root())) RaiseDeliveryCounter(best);
  }
  unit->Player = player;
  // Comes before the root and child modules are picked, so that research applied here can count in
  // those picks.
  if (!temporary && (flags & CREATE_UNIT_START_RESEARCH) != 0) ApplyResearchToUnitTree(player, army);
  for (uint32_t i = 0; i < ARMY_MISSION_WEIGHT_COUNT; ++i)
    unit->MissionWeights[i] = int32_t(army->Word(AT_MISSION_WEIGHTS + 4 * i));
  unit->Category = army->Word(AT_CATEGORY);

  // Before the tree: the kinds' Inits tell an icon unit by its point.
  const UnitPoint at{x, y};
  unit->Destination = unit->Anchor = unit->PlannedFrom = unit->QueuedWaypoints[0] = unit->Waypoint = at;

  const PlayerSpriteSet& graphics = PlayerSpriteSets[player];
  const Result<ModuleInstance*> created = CreateModuleInstance(
      graphics.Palette, graphics.SpriteSet, unit, PickBestResearchedModuleId(player, army->Root()), view);
  if (created.Failed()) return created;
  ModuleInstance* root = created.value;
  // RootModule must be set before any later failure: DiscardUnit finds the tree to destroy through
  // it.
  unit->RootModule = ModuleReference(root);
  WorldObject* o = root->Object;
  unit->Object = ObjectReference(view, o);
  if (unit->Object == 0) return FailWithNumber(ERROR_ARMY_TYPE_UNKNOWN, army->Id);  // a root must be drawn
  o->UpAzimuth = 0;
  o->UpElevation = UPRIGHT;
  o->Yaw = angle;
  o->Transform.t[0] = x;
  o->Transform.t[1] = y;
  o->Transform.t[2] = 0;

  const Status children = CreateChildModules(player, graphics.Palette, graphics.SpriteSet, root, army->Root(), view);
  if (children.Failed()) return children;

  const ModuleType* type = root->Type;
  // Linked only after the last step that can fail, so a failed creation never puts its root in the
  // object list here. The children are attached by now, and the radius is computed on the finished
  // tree.
  LinkWorldObject(o);
  ComputeObjectRadius(o);
  PlacementTable[type->Word(MT_MOVEMENT_CLASS)](view, o, {x, y, type->Signed(MT_GROUND_HEIGHT)});
  UpdateObjectTransform(o);
  unit->CategoryMask = KindCategoryMasks[type->Kind()];
  UpdateObjectBandMasks(o, type->Signed(MT_FOOTPRINT_RADIUS));
  UpdateUnitMapCell(view, unit);
  RefreshObjectColour(o);
  // Comes last because the capabilities are recomputed from the root module, which needs the whole
  // tree in place.
  ResetUnitCapabilities(unit);
  return Success();
}

void FreeObjectWithAttachments(WorldObject* object) {
  // Frees the deepest attachments first and the object itself last, since its attachment slots are
  // still read in the loop.
  for (uint32_t i = 0; i < AttachmentSlots(object); ++i) {
    if (WorldObject* child = object->Attachments[i]) {
      FreeObjectWithAttachments(child);
      object->Attachments[i] = nullptr;
    }
  }
  FreeWorldObject(object);
}

}  // namespace

// Indexed by world object class, so the order of entries must follow the class numbers.
UnitReferenceDrop UnitReferenceDrops[WORLD_CLASS_COUNT] = {DropFromUnitObject, NoUnitDrop, NoUnitDrop};

// Each entry starts with a harmless default, so the code here calls them without null tests. The
// default icon sizes are 0 and the default custom colours are null.
UnitUpcallTable UnitUpcalls = {
    .RemoveUnitFromAllSelections = NoUnitCall,
    .ClearWatchedUnit = NoUnitCall,
    .ClearFocusedModule = NoModuleCall,
    .RefreshBuildList = NoRefresh,
    .RefreshSupplyList = NoRefresh,
    .RefreshInfoPanel = NoRefresh,
    .AdvanceLoadingProgress = NoRefresh,
    .IconSizes = NoIcons,
    .CustomPlayerColours = NoCustomColours,
};

// Hooks the unit code into tables owned by other code: the object class operations, the pick
// priority and the economy and player links. Those callers reach units only through these entries.
void InstallUnitRoutines() {
  WorldObjectClassTable[OBJECT_OP_UPDATE][WORLD_CLASS_UNIT] = UnitObjectUpdate;
  WorldObjectClassTable[OBJECT_OP_REFRESH_VISIBILITY][WORLD_CLASS_UNIT] = UnitObjectRefreshVisibility;
  WorldObjectClassTable[OBJECT_OP_MARK_SIGHT][WORLD_CLASS_UNIT] = UnitObjectMarkSight;
  WorldObjectClassTable[OBJECT_OP_ANIMATE][WORLD_CLASS_UNIT] = UnitObjectAnimate;
  ObjectPickPriority = UnitPickPriority;
  EconomyLinks.ViewField = [](WorldView* view) { return view != nullptr ? view->Field : nullptr; };
  EconomyLinks.ForEachListedUnit = ForEachListedUnit;
  EconomyLinks.ReadModule = ReadModule;
  EconomyLinks.SetModuleUnpowered = SetModuleUnpowered;
  EconomyLinks.SetModuleCurrentYield = SetModuleCurrentYield;
  EconomyLinks.ReadAttackedModule = ReadAttackedModule;
  EconomyLinks.KindPowerPriority = PowerPriorityOfKind;
  PlayerLinks.IsUnitSlotInUse = IsUnitSlotInUse;
}

// Follows object, owning module and unit, and returns null when a link fails. A record whose
// Object is still 0 also gives null, so a unit under construction cannot be found this way until
// BuildUnit has stored its object number.
UnitRecord* UnitOfObject(const WorldObject* object) {
  if (object == nullptr || object->Class != WORLD_CLASS_UNIT) return nullptr;
  const auto* module = static_cast<const ModuleInstance*>(object->Owner);
  if (ModuleReference(module) == 0) return nullptr;
  UnitRecord* unit = module->Unit;
  return UnitReference(unit) != 0 && unit->Object != 0 ? unit : nullptr;
}

WorldObject* UnitObject(const WorldView* view, const UnitRecord* unit) {
  if (view == nullptr || unit->Object == 0 || unit->Object > view->PoolCapacity) return nullptr;
  // Object is one-based, so number 5 is pool entry 4.
  return &view->ObjectPool[unit->Object - 1];
}

Status AllocUnitPool() {
  // A second call keeps the block and only zeroes it, which frees all slots without moving the
  // pool.
  if (UnitPool == nullptr) {
    const Result<void*> block = AllocateMemory(UNIT_SAVE_SIZE);
    if (block.Failed()) return block;
    UnitPool = static_cast<UnitRecord*>(block.value);
  }
  std::memset(static_cast<void*>(UnitPool), 0, UNIT_SAVE_SIZE);
  return Success();
}

Result<UnitRecord*> CreateUnit(uint32_t flags, int32_t angle, int32_t y, int32_t x, uint32_t player, uint32_t armyId,
                               WorldView* view) {
  if (UnitPool == nullptr) return Failure(ERROR_TABLE_FULL);
  UnitRecord* unit = nullptr;
  // Takes the lowest free slot; Object equal to 0 is what marks a slot as free.
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY && unit == nullptr; ++i)
    if (UnitPool[i].Object == 0) unit = &UnitPool[i];
  if (unit == nullptr) return Failure(ERROR_TABLE_FULL);
  // Looked up before the slot is touched, so an unknown army id changes nothing.
  const Result<const ArmyType*> army = FindArmyType(armyId);
  if (army.Failed()) return Status(army);
  // Lives until the function returns, so it covers the build as well as the discarding of a failed
  // one.
  const LocalDrawsOnly draws((flags & CREATE_UNIT_TEMPORARY) != 0);
  // Cleared first: the slot's last unit must leave no visibility, waypoints or jolt.
  std::memset(static_cast<void*>(unit), 0, sizeof(UnitRecord));
  const Status built = BuildUnit(unit, flags, angle, y, x, player, army.value, view);
  if (built.Failed()) {
    DiscardUnit(view, unit);
    return built;
  }
  // Into the path grid at once, not at the next rebuild: a search this step
  // must see it. (Temporary units mark nothing; neither does a level without grids.)
  MarkInPathGrid(RootOf(unit), ModuleKindTable.OccupyGrid);
  return unit;
}

// Safe to call twice, since a wiped record has Object 0 and returns at once. The destruction of
// the module tree can call it again for the same unit, so the first call has to check afterwards
// how much is left to do.
void DestroyUnit(WorldView* view, UnitRecord* unit) {
  if (unit == nullptr || unit->Object == 0) return;
  // Read now because the mark is part of the record and is lost when the record is wiped below.
  const bool temporary = IsTemporaryUnit(unit);
  const LocalDrawsOnly draws(temporary);
  // The tree's destruction leaves the wreck and comes back here for the rest.
  if (ModuleInstance* root = RootOf(unit)) {
    MarkInPathGrid(root, ModuleKindTable.VacateGrid);  // out of the grid before its wreck comes in
    DestroyModuleTree(view, root);
    // Both fields at 0 mean that the nested call has wiped the record and done the rest; going on
    // would repeat the refreshes.
    if (unit->RootModule == 0 && unit->Object == 0) return;
    // The tree is gone, so the number must not lead to a module slot that may be used again.
    unit->RootModule = 0;
  }
  if (!temporary) UnitUpcalls.RemoveUnitFromAllSelections(unit);
  // The view's one unit field: the unit its hover overlay follows.
  if (view != nullptr && view->HoverOverlayUnit == unit) view->HoverOverlayUnit = nullptr;
  UnitDropVisit visit{unit};
  // References are slot numbers. One left behind would point at whichever unit takes this slot
  // next, so they are cleared before the slot becomes free.
  if (view != nullptr) ForEachWorldObject(view, DropUnitFromObject, &visit);
  if (!temporary) {
    UnitUpcalls.ClearWatchedUnit(unit);
    RemoveUnitFromAllGroups(unit);
  }
  std::memset(static_cast<void*>(unit), 0, sizeof(UnitRecord));
  // The refreshes follow the wipe, so lists rebuilt now no longer find the unit.
  if (!temporary) {
    UnitUpcalls.RefreshBuildList();
    UnitUpcalls.RefreshSupplyList();
    UnitUpcalls.RefreshInfoPanel();
  }
}

// Destroys nothing itself; it only sets the recycling flags. Modules already out of action keep
// their flags, so repeating the call does not restart them.
void RecycleUnit(WorldView*, UnitRecord* unit) {
  ForEachModule(RootOf(unit), [](ModuleInstance* m) {
    if ((m->Flags & MODULE_OUT_OF_ACTION) == 0) m->Flags |= RECYCLE_FLAGS;
  });
}

void RemoveUnitFromAllGroups(UnitRecord* unit) {
  const UnitRef reference = UnitReference(unit);
  // Zero is also the value of an empty group slot, so there is nothing to search for.
  if (reference == 0) return;
  for (PlayerRecord& player : PlayerRecords)
    for (auto& group : player.ControlGroups)
      for (UnitRef& slot : group)
        if (slot == reference) slot = 0;
}

// ---- The unit object class -------------------------------------------------

void UnitObjectUpdate(WorldView* view, WorldObject* object) {
  UnitRecord* unit = UnitOfObject(object);
  if (unit == nullptr) return;
  UpdateModuleTree(view, RootOf(unit));
  if (unit->Object == 0) return;  // the tree's end removed the unit
  // Units of player 0 get no target update.
  if (unit->Player != 0) UpdateTarget(view, unit);
  unit->AttackCountdown -= GameSpeed;
  // The bits fall only below zero. With a countdown of 3 and a game speed of 2, the first step
  // leaves 1 and the second -1, which clears them. The target bit stays, so the unit keeps its
  // target.
  if (unit->AttackCountdown < 0) unit->AttackState &= ~(UNIT_ATTACK_ACKED | UNIT_ATTACK_FIRING);
  if ((unit->OrderFlags & UNIT_ORDER_HELD) != 0) {
    const ModuleInstance* root = RootOf(unit);
    // The held order ends by itself once the root module has no contact.
    if (root != nullptr && root->Contact == nullptr) unit->OrderFlags &= ~UNIT_ORDER_HELD;
  }
  // Counts update steps, not game speed, and stops at 0.
  if (unit->ReplanCountdown > 0) --unit->ReplanCountdown;
}

void UnitObjectRefreshVisibility(WorldView* view, WorldObject* object) {
  UnitRecord* unit = UnitOfObject(object);
  if (unit == nullptr) return;
  UpdateUnitMapCell(view, unit);
  StepObjectFade(object);
}

void UnitObjectMarkSight(WorldView* view, WorldObject* object) {
  const UnitRecord* unit = UnitOfObject(object);
  if (unit == nullptr || unit->Player == 0 || unit->Player >= PLAYER_COUNT || view == nullptr) return;
  const uint32_t relations = PlayerRecords[unit->Player].RelationNibbles;
  uint8_t mask[PLAYER_COUNT];
  // Each player has a nibble in the relations word. With relations 0xC0, player 1 has 0xC, whose
  // allied bit is set, so mask[1] gets the category mask; player 0 has 0 and gets nothing.
  for (uint32_t q = 0; q < PLAYER_COUNT; ++q)
    mask[q] = ((relations >> (4 * q)) & RELATION_ALLIED_BIT) != 0 ? uint8_t(unit->CategoryMask) : 0;
  const int32_t* t = object->Transform.t;
  // The eye height is added as unsigned, so an extreme sum wraps instead of being signed overflow.
  RevealByLineOfSight(view->Field, mask, unit->SightRange, int32_t(uint32_t(t[2]) + uint32_t(unit->ViewHeight)), t[1],
                      t[0]);
  // Radar is marked only if the owner's relations count the player at this view as allied, though
  // the marks carry the owner's number.
  if (view->ViewPlayer < PLAYER_COUNT && ((relations >> (4 * view->ViewPlayer)) & RELATION_ALLIED_BIT) != 0)
    MarkRadarArea(view->Field, unit->Player, unit->RadarRange, t[1], t[0]);
}

void UnitObjectAnimate(WorldView* view, WorldObject* object) {
  if (const UnitRecord* unit = UnitOfObject(object)) AnimateModuleTree(view, RootOf(unit));
}

void UpdateUnitMapCell(WorldView* view, UnitRecord* unit) {
  WorldObject* o = UnitObject(view, unit);
  const ModuleInstance* root = RootOf(unit);
  if (o == nullptr || root == nullptr || root->Type == nullptr) return;
  const uint32_t area = GetPlayersSeeingArea(view->Field, root->Type->Word(MT_FOOTPRINT_RADIUS), o->Transform.t[0],
                                             o->Transform.t[1]);
  // The earlier sightings are read before this step's are added, so the two calls below work from
  // the state before this update.
  const uint32_t seen = unit->AccumulatedPairs;
  const uint32_t kind = ClassifyPlayerVisibility(o->Flags, seen, area, view->ViewPlayer);
  unit->VisibilityPairs = CombinePlayerVisibility(o->Flags, seen, area);
  const uint32_t seenNow = area & HIGH_PAIR_BITS;
  // A pair with its high bit set fills both bits: area 10 gives 10 | 01 = 11. A pair of 01 adds
  // nothing. Bits are only added here, so a sighting stays recorded for the life of the unit's
  // record.
  unit->AccumulatedPairs = seen | seenNow | (seenNow >> 1);
  // The visibility flags are replaced as a set. The fade for a recycled root must come after this,
  // or the mask would remove it again.
  o->Flags = (o->Flags & ~OBJECT_CLASS_FLAGS) | kind;
  if ((root->Flags & MODULE_RECYCLED) != 0) o->Flags |= OBJECT_FADE_TO_CLEAR;
}

// ---- Through the module kinds ----------------------------------------------

bool TestUnitStandHere(UnitRecord* unit, WorldView* view) {
  ModuleInstance* root = RootOf(unit);
  if (root == nullptr || root->Type == nullptr) return false;
  // Each module kind has its own test, and only its success or failure is passed on.
  return ModuleKindTable.TestStandHere[root->Type->Kind()](view, root).Ok();
}

bool TestArmyPlacement(uint32_t zero1, uint32_t zero2, int32_t angle, int32_t y, int32_t x, uint32_t armyId,
                       uint32_t player, WorldView* view) {
  const Result<const ArmyType*> army = FindArmyType(armyId);
  if (army.Failed()) return false;
  // Tests with the first module of the army's root, whereas BuildUnit creates the best one the
  // player has researched.
  const Result<const ModuleType*> type = FindModuleType(army.value->Root().ModuleId(0));
  if (type.Failed()) return false;
  const uint32_t movementClass = type.value->Word(MT_MOVEMENT_CLASS);
  // The height query depends on the movement class, so the same point can give different ground
  // for different classes. Without a view, the query gets a null field.
  const TerrainHeight ground = HeightQueryTable[movementClass](view != nullptr ? view->Field : nullptr, x, y);
  return ModuleKindTable.TestPlacement[type.value->Kind()](zero1, int32_t(zero2), angle, ground.height, y, x,
                                                           type.value, player, view)
      .Ok();
}

void RunOnPlacedHook(UnitRecord* unit, WorldView* view) {
  ModuleInstance* root = RootOf(unit);
  if (root != nullptr && root->Type != nullptr) ModuleKindTable.OnPlaced[root->Type->Kind()](view, root);
}

std::optional<UnitPoint> FindPlacementNear(uint32_t zero, int32_t angle, int32_t y, int32_t x, uint32_t armyId,
                                           uint32_t player, WorldView* view) {
  // The exact point wins if it passes; otherwise four points around its grid corner are tried in
  // order. For x 0x1234 and y 0x550 the corner is (0x1200, 0x500), followed by (0x1440, 0x500),
  // (0x1440, 0x740) and (0x1200, 0x740).
  if (TestArmyPlacement(zero, zero, angle, y, x, armyId, player, view)) return UnitPoint{x, y};
  const int32_t gx = x & PLACEMENT_GRID_MASK, gy = y & PLACEMENT_GRID_MASK;
  const UnitPoint tries[] = {{gx, gy}, {gx + PLACEMENT_STEP, gy}, {gx + PLACEMENT_STEP, gy + PLACEMENT_STEP},
                             {gx, gy + PLACEMENT_STEP}};
  for (const UnitPoint& p : tries)
    if (TestArmyPlacement(zero, zero, angle, p.Y, p.X, armyId, player, view)) return p;
  return std::nullopt;
}

void MarkBuildableArea(const ArmyType* army, WorldView* view) {
  if (army == nullptr || view == nullptr) return;
  const Result<const ModuleType*> found = FindModuleType(army->Root().ModuleId(0));
  if (found.Failed()) return;
  const ModuleType* type = found.value;
  // All bits set means no limit on the zone. An extractor narrows this to a single resource bit,
  // chosen by shifting with its kind parameter.
  uint32_t zones = 0xFFFFFFFF;
  if (type->Kind() == MODULE_KIND_EXTRACTOR) zones = CELL_RESOURCE_A << type->Word(MT_KIND_PARAMETER_1);
  const auto tint = MoveClassAreaRoutines.Tint[type->Word(MT_MOVEMENT_CLASS)];
  for (WorldObject* object = view->VisibleList; object != nullptr; object = object->Next) {
    // Gives null for objects that are not units, so the mixed object list can be walked directly.
    const UnitRecord* unit = UnitOfObject(object);
    if (unit == nullptr || unit->Player != view->ViewPlayer) continue;
    const ModuleInstance* root = RootOf(unit);
    if (root == nullptr || root->Type == nullptr) continue;
    // A build radius of 0 means the unit opens no building ground. Otherwise the new module's
    // footprint radius widens the tinted circle: a reach of 0x800 with a footprint of 0x100 tints
    // 0x900.
    const int32_t reach = root->Type->Signed(MT_BUILD_RADIUS);
    if (reach == 0) continue;
    tint(zones, reach + type->Signed(MT_FOOTPRINT_RADIUS), object->Transform.t[1], object->Transform.t[0],
         view->Field);
  }
}

// ---- Sums over the tree ----------------------------------------------------

uint32_t UnitHitPoints(const UnitRecord* unit) {
  uint32_t sum = 0;
  ForEachModule(RootOf(unit), [&sum](ModuleInstance* m) { sum += uint32_t(m->HitPoints); });
  return sum;
}

UnitHealth UnitHealthRatio(const UnitRecord* unit) {
  const TreeHealth tree = ModuleTreeHealthRatio(RootOf(unit));
  // A negative ratio is shown as 0. The second value is the whole, so 2048 of 4096 stands for half
  // health.
  return {uint32_t(std::max(tree.ratio, 0)), HEALTH_WHOLE};
}

uint32_t UnitHealthRatioValue(const UnitRecord* unit) { return UnitHealthRatio(unit).ratio; }

UnitDemand UnitPowerDemand(const UnitRecord* unit) {
  const TreeDemand tree = ModuleTreePowerDemand(RootOf(unit));
  return {tree.powered, tree.total};
}

uint32_t UnitPowerDemandValue(const UnitRecord* unit) { return UnitPowerDemand(unit).powered; }

// Zeroes the ranges, view height and attack sums before the recomputation, so values from modules
// that have since gone cannot linger.
void ResetUnitCapabilities(UnitRecord* unit) {
  unit->SightRange = 0;
  unit->ViewHeight = 0;
  unit->WeaponRange = 0;
  unit->RadarRange = 0;
  std::fill(std::begin(unit->AttackSums), std::end(unit->AttackSums), 0);
  RecomputeUnitCapabilities(RootOf(unit));
}

// Both tests look only at the first attack sum. A sum of 0 is unarmed and also non-negative, so
// the second test does not prove that a unit has weapons.
bool IsUnitUnarmed(const UnitRecord* unit) { return unit->AttackSums[0] == 0; }
bool IsUnitAttackNonNegative(const UnitRecord* unit) { return unit->AttackSums[0] >= 0; }

void UpgradeUnitModules(uint32_t player, UnitRecord* unit) { UpgradeModuleTree(player, RootOf(unit)); }

Status EmptyProducerHook(uint32_t, uint32_t, uint32_t) { return Success(); }

// ---- Graphics --------------------------------------------------------------

void SetRenderTreeSpriteSet(PalResource* palette, TextureSet* spriteSet, WorldObject* object) {
  // The null test ends the recursion at empty attachment slots. The whole tree shares the two
  // pointers.
  if (object == nullptr) return;
  object->Palette = palette;
  object->Textures = spriteSet;
  for (uint32_t i = 0; i < AttachmentSlots(object); ++i) SetRenderTreeSpriteSet(palette, spriteSet, object->Attachments[i]);
}

void FreeSpawnerHeldDisplay(UnitRecord* unit) {
  const ModuleInstance* root = RootOf(unit);
  // Only a spawner's root can carry the held unit's display; other units are left alone.
  if (root == nullptr || root->Type->Kind() != MODULE_KIND_UNIT_SPAWNER || root->Object == nullptr) return;
  WorldObject* o = root->Object;
  constexpr uint32_t HELD_UNIT_SLOT = 3;
  // The slot count is tested before slot 3 is read, because an object may have fewer attachments.
  if (AttachmentSlots(o) <= HELD_UNIT_SLOT || o->Attachments[HELD_UNIT_SLOT] == nullptr) return;
  FreeObjectWithAttachments(o->Attachments[HELD_UNIT_SLOT]);
  // Cleared after freeing, so a second call finds nothing to free. The spawner's record of the
  // held unit is not changed here.
  o->Attachments[HELD_UNIT_SLOT] = nullptr;
}
