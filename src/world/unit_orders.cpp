/*
 * Turns orders into state kept in the unit record, and answers from that state where a unit should
 * drive and aim. Move orders set order flags and let PlanPath fill in the destination, the
 * waypoint and, for some, the anchor, which is the place an idle unit goes back to.
 * GetUnitMoveTarget later reads these, takes queued points on arrival and sends the unit home when
 * nothing is left. Attack orders set the attack state and a target, which TargetPoint resolves to
 * coordinates and GetLeadTargetPoint moves ahead of a driving target. InstallUnitOrderRoutines
 * must run before target selection calls its attack order.
 */
#include "world/unit_orders.h"

#include <algorithm>

#include "platform/fixed_math.h"
#include "shared/world_object.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/path_search.h"
#include "world/player_economy.h"
#include "world/shots.h"
#include "world/target_selection.h"

namespace {

constexpr uint32_t STOP_CLEARS = UNIT_ORDER_MOVING | UNIT_ORDER_QUEUED | UNIT_ORDER_ARRIVED | UNIT_ORDER_APPROACH;
constexpr uint32_t ARRIVAL_CLEARS = 0x10 | 0x20 | 0x40 | 0x80;  // flags 0x10 to 0x80
constexpr int32_t SHOT_SPEED_UNLIMITED = 0x7FFFFFFF;

ModuleInstance* Root(const UnitRecord* unit) { return ModuleAt(unit->RootModule); }
WorldObject* Body(const UnitRecord* unit) {
  ModuleInstance* root = Root(unit);
  return root != nullptr ? root->Object : nullptr;
}
// A unit without a body reads as standing at 0, 0, which callers cannot tell from a real position.
UnitPoint Here(const UnitRecord* unit) {
  const WorldObject* o = Body(unit);
  return o != nullptr ? UnitPoint{o->Transform.t[0], o->Transform.t[1]} : UnitPoint{0, 0};
}
// True also promises that the root, its type and its object exist; GetLeadTargetPoint relies on
// this when it reads the target's speed.
bool IsMovable(const UnitRecord* unit) {
  const ModuleInstance* root = Root(unit);
  return root != nullptr && root->Type != nullptr && root->Object != nullptr && !IsBuildingKind(root->Type->Kind());
}
bool IsArmed(const UnitRecord* unit) { return unit->AttackSums[0] != 0; }
// The bearing of a 64-bit vector: halved until it fits the polar routine.
int32_t Bearing(int64_t dy, int64_t dx) {
  // Both parts are halved together, which keeps their ratio and so the angle: 2^32 and 2^31 become
  // 2^30 and 2^29 after two rounds.
  while (dx > INT32_MAX || dx < INT32_MIN || dy > INT32_MAX || dy < INT32_MIN) {
    dx >>= 1;
    dy >>= 1;
  }
  return XYToPolar(int32_t(dy), int32_t(dx)).angle;
}
bool Same(UnitPoint a, UnitPoint b) { return a.X == b.X && a.Y == b.Y; }
// The distance on one axis, capped at INT32_MAX: a wrapped negative value would pass for a small
// gap in the arrival and home tests.
int32_t Gap(int32_t a, int32_t b) {
  const int64_t d = int64_t(a) - b;
  return d < 0 ? (-d > INT32_MAX ? INT32_MAX : int32_t(-d)) : (d > INT32_MAX ? INT32_MAX : int32_t(d));
}

// The anchor moves too; otherwise GetUnitMoveTarget would send the stopped unit back to its old
// anchor.
void StandHere(UnitRecord* unit) {
  const UnitPoint here = Here(unit);
  unit->Destination = unit->Anchor = unit->Waypoint = here;
}

// Asks the path search; the destination (and the anchor when asked) become
// the reachable goal and the waypoint the first step.
void PlanPath(int32_t y, int32_t x, UnitRecord* unit, bool setAnchor, bool countdown) {
  ModuleInstance* root = Root(unit);
  if (root == nullptr || root->Object == nullptr || root->Type == nullptr) return;
  const PathAnswer answer = FindPath(y, x, root, EconomyLinks.MapView());
  // The goal found may differ from the point asked for, so later arrival tests compare with a
  // place the search gave.
  unit->Destination = {answer.goalX, answer.goalY};
  if (setAnchor) unit->Anchor = unit->Destination;
  unit->Waypoint = {answer.waypointX, answer.waypointY};
  // While the countdown is above zero, OrderApproachPoint and OrderTetheredMove refuse new orders.
  // PlannedFrom lets GetUnitMoveTarget see that the unit has not moved since the search.
  if (countdown) {
    unit->ReplanCountdown = ORDER_REPLAN_TICKS;
    unit->PlannedFrom = Here(unit);
  }
}

void EndRunningApproach(UnitRecord* unit) {
  // Must run before an attack order overwrites AttackState, because the firing flag chooses the
  // ending: a firing unit keeps its anchor, while another one may be anchored where it stands.
  if ((unit->OrderFlags & UNIT_ORDER_APPROACH) == 0) return;
  if ((unit->AttackState & UNIT_ATTACK_FIRING) != 0) EndTetheredMove(unit);
  else EndApproach(unit);
}

void CancelRecycling(ModuleInstance* module) {
  if (module == nullptr) return;
  module->Flags &= ~(MODULE_OUT_OF_ACTION | MODULE_RECYCLING | MODULE_RECYCLED);
  for (uint32_t i = 0; i < module->ChildCount && i < MODULE_CHILD_SLOTS; ++i) CancelRecycling(module->Slots[i].Module);
}

// The target's aim point; `lead` also reads whether it moved.
UnitTargetPoint TargetPoint(UnitRecord* unit) {
  if ((unit->AttackState & UNIT_ATTACK_TARGET) != 0) {
    UnitRecord* target = UnitAt(unit->Target);
    if (target == nullptr || target->Object == 0) return {false, 0, 0, 0};
    // Each player has two bits, and the upper one is tested: bit 7 for player 3.
    const uint32_t seen = 1u << ((2 * unit->Player + 1) & 31);
    if ((target->VisibilityPairs & seen) == 0) {
      // Asking for the point has a side effect: a target this player no longer sees is forgotten,
      // and the attack ends with it.
      unit->Target = 0;
      unit->AttackState = 0;
      return {false, 0, 0, 0};
    }
    const ModuleInstance* root = Root(target);
    if (root == nullptr || root->Object == nullptr || root->Type == nullptr) return {false, 0, 0, 0};
    const WorldObject* o = root->Object;
    // For this kind the aim is at the first attachment's position, still raised by the root type's
    // aim height.
    if (root->Type->Kind() == MODULE_KIND_SALVO_VEHICLE && o->AttachmentCount > 0 && o->Attachments[0] != nullptr)
      o = o->Attachments[0];
    return {true, o->Transform.t[0], o->Transform.t[1], o->Transform.t[2] + root->Type->Signed(MT_AIM_HEIGHT)};
  }
  if ((unit->AttackState & UNIT_ATTACK_GROUND) != 0)
    return {true, unit->GroundTarget[0], unit->GroundTarget[1], unit->GroundTarget[2]};
  return {false, 0, 0, 0};
}

}  // namespace

