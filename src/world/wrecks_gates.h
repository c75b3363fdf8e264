// Wrecks, which sink into the ground and go, and gates, whose door opens for
// the units of their own player and closes behind them. Obstacles need
// nothing beyond the shared update.
#pragma once

#include <cstdint>

struct ModuleType;
struct WorldView;
// Written "struct ModuleInstance": the program entry has a variable of that name.
struct ModuleInstance;

// Gate state (module word 0x0B8).
enum : uint32_t {
  GATE_OPEN_REQUESTED = 0x1,
  GATE_FULLY_OPEN = 0x2,
};
constexpr int32_t GATE_KEEP_OPEN_TICKS = 0x20;  // after a bump
constexpr int32_t GATE_PASSING_TICKS = 8;       // more while a passer still stands in it

// The module words of the two kinds.
constexpr uint32_t WRECK_DEPTH = 0;      // 0x060 how deep it has sunk
constexpr uint32_t GATE_TRAVEL = 0;      // 0x060 0 closed, toward the type's negative open travel
constexpr uint32_t GATE_KEEP_OPEN = 1;   // 0x064
constexpr uint32_t GATE_STATE = 22;      // 0x0B8

void UpdateWreck(WorldView* view, struct ModuleInstance* module);
void ModuleKindInitWreck(const ModuleType* type, struct ModuleInstance* module);
void UpdateGate(WorldView* view, struct ModuleInstance* module);
void ModuleKindInitGate(const ModuleType* type, struct ModuleInstance* module);
// A drive of the gate's player ran into it while nothing passes: the door is
// asked to open, and once it is fully open the two become each other's contact.
void RequestGateOpen(struct ModuleInstance* gate, struct ModuleInstance* mover);

// Fills the columns of kinds 12 and 23 and the drives' gate link.
void InstallWreckAndGateRoutines();
