// The hangar (kind 22) builds ordered aircraft into its slots and launches
// them through its door and lift toward the rally point of their category;
// the aircraft (kind 21) take off, leave the map, come back on an attack run
// dropping seven salvos centred on the target, and land on the lift again.
#pragma once

#include <cstdint>

struct ModuleType;
struct WorldView;
struct ModuleInstance;

constexpr uint32_t FACTORY_SLOT_LIMIT = 13;
constexpr uint32_t FACTORY_CATEGORIES = 3;
extern const uint32_t FactoryCategoryArmies[FACTORY_CATEGORIES];  // categories 1, 2, 4

// Hangar words.
enum : uint32_t {
  FACTORY_FILLED = 3,       // 0x06C
  FACTORY_AT_HOME = 4,      // 0x070
  FACTORY_SLOT_FIRST = 6,   // 0x078, 13 army ids, 0 = empty
  FACTORY_PRODUCTION = 19,  // 0x0AC 0 idle, 1 building
  FACTORY_LIFT = 20,        // 0x0B0
  FACTORY_OUT = 21,         // 0x0B4 bit i: the aircraft of slot i is out
  FACTORY_RALLY_FIRST = 22, // 0x0B8 x, y, heading per category
  FACTORY_RALLY_COUNTERS = 31,  // 0x0DC one byte per category
};
enum : uint32_t {
  LIFT_CLOSED = 0,
  LIFT_DOOR_OPENING = 1,
  LIFT_RISING = 2,
  LIFT_UP = 3,
  LIFT_LOWERING = 4,
  LIFT_DOOR_CLOSING = 5,
  LIFT_CLOSED_AGAIN = 6,
};

// Aircraft words.
enum : uint32_t {
  AIRCRAFT_HOME = 0,          // 0x060 the hangar, a ModuleRef
  AIRCRAFT_LIFT_FREE = 1,     // 0x064
  AIRCRAFT_PHASE = 2,         // 0x068
  AIRCRAFT_TARGET_TICKS = 3,  // 0x06C
  AIRCRAFT_TARGET_X = 4,      // 0x070
  AIRCRAFT_TARGET_Y = 5,
  AIRCRAFT_TARGET_HEADING = 6,
  AIRCRAFT_CLIMB = 7,         // 0x07C
  AIRCRAFT_LIFT_HEIGHT = 8,   // 0x080
  AIRCRAFT_CRUISE = 9,        // 0x084
  AIRCRAFT_STATE = 22,        // 0x0B8
};
enum : uint32_t {
  FLIGHT_PARKED = 0,
  FLIGHT_WAITING = 1,
  FLIGHT_LANDING = 2,
  FLIGHT_TAKING_OFF = 3,
  FLIGHT_OFF_MAP = 4,
  FLIGHT_ATTACK = 5,
  FLIGHT_RETURNING = 6,
};
constexpr int32_t AIRCRAFT_PARKED_HEIGHT = 0x1000;
constexpr int32_t OFF_MAP_X = -0x100000, OFF_MAP_Y = 0x100000;

void UpdateFactory(WorldView* view, ModuleInstance* module);
bool SpawnProducedUnit(int32_t x, int32_t y, int32_t heading, uint32_t armyId, WorldView* view,
                       ModuleInstance* hangar);
// 1/32 of the cost of the aircraft at home, paid per recycling step.
uint32_t FactoryQueueRefund(ModuleInstance* hangar);
uint32_t FactoryCategories(const ModuleInstance* hangar);
struct FactoryQueueInfo {
  uint32_t filled, slots;
};
FactoryQueueInfo GetFactoryQueueInfo(const ModuleInstance* hangar);
void ModuleKindInitFactory(const ModuleType* type, ModuleInstance* module);
void ModuleKindDestroyFactory(const ModuleType* type, ModuleInstance* module);
void AnimateFactory(WorldView* view, ModuleInstance* module);

void UpdateSalvoVehicle(WorldView* view, ModuleInstance* module);
void MapCellAlert(uint32_t attacker, int32_t y, int32_t x, uint32_t sound, WorldView* view);
void ModuleKindInitSalvoVehicle(const ModuleType* type, ModuleInstance* module);
void ModuleKindDestroySalvoVehicle(const ModuleType* type, ModuleInstance* module);
void AnimateSalvoVehicle(WorldView* view, ModuleInstance* module);
// A home outside the pool or on a free or non-hangar slot becomes 0.
void SalvoVehicleFromSaveForm(ModuleInstance* module, const uint8_t* saved);

// The salvo drop goes through here (the weapons' FireShotSalvo).
struct AircraftLinkTable {
  void (*FireShotSalvo)(struct ModuleInstance* target, int32_t z, int32_t y, int32_t x, uint32_t muzzle,
                        const struct ShotType* shot, struct WorldObject* object, const struct ModelTreeNode* node,
                        WorldView* view);
};
extern AircraftLinkTable AircraftLinks;

// A hangar type with more slots than the hangar holds.
bool FactoryTypeTooLarge(uint32_t kind, uint32_t slots);

// Fills kinds 21 and 22.
void InstallFactoryRoutines();
