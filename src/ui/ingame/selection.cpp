/*
 * Keeps the sets of selected units and turns commands into orders for the units in them. A command
 * handler looks up its participant's set and player and hands both to a shared body, which passes
 * over units of other players; the exported order routines run the same bodies with ANY_OWNER. A
 * set holds unit references with 0 as the free slot, and each walk resolves them anew, so a freed
 * unit drops out. Formation offsets are stored in the units and must be refreshed when a set
 * changes, since move orders subtract them. The tests for map view and panels read
 * CurrentSelection, which ResetSelections points at the local set.
 */
#include "ui/ingame/selection.h"

#include <algorithm>

#include "graphics/models.h"
#include "session/game_command.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/path_grid.h"
#include "world/placement.h"
#include "world/player_economy.h"
#include "world/unit_orders.h"
#include "world/units.h"
#include "world/world_objects.h"
#include "world/world_view.h"
#include "world/world_view_camera.h"

namespace {

// Stands in for the local set while there is no local player state, so the tests can walk
// CurrentSelection without a null check. ResetSelections empties it again each time.
SelectionSet NoSelection{};

// One past the last player number, so the owner filter cannot mistake it for a real player.
constexpr uint32_t ANY_OWNER = PLAYER_COUNT;
// Attack orders set both bits together; stop and cancel clear UNIT_ATTACK_PLAYER alone and leave
// the other bit as it is.
constexpr uint32_t ATTACK_ORDERED = UNIT_ATTACK_ACKED | UNIT_ATTACK_PLAYER;
constexpr int32_t GROUND_ATTACK_COUNTDOWN_FACTOR = 4;

// Spawner (kind 13) and factory (kind 22) state words, by byte offset.
constexpr uint32_t KindWord(uint32_t offset) { return (offset - 0x060) / 4; }
// KindWord turns a byte offset in the module record into an index of KindState, whose first word
// lies at 0x060: 0x078 gives (0x78 - 0x60) / 4 = 6, and 0x07C gives 7.
constexpr uint32_t SPAWNER_TARGET_X = KindWord(0x078);
constexpr uint32_t SPAWNER_TARGET_Y = KindWord(0x07C);
// The same index 6 as the spawner's target X: what a state word means depends on the module's
// kind, so check the kind before touching either. The 13 product slots take words 6 to 18.
constexpr uint32_t FACTORY_SLOT_FIRST = KindWord(0x078);
// Word 22, with three words for each of three categories, so 22 to 30; the counters follow
// directly in word 31.
constexpr uint32_t FACTORY_RALLY_FIRST = KindWord(0x0B8);  // x, y, heading per category
constexpr uint32_t FACTORY_RALLY_COUNTERS = KindWord(0x0DC);  // one byte per category
// Spawner product flags and the grid classes of its target test.
constexpr uint32_t SPAWNER_PRODUCTS_NAVAL = 0x80;
constexpr uint32_t SPAWNER_PRODUCTS_HOVER = 0x04;
constexpr uint32_t GRID_LAYER_SPAWNER = 7;
constexpr uint32_t GRID_CLASS_NAVAL = 3, GRID_CLASS_HOVER = 1, GRID_CLASS_LAND = 6;
constexpr uint32_t BUILD_MASK_FACTORY = 8;

WorldView* MapView() { return EconomyLinks.MapView(); }

ModuleInstance* Root(const UnitRecord* unit) { return ModuleAt(unit->RootModule); }
// MODULE_KIND_COUNT stands for no kind at all. It equals no real kind, so IsFactory and IsSpawner
// turn false for a unit without a root or type, and callers that passed one of them may use Root
// without a null check.
uint32_t RootKind(const UnitRecord* unit) {
  const ModuleInstance* root = Root(unit);
  return root != nullptr && root->Type != nullptr ? root->Type->Kind() : MODULE_KIND_COUNT;
}
WorldObject* Body(const UnitRecord* unit) {
  ModuleInstance* root = Root(unit);
  return root != nullptr ? root->Object : nullptr;
}
// The range test comes first so that IsBuildingKind is asked about real kinds alone. The body is
// required as well, because TestSelectionTarget moves it without a further check.
bool HasMovableRoot(const UnitRecord* unit) {
  const uint32_t kind = RootKind(unit);
  return kind < MODULE_KIND_COUNT && Body(unit) != nullptr && !IsBuildingKind(kind);
}
bool IsFactory(const UnitRecord* unit) { return RootKind(unit) == MODULE_KIND_FACTORY; }
bool IsSpawner(const UnitRecord* unit) { return RootKind(unit) == MODULE_KIND_UNIT_SPAWNER; }
// Stop, halt, cancel and recycle pass over a held unit; the move and attack bodies do not ask.
bool IsHeld(const UnitRecord* unit) { return (unit->OrderFlags & UNIT_ORDER_HELD) != 0; }
// Either sign counts: SelectionHasAttacker looks for sums above zero and SelectionAllRepairers for
// sums below, so both sorts of unit take attack orders.
bool IsArmed(const UnitRecord* unit) { return unit->AttackSums[0] != 0; }

// A unit a command may name: a live, shared (not temporary) pool slot.
UnitRecord* CommandUnit(uint32_t reference) {
  // Handlers pass raw command words through here and skip the unit on null. An attack target takes
  // the same test, so a command cannot name a temporary unit as its target.
  UnitRecord* unit = UnitAt(reference);
  return unit != nullptr && unit->Object != 0 && !IsTemporaryUnit(unit) ? unit : nullptr;
}

// The set's units in slot order; a slot whose unit was freed is passed over.
template <typename Visit>
void ForEachSelected(const SelectionSet* set, Visit visit) {
  // The reference is copied before the visit, so a visitor may clear the slot it is called for, as
  // StopSelection does with factories. Each slot is resolved when its turn comes, not in advance.
  for (const UnitRef reference : set->Units) {
    UnitRecord* unit = UnitAt(reference);
    if (unit != nullptr && unit->Object != 0) visit(unit);
  }
}

// The units an order reaches: those of the ordering player (any owner for a
// direct call).
template <typename Visit>
void ForEachOrdered(const SelectionSet* set, uint32_t owner, Visit visit) {
  // Needed because selecting a unit does not check its owner: a set may hold another player's
  // units, which can be looked at but must not obey.
  ForEachSelected(set, [&](UnitRecord* unit) {
    if (owner == ANY_OWNER || unit->Player == owner) visit(unit);
  });
}

// Counts live units, not filled slots. A reference to a freed unit is left out of the count
// although it still takes up its slot.
uint32_t CountSelected(const SelectionSet* set) {
  uint32_t n = 0;
  ForEachSelected(set, [&n](UnitRecord*) { ++n; });
  return n;
}

// The walk leaves the last live unit in lone, which is the answer only when the count is exactly
// 1; an empty set and a larger one both give null.
UnitRecord* LoneUnit(const SelectionSet* set) {
  UnitRecord* lone = nullptr;
  ForEachSelected(set, [&lone](UnitRecord* unit) { lone = unit; });
  return CountSelected(set) == 1 ? lone : nullptr;
}

// A set of one immobile spawner that the ordering player owns.
ModuleInstance* LoneSpawner(const SelectionSet* set, uint32_t owner) {
  // A second live unit of any owner makes this null, so a mixed selection never moves the
  // spawner's target.
  UnitRecord* unit = LoneUnit(set);
  if (unit == nullptr || !IsSpawner(unit) || (owner != ANY_OWNER && unit->Player != owner)) return nullptr;
  return Root(unit);
}

void SetSpawnerTarget(ModuleInstance* spawner, int32_t x, int32_t y) {
  // The casts keep negative coordinates bit for bit in the unsigned state words.
  spawner->KindState[SPAWNER_TARGET_X] = uint32_t(x);
  spawner->KindState[SPAWNER_TARGET_Y] = uint32_t(y);
}

// The spawner's exit point in the world; its own position when the model
// names none.
UnitPoint SpawnerExitPoint(const ModuleInstance* spawner) {
  const WorldObject* object = spawner->Object;
  const ModelPoint* exit =
      object != nullptr ? FindModelPointEntry(SPAWNER_EXIT_INDEX, POINT_KIND_EXIT, object->Model) : nullptr;
  // Without an object there is no position to fall back on either, and the origin is returned.
  if (exit == nullptr) return object != nullptr ? UnitPoint{object->Transform.t[0], object->Transform.t[1]} : UnitPoint{0, 0};
  const Vector3 p = TransformModelPoint(exit, object);
  return {p.x, p.y};
}

// Replaces one byte of the shared counter word. Category 1 with value 5 shifts by 8, clears
// 0x0000FF00 and writes 0x00000500. The cap at 255 keeps a large value from spilling into the next
// category's byte.
void SetRallyCounter(ModuleInstance* factory, uint32_t category, uint32_t value) {
  uint32_t& word = factory->KindState[FACTORY_RALLY_COUNTERS];
  const uint32_t shift = 8 * category;
  word = (word & ~(0xFFu << shift)) | (std::min<uint32_t>(value, 0xFF) << shift);
}

void RefreshPanelsFor(uint32_t participant) {
  // A command changes the set of the participant who gave it, and the panels show the local set,
  // so commands of others need no redraw.
  if (participant != LocalPlayerIndex) return;
  CommandCalls.RefreshInfoPanel();
  CommandCalls.RefreshBuildList();
}

SelectionSet* SetOf(uint32_t participant) { return &ParticipantState(participant)->Selection; }

// A compact group keeps its shape: each unit goes to the target less its formation offset. Units
// at x 100 and 300 have centre 200 and offsets 100 and -100, so an order to x 1000 sends them to
// 900 and 1100. A spread group is sent to the one point instead and gathers there.
void OrderMoveAll(int32_t y, int32_t x, SelectionSet* set, uint32_t owner,
                  void (*order)(int32_t y, int32_t x, UnitRecord* unit)) {
  // Decided once, before the first order, and from the whole set, so units of other owners count
  // for the spread even though they get no order.
  const bool spread = IsFormationSpread(set);
  ForEachOrdered(set, owner, [&](UnitRecord* unit) {
    if (spread) {
      order(y, x, unit);
      return;
    }
    // The difference is formed in 64 bits because a target and an offset of opposite sign could
    // overflow 32.
    order(int32_t(int64_t(y) - unit->FormationOffset.Y), int32_t(int64_t(x) - unit->FormationOffset.X), unit);
  });
}

// The bodies, with the ordering player as the owner filter.
void MoveSelection(int32_t y, int32_t x, SelectionSet* set, uint32_t owner) {
  // Units get their order first; then, if the set is one spawner of this owner, the point also
  // becomes its target. The set is emptied after that, which is why the handler refreshes the
  // panels.
  OrderMoveAll(y, x, set, owner, OrderMoveTo);
  if (ModuleInstance* spawner = LoneSpawner(set, owner)) {
    SetSpawnerTarget(spawner, x, y);
    spawner->Flags |= MODULE_TARGET_SET;
    ClearSelection(set);
  }
}

// Unarmed units keep what they were doing. The target reference, the attack bits and the cleared
// order bit are written after OrderAttackUnit, so they stand whatever that call leaves in these
// fields.
void AttackUnitWithSelection(UnitRecord* target, SelectionSet* set, uint32_t owner) {
  const UnitRef reference = UnitReference(target);
  ForEachOrdered(set, owner, [&](UnitRecord* unit) {
    if (!IsArmed(unit)) return;
    OrderAttackUnit(target, unit);
    unit->OrderedTarget = reference;
    unit->AttackState |= ATTACK_ORDERED;
    unit->OrderFlags &= ~UNIT_ORDER_PLAYER;
  });
}

void AttackGroundWithSelection(int32_t z, int32_t y, int32_t x, SelectionSet* set, uint32_t owner) {
  ForEachOrdered(set, owner, [&](UnitRecord* unit) {
    if (!IsArmed(unit)) return;
    OrderAttackGround(z, y, x, unit);
    unit->AttackState |= ATTACK_ORDERED;
    unit->OrderFlags &= ~UNIT_ORDER_PLAYER;
    // Must follow OrderAttackGround, as it stretches the countdown found after that call: 10
    // becomes 40.
    unit->AttackCountdown *= GROUND_ATTACK_COUNTDOWN_FACTOR;
  });
}

// Besides stopping units, this drops factories from the set and zeroes their three rally counters;
// the stored rally points stay. Held units are left out of all of it and stay selected.
void StopSelection(SelectionSet* set, uint32_t owner) {
  ForEachOrdered(set, owner, [&](UnitRecord* unit) {
    if (IsHeld(unit)) return;
    OrderStop(unit);
    unit->AttackState &= ~UNIT_ATTACK_PLAYER;
    unit->OrderFlags &= ~UNIT_ORDER_PLAYER;
    if (!IsFactory(unit)) return;
    RemoveUnitFromSelection(unit, set);
    for (uint32_t c = 0; c < 3; ++c) SetRallyCounter(Root(unit), c, 0);
  });
  // RemoveUnitFromSelection does not touch the offsets, so they are recomputed here once, after
  // all factories have gone.
  UpdateFormationOffsets(set);
  // Asked after the factories were removed: with one factory and one spawner of the same owner
  // selected, the spawner is now alone and its target is reset too.
  if (ModuleInstance* spawner = LoneSpawner(set, owner)) {
    spawner->Flags &= ~uint32_t(MODULE_TARGET_SET);
    // The flag is cleared and the target words go back to the exit point, so no old target stays
    // behind in them.
    const UnitPoint exit = SpawnerExitPoint(spawner);
    SetSpawnerTarget(spawner, exit.X, exit.Y);
    ClearSelection(set);
  }
}

// Milder than a stop: the player's attack bit stays, and factories and spawners keep their place
// in the set and their targets.
void HaltSelection(SelectionSet* set, uint32_t owner) {
  ForEachOrdered(set, owner, [](UnitRecord* unit) {
    if (IsHeld(unit)) return;
    OrderHalt(unit);
    unit->OrderFlags &= ~UNIT_ORDER_PLAYER;
  });
}

// The counterpart of HaltSelection: it clears the player's attack bit but leaves UNIT_ORDER_PLAYER
// alone.
void CancelSelectionAttack(SelectionSet* set, uint32_t owner) {
  ForEachOrdered(set, owner, [](UnitRecord* unit) {
    if (IsHeld(unit)) return;
    OrderCancelAttack(unit);
    unit->AttackState &= ~UNIT_ATTACK_PLAYER;
  });
}

void RecycleSelection(SelectionSet* set, uint32_t owner) {
  ForEachOrdered(set, owner, [](UnitRecord* unit) {
    if (!IsHeld(unit)) RecycleUnit(MapView(), unit);
  });
}

// Bits 0 to 2 of the mask choose the categories; mask 5 sets the point for categories 0 and 2 and
// leaves 1 as it was. Units that are not factories are passed over.
void SetRallyPoints(uint32_t mask, int32_t heading, int32_t y, int32_t x, SelectionSet* set, uint32_t owner) {
  ForEachOrdered(set, owner, [&](UnitRecord* unit) {
    if (!IsFactory(unit)) return;
    ModuleInstance* factory = Root(unit);
    for (uint32_t c = 0; c < 3; ++c) {
      if ((mask >> c & 1) == 0) continue;
      // The counter takes the number of product slots that hold this category's army at the moment
      // of the order. With 0xF0 in two slots and 0xF4 in one, category 0 gets 2, category 1 gets 0
      // and category 2 gets 1.
      uint32_t count = 0;
      for (uint32_t s = 0; s < FACTORY_PRODUCT_SLOTS; ++s)
        if (factory->KindState[FACTORY_SLOT_FIRST + s] == FACTORY_CATEGORY_ARMIES[c]) ++count;
      uint32_t* rally = &factory->KindState[FACTORY_RALLY_FIRST + 3 * c];
      rally[0] = uint32_t(x);
      rally[1] = uint32_t(y);
      rally[2] = uint32_t(heading);
      SetRallyCounter(factory, c, count);
    }
  });
}

// --- the command bodies; p is the command's participant

void CmdSelectAllFactories(uint32_t, uint32_t, uint32_t, uint32_t p) {
  // Fills the set in pool order from slot 1, since reference 0 means no unit. Factories found
  // after the set is full are dropped by AddUnitToSelection.
  SelectionSet* set = SetOf(p);
  const uint32_t player = ParticipantPlayer(p);
  ClearSelection(set);
  if (UnitPool != nullptr)
    for (uint32_t i = 1; i <= UNIT_POOL_CAPACITY; ++i) {
      UnitRecord* unit = CommandUnit(i);
      if (unit != nullptr && unit->Player == player && IsFactory(unit)) AddUnitToSelection(unit, set);
    }
  RefreshPanelsFor(p);
}

void CmdSelectUnit(uint32_t a, uint32_t, uint32_t, uint32_t p) {
  // A zero reference leaves the selection as it was, while one to a dead or temporary unit still
  // clears it and selects nothing.
  if (a == 0) return;
  SelectionSet* set = SetOf(p);
  ClearSelection(set);
  if (UnitRecord* unit = CommandUnit(a)) AddUnitToSelection(unit, set);
  RefreshPanelsFor(p);
}

void CmdSelectSameType(uint32_t a, uint32_t, uint32_t, uint32_t p) {
  if (a == 0) return;
  // The set is emptied before the search, because SelectAllOfSameType adds to what is there and
  // stops when the set is full.
  SelectionSet* set = SetOf(p);
  ClearSelection(set);
  if (UnitRecord* unit = CommandUnit(a)) SelectAllOfSameType(unit, set);
  RefreshPanelsFor(p);
}

// One command carries up to three references, so adding more units takes several commands. Words
// that name no usable unit are skipped one by one.
void CmdAddUnitsToSelection(uint32_t a, uint32_t b, uint32_t c, uint32_t p) {
  SelectionSet* set = SetOf(p);
  for (const uint32_t reference : {a, b, c})
    if (UnitRecord* unit = CommandUnit(reference)) AddUnitToSelection(unit, set);
  RefreshPanelsFor(p);
}

void CmdRemoveUnitsFromSelection(uint32_t a, uint32_t b, uint32_t c, uint32_t p) {
  SelectionSet* set = SetOf(p);
  for (const uint32_t reference : {a, b, c})
    if (UnitRecord* unit = CommandUnit(reference)) RemoveUnitFromSelection(unit, set);
  RefreshPanelsFor(p);
}

void CmdClearSelection(uint32_t, uint32_t, uint32_t, uint32_t p) {
  ClearSelection(SetOf(p));
  RefreshPanelsFor(p);
}

bool InSlots(const UnitRef (&slots)[SELECTION_SLOTS], UnitRef reference) {
  return std::find(std::begin(slots), std::end(slots), reference) != std::end(slots);
}

// Replacing copies the free slots too, so the target becomes an exact image. Adding fills the free
// slots in order, skips what is already there and drops the rest once full: {7, 9} added to {5, 0,
// 7} gives {5, 9, 7}.
void CopyOrAdd(const UnitRef (&from)[SELECTION_SLOTS], UnitRef (&to)[SELECTION_SLOTS], bool add) {
  if (!add) {
    std::copy(std::begin(from), std::end(from), std::begin(to));
    return;
  }
  for (const UnitRef reference : from) {
    if (reference == 0 || InSlots(to, reference)) continue;
    UnitRef* empty = std::find(std::begin(to), std::end(to), UnitRef(0));
    if (empty != std::end(to)) *empty = reference;
  }
}

// Groups belong to the command's own player; another owner or a group past
// the eight is a forged command and does nothing.
void CmdControlGroup(uint32_t group, uint32_t mode, uint32_t owner, uint32_t p) {
  if (group >= CONTROL_GROUP_COUNT || owner >= PLAYER_COUNT || owner != ParticipantPlayer(p)) return;
  SelectionSet* set = SetOf(p);
  UnitRef(&groups)[CONTROL_GROUP_COUNT][CONTROL_GROUP_SLOTS] = PlayerRecords[owner].ControlGroups;
  // CopyOrAdd takes arrays of SELECTION_SLOTS on both sides, so a group and a set must have the
  // same length.
  static_assert(CONTROL_GROUP_SLOTS == SELECTION_SLOTS);
  const bool add = (mode & GROUP_ADD) != 0;
  if ((mode & GROUP_STORE) != 0) {
    // A unit belongs to one group at most: before storing, the selected units are struck from all
    // groups of the player, the target group included. CopyOrAdd then enters them afresh, so
    // adding a unit to its own group leaves it there once.
    for (const UnitRef reference : set->Units) {
      if (reference == 0) continue;
      for (auto& slots : groups) std::replace(std::begin(slots), std::end(slots), reference, UnitRef(0));
    }
    CopyOrAdd(set->Units, groups[group], add);
  } else {
    // Without GROUP_ADD, recalling an empty group empties the selection.
    CopyOrAdd(groups[group], set->Units, add);
  }
  UpdateFormationOffsets(set);
  // Sets and groups have to change alike on every machine, so this test comes after them; panels
  // and camera belong to the local screen alone.
  if (p != LocalPlayerIndex) return;
  RefreshPanelsFor(p);
  if ((mode & GROUP_CENTRE) == 0) return;
  // Reads CurrentSelection and not the command's set, which is right here because the lines above
  // let just the local participant through.
  const SelectionCentre centre = GetSelectionCentre();
  WorldView* view = MapView();
  if (!centre.ok || view == nullptr) return;
  SetViewCameraTarget(view, centre.x, centre.y, centre.z, view->TargetDistance, view->Yaw, view->Pitch);
}

// Commands carry x first while the bodies take y first, so the words swap places here and in the
// handlers below.
void CmdMoveSelection(uint32_t x, uint32_t y, uint32_t, uint32_t p) {
  MoveSelection(int32_t(y), int32_t(x), SetOf(p), ParticipantPlayer(p));
  RefreshPanelsFor(p);
}
void CmdAddWaypoint(uint32_t x, uint32_t y, uint32_t, uint32_t p) {
  // An added waypoint never alters the set, not even for a lone spawner, so no panel refresh
  // follows.
  OrderMoveAll(int32_t(y), int32_t(x), SetOf(p), ParticipantPlayer(p), OrderAppendWaypoint);
}
void CmdAttackUnit(uint32_t a, uint32_t, uint32_t, uint32_t p) {
  if (UnitRecord* target = CommandUnit(a)) AttackUnitWithSelection(target, SetOf(p), ParticipantPlayer(p));
}
void CmdAttackGround(uint32_t x, uint32_t y, uint32_t z, uint32_t p) {
  AttackGroundWithSelection(int32_t(z), int32_t(y), int32_t(x), SetOf(p), ParticipantPlayer(p));
}
void CmdStopSelection(uint32_t, uint32_t, uint32_t, uint32_t p) {
  StopSelection(SetOf(p), ParticipantPlayer(p));
  // Needed because a stop can take factories out of the set or empty it.
  RefreshPanelsFor(p);
}
void CmdHaltSelection(uint32_t, uint32_t, uint32_t, uint32_t p) { HaltSelection(SetOf(p), ParticipantPlayer(p)); }
void CmdCancelAttack(uint32_t, uint32_t, uint32_t, uint32_t p) {
  CancelSelectionAttack(SetOf(p), ParticipantPlayer(p));
}
void CmdRecycleSelection(uint32_t, uint32_t, uint32_t, uint32_t p) { RecycleSelection(SetOf(p), ParticipantPlayer(p)); }

// x, y and heading fill the three command words, so the category mask is built into the handler:
// one instance for each of the masks 1 to 7.
template <uint32_t MASK>
void CmdSetRallyPoint(uint32_t x, uint32_t y, uint32_t heading, uint32_t p) {
  SetRallyPoints(MASK, int32_t(heading), int32_t(y), int32_t(x), SetOf(p), ParticipantPlayer(p));
}

bool IsSelectedThroughOverlay(void* unit) { return IsUnitSelected(static_cast<const UnitRecord*>(unit)); }

}  // namespace