void OrderStop(UnitRecord* unit) {
  unit->OrderFlags &= ~STOP_CLEARS;
  // An attack in progress gives way to the acknowledged state and its countdown; a unit without
  // one keeps its attack state as it is.
  if (IsArmed(unit) && (unit->AttackState & (UNIT_ATTACK_TARGET | UNIT_ATTACK_GROUND)) != 0) {
    unit->AttackState = (unit->AttackState & ~(UNIT_ATTACK_TARGET | UNIT_ATTACK_GROUND)) | UNIT_ATTACK_ACKED;
    unit->AttackCountdown = ORDER_ACK_TICKS;
    unit->Target = 0;
  }
  StandHere(unit);
  ModuleInstance* root = Root(unit);
  // Recycling can be called back while the root still has hit points; the flags are then cleared
  // through the whole module tree.
  if (root != nullptr && (root->Flags & MODULE_RECYCLING) != 0 && root->HitPoints > 0) CancelRecycling(root);
}

// Ends the movement alone: unlike OrderStop, an attack and a recycling in progress go on.
void OrderHalt(UnitRecord* unit) {
  unit->OrderFlags &= ~STOP_CLEARS;
  StandHere(unit);
}

void OrderCancelAttack(UnitRecord* unit) {
  if ((unit->AttackState & (UNIT_ATTACK_TARGET | UNIT_ATTACK_GROUND)) == 0) return;
  unit->AttackState = (unit->AttackState & ~(UNIT_ATTACK_TARGET | UNIT_ATTACK_GROUND)) | UNIT_ATTACK_ACKED;
  unit->AttackCountdown = ORDER_ACK_TICKS;
  unit->Target = 0;
}

