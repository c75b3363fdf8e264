// The routines that differ between module kinds: one row per operation, one
// column per kind. The kinds' own code fills its columns; until then every
// entry is the shared empty routine of its row (the empty tests succeed).
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "world/type_layouts.h"

struct ModuleInstance;
struct ModuleType;
struct WorldView;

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