SelectionSet* CurrentSelection = &NoSelection;

const uint32_t RallyCommandTable[8] = {0, 0xe90, 0xec0, 0xef0, 0xf20, 0xf50, 0xf80, 0xfb0};

void ClearSelection(SelectionSet* set) { std::fill(std::begin(set->Units), std::end(set->Units), UnitRef(0)); }

// A unit already present, or one that finds no free slot, leaves the slots unchanged. The offsets
// are recomputed in each case, which also brings them up to date with units that have moved since.
void AddUnitToSelection(UnitRecord* unit, SelectionSet* set) {
  const UnitRef reference = UnitReference(unit);
  if (reference != 0 && !InSlots(set->Units, reference)) {
    UnitRef* empty = std::find(std::begin(set->Units), std::end(set->Units), UnitRef(0));
    if (empty != std::end(set->Units)) *empty = reference;
  }
  UpdateFormationOffsets(set);
}

// Leaves the offsets of the remaining units as they were; a caller that needs them fresh calls
// UpdateFormationOffsets afterwards.
void RemoveUnitFromSelection(UnitRecord* unit, SelectionSet* set) {
  const UnitRef reference = UnitReference(unit);
  if (reference != 0) std::replace(std::begin(set->Units), std::end(set->Units), reference, UnitRef(0));
}