void OrderAttackUnit(UnitRecord* target, UnitRecord* unit) {
  EndRunningApproach(unit);
  // The whole state is replaced, so firing and other flags of the previous attack go too. A null
  // target leaves no attack.
  unit->AttackState = target != nullptr ? uint32_t(UNIT_ATTACK_TARGET) : 0u;
  unit->AttackCountdown = target != nullptr ? ORDER_ACK_TICKS : 0;
  unit->Target = UnitReference(target);
}

void OrderAttackUnitAndApproach(UnitRecord* target, UnitRecord* unit) {
  OrderAttackUnit(target, unit);
  if (target == nullptr) return;
  const UnitPoint there = Here(target);
  // The approach may be refused, for example under a player's move order; the attack order stands
  // all the same.
  OrderApproachPoint(there.Y, there.X, unit);
}

void OrderAttackGround(int32_t z, int32_t y, int32_t x, UnitRecord* unit) {
  EndRunningApproach(unit);
  unit->AttackState = UNIT_ATTACK_GROUND;
  unit->GroundTarget[0] = x;
  unit->GroundTarget[1] = y;
  unit->GroundTarget[2] = z;
  unit->Target = 0;
  unit->OrderFlags &= ~UNIT_ORDER_APPROACH;
  unit->AttackCountdown = ORDER_ACK_TICKS;
}

namespace {
void MoveTo(int32_t y, int32_t x, UnitRecord* unit, uint32_t clears) {
  if (!IsMovable(unit)) return;
  if ((unit->OrderFlags & UNIT_ORDER_HELD) != 0) {
    unit->OrderFlags &= ~UNIT_ORDER_QUEUED;
    OrderAppendWaypoint(y, x, unit);
    return;
  }
  // A held unit never gets here: its point goes to OrderAppendWaypoint instead of replacing the
  // path. The clears follow the sets, so a bit in both would end up clear.
  unit->OrderFlags |= UNIT_ORDER_MOVING | UNIT_ORDER_PATH | UNIT_ORDER_PLAYER;
  unit->OrderFlags &= ~clears;
  unit->AttackState &= ~UNIT_ATTACK_PLAYER;
  PlanPath(y, x, unit, true, true);
}
}  // namespace

void OrderMoveTo(int32_t y, int32_t x, UnitRecord* unit) { MoveTo(y, x, unit, 0x4B8); }
// The mask leaves alone the 0x408 that OrderMoveTo also clears, so a move taken from the queue
// keeps those flags.
void OrderMoveToQueued(int32_t y, int32_t x, UnitRecord* unit) { MoveTo(y, x, unit, 0xB0); }

void OrderAppendWaypoint(int32_t y, int32_t x, UnitRecord* unit) {
  const uint32_t flags = unit->OrderFlags;
  if ((flags & UNIT_ORDER_TETHERED) != 0 || (flags & (UNIT_ORDER_MOVING | UNIT_ORDER_HELD)) == 0)
    return OrderMoveTo(y, x, unit);
  // Without the queued flag the slots are stale and counting restarts. MoveTo uses this for a held
  // unit: it clears the flag first, so that the new point replaces the old queue.
  if ((flags & UNIT_ORDER_QUEUED) == 0) {
    unit->QueuedWaypointCount = 0;
    unit->OrderFlags |= UNIT_ORDER_QUEUED;
  }
  unit->OrderFlags |= UNIT_ORDER_PATH;
  // At a full queue the count stays, and the new point overwrites the last slot.
  if (unit->QueuedWaypointCount < UNIT_QUEUED_WAYPOINTS) ++unit->QueuedWaypointCount;
  unit->AttackState &= ~(UNIT_ATTACK_PLAYER | UNIT_ATTACK_QUEUE_CLEARED);
  // The nine points are the destination and the queue: count n is queue slot n - 1.
  unit->QueuedWaypoints[unit->QueuedWaypointCount - 1] = {x, y};
}

