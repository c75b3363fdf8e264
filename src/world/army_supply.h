// Producing buildings take the armies their player ordered: the shared
// pickup rule (first affordable match in list order) and the army supply,
// which delivers a bought building into its player's placement list after its
// build time.
#pragma once

#include <cstdint>

struct ArmyType;
struct ModuleType;
struct WorldView;
// Written "struct ModuleInstance": the program entry has a variable of that name.
struct ModuleInstance;

// The module words of the producers.
enum : uint32_t {
  PRODUCER_ARMY = 0,      // 0x060 army id in the making
  PRODUCER_PROGRESS = 1,  // 0x064 ticks
  PRODUCER_TIME = 2,      // 0x068 ticks
  PRODUCER_POWER = 5,     // 0x074 build power added to the demand
  PRODUCER_STATE = 22,    // 0x0B8 0 idle, 1 producing, more for the spawner
};
constexpr uint32_t PRODUCER_IDLE = 0, PRODUCER_BUSY = 1;
// Army type flags of the supply's and the hangar's products.
constexpr uint32_t ARMY_SUPPLY_PRODUCT = 0x10;
constexpr uint32_t ARMY_HANGAR_PRODUCT = 0x08;

// What production asks of the session and tells the player interface; the
// defaults: normal build times, no panel, no films.
struct ProductionLinkTable {
  bool (*FastProduction)();
  void (*RefreshPlacementList)();
  // A delivery for the view's player: the film of the army's root type as the
  // player builds it, at the producer, looking along the heading, with the
  // message's jump kind. This machine's alone (the delivery counter is local).
  void (*QueueDeliveryFilm)(const ModuleType* root, uint32_t priority, int32_t x, int32_t y, int32_t heading,
                            uint32_t kind);
};
extern ProductionLinkTable ProductionLinks;

// The pickup rule of an idle producer: the first ordered army whose flags
// match `flags` (any bit) that the owner can pay; paid, taken from the list,
// the producer busy (its state word `stateWord`). False when none was taken.
bool PickUpOrder(struct ModuleInstance* module, uint32_t flags, uint32_t stateWord = PRODUCER_STATE);
// The build time with the fast option.
uint32_t ProductionTime(uint32_t buildTime);
// An army a producer of the player is making counts as on offer to it.
bool IsArmyInProduction(uint32_t player, uint32_t armyId);
// Cancels up to `count` running builds of `army` among the player's producers
// (in unit pool order): supplies for supply products, else hangars for hangar
// products, else spawners whose product mask takes the army and that are still
// building. Each goes idle with its build power back and the cost refunded to
// stock A. The count left over.
uint32_t CancelRunningBuilds(uint32_t player, const ArmyType* army, uint32_t count);

void UpdateArmySupply(WorldView* view, struct ModuleInstance* module);
void AnimateArmySupply(WorldView* view, struct ModuleInstance* module);
void ModuleKindInitArmySupply(const ModuleType* type, struct ModuleInstance* module);

// Fills kind 11's columns.
void InstallArmySupplyRoutines();

// The unit spawner: builds the unit, opens its door, lets it out to the exit
// and on to its target point, and closes. Its extra words and states.
enum : uint32_t {
  SPAWNER_HELD_UNIT = 3,   // 0x06C the unit just built, a UnitRef
  SPAWNER_TARGET_X = 6,    // 0x078
  SPAWNER_TARGET_Y = 7,    // 0x07C
  SPAWNER_MARKS = 23,      // 0x0BC bit 0x1: target point not yet computed
};
enum : uint32_t {
  SPAWNER_DOOR_OPENING = 2,
  SPAWNER_UNIT_LEAVING = 3,
  SPAWNER_DOOR_CLOSING = 4,
};
constexpr uint32_t SPAWNER_TARGET_PENDING = 0x1;
constexpr int32_t SPAWNER_DOOR_OPEN = 0x80000;  // the door texture's travel
constexpr uint32_t SPAWNER_DOOR_INDEX = 0;      // model point index 0 of kind 5

void UpdateUnitSpawner(WorldView* view, struct ModuleInstance* module);
void AnimateSpawner(WorldView* view, struct ModuleInstance* module);
void ModuleKindInitSpawner(const ModuleType* type, struct ModuleInstance* module);
// A held unit outside the pool or on a free slot is dropped on load.
void SpawnerFromSaveForm(struct ModuleInstance* module, const uint8_t* saved);
// Fills kind 13's columns.
void InstallSpawnerRoutines();