bool IsUnitInSelection(const UnitRecord* unit, const SelectionSet* set) {
  const UnitRef reference = UnitReference(unit);
  return reference != 0 && InSlots(set->Units, reference);
}

// Walks the view's visible list, so units outside the picture are not taken, and the named unit
// itself joins only if it is in that list. Same type means the same army id and the same owner.
void SelectAllOfSameType(UnitRecord* unit, SelectionSet* set) {
  WorldView* view = MapView();
  if (view == nullptr) return;
  const uint32_t army = unit->ArmyId, owner = unit->Player;
  // The count is taken again at each step because AddUnitToSelection skips units already present.
  for (WorldObject* o = view->VisibleList; o != nullptr && CountSelected(set) < SELECTION_SLOTS; o = o->Next) {
    if (o->Class != WORLD_CLASS_UNIT) continue;
    UnitRecord* other = UnitOfObject(o);
    if (other == nullptr || other->Object == 0 || IsTemporaryUnit(other)) continue;
    if (other->ArmyId == army && other->Player == owner) AddUnitToSelection(other, set);
  }
}

void RemoveUnitFromAllSelections(UnitRecord* unit) {
  // Covers the sets of all player states, since anyone may have the dying unit selected. Control
  // groups are not touched here.
  for (PlayerStateRecord& state : PlayerStateStore) RemoveUnitFromSelection(unit, &state.Selection);
}

