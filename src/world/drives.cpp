/*
 * Moves the driving modules of units, one simulation step per call. The update routines of five
 * module kinds all end in RunDrive, which a DriveVariant adapts: it checks the contact and water,
 * fetches the waypoint, turns, sets the speed, tries the step against other units, places the
 * object and finally refreshes its transform and band masks. Speed and TurnRate in the module
 * carry over between steps, while the unit's order flags report whether it stood still or arrived.
 * InstallDriveRoutines enters the routines in ModuleKindTable, and effects on other systems go
 * through DriveLinks.
 */
#include "world/drives.h"

#include <algorithm>

#include "graphics/models.h"
#include "platform/fixed_math.h"
#include "resources/field_map.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_update.h"
#include "world/path_grid.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/units.h"

namespace {

void NoDamage(int32_t, ModuleInstance*) {}
void NoDamageByAttacker(int32_t, int32_t, ModuleInstance*) {}
void NoGate(ModuleInstance*, ModuleInstance*) {}
void NoBuilderHook(const ModuleType*, UnitRecord*, uint32_t, WorldView*) {}

constexpr int32_t OBSTACLE_CRUSH_DAMAGE = 0x100000;
// An up vector raised a quarter turn points straight up, so this elevation means no tilt, and
// smaller values mean a steeper one.
constexpr int32_t LEVEL_PITCH = 0x4000;
constexpr int32_t TRACK_WRAP = 0x100000;
constexpr uint32_t FIELD_HEIGHTS_CHANGED = 0x1;

// Kind 17's state words (module offsets 0x060 to 0x070 and 0x0B8).
enum : uint32_t {
  D17_LEAN = 0,
  D17_LEAN_DIRECTION = 1,
  D17_LAST_X = 2,
  D17_LAST_Y = 3,
  D17_UNFOLD_TICKS = 4,
  D17_FOLD = 22,
};
// Kind 17 starts folded and waiting for its contact to end; that sets the unfolding bit, and the
// end of the unfolding clears the three bits together.
constexpr uint32_t FOLD_UNFOLDING = 0x1, FOLD_FOLDED = 0x2, FOLD_ON_LEAVE = 0x4;
constexpr int32_t UNFOLD_TICKS = 24;
// Over 24 steps this adds up to 0x3FF0, just short of a quarter turn.
constexpr int32_t UNFOLD_PITCH_STEP = 0x2AA;

// pushObstacles also covers asking gates to open. drive17 makes the unit travel straight at its
// waypoint whatever its heading, so the aiming cone is not tested for it.
struct DriveVariant {
  bool waterDamage;
  bool pushObstacles;
  bool tracks;
  bool drive17;
};
constexpr DriveVariant PLAIN{true, true, false, false};
constexpr DriveVariant TRACKED{true, true, true, false};
constexpr DriveVariant NAVAL{false, false, false, false};
constexpr DriveVariant KIND17{false, true, false, true};

// A radius of 0, which a missing type also gives, takes the module out of the overlap tests.
int32_t Footprint(const ModuleType* type) { return type != nullptr ? type->Signed(MT_FOOTPRINT_RADIUS) : 0; }

struct Polar {
  int32_t distance;
  int32_t direction;
};
// Distance and direction to a point, halving vectors that overflow 32 bits.
Polar PolarTo(int64_t dx, int64_t dy, int32_t heading) {
  // With no vector there is no direction; handing back the caller's heading keeps a drive on its
  // waypoint from turning.
  if (dx == 0 && dy == 0) return {0, heading};
  uint32_t shift = 0;
  while (dx > INT32_MAX || dx < INT32_MIN || dy > INT32_MAX || dy < INT32_MIN) {
    dx >>= 1;
    dy >>= 1;
    ++shift;
  }
  const PolarCoordinates p = XYToPolar(int32_t(dy), int32_t(dx));
  // Undoes the halving: a dx of 3,000,000,000 is halved once and its length doubled again. The
  // result is then capped, since two components that fit can still have a length that does not.
  const uint64_t length = uint64_t(p.length) << shift;
  return {length > INT32_MAX ? INT32_MAX : int32_t(length), p.angle};
}

void Place(WorldView* view, ModuleInstance* m, int32_t x, int32_t y) {
  // The movement class indexes the placement table, so a class outside it leaves the object where
  // it is.
  const uint32_t movement = m->Type->Word(MT_MOVEMENT_CLASS);
  if (movement >= MOVEMENT_CLASS_COUNT) return;
  PlacementTable[movement](view, m->Object, {x, y, m->Type->Signed(MT_GROUND_HEIGHT)});
}

// The turn toward `direction`, accelerating up to the maximum rate.
int32_t Turn(ModuleInstance* m, int32_t heading, int32_t direction) {
  // The remaining turn as 0 to 0xFFFF: below 0x8000 the short way is the positive one, otherwise
  // the negative one. TurnRate is signed to match and already includes GameSpeed.
  const uint32_t d = uint32_t(direction - heading) & ANGLE_MASK;
  const int64_t step = int64_t(m->Type->Signed(MT_TURN_ACCELERATION)) * GameSpeed;
  const int64_t limit = int64_t(m->Type->Signed(MT_TURN_RATE)) * GameSpeed;
  const int64_t r = m->TurnRate;
  int64_t next = r;
  if (d < 0x8000) {
    // A rate left over from turning the other way is first dropped to zero, which costs one step
    // without turning.
    if (r < 0) {
      next = 0;
    } else if (int64_t(d) <= r) {
      heading = direction;
      next = 0;
    } else {
      // The old rate is applied before it grows. With 0x100 to turn, a step of 0x40 and a limit of
      // 0x80, successive calls turn 0, 0x40 and 0x80, and the fourth covers the last 0x40 exactly.
      heading = int32_t(uint32_t(heading) + uint32_t(r));
      next = std::min(r + step, limit);
    }
  } else {
    if (r > 0) {
      // Mirror of the case above: at rate -0x80 and d 0xFFC0, 0x40 remain, and 0xFFC0 is at least
      // 0xFF80, so the heading snaps to the direction.
      next = 0;
    } else if (int64_t(d) >= r + 0x10000) {
      heading = direction;
      next = 0;
    } else {
      heading = int32_t(uint32_t(heading) + uint32_t(r));
      next = std::max(r - step, -limit);
    }
  }
  m->TurnRate = int32_t(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX));
  return int32_t(uint32_t(heading) & ANGLE_MASK);
}

