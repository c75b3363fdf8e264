// The unit record: what belongs to a whole unit (owner, orders, targets,
// movement goals, ranges, visibility). The pool of 1024 is saved as its
// memory image ("army.hex"), so references are held as 32-bit one-based pool
// numbers, never host addresses: modules as ModuleRef, units as UnitRef,
// world objects as the one-based slot of the map view's object pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/player_records.h"

constexpr uint32_t UNIT_POOL_CAPACITY = 1024;
constexpr uint32_t UNIT_RECORD_SIZE = 288;
constexpr uint32_t UNIT_QUEUED_WAYPOINTS = 8;
constexpr uint32_t UNIT_ATTACK_SUMS = 8;

using ModuleRef = uint32_t;       // one-based slot of the module pool, 0 = none
using WorldObjectRef = uint32_t;  // one-based slot of the view's object pool, 0 = none

struct UnitPoint {
  int32_t X, Y;
};

struct UnitRecord {
  ModuleRef RootModule;           // 0x000
  WorldObjectRef Object;          // 0x004 0 = the slot is free
  uint32_t Category;              // 0x008
  uint32_t Player;                // 0x00C
  uint32_t Reserved010[2];        // 0x010
  uint32_t OrderFlags;            // 0x018
  UnitRef Target;                 // 0x01C
  int32_t GroundTarget[3];        // 0x020
  uint32_t AttackState;           // 0x02C
  int32_t AttackCountdown;        // 0x030
  int32_t JoltDirection;          // 0x034
  int32_t JoltCountdown;          // 0x038
  int32_t JoltAmplitude;          // 0x03C
  uint32_t Reserved040;           // 0x040
  uint32_t SightRange;            // 0x044
  int32_t ViewHeight;             // 0x048
  uint32_t WeaponRange;           // 0x04C
  uint32_t VisibilityPairs;       // 0x050
  uint32_t AccumulatedPairs;      // 0x054
  UnitPoint Waypoint;             // 0x058
  UnitPoint FormationOffset;      // 0x060
  UnitPoint FootprintPoint;       // 0x068 where the soft footprint was stamped
  UnitPoint PlannedFrom;          // 0x070
  UnitPoint Anchor;               // 0x078
  int32_t MissionWeights[3];      // 0x080 exploration, defence, attack
  int32_t MissionCountdown;       // 0x08C
  uint32_t RadarRange;            // 0x090
  uint32_t AttackGroupFlags;      // 0x094
  UnitRef OrderedTarget;          // 0x098
  uint32_t CategoryMask;          // 0x09C
  uint32_t ArmyId;                // 0x0A0
  int32_t ReplanCountdown;        // 0x0A4
  uint32_t QueuedWaypointCount;   // 0x0A8
  uint32_t Reserved0AC[3];        // 0x0AC
  UnitPoint Destination;          // 0x0B8 with the queue: one array of 9 points
  UnitPoint QueuedWaypoints[UNIT_QUEUED_WAYPOINTS];  // 0x0C0
  int32_t AttackSums[UNIT_ATTACK_SUMS];              // 0x100
};
static_assert(sizeof(UnitRecord) == UNIT_RECORD_SIZE);
static_assert(offsetof(UnitRecord, OrderFlags) == 0x018 && offsetof(UnitRecord, Target) == 0x01C);
static_assert(offsetof(UnitRecord, AttackState) == 0x02C && offsetof(UnitRecord, JoltDirection) == 0x034);
static_assert(offsetof(UnitRecord, SightRange) == 0x044 && offsetof(UnitRecord, WeaponRange) == 0x04C);
static_assert(offsetof(UnitRecord, VisibilityPairs) == 0x050 && offsetof(UnitRecord, Waypoint) == 0x058);
static_assert(offsetof(UnitRecord, FormationOffset) == 0x060 && offsetof(UnitRecord, FootprintPoint) == 0x068 && offsetof(UnitRecord, PlannedFrom) == 0x070);
static_assert(offsetof(UnitRecord, Anchor) == 0x078 && offsetof(UnitRecord, MissionWeights) == 0x080);
static_assert(offsetof(UnitRecord, MissionCountdown) == 0x08C && offsetof(UnitRecord, RadarRange) == 0x090);
static_assert(offsetof(UnitRecord, AttackGroupFlags) == 0x094 && offsetof(UnitRecord, OrderedTarget) == 0x098);
static_assert(offsetof(UnitRecord, CategoryMask) == 0x09C && offsetof(UnitRecord, ArmyId) == 0x0A0);
static_assert(offsetof(UnitRecord, ReplanCountdown) == 0x0A4 && offsetof(UnitRecord, QueuedWaypointCount) == 0x0A8);
static_assert(offsetof(UnitRecord, Destination) == 0x0B8 && offsetof(UnitRecord, QueuedWaypoints) == 0x0C0);
static_assert(offsetof(UnitRecord, AttackSums) == 0x100);
static_assert(UNIT_POOL_CAPACITY * sizeof(UnitRecord) == 294912);

// The pool, allocated per level; null outside a level.
extern UnitRecord* UnitPool;
inline UnitRecord* UnitAt(UnitRef reference) {
  return UnitPool != nullptr && reference != 0 && reference <= UNIT_POOL_CAPACITY ? &UnitPool[reference - 1] : nullptr;
}
inline UnitRef UnitReference(const UnitRecord* unit) {
  if (UnitPool == nullptr || unit < UnitPool || unit >= UnitPool + UNIT_POOL_CAPACITY) return 0;
  return UnitRef(unit - UnitPool) + 1;
}