// Stores centre minus position in each unit with a body. Positions 100, 200 and 600 give centre
// 300 and offsets 200, 100 and -300. Units without a body neither count for the centre nor get a
// new offset.
void UpdateFormationOffsets(SelectionSet* set) {
  int64_t sumX = 0, sumY = 0, n = 0;
  ForEachSelected(set, [&](UnitRecord* unit) {
    if (const WorldObject* body = Body(unit)) {
      sumX += body->Transform.t[0];
      sumY += body->Transform.t[1];
      ++n;
    }
  });
  // Avoids the division by zero when no unit has a body.
  if (n == 0) return;
  const int64_t centreX = sumX / n, centreY = sumY / n;  // toward zero
  ForEachSelected(set, [&](UnitRecord* unit) {
    if (const WorldObject* body = Body(unit))
      unit->FormationOffset = {int32_t(centreX - body->Transform.t[0]), int32_t(centreY - body->Transform.t[1])};
  });
}

// Judges by the stored offsets, so it sees the places units had at the last update, not where they
// stand now. Extents of 0x4000 on both axes pass the limit of 0x5000 each, but their sum 0x8000
// exceeds 0x7000 and counts as spread.
bool IsFormationSpread(const SelectionSet* set) {
  bool any = false;
  int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  ForEachSelected(set, [&](UnitRecord* unit) {
    const UnitPoint o = unit->FormationOffset;
    if (!any) {
      minX = maxX = o.X;
      minY = maxY = o.Y;
      any = true;
      return;
    }
    minX = std::min(minX, o.X);
    maxX = std::max(maxX, o.X);
    minY = std::min(minY, o.Y);
    maxY = std::max(maxY, o.Y);
  });
  if (!any) return false;
  const int64_t extentX = int64_t(maxX) - minX, extentY = int64_t(maxY) - minY;
  return extentX > FORMATION_SPREAD_AXIS || extentY > FORMATION_SPREAD_AXIS ||
         extentX + extentY > FORMATION_SPREAD_SUM;
}