// True when the heading lies outside the aiming cone: the drive waits.
bool OutsideCone(const ModuleType* type, int32_t heading, int32_t direction, int32_t distance) {
  const int32_t a = int32_t(uint32_t(heading - direction) & ANGLE_MASK);
  const int32_t approach = type->Signed(MT_KIND_PARAMETER_1);
  const int32_t far = type->Signed(MT_KIND_PARAMETER_2), near = type->Signed(MT_KIND_PARAMETER_3);
  int64_t t = far;
  // Inside the approach distance the half-angle runs linearly from near at the waypoint to far at
  // the approach distance. With near 0x400 and far 0x1000, halfway in gives 0xA00.
  if (approach > 0 && distance < approach) t = near + int64_t(far - near) * distance / approach;
  // The error wraps, so both ends of the circle are inside: with t 0xA00, an error of 0xB00 is
  // outside, but 0xF800, which is 0x800 the other way, is not.
  return t < a && a < 0x10000 - t;
}

// The target speed by the slope, then the speed toward it.
void ControlSpeed(WorldView* view, ModuleInstance* m) {
  const ModuleType* type = m->Type;
  const WorldObject* o = m->Object;
  const uint32_t maximum = type->Word(MT_SPEED);
  uint32_t target = maximum;
  const int32_t pitch = o->UpElevation;
  // Steeper than the low pitch gives 5/16 of the speed in any direction; between the two limits,
  // 5/8 applies only when facing uphill. A maximum of 160 becomes 50 or 100.
  if (pitch < type->Signed(MT_SECOND_SLOPE)) {
    if (pitch < type->Signed(MT_LOW_PITCH)) {
      target = (5 * maximum) >> 4;
    } else {
      // The up vector leans downhill, so a heading more than a quarter turn away from its azimuth
      // is climbing.
      const uint32_t uphill = uint32_t(o->Yaw - o->UpAzimuth) & ANGLE_MASK;
      if (uphill > 0x4000 && uphill < 0xC000) target = (5 * maximum) >> 3;
    }
  }
  const int32_t before = m->Speed;
  const int32_t s = int32_t(target);
  // Speeding up is gradual, but a lower target takes effect at once.
  if (s > m->Speed) {
    const int64_t next = int64_t(m->Speed) + type->Signed(MT_ACCELERATION);
    m->Speed = next < s ? int32_t(next) : s;
  } else {
    m->Speed = s;
  }
  if (before == 0 && m->Speed != 0) PlayModuleSoundOnce(m, MT_START_SOUND, view);
}

