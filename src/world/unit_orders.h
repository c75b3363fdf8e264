// Unit orders: the routines that change what a unit intends to do (stand,
// move with queued waypoints, attack a unit or the ground, the automatic
// approach, chase and return), the next waypoint the drives follow and the
// points the weapons aim at. Orders write only the unit record; movement asks
// the path search.
#pragma once

#include <cstdint>

#include "world/unit_records.h"
#include "world/units.h"

struct ShotType;
struct WorldView;

// Order flags (UnitRecord::OrderFlags); UNIT_ORDER_HELD (0x2) is the units'.
constexpr uint32_t UNIT_ORDER_MOVING = 0x001;
constexpr uint32_t UNIT_ORDER_STILL = 0x004;
constexpr uint32_t UNIT_ORDER_QUEUED = 0x008;
constexpr uint32_t UNIT_ORDER_ARRIVED = 0x010;
constexpr uint32_t UNIT_ORDER_APPROACH = 0x020;
constexpr uint32_t UNIT_ORDER_PATH = 0x040;
constexpr uint32_t UNIT_ORDER_TETHERED = 0x080;
constexpr uint32_t UNIT_ORDER_AI_TRAVEL = 0x100;
constexpr uint32_t UNIT_ORDER_PLAYER = 0x200;
constexpr uint32_t UNIT_ORDER_ANCHOR_FOLLOWS = 0x400;
// Attack state bits beyond the units' four.
constexpr uint32_t UNIT_ATTACK_PLAYER = 0x10;
constexpr uint32_t UNIT_ATTACK_QUEUE_CLEARED = 0x400;

constexpr int32_t ORDER_ACK_TICKS = 1024;
constexpr int32_t ORDER_REPLAN_TICKS = 0x40;
constexpr int32_t ORDER_ARRIVAL = 0x40;
constexpr int32_t ORDER_HOME = 0x1000;
constexpr int32_t ORDER_TETHER = 0x2000;

void OrderStop(UnitRecord* unit);
void OrderHalt(UnitRecord* unit);
void OrderCancelAttack(UnitRecord* unit);
void OrderAttackUnit(UnitRecord* target, UnitRecord* unit);
void OrderAttackUnitAndApproach(UnitRecord* target, UnitRecord* unit);
void OrderAttackGround(int32_t z, int32_t y, int32_t x, UnitRecord* unit);
void OrderMoveTo(int32_t y, int32_t x, UnitRecord* unit);
void OrderMoveToQueued(int32_t y, int32_t x, UnitRecord* unit);
void OrderAppendWaypoint(int32_t y, int32_t x, UnitRecord* unit);
void OrderExitThenMove(int32_t queuedY, int32_t queuedX, int32_t y, int32_t x, UnitRecord* unit);
void OrderApproachPoint(int32_t y, int32_t x, UnitRecord* unit);
void OrderTetheredMove(int32_t y, int32_t x, UnitRecord* unit);
void OrderReturnToAnchor(int32_t y, int32_t x, UnitRecord* unit);
void EndApproach(UnitRecord* unit);
void EndTetheredMove(UnitRecord* unit);
void SetUnitWaypoint(int32_t y, int32_t x, UnitRecord* unit);

struct UnitTargetPoint {
  bool ok;  // false: none (for the move target: stop at the point given)
  int32_t x, y, z;
};
UnitTargetPoint GetUnitMoveTarget(WorldView* view, UnitRecord* unit);
UnitTargetPoint GetAttackTargetPoint(UnitRecord* unit);
UnitTargetPoint GetLeadTargetPoint(int32_t shooterX, int32_t shooterY, int32_t shooterZ, const ShotType* shot,
                                   UnitRecord* unit);
void SetTargetPoint(int32_t direction, int32_t amplitude, int32_t ticks, UnitRecord* unit);

// Fills the order slots of the target selection's routine table.
void InstallUnitOrderRoutines();