// --- tests on the current selection

bool IsCurrentSelectionEmpty() { return CountSelected(CurrentSelection) == 0; }

// True for an empty selection, so a caller that needs units must also ask IsCurrentSelectionEmpty.
bool IsSelectionOwnedBy(uint32_t player) {
  bool owned = true;
  ForEachSelected(CurrentSelection, [&](UnitRecord* unit) { owned = owned && unit->Player == player; });
  return owned;
}

// Holds when the selection is not empty, each unit is a factory of this player and at least one
// has a product category. A single tank among the factories makes it false.
bool SelectionHasFactory(uint32_t player) {
  bool all = true, producing = false, any = false;
  ForEachSelected(CurrentSelection, [&](UnitRecord* unit) {
    any = true;
    if (unit->Player != player || !IsFactory(unit)) {
      all = false;
      return;
    }
    if (FactoryCategories(Root(unit)) != 0) producing = true;
  });
  return any && all && producing;
}

// One movable unit is enough; failing that, a spawner counts if it is the only unit, as
// MoveSelection can then set its target.
bool IsSelectionMovable() {
  bool movable = false;
  ForEachSelected(CurrentSelection, [&](UnitRecord* unit) { movable = movable || HasMovableRoot(unit); });
  if (movable) return true;
  const UnitRecord* lone = LoneUnit(CurrentSelection);
  return lone != nullptr && IsSpawner(lone);
}