void RespondToCollision(ModuleInstance* m, int32_t y, int32_t x, ModuleInstance* hit) {
  const uint32_t kind = hit->Type->Kind();
  // Only a gate of the mover's own player that has no contact yet is asked to open; other gates
  // simply block.
  if (kind == MODULE_KIND_GATE && hit->Contact == nullptr && hit->Unit != nullptr && m->Unit != nullptr &&
      hit->Unit->Player == m->Unit->Player) {
    DriveLinks.RequestGateOpen(hit, m);
  } else if (kind == MODULE_KIND_OBSTACLE && hit->Object != nullptr) {
    // The angle runs from the attempted position to the obstacle, so a destroyed one falls away
    // from the mover.
    const Polar toward = PolarTo(int64_t(hit->Object->Transform.t[0]) - x, int64_t(hit->Object->Transform.t[1]) - y, 0);
    DriveLinks.DamageModuleByAttacker(toward.direction, OBSTACLE_CRUSH_DAMAGE, hit);
  }
}

struct SlideAnswer {
  bool ok;
  int32_t x, y;
};

// Two movers that meet head-on would each refuse every step that closes in
// and never pass. A drive blocked by another mover therefore slides along the
// other's circle instead, as far as its step, on the side its travel leans to
// (its right when exactly head-on, so that two facing drives part to opposite
// sides); refused too when the slide itself collides. A tangent step never
// closes in on the one it slides past.
SlideAnswer SlidePast(WorldView* view, ModuleInstance* m, const ModuleInstance* hit, int32_t oldX, int32_t oldY,
                      int32_t x, int32_t y, int32_t along) {
  // A type without acceleration cannot move aside, so there is no sliding past it; the empty
  // answer has ok false.
  if (hit->Type == nullptr || hit->Object == nullptr || hit->Type->Signed(MT_ACCELERATION) == 0) return {};
  const Polar step = PolarTo(int64_t(x) - oldX, int64_t(y) - oldY, along);
  const Polar toward = PolarTo(int64_t(hit->Object->Transform.t[0]) - oldX,
                               int64_t(hit->Object->Transform.t[1]) - oldY, along);
  if (step.distance == 0) return {};
  // As a signed 16-bit value the difference takes the short way round. Travel 0x0100 against a
  // bearing of 0xFF00 gives +0x200, so the slide goes to 0xFF00 + 0x4000, which wraps to 0x3F00.
  const int16_t lean = int16_t(uint16_t(uint32_t(along - toward.direction) & ANGLE_MASK));
  const int32_t side = lean > 0 ? 0x4000 : -0x4000;
  const int32_t angle = int32_t(uint32_t(toward.direction + side) & ANGLE_MASK);
  // Sine and cosine carry 28 fraction bits, hence the 64-bit product and the shift.
  const SlideAnswer slide{true, int32_t(oldX + ((int64_t(step.distance) * CosOf(angle)) >> 28)),
                          int32_t(oldY + ((int64_t(step.distance) * SinOf(angle)) >> 28))};
  if (FindMovementCollision(slide.y, slide.x, m, view) != nullptr) return {};
  return slide;
}

