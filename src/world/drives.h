// The drives: root modules of moving units. Each step they follow the unit's
// waypoint: turn toward it, speed up along the heading, test the new point
// against the other units, set the object on the ground by its movement class
// and play out a recoil jolt.
#pragma once

#include <cstdint>

struct ModuleInstance;
struct UnitRecord;
struct WorldView;

// True when both radii are set and the point lies within their sum of the
// module's root object.
bool TestModuleCircleOverlap(int32_t radius, int32_t y, int32_t x, const struct ModuleInstance* module);
// The first other listed unit whose circle the module's circle at (x, y) meets.
struct ModuleInstance* FindMovementCollision(int32_t y, int32_t x, struct ModuleInstance* module, WorldView* view);

void UpdateDrive(WorldView* view, struct ModuleInstance* module);
void UpdateTrackedDrive(WorldView* view, struct ModuleInstance* module);
void UpdateNavalDrive(WorldView* view, struct ModuleInstance* module);
void UpdateBuilder(WorldView* view, struct ModuleInstance* module);
void UpdateDrive17(WorldView* view, struct ModuleInstance* module);
void AnimateDrive(WorldView* view, struct ModuleInstance* module);

// What the drives hand to the damage, gate and computer-player code; the
// defaults do nothing until those are built.
struct DriveLinkTable {
  void (*DamageModule)(int32_t damage, struct ModuleInstance* module);
  void (*DamageModuleByAttacker)(int32_t angle, int32_t damage, struct ModuleInstance* module);
  // A gate of the drive's player with no contact was run into.
  void (*RequestGateOpen)(struct ModuleInstance* gate, struct ModuleInstance* module);
  void (*DirectAiBuilder)(const struct ModuleType* type, UnitRecord* unit, uint32_t player, WorldView* view);
};
extern DriveLinkTable DriveLinks;

// Fills the drive kinds' columns (1, 2, 17, 18, 19) and the footprints'.
void InstallDriveRoutines();
