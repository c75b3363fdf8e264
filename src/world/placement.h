// Placement: whether an army may be set down at a point (TestPlacement of its
// root kind), whether a unit could stand where it is (TestStandHere), and what
// a newly placed building does to its site (the structure's placed hook:
// crushing scenery, levelling the ground, using up a lone builder).
//
// The tests read temporary units (a computer player's test depot gives build
// reach) but never write shared state; a temporary unit runs no placed hook.
#pragma once

#include <cstdint>

#include "platform/result.h"

// Written "struct ModuleInstance": the program entry has a variable of that name.
struct ModuleInstance;
struct ModuleType;
struct WorldObject;
struct WorldView;

// TestPlacement flags.
enum : uint32_t {
  PLACEMENT_NO_BUILDER_REACH = 0x1,  // builders give no build reach
  PLACEMENT_REACH_DISTANCE = 0x2,    // the result is the distance beyond the nearest reach
  PLACEMENT_BUILDINGS_BLOCK = 0x4,   // only buildings block the site
};

// The area kept free in front of a spawner's exit.
constexpr int32_t SPAWNER_EXIT_RADIUS = 0xC00;
// The model point of a spawner's exit: index 1 of point kind 5.
constexpr uint32_t SPAWNER_EXIT_INDEX = 1;
constexpr uint32_t POINT_KIND_EXIT = 5;
constexpr int32_t CRUSH_DAMAGE = 0x100000;

// Refusals of the spawner and extractor tests since the placement preview last
// read it. This machine's alone: never saved or hashed.
extern uint32_t PlacementRefusalCount;

// What the placement code asks of the session; the default is never editor mode.
struct PlacementLinkTable {
  // The map editor runs: fog, build reach and crushing are lifted.
  bool (*EditorMode)();
};
extern PlacementLinkTable PlacementLinks;

// The shared tests over the view's listed units.
// Any unit's circle meets the type's circle at (x, y).
bool OverlapsAtPoint(int32_t x, int32_t y, const ModuleType* type, WorldView* view);
// A unit's circle meets the circle of the radius at (x, y), or a spawner's exit
// lies within radius + SPAWNER_EXIT_RADIUS. Obstacles and wrecks never block.
bool IsSiteBlocked(uint32_t flags, int32_t radius, int32_t y, int32_t x, WorldView* view);
// The same for a unit that stands: with its own band masks and footprint,
// skipping its own object and its contact; or for a bare radius (taken + 1).
bool IsStandBlocked(const WorldObject* ignored, int32_t y, int32_t x, const struct ModuleInstance* module,
                    WorldView* view);
bool IsStandBlockedByRadius(const WorldObject* ignored, int32_t y, int32_t x, int32_t radius, WorldView* view);
// The spawner's exit lies within radius + SPAWNER_EXIT_RADIUS of (x, y).
bool IsSpawnerExitNear(int32_t radius, int32_t y, int32_t x, const struct ModuleInstance* spawner);

Result<int32_t> TestPlacementVehicle(uint32_t flags, int32_t extraReach, int32_t angle, int32_t z, int32_t y,
                                     int32_t x, const ModuleType* type, uint32_t player, WorldView* view);
Result<int32_t> TestPlacementBuilding(uint32_t flags, int32_t extraReach, int32_t angle, int32_t z, int32_t y,
                                      int32_t x, const ModuleType* type, uint32_t player, WorldView* view);
Result<int32_t> TestPlacementSpawner(uint32_t flags, int32_t extraReach, int32_t angle, int32_t z, int32_t y,
                                     int32_t x, const ModuleType* type, uint32_t player, WorldView* view);
Result<int32_t> TestPlacementExtractor(uint32_t flags, int32_t extraReach, int32_t angle, int32_t z, int32_t y,
                                       int32_t x, const ModuleType* type, uint32_t player, WorldView* view);
Status TestStandHereVehicle(WorldView* view, struct ModuleInstance* module);
Status TestStandHereBuilding(WorldView* view, struct ModuleInstance* module);
Status TestStandHereSpawner(WorldView* view, struct ModuleInstance* module);
Status TestStandHereExtractor(WorldView* view, struct ModuleInstance* module);

// Fills the TestStandHere, TestPlacement and OnPlaced columns of the kinds.
void InstallPlacementRoutines();