void Jolt(UnitRecord* unit, WorldObject* o) {
  const int32_t n = unit->JoltCountdown;
  // The tilt shrinks linearly to nothing: a countdown of 3 with amplitude 0x100 tilts by 0x200,
  // then 0x100, then 0. The caller makes sure the countdown is above zero.
  const int32_t a = (n - 1) * unit->JoltAmplitude;
  --unit->JoltCountdown;
  const RotationAngles jolt{0, LEVEL_PITCH - a, int32_t(uint32_t(unit->JoltDirection + 0x8000 - o->Yaw) & ANGLE_MASK)};
  // The jolt is composed with the object's present angles, so it has to come after Place in the
  // step.
  const RotationAngles own{o->Yaw, o->UpElevation, o->UpAzimuth};
  const RotationAngles r = ComposeRotations(jolt, own);
  o->Yaw = r.yaw;
  o->UpElevation = r.upElevation;
  o->UpAzimuth = r.upAzimuth;
  o->Flags |= OBJECT_TRANSFORM_CHANGED;
}

// Keeps the sign and stays strictly inside the wrap on both sides: 0x180000 becomes 0x80000, and
// -0x100000 becomes 0.
int32_t WrapTrack(int64_t offset) {
  while (offset >= TRACK_WRAP) offset -= TRACK_WRAP;
  while (offset <= -TRACK_WRAP) offset += TRACK_WRAP;
  return int32_t(offset);
}

// Scrolls each track by the way its side travelled, backwards when that way
// opposes the new heading.
void ScrollTracks(ModuleInstance* m, int32_t oldX, int32_t oldY, int32_t oldHeading) {
  WorldObject* o = m->Object;
  const int32_t w = o->Model != nullptr ? o->Model->TrackHalfWidth : 0;
  const int32_t factor = m->Type->Signed(MT_TRACK_SCROLL);
  for (const int32_t side : {-0x4000, 0x4000}) {
    // Compares where a point on this side of the hull was before the step with where it is now.
    // When the unit turns on the spot the two points move in opposite ways, so one track runs
    // backwards. Without a model the half width is 0 and both tracks follow the centre.
    const int64_t bx = oldX + ((int64_t(w) * CosOf(oldHeading + side)) >> 28);
    const int64_t by = oldY + ((int64_t(w) * SinOf(oldHeading + side)) >> 28);
    const int64_t ax = o->Transform.t[0] + ((int64_t(w) * CosOf(o->Yaw + side)) >> 28);
    const int64_t ay = o->Transform.t[1] + ((int64_t(w) * SinOf(o->Yaw + side)) >> 28);
    const Polar moved = PolarTo(ax - bx, ay - by, o->Yaw);
    int64_t distance = moved.distance;
    const uint32_t off = uint32_t(moved.direction - o->Yaw) & ANGLE_MASK;
    if (off > 0x4000 && off < 0xC000) distance = -distance;
    int32_t& scroll = side < 0 ? o->ScrollV1 : o->ScrollV2;
    scroll = WrapTrack(scroll + distance * factor);
  }
}

void Drive17Fold(WorldView* view, ModuleInstance* m) {
  uint32_t& fold = m->KindState[D17_FOLD];
  if ((fold & FOLD_UNFOLDING) == 0) return;
  WorldObject* o = m->Object;
  for (uint32_t i = 0; i < 3 && i < o->AttachmentCount; ++i)
    if (o->Attachments[i] != nullptr) {
      o->Attachments[i]->LocalUpElevation += UNFOLD_PITCH_STEP;
      o->Attachments[i]->Flags |= OBJECT_TRANSFORM_CHANGED;
    }
  (void)view;
  // Counted as a signed number, so a countdown that is already zero ends at once. Clearing the
  // leave bit as well means the unfolding does not start again.
  if (--reinterpret_cast<int32_t&>(m->KindState[D17_UNFOLD_TICKS]) <= 0)
    fold &= ~(FOLD_UNFOLDING | FOLD_FOLDED | FOLD_ON_LEAVE);
}

