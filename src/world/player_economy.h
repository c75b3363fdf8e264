// The per-player steps of the simulation: the economy step (harvest, stock
// limits, power allocation, low-power messages, the statistics row), the panel
// totals, the computer-player upkeep, attack notes and the score.
#pragma once

#include <cstdint>

#include "resources/field_map.h"
#include "world/module_instances.h"
#include "world/player_records.h"

struct WorldView;

// What the economy reads of one module.
struct ModulePowerInfo {
  uint32_t Flags;
  uint32_t TypeFlags;
  uint32_t Kind;
  uint32_t PowerDemand;
  ModuleRef Children[MODULE_CHILD_SLOTS];  // 0 = empty slot
};

// A unit object of a view's object list.
struct ListedUnit {
  UnitRef Unit;
  uint32_t Player;
  ModuleRef RootModule;
  uint32_t ArmyId;
  uint32_t VisibilityMask;   // two bits per player: 2p seen, 2p + 1 visible
  uint32_t ThreatCategory;   // of the root module type
};

// The owner of a hit module, for the attack notes.
struct AttackedModule {
  uint32_t Player;
  bool Movable;  // root module type movable: a unit, else a building
  int32_t X;     // the unit's world object
  int32_t Y;
};

using ListedUnitVisitor = void (*)(void* context, const ListedUnit& unit);

// The world the economy works on: the map view, its field and object list, the
// module pool, the army types, the kind table and the computer player. Each
// owner fills its slots at start-up; the defaults give an empty world.
struct EconomyWorldLinks {
  WorldView* (*MapView)();
  FieldMap* (*ViewField)(WorldView* view);  // null = none
  // Calls `visit` for every unit object of the view's object list, in list order.
  void (*ForEachListedUnit)(WorldView* view, ListedUnitVisitor visit, void* context);
  bool (*ReadModule)(ModuleRef module, ModulePowerInfo& out);  // false: outside the pool or free
  void (*SetModuleUnpowered)(ModuleRef module, bool unpowered);
  void (*SetModuleCurrentYield)(ModuleRef module, uint32_t amount);
  bool (*ReadAttackedModule)(ModuleRef module, AttackedModule& out);
  int32_t (*KindPowerPriority)(uint32_t kind);
  void (*AiTick)(uint32_t player, WorldView* view);
  void (*ViewCameraAngles)(WorldView* view, int32_t& yaw, int32_t& pitch);  // the camera's yaw and pitch
};
extern EconomyWorldLinks EconomyLinks;

// The totals of the game screen's gauges.
struct LocalPlayerTotals {
  int32_t StockA, CapacityA;
  char16_t StockAText[48];
  int32_t StockB, CapacityB;
  int32_t PowerDemand, PowerCapacity;
  uint32_t Supply;
};

// Calls up to the session and the user interface; they fill the slots, the
// defaults do nothing.
struct EconomyUpcalls {
  void (*QueueVideoMessage)(uint32_t film, uint32_t priority, int32_t x, int32_t y, int32_t yaw, int32_t pitch,
                            uint32_t reserved, uint32_t kind);
  void (*ShowLocalPlayerTotals)(const LocalPlayerTotals& totals);
  const char16_t* (*LevelName)();  // the level header's name; null = none
  bool (*IsPlayerControlledByParticipant)(uint32_t player);
};
extern EconomyUpcalls EconomyCalls;

constexpr uint32_t HARVEST_CLAIM_CAPACITY = 2048;
constexpr uint32_t POWER_DEMAND_CAPACITY = 256;
constexpr uint32_t POWER_DEMAND_LIST_SIZE = 0x4000;
// The economy's one work buffer: first the harvest claims of a field, then the
// power demands. Allocated once at start-up.
extern void* PowerDemandList;
Status AllocPowerDemandList();
void FreePowerDemandList();

void TickPlayerEconomy();
void PublishLocalPlayerTotals();
void UpdatePlayerUpkeep();
void NoteAttackLocation(ModuleRef module, WorldView* view);
void ComputePlayerScore(uint32_t player, WorldView* view);

// Visibility classes of ClassifyPlayerVisibility.
constexpr uint32_t VISIBILITY_NONE = 0;
constexpr uint32_t VISIBILITY_VISIBLE = 4;
constexpr uint32_t VISIBILITY_SEEN = 8;
// The combined pairs the classification reads (the object keeps them).
uint32_t CombinePlayerVisibility(uint32_t flags, uint32_t seenMask, uint32_t visibleMask);
uint32_t ClassifyPlayerVisibility(uint32_t flags, uint32_t seenMask, uint32_t visibleMask, uint32_t player);