// The first movable unit speaks for the whole selection, and a spawner is asked only when there is
// none. Nothing is left changed in the world.
bool TestSelectionTarget(int32_t y, int32_t x, WorldView* view) {
  UnitRecord* mover = nullptr;
  UnitRecord* spawner = nullptr;
  ForEachSelected(CurrentSelection, [&](UnitRecord* unit) {
    if (mover == nullptr && HasMovableRoot(unit)) mover = unit;
    if (spawner == nullptr && IsSpawner(unit)) spawner = unit;
  });
  if (mover != nullptr) {
    // The object stands at the point for the test and is put back bit for bit.
    WorldObject* body = Body(mover);
    const int32_t oldX = body->Transform.t[0], oldY = body->Transform.t[1];
    const uint32_t bandX = body->BandMaskX, bandY = body->BandMaskY;
    body->Transform.t[0] = x;
    body->Transform.t[1] = y;
    const bool fits = TestUnitStandHere(mover, view);
    body->Transform.t[0] = oldX;
    body->Transform.t[1] = oldY;
    body->BandMaskX = bandX;
    body->BandMaskY = bandY;
    return fits;
  }
  if (spawner == nullptr) return false;
  // The naval bit is tested before the hover bit: products 0x84 give class 3, 0x04 gives class 1,
  // and a word with neither bit gives class 6.
  const uint32_t products = Root(spawner)->Type->Word(MT_KIND_PARAMETER_2);
  const uint32_t terrainClass = (products & SPAWNER_PRODUCTS_NAVAL) != 0   ? GRID_CLASS_NAVAL
                                : (products & SPAWNER_PRODUCTS_HOVER) != 0 ? GRID_CLASS_HOVER
                                                                           : GRID_CLASS_LAND;
  return QueryGridCell(y, x, GRID_LAYER_SPAWNER, terrainClass);
}