void Drive17Lean(ModuleInstance* m, int32_t travel, int32_t distance) {
  WorldObject* o = m->Object;
  int32_t& lean = reinterpret_cast<int32_t&>(m->KindState[D17_LEAN]);
  int32_t& leanDirection = reinterpret_cast<int32_t&>(m->KindState[D17_LEAN_DIRECTION]);
  // Applies the lean worked out in the previous step; the code below prepares the next one.
  if (lean != LEVEL_PITCH) {
    const RotationAngles own{o->Yaw, o->UpElevation, o->UpAzimuth};
    const RotationAngles r = ComposeRotations(own, RotationAngles{0, lean, leanDirection});
    o->Yaw = r.yaw;
    o->UpElevation = r.upElevation;
    o->UpAzimuth = r.upAzimuth;
    o->Flags |= OBJECT_TRANSFORM_CHANGED;
  }
  // Leans only while more than 32 times the type's speed from the waypoint, so the unit
  // straightens up on its approach.
  if (m->Speed != 0 && int64_t(distance) > 32 * int64_t(m->Type->Signed(MT_SPEED))) {
    const int32_t d = int32_t(int16_t(uint16_t(uint32_t(travel - leanDirection) & ANGLE_MASK)));
    // The lean direction swings toward the travel by at most 0x400 per step, the short way round.
    leanDirection = int32_t(uint32_t(leanDirection + (d > 0x400 ? 0x400 : d < -0x400 ? -0x400 : d)) & ANGLE_MASK);
    // Full lean, 0x800 off level, builds up in 8 steps, while the slower return takes 32.
    lean = lean - 0x100 > 0x3800 ? lean - 0x100 : 0x3800;
  } else {
    lean = lean + 0x40 < LEVEL_PITCH ? lean + 0x40 : LEVEL_PITCH;
  }
}

