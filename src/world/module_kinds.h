// The routines that differ between module kinds: one row per operation, one
// column per kind. The kinds' own code fills its columns; until then every
// entry is the shared empty routine of its row (the empty tests succeed).
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "world/type_layouts.h"

struct ModuleInstance;
struct FieldMap;
struct ModuleType;
struct WorldView;

// The module kinds (ModuleType offset 0x04C).
enum : uint32_t {
  MODULE_KIND_OBSTACLE = 0,
  MODULE_KIND_DRIVE = 1,
  MODULE_KIND_TRACKED_DRIVE = 2,
  MODULE_KIND_WALKER = 3,
  MODULE_KIND_POWERED_BUILDING = 4,
  MODULE_KIND_MOUNT_A = 5,
  MODULE_KIND_MOUNT_B = 6,
  MODULE_KIND_GUN_A = 7,
  MODULE_KIND_GUN_B = 8,
  MODULE_KIND_GUN_MULTI = 9,
  MODULE_KIND_PLAIN_BUILDING = 10,
  MODULE_KIND_ARMY_SUPPLY = 11,
  MODULE_KIND_WRECK = 12,
  MODULE_KIND_UNIT_SPAWNER = 13,
  MODULE_KIND_EXTRACTOR = 14,
  MODULE_KIND_STORAGE = 15,
  MODULE_KIND_POWER_PLANT = 16,
  MODULE_KIND_DRIVE_17 = 17,
  MODULE_KIND_BUILDER = 18,
  MODULE_KIND_NAVAL_DRIVE = 19,
  MODULE_KIND_GUN_BUILDING = 20,
  MODULE_KIND_SALVO_VEHICLE = 21,
  MODULE_KIND_FACTORY = 22,
  MODULE_KIND_GATE = 23,
};

using ModuleViewRoutine = void (*)(WorldView* view, ModuleInstance* module);
using ModuleTypeRoutine = void (*)(const ModuleType* type, ModuleInstance* module);
using ModuleGridRoutine = void (*)(ModuleInstance* module);
// The save hooks see the module and its record of the save form (512 bytes).
using ModuleToSaveRoutine = void (*)(const ModuleInstance* module, uint8_t* saved);
using ModuleFromSaveRoutine = void (*)(ModuleInstance* module, const uint8_t* saved);
using ModuleStandTest = Status (*)(WorldView* view, ModuleInstance* module);
// With flag 2 the value is the distance beyond the nearest reach.
using ModulePlacementTest = Result<int32_t> (*)(uint32_t flags, int32_t extraReach, int32_t angle, int32_t z,
                                                int32_t y, int32_t x, const ModuleType* type, uint32_t player,
                                                WorldView* view);

struct ModuleKindRoutines {
  ModuleViewRoutine Update[MODULE_KIND_COUNT];
  ModuleViewRoutine Animate[MODULE_KIND_COUNT];
  ModuleToSaveRoutine ToSaveForm[MODULE_KIND_COUNT];
  ModuleFromSaveRoutine FromSaveForm[MODULE_KIND_COUNT];
  ModuleTypeRoutine Init[MODULE_KIND_COUNT];
  ModuleTypeRoutine Destroy[MODULE_KIND_COUNT];
  ModuleStandTest TestStandHere[MODULE_KIND_COUNT];
  ModulePlacementTest TestPlacement[MODULE_KIND_COUNT];
  ModuleViewRoutine OnPlaced[MODULE_KIND_COUNT];
  ModuleGridRoutine OccupyGrid[MODULE_KIND_COUNT];
  ModuleGridRoutine VacateGrid[MODULE_KIND_COUNT];
};

extern ModuleKindRoutines ModuleKindTable;
// The placed hook of the building kinds (the placement code's): a kind whose
// OnPlaced is this routine counts as a building.
void StructurePlacedHook(WorldView* view, ModuleInstance* module);

// Per-kind numbers, indexed by the kind of a module or of a unit's root.
enum : uint32_t {
  CATEGORY_PART = 0x88,
  CATEGORY_BUILDING = 0x90,
  CATEGORY_BUILDER = 0xA0,
  CATEGORY_VEHICLE = 0xC0,
};
extern const uint32_t KindCategoryMasks[MODULE_KIND_COUNT];
extern const int32_t KindPowerPriority[MODULE_KIND_COUNT];  // served highest first
extern const int32_t KindTargetValue[MODULE_KIND_COUNT];
extern const int32_t KindPickPriority[MODULE_KIND_COUNT];   // a cursor pick prefers the highest

// A kind placed like a building (its placed hook is the structure's).
bool IsBuildingKind(uint32_t kind);

// By movement class: slots 0 to 4 test an area for building, 5 to 9 tint the
// buildable area. Empty until the sight sweeps.
constexpr uint32_t MOVE_CLASS_AREA_SLOTS = 10;
struct MoveClassAreaTable {
  bool (*Test[5])(int32_t radius, int32_t referenceHeight, int32_t y, int32_t x, FieldMap* field);
  void (*Tint[5])(uint32_t zoneMask, int32_t radius, int32_t y, int32_t x, FieldMap* field);
};
extern MoveClassAreaTable MoveClassAreaRoutines;