bool SelectionHasAttacker() {
  bool attacker = false;
  ForEachSelected(CurrentSelection, [&](UnitRecord* unit) { attacker = attacker || unit->AttackSums[0] > 0; });
  return attacker;
}

// Also true for an empty selection, unlike SelectionHasAttacker.
bool SelectionAllRepairers() {
  bool all = true;
  ForEachSelected(CurrentSelection, [&](UnitRecord* unit) { all = all && unit->AttackSums[0] < 0; });
  return all;
}

UnitRecord* FirstSelectedUnit() {
  UnitRecord* first = nullptr;
  ForEachSelected(CurrentSelection, [&](UnitRecord* unit) {
    if (first == nullptr) first = unit;
  });
  return first;
}

bool IsUnitSelected(const UnitRecord* unit) { return unit != nullptr && IsUnitInSelection(unit, CurrentSelection); }

// The mean position of the units that have a body, summed in 64 bits. The ok field is false also
// when units are selected but none has a body.
SelectionCentre GetSelectionCentre() {
  int64_t x = 0, y = 0, z = 0, n = 0;
  ForEachSelected(CurrentSelection, [&](UnitRecord* unit) {
    if (const WorldObject* body = Body(unit)) {
      x += body->Transform.t[0];
      y += body->Transform.t[1];
      z += body->Transform.t[2];
      ++n;
    }
  });
  if (n == 0) return {false, 0, 0, 0};
  return {true, int32_t(x / n), int32_t(y / n), int32_t(z / n)};
}