void RunDrive(WorldView* view, ModuleInstance* m, const DriveVariant& variant) {
  UnitRecord* unit = m->Unit;
  WorldObject* o = m->Object;
  const ModuleType* type = m->Type;
  if (unit == nullptr || o == nullptr || type == nullptr) return;
  // Assumed still until the end of the step, where a change of position or heading clears the
  // flag.
  unit->OrderFlags |= UNIT_ORDER_STILL;
  const int32_t radius = Footprint(type);
  // Keep the contact only while the two still overlap.
  if (m->Contact != nullptr) {
    const bool keep = radius != 0 && Footprint(m->Contact->Type) != 0 &&
                      TestModuleCircleOverlap(radius, o->Transform.t[1], o->Transform.t[0], m->Contact);
    if (!keep) {
      m->Contact = nullptr;
      uint32_t& fold = m->KindState[D17_FOLD];
      // Losing the contact is what triggers the unfolding, and only while the leave bit is still
      // set.
      if (variant.drive17 && o->AttachmentCount >= 3 && (fold & FOLD_ON_LEAVE) != 0) {
        fold |= FOLD_UNFOLDING;
        PlayModuleSoundOnce(m, MT_EVENT_SOUND_3, view);
      }
    }
  }
  const int32_t oldX = o->Transform.t[0], oldY = o->Transform.t[1], oldHeading = o->Yaw;
  if (variant.waterDamage && view != nullptr && view->Field != nullptr) {
    const TerrainHeight depth = GetWaterDepthAt(view->Field, oldX, oldY);
    if (depth.ok && depth.height > type->Signed(MT_SAFE_WATER_DEPTH)) {
      // Damage grows with the whole depth, not just the part beyond the safe limit: depth 256 with
      // a factor of 64 gives 128.
      const int64_t damage = (int64_t(depth.height) * type->Signed(MT_WATER_DAMAGE)) >> 7;
      if (damage >= 0) DriveLinks.DamageModule(int32_t(damage > INT32_MAX ? INT32_MAX : damage), m);
    }
  }
  bool stood = true;  // went to the jolt without a step
  int32_t travel = o->Yaw, distance = 0;
  UnitTargetPoint waypoint{false, 0, 0, 0};
  // A module out of action gets no waypoint and therefore stops through the same branch as a unit
  // without a target.
  if ((m->Flags & MODULE_OUT_OF_ACTION) == 0) waypoint = GetUnitMoveTarget(view, unit);
  if (!waypoint.ok) {
    m->Speed = 0;
    m->TurnRate = 0;
  } else {
    const Polar to = PolarTo(int64_t(waypoint.x) - oldX, int64_t(waypoint.y) - oldY, o->Yaw);
    distance = to.distance;
    travel = to.direction;
    if (variant.drive17) {
      int32_t& lastX = reinterpret_cast<int32_t&>(m->KindState[D17_LAST_X]);
      int32_t& lastY = reinterpret_cast<int32_t&>(m->KindState[D17_LAST_Y]);
      if (waypoint.x != lastX && waypoint.y != lastY) {
        lastX = waypoint.x;
        lastY = waypoint.y;
        m->Speed = 0;
        m->TurnRate = 0;
      }
    }
    // Kind 17 does not begin a turn close to its waypoint, but it finishes one already under way.
    const bool turns = !variant.drive17 || m->TurnRate != 0 || distance >= type->Signed(MT_KIND_PARAMETER_1);
    if (turns) {
      const int32_t heading = Turn(m, o->Yaw, to.direction);
      if (heading != o->Yaw) {
        o->Yaw = heading;
        o->Flags |= OBJECT_TRANSFORM_CHANGED;
      }
    }
    if (!variant.drive17 && OutsideCone(type, o->Yaw, to.direction, distance)) {
      m->Speed = 0;
    } else {
      stood = false;
      ControlSpeed(view, m);
      const int64_t step = int64_t(m->Speed) * GameSpeed;
      int32_t x = waypoint.x, y = waypoint.y;
      // A step of at least half the remaining distance goes straight to the waypoint, so the drive
      // cannot overshoot: at distance 100 a step of 49 moves 49, and a step of 50 arrives.
      if (step < (distance >> 1)) {
        const int32_t along = variant.drive17 ? to.direction : o->Yaw;
        x = int32_t(oldX + ((step * CosOf(along)) >> 28));
        y = int32_t(oldY + ((step * SinOf(along)) >> 28));
      } else {
        unit->OrderFlags |= UNIT_ORDER_ARRIVED;
      }
      if (ModuleInstance* hit = FindMovementCollision(y, x, m, view)) {
        // Runs with the attempted point, before a slide or refusal replaces x and y.
        if (variant.pushObstacles) RespondToCollision(m, y, x, hit);
        // A blocked step raises the arrived flag too, even when the slide succeeds.
        unit->OrderFlags |= UNIT_ORDER_ARRIVED;
        const SlideAnswer slide = SlidePast(view, m, hit, oldX, oldY, x, y, variant.drive17 ? to.direction : o->Yaw);
        if (slide.ok) {
          x = slide.x;
          y = slide.y;
        } else {
          // Starting again from zero makes the drive accelerate afresh and play its start sound
          // again.
          m->Speed = 0;
          x = oldX;
          y = oldY;
        }
      }
      Place(view, m, x, y);
    }
  }
  if (stood) {
    const bool heightsChanged = view != nullptr && view->Field != nullptr &&
                                (view->Field->ChangeFlags & FIELD_HEIGHTS_CHANGED) != 0;
    // A drive that took no step has not been placed yet. It needs placing when a jolt is about to
    // tilt it or the ground under it may have changed.
    if (unit->JoltCountdown > 0 || heightsChanged) Place(view, m, o->Transform.t[0], o->Transform.t[1]);
  }
  if (unit->JoltCountdown > 0) Jolt(unit, o);
  if (variant.drive17) {
    Drive17Fold(view, m);
    Drive17Lean(m, travel, distance);
  }
  if (variant.tracks) ScrollTracks(m, oldX, oldY, oldHeading);
  const bool moved = o->Transform.t[0] != oldX || o->Transform.t[1] != oldY || o->Yaw != oldHeading;
  if (variant.drive17) {
    // Kind 17 can fold and lean without moving, so it is updated even when standing, except while
    // folded.
    if ((m->KindState[D17_FOLD] & FOLD_FOLDED) == 0) UpdateModuleCommon(view, m);
  } else if (moved) {
    UpdateModuleCommon(view, m);
  }
  if (moved) unit->OrderFlags &= ~UNIT_ORDER_STILL;
  EmitDamageSmoke(view, m);
  // Comes last so that it covers the angles changed by the jolt and lean. The band masks refreshed
  // here are the ones the next step's collision search compares.
  UpdateObjectTransform(o);
  UpdateObjectBandMasks(o, radius);
}