void OrderExitThenMove(int32_t queuedY, int32_t queuedX, int32_t y, int32_t x, UnitRecord* unit) {
  unit->OrderFlags |= 0x24B;
  unit->OrderFlags &= ~0xB0u;
  unit->AttackState &= ~UNIT_ATTACK_PLAYER;
  unit->QueuedWaypointCount = 1;
  PlanPath(y, x, unit, true, true);
  unit->QueuedWaypoints[0] = {queuedX, queuedY};
}

void OrderApproachPoint(int32_t y, int32_t x, UnitRecord* unit) {
  if ((unit->OrderFlags & (UNIT_ORDER_HELD | UNIT_ORDER_PLAYER)) != 0 || unit->ReplanCountdown > 0) return;
  unit->OrderFlags &= ~(UNIT_ORDER_QUEUED | UNIT_ORDER_ARRIVED | UNIT_ORDER_TETHERED | UNIT_ORDER_ANCHOR_FOLLOWS);
  if ((unit->OrderFlags & UNIT_ORDER_MOVING) != 0) {
    // The interrupted destination goes to the front of the queue so the unit resumes it after the
    // approach: destination D with queue A, B becomes D, A, B. A full queue loses its last point.
    // This must precede PlanPath, which overwrites the destination.
    for (uint32_t i = UNIT_QUEUED_WAYPOINTS - 1; i > 0; --i) unit->QueuedWaypoints[i] = unit->QueuedWaypoints[i - 1];
    unit->QueuedWaypoints[0] = unit->Destination;
    unit->OrderFlags |= UNIT_ORDER_QUEUED;
    if (unit->QueuedWaypointCount < UNIT_QUEUED_WAYPOINTS) ++unit->QueuedWaypointCount;
  }
  unit->OrderFlags |= UNIT_ORDER_MOVING | UNIT_ORDER_APPROACH | UNIT_ORDER_PATH;
  PlanPath(y, x, unit, true, true);
}

void OrderTetheredMove(int32_t y, int32_t x, UnitRecord* unit) {
  if ((unit->OrderFlags & (UNIT_ORDER_MOVING | UNIT_ORDER_HELD)) != 0 || unit->ReplanCountdown > 0) return;
  const int64_t dx = int64_t(x) - unit->Anchor.X, dy = int64_t(y) - unit->Anchor.Y;
  // A point beyond the tether is pulled back onto the circle around the anchor. Sine and cosine
  // carry 28 fraction bits, so a cosine of 1 << 27 gives half the tether.
  if (dx * dx + dy * dy > int64_t(ORDER_TETHER) * ORDER_TETHER) {
    const int32_t angle = Bearing(dy, dx);
    x = int32_t(unit->Anchor.X + ((int64_t(ORDER_TETHER) * CosOf(angle)) >> 28));
    y = int32_t(unit->Anchor.Y + ((int64_t(ORDER_TETHER) * SinOf(angle)) >> 28));
  }
  unit->OrderFlags &= ~0x458u;
  unit->OrderFlags |= 0xA1;
  const UnitPoint anchor = unit->Anchor;
  // Neither the anchor nor the countdown is set, so this short move holds back no later approach.
  PlanPath(y, x, unit, false, false);
  unit->Anchor = anchor;
}

void OrderReturnToAnchor(int32_t y, int32_t x, UnitRecord* unit) {
  if ((unit->OrderFlags & UNIT_ORDER_HELD) != 0) return;
  unit->OrderFlags |= UNIT_ORDER_MOVING | UNIT_ORDER_TETHERED;
  unit->OrderFlags &= ~0x78u;
  // The anchor stays even when the reachable goal differs from it, while the countdown is set.
  PlanPath(y, x, unit, false, true);
}

