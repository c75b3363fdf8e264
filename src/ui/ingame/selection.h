// Selection sets: each participant's selection of up to 32 units, the tests
// the map view and the panels ask of the local one, the orders given to a
// whole set with its formation offsets, and the bodies of the selection,
// order, control-group and rally commands. The sets are part of the state
// every machine keeps alike: they change only inside command handlers and
// the unit destruction.
#pragma once

#include <cstdint>

#include "session/game_session.h"
#include "world/unit_records.h"

struct WorldView;

// The local participant's set; points at an empty set outside a level.
extern SelectionSet* CurrentSelection;

// Formation spread limits (offset extents, signed).
constexpr int32_t FORMATION_SPREAD_AXIS = 0x5000;
constexpr int32_t FORMATION_SPREAD_SUM = 0x7000;

// Factory product categories and their army ids.
constexpr uint32_t FACTORY_PRODUCT_SLOTS = 13;
constexpr uint32_t FACTORY_CATEGORY_ARMIES[3] = {0xF0, 0xF2, 0xF4};

// Routines on a set.
void ClearSelection(SelectionSet* set);
void AddUnitToSelection(UnitRecord* unit, SelectionSet* set);
void RemoveUnitFromSelection(UnitRecord* unit, SelectionSet* set);
bool IsUnitInSelection(const UnitRecord* unit, const SelectionSet* set);
void SelectAllOfSameType(UnitRecord* unit, SelectionSet* set);
void RemoveUnitFromAllSelections(UnitRecord* unit);
void UpdateFormationOffsets(SelectionSet* set);
bool IsFormationSpread(const SelectionSet* set);

// Tests on CurrentSelection.
bool IsCurrentSelectionEmpty();
bool IsSelectionOwnedBy(uint32_t player);
bool SelectionHasFactory(uint32_t player);
bool IsSelectionMovable();
bool TestSelectionTarget(int32_t y, int32_t x, WorldView* view);
bool SelectionHasAttacker();
bool SelectionAllRepairers();
UnitRecord* FirstSelectedUnit();
bool IsUnitSelected(const UnitRecord* unit);
struct SelectionCentre {
  bool ok;  // false: the selection is empty
  int32_t x, y, z;
};
SelectionCentre GetSelectionCentre();
uint32_t GetSelectionRallyMask();
uint32_t GetSelectionBuildMask();

// Orders to a whole set.
void OrderSelectionMove(int32_t y, int32_t x, SelectionSet* set);
void OrderSelectionAddWaypoint(int32_t y, int32_t x, SelectionSet* set);
void OrderSelectionAttackUnit(UnitRecord* target, SelectionSet* set);
void OrderSelectionAttackGround(int32_t z, int32_t y, int32_t x, SelectionSet* set);
void OrderSelectionStop(SelectionSet* set);
void OrderSelectionHalt(SelectionSet* set);
void OrderSelectionCancelAttack(SelectionSet* set);
void OrderSelectionRecycle(SelectionSet* set);
void SetSelectionRallyPoints(uint32_t categoryMask, int32_t heading, int32_t y, int32_t x, SelectionSet* set);

// Factory and spawner fields the selection reads and writes (the module
// kinds' state words).
uint32_t FactoryCategories(const struct ModuleInstance* factory);

// Command ids of this file beyond the session's list.
enum : uint32_t {
  CMD_SELECT_SAME_TYPE = 0xa00,
  CMD_ADD_UNITS_TO_SELECTION = 0xa60,
  CMD_REMOVE_UNITS_FROM_SELECTION = 0xb00,
  CMD_CLEAR_SELECTION = 0xba0,
  CMD_MOVE_SELECTION = 0xd40,
  CMD_ADD_WAYPOINT = 0xd70,
  CMD_ATTACK_UNIT = 0xda0,
  CMD_ATTACK_GROUND = 0xde0,
  CMD_STOP_SELECTION = 0xe10,
  CMD_HALT_SELECTION = 0xe30,
  CMD_CANCEL_ATTACK = 0xe50,
  CMD_RECYCLE_SELECTION = 0xe70,
};
// CmdSetRallyPoint1 .. 7 by category mask; entry 0 is none.
extern const uint32_t RallyCommandTable[8];

// CmdControlGroup mode bits.
constexpr uint32_t GROUP_STORE = 1;
constexpr uint32_t GROUP_ADD = 2;
constexpr uint32_t GROUP_CENTRE = 4;

// Fills the command table's selection entries, the unit destruction's call
// and the overlays' selection test.
void InstallSelectionRoutines();
// Level start: all eight sets emptied, CurrentSelection on the local one.
void ResetSelections();