bool IsNaval(const ModuleInstance* m) { return m->Type != nullptr && m->Type->Word(MT_MOVEMENT_CLASS) == 1; }

void InitTracked(const ModuleType* type, ModuleInstance* module) {
  WorldObject* o = module->Object;
  if (o == nullptr) return;
  const int32_t first = type->Signed(MT_TRACK_SCROLL_1), second = type->Signed(MT_TRACK_SCROLL_2);
  // The second scroll is set up only when the first exists.
  if (first == 0) return;
  o->Flags |= OBJECT_SCROLL_FIRST;
  o->ScrollFrame1 = first;
  o->ScrollU1 = o->ScrollV1 = 0;
  if (second == 0) return;
  o->Flags |= OBJECT_SCROLL_SECOND;
  o->ScrollFrame2 = second;
  o->ScrollU2 = o->ScrollV2 = 0;
}

void InitDrive17(const ModuleType*, ModuleInstance* module) {
  const WorldObject* o = module->Object;
  if (o == nullptr) return;
  // Level has to be written explicitly: a lean word of 0 would be applied as a quarter-turn tilt.
  module->KindState[D17_LEAN] = LEVEL_PITCH;
  module->KindState[D17_LEAN_DIRECTION] = uint32_t(o->Yaw);
  // Folding needs three attachments; with fewer, the state is 0 and the module counts as unfolded
  // from the start.
  module->KindState[D17_FOLD] = o->AttachmentCount >= 3 ? FOLD_FOLDED | FOLD_ON_LEAVE : 0;
  module->KindState[D17_UNFOLD_TICKS] = UNFOLD_TICKS;
  module->KindState[D17_LAST_X] = uint32_t(o->Transform.t[0]);
  module->KindState[D17_LAST_Y] = uint32_t(o->Transform.t[1]);
}

// A contact recorded on either side exempts the pair from collision, so two units that already
// overlap can drive apart. RunDrive drops its own contact once they no longer overlap.
bool IsContactPair(const ModuleInstance* a, const ModuleInstance* b) { return a->Contact == b || b->Contact == a; }

}  // namespace

DriveLinkTable DriveLinks = {
    .DamageModule = NoDamage,
    .DamageModuleByAttacker = NoDamageByAttacker,
    .RequestGateOpen = NoGate,
    .DirectAiBuilder = NoBuilderHook,
};

bool TestModuleCircleOverlap(int32_t radius, int32_t y, int32_t x, const ModuleInstance* module) {
  const int32_t other = Footprint(module->Type);
  if (radius == 0 || other == 0 || module->Object == nullptr) return false;
  const int64_t dx = int64_t(module->Object->Transform.t[0]) - x, dy = int64_t(module->Object->Transform.t[1]) - y;
  const int64_t reach = int64_t(radius) + other;
  // Compares squares to avoid a root, and touching does not count: radii 30 and 20 overlap at
  // distance 49 but not at 50.
  return uint64_t(dx * dx) + uint64_t(dy * dy) < uint64_t(reach * reach);
}