void EndApproach(UnitRecord* unit) {
  // With points still queued the unit keeps its moving flag.
  if ((unit->OrderFlags & UNIT_ORDER_QUEUED) == 0) unit->OrderFlags &= ~UNIT_ORDER_MOVING;
  if ((unit->OrderFlags & UNIT_ORDER_PLAYER) == 0) StandHere(unit);
  unit->OrderFlags &= ~ARRIVAL_CLEARS;
}

void EndTetheredMove(UnitRecord* unit) {
  if ((unit->OrderFlags & UNIT_ORDER_QUEUED) == 0) {
    unit->OrderFlags &= ~UNIT_ORDER_MOVING;
  } else {
    // Queued points wait, so the unit's present place becomes its destination. The anchor is
    // untouched here, unlike in EndApproach.
    unit->Destination = unit->Waypoint = Here(unit);
  }
  unit->OrderFlags &= ~ARRIVAL_CLEARS;
}

void SetUnitWaypoint(int32_t y, int32_t x, UnitRecord* unit) {
  if ((unit->OrderFlags & UNIT_ORDER_HELD) != 0) return;
  unit->Waypoint = {x, y};
  // Tested before the moving flag is set below: a moving unit keeps its destination and just
  // changes its next step, with no path search.
  if ((unit->OrderFlags & UNIT_ORDER_MOVING) == 0) unit->Destination = {x, y};
  if ((unit->OrderFlags & UNIT_ORDER_ANCHOR_FOLLOWS) != 0) unit->Anchor = {x, y};
  unit->OrderFlags |= UNIT_ORDER_MOVING;
  unit->OrderFlags &= ~(UNIT_ORDER_ARRIVED | UNIT_ORDER_APPROACH);
  unit->ReplanCountdown = ORDER_REPLAN_TICKS;
  unit->PlannedFrom = Here(unit);
}

UnitTargetPoint GetUnitMoveTarget(WorldView* view, UnitRecord* unit) {
  // Each queued point is taken at most once per call, so the recursion of
  // the queue advance is bounded by the queue.
  for (uint32_t depth = 0; depth <= UNIT_QUEUED_WAYPOINTS; ++depth) {
    const UnitPoint here = Here(unit);
    bool atDestination = false;
    // The flag is used up here. It marks a reached waypoint, which need not be the destination; if
    // it is not, the next step is searched for.
    if ((unit->OrderFlags & UNIT_ORDER_ARRIVED) != 0) {
      unit->OrderFlags &= ~UNIT_ORDER_ARRIVED;
      if (Gap(unit->Destination.X, here.X) < ORDER_ARRIVAL && Gap(unit->Destination.Y, here.Y) < ORDER_ARRIVAL) {
        atDestination = true;
      } else {
        // Same place and countdown still running: a new search would start from the same point, so
        // the old waypoint is given again.
        if (unit->ReplanCountdown > 0 && Same(unit->PlannedFrom, here))
          return {true, unit->Waypoint.X, unit->Waypoint.Y, 0};
        unit->ReplanCountdown = ORDER_REPLAN_TICKS;
        unit->PlannedFrom = here;
        ModuleInstance* root = Root(unit);
        if (root == nullptr || root->Object == nullptr) break;
        const PathAnswer answer = FindPath(unit->Destination.Y, unit->Destination.X, root, view);
        unit->Waypoint = {answer.waypointX, answer.waypointY};
        unit->Destination = {answer.goalX, answer.goalY};
        return {true, answer.waypointX, answer.waypointY, 0};
      }
    } else if ((unit->OrderFlags & UNIT_ORDER_MOVING) != 0) {
      return {true, unit->Waypoint.X, unit->Waypoint.Y, 0};
    }
    if (!atDestination || (unit->OrderFlags & UNIT_ORDER_QUEUED) == 0 || unit->QueuedWaypointCount == 0) break;
    const UnitPoint next = unit->QueuedWaypoints[0];
    if (--unit->QueuedWaypointCount == 0) {
      unit->OrderFlags &= ~UNIT_ORDER_QUEUED;
    } else {
      for (uint32_t i = 0; i + 1 < UNIT_QUEUED_WAYPOINTS; ++i) unit->QueuedWaypoints[i] = unit->QueuedWaypoints[i + 1];
    }
    // This normally sets the moving flag, so the next pass returns the new waypoint.
    OrderMoveToQueued(next.Y, next.X, unit);
  }
  // Not moving: home when near the anchor, else back to it.
  const UnitPoint here = Here(unit);
  // Checked on each axis, so home is a square around the anchor. Inside it the unit gets its own
  // position and a false `ok`.
  if (Gap(unit->Anchor.X, here.X) <= ORDER_HOME && Gap(unit->Anchor.Y, here.Y) <= ORDER_HOME) {
    unit->OrderFlags &= ~(STOP_CLEARS | ARRIVAL_CLEARS);
    return {false, here.X, here.Y, 0};
  }
  OrderReturnToAnchor(unit->Anchor.Y, unit->Anchor.X, unit);
  return {true, unit->Waypoint.X, unit->Waypoint.Y, 0};
}