uint32_t GetSelectionRallyMask() {
  uint32_t mask = 0;
  ForEachSelected(CurrentSelection, [&](UnitRecord* unit) {
    if (IsFactory(unit)) mask |= FactoryCategories(Root(unit));
  });
  return mask;
}

// Joins the factory bit with the product words of the spawners, so a mixed selection offers what
// any of its units can build.
uint32_t GetSelectionBuildMask() {
  uint32_t mask = 0;
  ForEachSelected(CurrentSelection, [&](UnitRecord* unit) {
    if (IsFactory(unit)) mask |= BUILD_MASK_FACTORY;
    if (IsSpawner(unit)) mask |= Root(unit)->Type->Word(MT_KIND_PARAMETER_2);
  });
  return mask;
}

// --- orders to a whole set, for every unit in it

void OrderSelectionMove(int32_t y, int32_t x, SelectionSet* set) { MoveSelection(y, x, set, ANY_OWNER); }
void OrderSelectionAddWaypoint(int32_t y, int32_t x, SelectionSet* set) {
  OrderMoveAll(y, x, set, ANY_OWNER, OrderAppendWaypoint);
}
void OrderSelectionAttackUnit(UnitRecord* target, SelectionSet* set) { AttackUnitWithSelection(target, set, ANY_OWNER); }
void OrderSelectionAttackGround(int32_t z, int32_t y, int32_t x, SelectionSet* set) {
  AttackGroundWithSelection(z, y, x, set, ANY_OWNER);
}
void OrderSelectionStop(SelectionSet* set) { StopSelection(set, ANY_OWNER); }
void OrderSelectionHalt(SelectionSet* set) { HaltSelection(set, ANY_OWNER); }
void OrderSelectionCancelAttack(SelectionSet* set) { CancelSelectionAttack(set, ANY_OWNER); }
void OrderSelectionRecycle(SelectionSet* set) { RecycleSelection(set, ANY_OWNER); }
void SetSelectionRallyPoints(uint32_t categoryMask, int32_t heading, int32_t y, int32_t x, SelectionSet* set) {
  SetRallyPoints(categoryMask, heading, y, x, set, ANY_OWNER);
}

void ResetSelections() {
  for (PlayerStateRecord& state : PlayerStateStore) ClearSelection(&state.Selection);
  PlayerStateRecord* local = ParticipantState(LocalPlayerIndex);
  // Done after the sets are emptied; the pointer falls back to the empty set when the local index
  // has no state.
  CurrentSelection = local != nullptr ? &local->Selection : &NoSelection;
  ClearSelection(&NoSelection);
}

void InstallSelectionRoutines() {
  struct Entry {
    uint32_t id;
    GameCommandHandler handler;
  };
  // Each table index must match the mask of its CmdSetRallyPoint instance, or a rally command
  // would set the wrong categories.
  static const Entry HANDLERS[] = {
      {CMD_SELECT_ALL_FACTORIES, CmdSelectAllFactories},
      {CMD_SELECT_UNIT, CmdSelectUnit},
      {CMD_SELECT_SAME_TYPE, CmdSelectSameType},
      {CMD_ADD_UNITS_TO_SELECTION, CmdAddUnitsToSelection},
      {CMD_REMOVE_UNITS_FROM_SELECTION, CmdRemoveUnitsFromSelection},
      {CMD_CLEAR_SELECTION, CmdClearSelection},
      {CMD_CONTROL_GROUP, CmdControlGroup},
      {CMD_MOVE_SELECTION, CmdMoveSelection},
      {CMD_ADD_WAYPOINT, CmdAddWaypoint},
      {CMD_ATTACK_UNIT, CmdAttackUnit},
      {CMD_ATTACK_GROUND, CmdAttackGround},
      {CMD_STOP_SELECTION, CmdStopSelection},
      {CMD_HALT_SELECTION, CmdHaltSelection},
      {CMD_CANCEL_ATTACK, CmdCancelAttack},
      {CMD_RECYCLE_SELECTION, CmdRecycleSelection},
      {RallyCommandTable[1], CmdSetRallyPoint<1>},
      {RallyCommandTable[2], CmdSetRallyPoint<2>},
      {RallyCommandTable[3], CmdSetRallyPoint<3>},
      {RallyCommandTable[4], CmdSetRallyPoint<4>},
      {RallyCommandTable[5], CmdSetRallyPoint<5>},
      {RallyCommandTable[6], CmdSetRallyPoint<6>},
      {RallyCommandTable[7], CmdSetRallyPoint<7>},
  };
  for (const Entry& entry : HANDLERS) (void)InstallCommandHandler(entry.id, entry.handler);
  // Lets lower layers reach the selection through function pointers: unit destruction clears
  // references, and the map view asks which units are selected.
  UnitUpcalls.RemoveUnitFromAllSelections = RemoveUnitFromAllSelections;
  WorldViewOverlays.IsUnitSelected = IsSelectedThroughOverlay;
}