ModuleInstance* FindMovementCollision(int32_t y, int32_t x, ModuleInstance* module, WorldView* view) {
  if (view == nullptr) return nullptr;
  const WorldObject* own = module->Object;
  const int32_t radius = Footprint(module->Type);
  // Returns the first overlapping unit in list order, not the nearest. The band masks rule out
  // distant objects before the unit lookup, and only a unit's root module is tested.
  for (WorldObject* object = view->VisibleList; object != nullptr; object = object->Next) {
    if (object == own || object->Class != WORLD_CLASS_UNIT) continue;
    if (!BandMasksOverlap(own->BandMaskX, own->BandMaskY, object->BandMaskX, object->BandMaskY)) continue;
    const UnitRecord* unit = UnitOfObject(object);
    ModuleInstance* other = unit != nullptr ? ModuleAt(unit->RootModule) : nullptr;
    if (other == nullptr || other == module || other->Type == nullptr || IsTemporaryUnit(unit)) continue;
    if (IsContactPair(module, other)) continue;
    if (TestModuleCircleOverlap(radius, y, x, other)) return other;
  }
  return nullptr;
}

void UpdateDrive(WorldView* view, ModuleInstance* module) { RunDrive(view, module, PLAIN); }
void UpdateTrackedDrive(WorldView* view, ModuleInstance* module) { RunDrive(view, module, TRACKED); }
void UpdateNavalDrive(WorldView* view, ModuleInstance* module) { RunDrive(view, module, NAVAL); }
void UpdateDrive17(WorldView* view, ModuleInstance* module) { RunDrive(view, module, KIND17); }

void UpdateBuilder(WorldView* view, ModuleInstance* module) {
  // The AI hook runs before the drive fetches its waypoint.
  if (module->Unit != nullptr && (module->Unit->OrderFlags & UNIT_ORDER_AI_TRAVEL) != 0)
    DriveLinks.DirectAiBuilder(module->Type, module->Unit, module->Unit->Player, view);
  // A builder of the naval movement class takes the naval variant, which has no water damage and
  // does not push obstacles.
  RunDrive(view, module, IsNaval(module) ? NAVAL : PLAIN);
}

void AnimateDrive(WorldView* view, ModuleInstance* module) {
  if (module->Type == nullptr || module->Object == nullptr) return;
  // A turning drive asks for both loops, since turning on the spot also runs the engine.
  if (module->TurnRate != 0) LoopModuleSound(module, MT_TURN_SOUND, view);
  if (module->TurnRate != 0 || module->Speed != 0) LoopModuleSound(module, MT_ENGINE_SOUND, view);
}

void InstallDriveRoutines() {
  InstallFootprintRoutines();
  ModuleKindTable.Update[MODULE_KIND_DRIVE] = UpdateDrive;
  ModuleKindTable.Update[MODULE_KIND_TRACKED_DRIVE] = UpdateTrackedDrive;
  ModuleKindTable.Update[MODULE_KIND_DRIVE_17] = UpdateDrive17;
  ModuleKindTable.Update[MODULE_KIND_BUILDER] = UpdateBuilder;
  ModuleKindTable.Update[MODULE_KIND_NAVAL_DRIVE] = UpdateNavalDrive;
  for (const uint32_t kind : {MODULE_KIND_DRIVE, MODULE_KIND_TRACKED_DRIVE, MODULE_KIND_DRIVE_17, MODULE_KIND_BUILDER,
                              MODULE_KIND_NAVAL_DRIVE})
    ModuleKindTable.Animate[kind] = AnimateDrive;
  // These two kinds need an Init here because their updates build on the scroll offsets and state
  // words it sets.
  ModuleKindTable.Init[MODULE_KIND_TRACKED_DRIVE] = InitTracked;
  ModuleKindTable.Init[MODULE_KIND_DRIVE_17] = InitDrive17;
}