UnitTargetPoint GetAttackTargetPoint(UnitRecord* unit) { return TargetPoint(unit); }

UnitTargetPoint GetLeadTargetPoint(int32_t shooterX, int32_t shooterY, int32_t shooterZ, const ShotType* shot,
                                   UnitRecord* unit) {
  const UnitTargetPoint point = TargetPoint(unit);
  if (!point.ok || (unit->AttackState & UNIT_ATTACK_TARGET) == 0) return point;
  UnitRecord* target = UnitAt(unit->Target);
  if (target == nullptr || !IsMovable(target) || (target->OrderFlags & UNIT_ORDER_STILL) != 0) return point;
  const int64_t dx = int64_t(point.x) - shooterX, dy = int64_t(point.y) - shooterY, dz = int64_t(point.z) - shooterZ;
  // Clamped so that no product below can overflow, whatever the types hold.
  const int64_t d = std::min<int64_t>(SquareRoot64(uint64_t(dx * dx + dy * dy) + uint64_t(dz * dz)), INT32_MAX);
  const int64_t v = std::clamp<int64_t>(Root(target)->Type->Signed(MT_SPEED), 0, INT32_MAX);
  int64_t speed = ShotLeadSpeed(shot);
  // A speed of 0 would divide by zero: it flies as if instantly.
  if (speed <= 0) speed = SHOT_SPEED_UNLIMITED;
  // Flight time times target speed, plus the boost allowance: distance 1000, shot speed 100,
  // target speed 20 and allowance 3 give 200 + 60 = 260.
  int64_t lead = d * v / speed + std::clamp<int64_t>(ShotBoostAllowance(shot), 0, INT32_MAX) * v;
  lead = std::min<int64_t>(lead, INT32_MAX);
  const UnitPoint from = Here(target);
  const int64_t wx = int64_t(target->Waypoint.X) - from.X, wy = int64_t(target->Waypoint.Y) - from.Y;
  // On its last leg the target stops at the destination, so a longer lead would overshoot. Each
  // axis is compared alone: with lead 260, offsets 200 and 100 aim at the destination, while 300
  // and 0 do not.
  if (Same(target->Waypoint, target->Destination)) {
    const int64_t ex = int64_t(target->Destination.X) - point.x, ey = int64_t(target->Destination.Y) - point.y;
    const int64_t lead2 = lead * lead;
    if (lead2 > ex * ex && lead2 > ey * ey) return {true, target->Destination.X, target->Destination.Y, point.z};
  }
  // Elsewhere the lead runs straight along the present leg, even past its waypoint.
  const int32_t bearing = Bearing(wy, wx);
  const int64_t lx = (lead * CosOf(bearing)) >> 28, ly = (lead * SinOf(bearing)) >> 28;
  return {true, int32_t(point.x + lx), int32_t(point.y + ly), point.z};
}

void SetTargetPoint(int32_t direction, int32_t amplitude, int32_t ticks, UnitRecord* unit) {
  // Sets the unit's jolt. A zero length or strength leaves a jolt already running as it is.
  if (ticks == 0 || amplitude == 0) return;
  unit->JoltDirection = direction;
  unit->JoltCountdown = ticks;
  unit->JoltAmplitude = amplitude;
}

void InstallUnitOrderRoutines() { TargetSelectionCalls.OrderAttackUnit = OrderAttackUnit; }
