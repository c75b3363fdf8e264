/*
 * Moves a two-legged module by planning where each foot lands, then derives the body's place and
 * heading from the feet. UpdateWalker runs the gait: a foot in the air is only moved on; otherwise
 * the unit's goal selects a walking, turning or squaring step, a stop or a rest. The step planners
 * write the landing and its rate into KindState words, AdvanceStep raises the foot's progress, and
 * Land makes the plan the foot's current place. Pose reads between current and planned words, so
 * the feet must have been placed first; WALKER_NO_POSE in the left foot's x marks that they have
 * not.
 */
#include "world/walker.h"

#include <algorithm>

#include "graphics/models.h"
#include "platform/fixed_math.h"
#include "resources/field_map.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/drives.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_update.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/unit_services.h"
#include "world/units.h"

namespace {

// A full turn is 0x10000, so these are 90 and 180 degrees.
constexpr int32_t QUARTER = 0x4000, HALF = 0x8000;
// High half is the elevation of the up direction (a quarter turn), low half its azimuth: straight
// up. TurnFoot splits it this way.
constexpr uint32_t LEVEL_NORMAL = 0x40000000;
constexpr uint32_t NO_NORMAL = 0x80000000;
constexpr uint32_t FIELD_HEIGHTS_CHANGED = 0x1;
// 45 degrees to start walking, but under 3 degrees to keep walking straight; beyond that the feet
// are squared before a new direction is taken.
constexpr int32_t WALK_CONE = 0x2000, STRAIGHT_CONE = 0x200;
constexpr int32_t FACE_TOLERANCE = 0x800;
constexpr int32_t ARRIVAL_DISTANCE = 0x40;
// Negative, so that the tests for distance > 0 and distance >= 0 in UpdateWalker pass over it.
constexpr int32_t FACE_ONLY = -1;
constexpr int32_t HALF_STEP = 0x800;
constexpr int32_t NO_RATE_STEP = 0x2000;
// The hip's yaw fades with the foot's horizontal distance: full at 320, half at 192, none at 64
// and below.
constexpr int32_t HIP_FULL_YAW_DISTANCE = 320, HIP_NO_YAW_DISTANCE = 64, HIP_YAW_SCALE = 256;
constexpr int64_t LEG_STRAIGHT_BELOW = 17;
constexpr int32_t OBSTACLE_CRUSH_DAMAGE = 0x100000;
constexpr uint32_t LOW_BITS = 0xFFFF;
constexpr uint32_t LEFT = 0, RIGHT = 1;
// With these bounds a 32-bit speed times rate times game speed stays below 2^60.
constexpr int64_t MAX_STEP_RATE = int64_t(1) << 24, MAX_GAME_SPEED = 16;

// KindState holds unsigned words; most walker values are signed, so they are read and written
// through this view.
int32_t& Word(ModuleInstance* m, uint32_t index) { return reinterpret_cast<int32_t&>(m->KindState[index]); }
int32_t Word(const ModuleInstance* m, uint32_t index) { return int32_t(m->KindState[index]); }
uint32_t& Gait(ModuleInstance* m) { return m->KindState[WALKER_GAIT]; }

// Into 0..0xFFFF; -1 becomes 0xFFFF.
int32_t Wrap(int64_t angle) { return int32_t(uint64_t(angle) & ANGLE_MASK); }
// Into -0x8000..0x7FFF, the short way round: 0xC000 becomes -0x4000.
int32_t Signed16(int64_t angle) { return int16_t(uint16_t(uint64_t(angle) & ANGLE_MASK)); }
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// The left foot stands a quarter turn counted positive from the heading, the right foot a quarter
// turn negative.
int32_t SideOf(uint32_t foot) { return foot == LEFT ? QUARTER : -QUARTER; }
// Expects a difference already wrapped to 0..0xFFFF. With a cone of 0x200, 0xFF00 is inside
// because it is at or above 0xFE00, a small turn the other way.
bool WithinOf(int32_t difference, int32_t cone) { return difference <= cone || difference >= 0x10000 - cone; }

// The progress of a foot, whatever a saved game left in its word.
int64_t Progress(const ModuleInstance* m, uint32_t foot) {
  return std::clamp<int64_t>(Word(m, WALKER_PROGRESS + foot), 0, WALKER_FULL_STEP);
}

struct Point {
  int64_t x, y;
};
// Angles of saved objects may hold any word: they are taken modulo a turn.
Point Along(int64_t angle, int64_t length) {
  const int32_t a = Wrap(angle);
  // Sine and cosine carry 28 fraction bits, which the shift removes.
  return {(length * CosOf(a)) >> 28, (length * SinOf(a)) >> 28};
}

struct Polar {
  int64_t distance;
  int32_t direction;
};
// Distance and direction of a vector; a zero vector keeps `heading`.
Polar PolarOf(int64_t dx, int64_t dy, int32_t heading) {
  if (dx == 0 && dy == 0) return {0, heading};
  uint32_t shift = 0;
  // Both parts are halved together, which keeps the direction; the length gets the shift back and
  // loses only low bits.
  while (dx > INT32_MAX || dx < INT32_MIN || dy > INT32_MAX || dy < INT32_MIN) {
    dx >>= 1;
    dy >>= 1;
    ++shift;
  }
  const PolarCoordinates p = XYToPolar(int32_t(dy), int32_t(dx));
  return {int64_t(p.length) << shift, p.angle};
}

// The length of a vector, scaled down first where its squares would overflow.
int64_t Length3(int64_t x, int64_t y, int64_t z) {
  uint32_t shift = 0;
  // With each part within 2^30, the three squares sum to at most 3 * 2^60, which fits.
  while (x > (1 << 30) || x < -(1 << 30) || y > (1 << 30) || y < -(1 << 30) || z > (1 << 30) || z < -(1 << 30)) {
    x /= 2;
    y /= 2;
    z /= 2;
    ++shift;
  }
  return int64_t(SquareRoot64(uint64_t(x * x) + uint64_t(y * y) + uint64_t(z * z))) << shift;
}

// Accepts only a root object whose unit's root module is a walker and points back to this same
// object; anything else gives null, and the callers then do nothing.
ModuleInstance* WalkerOf(const WorldObject* object) {
  if (object == nullptr || object->Parent != nullptr) return nullptr;
  const UnitRecord* unit = UnitOfObject(object);
  ModuleInstance* m = unit != nullptr ? ModuleAt(unit->RootModule) : nullptr;
  if (m == nullptr || m->Type == nullptr || m->Type->Kind() != MODULE_KIND_WALKER || m->Object != object) return nullptr;
  return m;
}

// Null in or an index past the slots gives null, so calls can be chained down a leg without checks
// between them.
WorldObject* Child(const WorldObject* object, uint32_t index) {
  return object != nullptr && index < AttachmentSlots(object) ? object->Attachments[index] : nullptr;
}
// The body's first two attachments are the left and right hip, in the order of the foot numbers.
WorldObject* Hip(const WorldObject* body, uint32_t foot) { return Child(body, foot); }
// Hip, knee, ankle, foot: each the first child of the one before.
WorldObject* LegPart(const WorldObject* body, uint32_t foot, uint32_t depth) {
  WorldObject* part = Hip(body, foot);
  for (uint32_t i = 0; i < depth; ++i) part = Child(part, 0);
  return part;
}
WorldObject* FootObject(const WorldObject* hip) { return Child(Child(Child(hip, 0), 0), 0); }

int32_t Stride(const ModuleType* t) { return t->Signed(MT_KIND_PARAMETER_1); }
int32_t Lift(const ModuleType* t) { return t->Signed(MT_KIND_PARAMETER_2); }
int32_t LargestTurn(const ModuleType* t) { return t->Signed(MT_KIND_PARAMETER_3); }
// Walkers read their footstep sound from the type word that is otherwise named for the lift top.
constexpr uint32_t MT_FOOTSTEP_SOUND = MT_LIFT_TOP;

const FieldMap* FieldOfView(const WorldView* view) { return view != nullptr ? view->Field : nullptr; }

struct Ground {
  bool ok;
  int32_t height;
  uint32_t normal;
};
Ground GroundAt(const WorldView* view, int64_t x, int64_t y) {
  const FieldMap* field = FieldOfView(view);
  // The terrain query takes 32-bit coordinates; a point beyond them counts as unreadable ground
  // rather than being cut to another place.
  if (field == nullptr || x > INT32_MAX || x < INT32_MIN || y > INT32_MAX || y < INT32_MIN) return {false, 0, 0};
  const TerrainHeightNormal h = GetGroundHeightAndNormalAt(field, int32_t(x), int32_t(y));
  return {h.ok, h.height, h.normal};
}

Point FootPoint(const ModuleInstance* m, uint32_t foot) {
  return {Word(m, WALKER_FOOT_X + foot), Word(m, WALKER_FOOT_Y + foot)};
}
Point PlannedPoint(const ModuleInstance* m, uint32_t foot) {
  return {Word(m, WALKER_PLANNED_X + foot), Word(m, WALKER_PLANNED_Y + foot)};
}

// Plans the moving foot's landing at (x, y) with heading h: the ground there
// (moved sideways by the contact offset) gives its height and normal. False
// when the ground cannot be read.
bool PlanLanding(WorldView* view, ModuleInstance* m, uint32_t foot, Point at, int32_t heading) {
  // Only the ground sample is moved sideways; the planned x and y stay at the requested point.
  const Point contact = Along(heading + SideOf(foot), Word(m, WALKER_CONTACT_OFFSET));
  const Ground g = GroundAt(view, at.x + contact.x, at.y + contact.y);
  // Nothing has been written yet, so on failure the foot keeps its earlier plan.
  if (!g.ok) return false;
  Word(m, WALKER_PLANNED_X + foot) = Clamp32(at.x);
  Word(m, WALKER_PLANNED_Y + foot) = Clamp32(at.y);
  Word(m, WALKER_PLANNED_Z + foot) = g.height;
  m->KindState[WALKER_PLANNED_NORMAL + foot] = g.normal;
  Word(m, WALKER_PLANNED_FOOT_HEADING + foot) = Wrap(heading);
  return true;
}

// (stride << 13) over the way the foot travels plus its lifts.
void SetStepRate(ModuleInstance* m, uint32_t foot, int32_t lifts) {
  const int64_t dx = int64_t(Word(m, WALKER_PLANNED_X + foot)) - Word(m, WALKER_FOOT_X + foot);
  const int64_t dy = int64_t(Word(m, WALKER_PLANNED_Y + foot)) - Word(m, WALKER_FOOT_Y + foot);
  const int64_t dz = int64_t(Word(m, WALKER_PLANNED_Z + foot)) - Word(m, WALKER_FOOT_Z + foot);
  const int64_t divisor = Length3(dx, dy, dz) + int64_t(lifts) * Lift(m->Type);
  Word(m, WALKER_STEP_RATE) =
      divisor == 0 ? NO_RATE_STEP : Clamp32((int64_t(Stride(m->Type)) << 13) / divisor);
}

// Replaces the whole gait word, including the pending half turn in its high half; anything still
// needed must be read before the call.
void StartFoot(ModuleInstance* m, uint32_t foot, uint32_t bits) {
  Gait(m) = bits;
  Word(m, WALKER_PROGRESS + foot) = 0;
}

uint32_t NextFoot(const ModuleInstance* m) { return (m->KindState[WALKER_GAIT] & GAIT_NEXT_RIGHT) != 0 ? RIGHT : LEFT; }
// The feet alternate: a left step names the right foot as next, and a right step leaves that bit
// clear, which NextFoot reads as left.
uint32_t StepBits(uint32_t foot) {
  return foot == LEFT ? GAIT_LEFT_STEPPING | GAIT_NEXT_RIGHT : GAIT_RIGHT_STEPPING | GAIT_LAST_RIGHT;
}

// The heading a squaring step aims at: the planned one plus the pending half turn.
int32_t SquaringHeading(const ModuleInstance* m) {
  // The high half of the gait word is a signed 16-bit angle left by TurningStep; it is zero when
  // no turn is pending.
  return Wrap(int64_t(int16_t(m->KindState[WALKER_GAIT] >> 16)) + Word(m, WALKER_PLANNED_HEADING));
}

// The moving foot lands beside the other one across heading h.
void SquaringStep(WorldView* view, ModuleInstance* m, int32_t heading, uint32_t extraBits) {
  const uint32_t foot = NextFoot(m), other = foot ^ 1;
  // The feet are two half spacings apart, so this is the full way from the standing foot to the
  // moving one.
  const Point beside = Along(heading + SideOf(foot), 2 * int64_t(Word(m, WALKER_HALF_SPACING)));
  const Point base = PlannedPoint(m, other);
  Word(m, WALKER_PLANNED_HEADING) = heading;
  // The pending half turn is spent with the gait bits.
  StartFoot(m, foot, StepBits(foot) | extraBits);
  // Without readable ground the foot stays down. The bit for the next foot has already changed, so
  // the next squaring attempt uses the other foot.
  if (!PlanLanding(view, m, foot, {base.x + beside.x, base.y + beside.y}, heading)) {
    Gait(m) &= ~(GAIT_LEFT_STEPPING | GAIT_RIGHT_STEPPING);
    return;
  }
  SetStepRate(m, foot, 4);
}

// A gate of the same player with no contact of its own is asked to open; an obstacle is damaged
// from the direction of the landing point. Other kinds just block the way.
void RespondToCollision(ModuleInstance* m, int64_t x, int64_t y, ModuleInstance* hit) {
  const uint32_t kind = hit->Type->Kind();
  if (kind == MODULE_KIND_GATE && hit->Contact == nullptr && hit->Unit != nullptr && m->Unit != nullptr &&
      hit->Unit->Player == m->Unit->Player) {
    DriveLinks.RequestGateOpen(hit, m);
  } else if (kind == MODULE_KIND_OBSTACLE && hit->Object != nullptr) {
    const Polar toward = PolarOf(hit->Object->Transform.t[0] - x, hit->Object->Transform.t[1] - y, 0);
    DriveLinks.DamageModuleByAttacker(toward.direction, OBSTACLE_CRUSH_DAMAGE, hit);
  }
}

Point BodyPoint(const WorldObject* o) { return {o->Transform.t[0], o->Transform.t[1]}; }

// A step of the foot the gait names toward the waypoint at distance d in
// direction a.
void WalkingStep(WorldView* view, ModuleInstance* m, int64_t d, int32_t a, int32_t waypointX, int32_t waypointY) {
  const uint32_t foot = NextFoot(m), other = foot ^ 1;
  // Read before StartFoot clears the gait: it tells whether the step before this one was blocked
  // too.
  const bool wasBlocked = (Gait(m) & GAIT_BLOCKED) != 0;
  StartFoot(m, foot, (foot == LEFT ? 0x25u : 0x2Au) | (Gait(m) & GAIT_BLOCKED));
  Word(m, WALKER_PLANNED_HEADING) = a;
  const Point body = BodyPoint(m->Object);
  // From the middle line to the moving foot's side; added to the standing foot it gives a point
  // near the middle line.
  const Point o = Along(a + SideOf(foot), Word(m, WALKER_HALF_SPACING));
  const Point otherFoot = PlannedPoint(m, other);
  const Polar back = PolarOf(o.x + otherFoot.x - body.x, o.y + otherFoot.y - body.y, a);
  // The new foot lands one stride beyond the standing one. If that foot is 100 from the body and
  // the stride is 256, the reach is 356: a waypoint at 1000 gives a landing centre at 356, one at
  // 300 is stepped onto exactly.
  const int64_t reach = back.distance + Stride(m->Type);
  Point land = reach < d ? Point{body.x + Along(a, reach).x, body.y + Along(a, reach).y} : Point{waypointX, waypointY};
  land = {land.x + o.x, land.y + o.y};
  ModuleInstance* hit = nullptr;
  bool planned = false;
  if (land.x >= INT32_MIN && land.x <= INT32_MAX && land.y >= INT32_MIN && land.y <= INT32_MAX) {
    hit = FindMovementCollision(int32_t(land.y), int32_t(land.x), m, view);
    // Planned only when nothing is in the way, so a blocked landing never gets into the planned
    // words.
    planned = hit == nullptr && PlanLanding(view, m, foot, land, a);
  }
  if (!planned) {
    if (hit != nullptr) RespondToCollision(m, land.x, land.y, hit);
    // A blocked walker reports arrival, just as one that reached its waypoint does.
    if (m->Unit != nullptr) m->Unit->OrderFlags |= UNIT_ORDER_ARRIVED;
    // Beside the other foot instead.
    const Point beside{otherFoot.x + 2 * o.x, otherFoot.y + 2 * o.y};
    // The first blocked step still brings the foot level with the other; a second in a row lifts
    // no foot, which keeps a stuck walker from shuffling on the spot.
    if (wasBlocked || !PlanLanding(view, m, foot, beside, a)) Gait(m) &= ~(GAIT_LEFT_STEPPING | GAIT_RIGHT_STEPPING);
    Gait(m) |= GAIT_BLOCKED;
    if ((Gait(m) & (GAIT_LEFT_STEPPING | GAIT_RIGHT_STEPPING)) == 0) return;
  } else {
    Gait(m) &= ~GAIT_BLOCKED;
  }
  SetStepRate(m, foot, 2);
}

// A turn by t: t = D limited to the largest turn either way.
void TurningStep(WorldView* view, ModuleInstance* m, int32_t difference) {
  const int32_t largest = LargestTurn(m->Type);
  // A difference above a half turn is a negative turn. With a largest turn of 0x2000, 0x3000
  // becomes 0x2000, 0xF000 becomes -0x1000 and 0xC000 becomes -0x2000.
  const int32_t t = difference <= HALF ? std::min(difference, largest)
                                       : std::max(difference, 0x10000 - largest) - 0x10000;
  // The foot on the side being turned to moves first.
  const uint32_t foot = t >= 0 && t < HALF ? LEFT : RIGHT;
  const int32_t heading = m->Object->Yaw;
  const int32_t half = t / 2;
  // The body makes half the turn in this step and the rest in the squaring step that follows, so
  // the other half waits in the high bits. For t = 0x2000 the body goes to +0x1000 now and to
  // +0x2000 then. LOW_BITS drops any older pending half.
  Gait(m) = (Gait(m) & ~0x1Fu & LOW_BITS) | (foot == LEFT ? 0x15u : 0x1Au) | (uint32_t(uint16_t(half)) << 16);
  Word(m, WALKER_PROGRESS + foot) = 0;
  const int64_t hs = Word(m, WALKER_HALF_SPACING);
  const Point body = BodyPoint(m->Object);
  // The turn pivots on a point one and a half half-spacings behind the body: back along the old
  // heading, forward along the new one, then out to the foot's side. With t = 0 this is the
  // ordinary standing place.
  const Point back = Along(heading, -(3 * hs) / 2);
  const Point ahead = Along(heading + t, (3 * hs) / 2);
  const Point side = Along(heading + t + SideOf(foot), hs);
  const Point land{body.x + back.x + ahead.x + side.x, body.y + back.y + ahead.y + side.y};
  Word(m, WALKER_PLANNED_HEADING) = Wrap(int64_t(heading) + half);
  // The foot lands with the whole turn although the body is planned only half way.
  if (!PlanLanding(view, m, foot, land, Wrap(int64_t(heading) + t))) {
    Gait(m) &= ~(GAIT_LEFT_STEPPING | GAIT_RIGHT_STEPPING);
    return;
  }
  SetStepRate(m, foot, 4);
}

// What the walker heads for or faces. A value-initialised Goal has any = false and means there is
// nothing to do.
struct Goal {
  bool any;
  bool waypoint;
  int64_t distance;  // FACE_ONLY for an attack target without a waypoint
  int32_t direction;
  int32_t x, y;
};
Goal GoalOf(WorldView* view, ModuleInstance* m) {
  const WorldObject* o = m->Object;
  // A module out of action gets no goal; a step already begun is still finished by AdvanceStep.
  if ((m->Flags & MODULE_OUT_OF_ACTION) != 0 || m->Unit == nullptr) return {};
  const UnitTargetPoint w = GetUnitMoveTarget(view, m->Unit);
  if (w.ok) {
    const Polar p = PolarOf(int64_t(w.x) - o->Transform.t[0], int64_t(w.y) - o->Transform.t[1], o->Yaw);
    return {true, true, p.distance, p.direction, w.x, w.y};
  }
  // A waypoint comes first; an attack target is looked at only without one, and then the walker
  // turns toward it but does not approach.
  const UnitTargetPoint t = GetAttackTargetPoint(m->Unit);
  if (t.ok) {
    const Polar p = PolarOf(int64_t(t.x) - o->Transform.t[0], int64_t(t.y) - o->Transform.t[1], o->Yaw);
    return {true, false, FACE_ONLY, p.direction, t.x, t.y};
  }
  return {};
}

// Progress returns to 0 in the same go as the plan becomes current, so the pose before and after
// landing is the same and the body does not jump.
void Land(WorldView* view, ModuleInstance* m, uint32_t foot) {
  Gait(m) &= ~(foot == LEFT ? GAIT_LEFT_STEPPING : GAIT_RIGHT_STEPPING);
  Word(m, WALKER_PROGRESS + foot) = 0;
  Word(m, WALKER_FOOT_X + foot) = Word(m, WALKER_PLANNED_X + foot);
  Word(m, WALKER_FOOT_Y + foot) = Word(m, WALKER_PLANNED_Y + foot);
  Word(m, WALKER_FOOT_Z + foot) = Word(m, WALKER_PLANNED_Z + foot);
  Word(m, WALKER_FOOT_HEADING + foot) = Word(m, WALKER_PLANNED_FOOT_HEADING + foot);
  m->KindState[WALKER_NORMAL + foot] = m->KindState[WALKER_PLANNED_NORMAL + foot];
  Word(m, WALKER_START_HEADING) = Word(m, WALKER_PLANNED_HEADING);
  // Each step begins again at the starting speed, whatever the last one reached.
  m->Speed = Word(m, WALKER_START_SPEED);
  // Pose has not run yet in this update, so the effects appear at the foot's place from the
  // previous pose.
  if (WorldObject* hip = Hip(m->Object, foot)) WalkerStepEffects(hip, view, m);
}

void Stop(ModuleInstance* m, const Goal& goal) {
  Gait(m) &= ~(GAIT_TURNING | GAIT_STRAIGHT);
  // Only a waypoint can be arrived at; finishing a turn toward an attack target leaves the order
  // flags alone.
  if (goal.waypoint && m->Unit != nullptr) m->Unit->OrderFlags |= UNIT_ORDER_ARRIVED;
}

// Moves the stepping foot on; once it has landed, the gait goes on or stops.
void AdvanceStep(WorldView* view, ModuleInstance* m, const Goal& goal) {
  const uint32_t foot = (Gait(m) & GAIT_LEFT_STEPPING) != 0 ? LEFT : RIGHT;
  const int32_t v = m->Speed;
  // One foot moves at a time and the other's progress is 0, so either being past half means the
  // step is. The walker speeds up in the first half and slows down in the second.
  const bool pastHalf = Progress(m, LEFT) > HALF_STEP || Progress(m, RIGHT) > HALF_STEP;
  const int64_t acceleration = m->Type->Signed(MT_ACCELERATION);
  m->Speed = Clamp32(pastHalf ? int64_t(v) - acceleration : int64_t(v) + acceleration);
  // At least one unit a step, so that a step always ends; the rate and the
  // game speed are bounded so that the product stays within 64 bits.
  const int64_t rate = std::clamp<int64_t>(Word(m, WALKER_STEP_RATE), -MAX_STEP_RATE, MAX_STEP_RATE);
  const int64_t speed = std::clamp<int64_t>(GameSpeed, 0, MAX_GAME_SPEED);
  // Uses the speed from before this update's change. Speed 200, rate 0x2000 and game speed 1 give
  // 200 * 8192 / 4096 = 400 of progress.
  const int64_t growth = std::max<int64_t>((int64_t(v) * rate * speed) >> 12, 1);
  int32_t& progress = Word(m, WALKER_PROGRESS + foot);
  progress = int32_t(std::min<int64_t>(Progress(m, foot) + growth, WALKER_FULL_STEP));
  if (progress >= int32_t(WALKER_FULL_STEP)) Land(view, m, foot);
  // The goal is looked at only between steps, never with a foot in the air.
  if ((Gait(m) & (GAIT_LEFT_STEPPING | GAIT_RIGHT_STEPPING)) != 0) return;
  const int32_t difference = Wrap(int64_t(goal.direction) - m->Object->Yaw);
  // Going on leaves the gait bits as they are, so the next update can square or take the next
  // step; the straight and turning bits are cleared only by Stop.
  const bool goOn = (goal.waypoint && goal.distance > ARRIVAL_DISTANCE) ||
                    (goal.any && !goal.waypoint && !WithinOf(difference, FACE_TOLERANCE));
  if (!goOn) Stop(m, goal);
}

bool FeetSquare(const ModuleInstance* m) {
  const Point l = FootPoint(m, LEFT), r = FootPoint(m, RIGHT);
  const Polar across = PolarOf(l.x - r.x, l.y - r.y, 0);
  // The line from the right foot to the left should lie a quarter turn from the heading; L is the
  // error. Within 22.5 degrees of 0 or of a half turn counts as square, so feet that have changed
  // sides pass as well.
  const uint32_t L = uint32_t(Wrap(int64_t(across.direction) - m->Object->Yaw - QUARTER));
  return L < 0x1000 || (L >= 0x7000 && L < 0x9000) || L >= 0xF000;
}

// False when the walker only stands: nothing to pose.
bool Rest(WorldView* view, ModuleInstance* m) {
  const bool heightsChanged = FieldOfView(view) != nullptr && (view->Field->ChangeFlags & FIELD_HEIGHTS_CHANGED) != 0;
  if ((Gait(m) & GAIT_RESTING) == 0) {
    if (!FeetSquare(m)) {
      // The resting bit is set with the step and survives the landing, so the feet are squared
      // once and not tested again while the walker rests.
      SquaringStep(view, m, SquaringHeading(m), GAIT_RESTING);
      return true;
    }
    // Keeps which foot is next but drops the rest, a pending half turn and the blocked mark among
    // them.
    Gait(m) = GAIT_RESTING | (Gait(m) & (GAIT_NEXT_RIGHT | GAIT_LAST_RIGHT));
  }
  return heightsChanged;
}

void ContactAndWater(ModuleInstance* m) {
  WorldObject* o = m->Object;
  const int32_t radius = m->Type->Signed(MT_FOOTPRINT_RADIUS);
  // The contact is kept only while both footprints have a radius and still overlap.
  if (m->Contact != nullptr && !(radius != 0 && m->Contact->Type != nullptr &&
                                 m->Contact->Type->Signed(MT_FOOTPRINT_RADIUS) != 0 &&
                                 TestModuleCircleOverlap(radius, o->Transform.t[1], o->Transform.t[0], m->Contact)))
    m->Contact = nullptr;
}

void WaterDamage(WorldView* view, ModuleInstance* m) {
  const FieldMap* field = FieldOfView(view);
  if (field == nullptr) return;
  const WorldObject* o = m->Object;
  const TerrainHeight depth = GetWaterDepthAt(field, o->Transform.t[0], o->Transform.t[1]);
  if (!depth.ok || depth.height <= m->Type->Signed(MT_SAFE_WATER_DEPTH)) return;
  // Counts the whole depth, not just the part above the safe depth: depth 256 with a water damage
  // of 64 gives 128.
  const int64_t damage = (int64_t(depth.height) * m->Type->Signed(MT_WATER_DAMAGE)) >> 7;
  if (damage >= 0) DriveLinks.DamageModule(Clamp32(damage), m);
}

// The foot's position at its progress: the straight way plus the arc lift.
struct FootPose {
  int64_t x, y, z;
};
// A standing foot has progress 0 and therefore stays at its current point with no lift.
FootPose FootAt(const ModuleInstance* m, uint32_t foot) {
  const int64_t p = Progress(m, foot);
  const auto between = [&](uint32_t current, uint32_t planned) {
    const int64_t a = Word(m, current + foot), b = Word(m, planned + foot);
    return a + (b - a) * p / int64_t(WALKER_FULL_STEP);
  };
  // A parabola, zero at both ends. With 0x800 done and 0x800 to go the product is 0x400000, so the
  // full lift is added there.
  const int64_t lift = int64_t(Lift(m->Type)) * p * (int64_t(WALKER_FULL_STEP) - p) / 0x400000;
  return {between(WALKER_FOOT_X, WALKER_PLANNED_X), between(WALKER_FOOT_Y, WALKER_PLANNED_Y),
          between(WALKER_FOOT_Z, WALKER_PLANNED_Z) + lift};
}

int32_t SegmentLength(const WorldObject* part) {
  // A part hangs at its offset from its parent, so the knee's offset is the length of the upper
  // leg and the ankle's that of the lower.
  return part != nullptr ? int32_t(VectorLength3At(&part->AttachmentOffset)) : 0;
}

// atan2 of two 64-bit values scaled into 32 bits together.
int32_t Angle64(int64_t y, int64_t x) {
  while (y > INT32_MAX / 2 || y < INT32_MIN / 2 || x > INT32_MAX / 2 || x < INT32_MIN / 2) {
    y /= 2;
    x /= 2;
  }
  return Atan2Angle(int32_t(y), int32_t(x));
}

// The angle between sides b and c of a triangle with third side a.
int32_t CornerAngle(int64_t a, int64_t b, int64_t c) {
  // Sides below 2^15 keep the squared denominator within 2^62; halving all three leaves the angles
  // nearly unchanged.
  while (a > 0x7FFF || b > 0x7FFF || c > 0x7FFF) {
    a >>= 1;
    b >>= 1;
    c >>= 1;
  }
  // Law of cosines without the division: cosine and sine are both scaled by 2bc, which the
  // arctangent cancels. For a = 5, b = 3, c = 4 the cosine is 0 and the sine 24, a right angle.
  const int64_t cosine = b * b + c * c - a * a;
  const int64_t denominator = 2 * b * c;
  const int64_t square = denominator * denominator - cosine * cosine;
  // The clamp covers sides that rounding has made slightly too long or short for a triangle.
  const int64_t sine = int64_t(SquareRoot64(uint64_t(std::max<int64_t>(square, 0))));
  return Angle64(sine, cosine);
}

void SetAngles(WorldObject* part, const RotationAngles& r) {
  part->LocalYaw = r.yaw;
  part->LocalUpElevation = r.upElevation;
  part->LocalUpAzimuth = r.upAzimuth;
  part->Flags |= OBJECT_TRANSFORM_CHANGED;
}

// A pitch that swings a hanging part forward by `angle`.
RotationAngles Pitch(int32_t angle) { return {0, Wrap(int64_t(QUARTER) + angle), 0}; }

// Solves the leg as a triangle of upper leg, lower leg and the line from hip to target. Reads the
// hip's world position, so the body's transform must be up to date; a leg lacking a part is left
// as it is.
void PoseLeg(ModuleInstance* m, uint32_t foot, const FootPose& target, int32_t bodyHeading) {
  WorldObject* body = m->Object;
  WorldObject* hip = Hip(body, foot);
  WorldObject* knee = LegPart(body, foot, 1);
  WorldObject* ankle = LegPart(body, foot, 2);
  if (hip == nullptr || knee == nullptr || ankle == nullptr) return;
  const int64_t dx = target.x - hip->Transform.t[0], dy = target.y - hip->Transform.t[1];
  const int64_t dz = target.z - hip->Transform.t[2];
  const Polar flat = PolarOf(dx, dy, bodyHeading);
  int32_t yaw = Signed16(int64_t(flat.direction) - bodyHeading);
  int64_t reachForward = flat.distance;
  // For a foot behind the body the leg swings backward instead of the hip turning round: yaw
  // 0x7000 becomes -0x1000 with a negative reach.
  if (yaw > QUARTER || yaw < -QUARTER) {
    yaw = Signed16(int64_t(yaw) + HALF);
    reachForward = -reachForward;
  }
  // Almost under the hip a small move would swing the direction widely, so the yaw is faded out
  // there.
  if (flat.distance < HIP_FULL_YAW_DISTANCE)
    yaw = int32_t(int64_t(yaw) * std::max<int64_t>(flat.distance - HIP_NO_YAW_DISTANCE, 0) / HIP_YAW_SCALE);
  const int64_t upper = SegmentLength(knee), lower = SegmentLength(ankle);
  const int64_t distance = Length3(reachForward, dz, 0);
  const int32_t line = Angle64(reachForward, -dz);  // forward of straight down
  int32_t thigh = line, bend = 0;
  // No triangle fits: the leg points at the target, stretched if the target is beyond the upper
  // leg's length, otherwise folded. With legs of 100 and 80, a distance of 200 is stretched and 10
  // is folded.
  if (distance < LEG_STRAIGHT_BELOW || distance > upper + lower || distance < (upper > lower ? upper - lower : lower - upper)) {
    bend = upper < distance ? 0 : HALF;
  } else {
    // The thigh goes forward of the line by the corner at the hip, and the knee bends back by what
    // its corner lacks of a half turn, so the knee points forward.
    thigh = line + CornerAngle(lower, upper, distance);
    bend = -(HALF - CornerAngle(distance, upper, lower));
  }
  SetAngles(hip, ComposeRotations(Pitch(thigh), RotationAngles{Wrap(yaw), QUARTER, 0}));
  SetAngles(knee, Pitch(bend));
}

// The foot turned to its recorded ground normal and heading, in its parent's frame.
void TurnFoot(ModuleInstance* m, uint32_t foot) {
  WorldObject* footObject = LegPart(m->Object, foot, 3);
  if (footObject == nullptr || footObject->Parent == nullptr) return;
  uint32_t normal = m->KindState[WALKER_NORMAL + foot];
  if (normal == NO_NORMAL) normal = LEVEL_NORMAL;
  Matrix34 wanted{}, parentInverse{}, local{};
  BuildRotationMatrix(&wanted, Word(m, WALKER_FOOT_HEADING + foot), int16_t(normal >> 16), int32_t(normal & 0xFFFF));
  Matrix34 parentRotation = footObject->Parent->Transform;
  // Only the rotation matters; the parent's position would otherwise enter the inverse.
  parentRotation.t[0] = parentRotation.t[1] = parentRotation.t[2] = 0;
  InvertRigidTransform(&parentInverse, &parentRotation);
  MultiplyMatrices(&local, &wanted, &parentInverse);
  const RotationAngles r = MatrixToAngles(&local);
  SetAngles(footObject, r);
}

int32_t FootBase(const WorldObject* body, uint32_t foot) {
  const WorldObject* f = LegPart(body, foot, 3);
  return f != nullptr && f->Model != nullptr ? f->Model->BaseHeight : 0;
}

void Pose(ModuleInstance* m) {
  WorldObject* body = m->Object;
  FootPose feet[2] = {FootAt(m, LEFT), FootAt(m, RIGHT)};
  for (uint32_t f = LEFT; f <= RIGHT; ++f) feet[f].z += FootBase(body, f);
  // The body is carried midway between the feet, so a step moves it half as far as the foot.
  body->Transform.t[0] = Clamp32((feet[0].x + feet[1].x) / 2);
  body->Transform.t[1] = Clamp32((feet[0].y + feet[1].y) / 2);
  body->Transform.t[2] = Clamp32((feet[0].z + feet[1].z) / 2 + m->Type->Signed(MT_GROUND_HEIGHT));
  // Signed, so the body turns the short way: from 0xFF00 to 0x0100 is +0x200, and half way through
  // the step the yaw is 0.
  const int64_t turned = Signed16(int64_t(Word(m, WALKER_PLANNED_HEADING)) - Word(m, WALKER_START_HEADING));
  const int64_t progress = Progress(m, LEFT) + Progress(m, RIGHT);
  body->Yaw = Wrap(Word(m, WALKER_START_HEADING) + turned * progress / int64_t(WALKER_FULL_STEP));
  body->UpElevation = QUARTER;
  body->UpAzimuth = 0;
  body->Flags |= OBJECT_TRANSFORM_CHANGED;
  // Each stage reads world transforms made by the one before: the hips for PoseLeg, the ankles for
  // TurnFoot. The three updates cannot be merged or moved.
  UpdateObjectTransform(body);
  for (uint32_t f = LEFT; f <= RIGHT; ++f) PoseLeg(m, f, feet[f], body->Yaw);
  UpdateObjectTransform(body);
  for (uint32_t f = LEFT; f <= RIGHT; ++f) TurnFoot(m, f);
  UpdateObjectTransform(body);
}

}  // namespace

// Both values are divisors in the starting speed, hence the lower limit of 1.
bool WalkerTypeInvalid(uint32_t kind, int32_t topSpeed, int32_t stride) {
  return kind == MODULE_KIND_WALKER && (topSpeed < 1 || stride < 1);
}

void ModuleKindInitWalker(const ModuleType* type, ModuleInstance* m) {
  for (uint32_t f = LEFT; f <= RIGHT; ++f) {
    m->KindState[WALKER_NORMAL + f] = NO_NORMAL;
    m->KindState[WALKER_PLANNED_NORMAL + f] = NO_NORMAL;
    Word(m, WALKER_PROGRESS + f) = 0;
  }
  Gait(m) = 0;
  // The feet are placed later by InitWalkerPose; until then SolveWalkerLegs leaves the object
  // alone.
  Word(m, WALKER_FOOT_X + LEFT) = WALKER_NO_POSE;
  const WorldObject* hip = Hip(m->Object, LEFT);
  // Taken from the left hip alone and used for both sides; without a hip the feet share one line.
  Word(m, WALKER_HALF_SPACING) = hip != nullptr ? hip->AttachmentOffset.y : 0;
  const WorldObject* knee = Child(hip, 0);
  Word(m, WALKER_CONTACT_OFFSET) = knee != nullptr ? knee->AttachmentOffset.y : 0;
  const int64_t top = type->Signed(MT_SPEED), stride = Stride(type), lift = Lift(type);
  const int64_t acceleration = type->Signed(MT_ACCELERATION);
  // 128 bits: the type's words may be as large as a word holds.
  __int128 speed = 0;
  // With top speed 64, stride 256, lift 64 and acceleration 2: 1024 * 320 / 256 = 1280, less 512 /
  // 256 = 2, gives 1278. The subtraction allows for the speed gained during the step.
  if (top >= 1 && stride >= 1)
    speed = __int128(top * 4096 / stride) * (lift + stride) / stride - stride * acceleration / (4 * top);
  m->Speed = speed > INT32_MAX ? INT32_MAX : speed < INT32_MIN ? INT32_MIN : int32_t(speed);
  Word(m, WALKER_START_SPEED) = m->Speed;
  // Its footsteps stand in for periodic emissions.
  m->EmissionCountdown = INT32_MAX;
}

void InitWalkerPose(WorldObject* object, WorldView* view) {
  ModuleInstance* m = WalkerOf(object);
  if (m == nullptr) return;
  const HeightResult ground = GetGroundHeightForView(view, object->Transform.t[0], object->Transform.t[1]);
  // One height, read under the object's centre, serves both feet; unreadable ground leaves the
  // object's own height.
  const int32_t height = ground.ok ? ground.height : object->Transform.t[2];
  for (uint32_t f = LEFT; f <= RIGHT; ++f) {
    const Point side = Along(object->Yaw + SideOf(f), Word(m, WALKER_HALF_SPACING));
    // Current and planned are set alike, so no step is under way. Writing the left x also ends the
    // WALKER_NO_POSE state.
    Word(m, WALKER_FOOT_X + f) = Word(m, WALKER_PLANNED_X + f) = Clamp32(object->Transform.t[0] + side.x);
    Word(m, WALKER_FOOT_Y + f) = Word(m, WALKER_PLANNED_Y + f) = Clamp32(object->Transform.t[1] + side.y);
    Word(m, WALKER_FOOT_Z + f) = Word(m, WALKER_PLANNED_Z + f) = height;
    Word(m, WALKER_FOOT_HEADING + f) = Word(m, WALKER_PLANNED_FOOT_HEADING + f) = object->Yaw;
    m->KindState[WALKER_NORMAL + f] = m->KindState[WALKER_PLANNED_NORMAL + f] = LEVEL_NORMAL;
  }
  Word(m, WALKER_START_HEADING) = Word(m, WALKER_PLANNED_HEADING) = object->Yaw;
}

void SolveWalkerLegs(WorldObject* object, WorldView* view) {
  (void)view;
  ModuleInstance* m = WalkerOf(object);
  if (m == nullptr || Word(m, WALKER_FOOT_X + LEFT) == WALKER_NO_POSE) return;
  Pose(m);
}

void WalkerStepEffects(WorldObject* hip, WorldView* view, ModuleInstance* m) {
  // The sound needs no foot object; only the emission does.
  PlayModuleSoundOnce(m, MT_FOOTSTEP_SOUND, view);
  const WorldObject* foot = FootObject(hip);
  if (foot == nullptr) return;
  const int32_t x = foot->Transform.t[0], y = foot->Transform.t[1], z = foot->Transform.t[2];
  // Any water at the foot selects the wet effect, and a type without the selected effect emits
  // nothing.
  const EffectType* effect = GetNearestWaterDepth(FieldOfView(view), x, y) > 0 ? m->Type->WaterEmission
                                                                                : m->Type->DryEmission;
  if (effect != nullptr)
    CreateEffect(EFFECT_REFERENCE_NONE, nullptr, foot->Yaw, foot->UpElevation, foot->UpAzimuth, z, y, x, effect, view);
}

void UpdateWalker(WorldView* view, ModuleInstance* m) {
  WorldObject* o = m->Object;
  UnitRecord* unit = m->Unit;
  if (o == nullptr || m->Type == nullptr || unit == nullptr) return;
  EmitDamageSmoke(view, m);
  // Assumed still until the comparison at the end shows that the body moved or turned.
  unit->OrderFlags |= UNIT_ORDER_STILL;
  ContactAndWater(m);
  WaterDamage(view, m);
  // Must come before any planning or posing, which would otherwise take the marker for a
  // coordinate.
  if (Word(m, WALKER_FOOT_X + LEFT) == WALKER_NO_POSE) InitWalkerPose(o, view);
  const int32_t oldX = o->Transform.t[0], oldY = o->Transform.t[1], oldHeading = o->Yaw;
  bool pose = true;
  const Goal goal = GoalOf(view, m);
  // A foot in the air comes first, then the second half of a turn; only a walker with both feet
  // down and no turn pending looks at its goal.
  if ((Gait(m) & (GAIT_LEFT_STEPPING | GAIT_RIGHT_STEPPING)) != 0) {
    AdvanceStep(view, m, goal);
  } else if ((Gait(m) & GAIT_TURNING) != 0) {
    SquaringStep(view, m, SquaringHeading(m), 0);
  } else if (!goal.any) {
    pose = Rest(view, m);
  } else {
    const int32_t difference = Wrap(int64_t(goal.direction) - o->Yaw);
    const bool straight = (Gait(m) & GAIT_STRAIGHT) != 0;
    // A waypoint ahead is stepped to even within the arrival distance; the arrival test below
    // serves one that lies off to the side or exactly underfoot.
    if (goal.distance > 0 && WithinOf(difference, straight ? STRAIGHT_CONE : WALK_CONE)) {
      WalkingStep(view, m, goal.distance, goal.direction, goal.x, goal.y);
    } else if (straight) {
      // The feet are brought level before a turn, since TurningStep plans from the body and the
      // standard spacing.
      SquaringStep(view, m, SquaringHeading(m), 0);
    } else if (goal.distance >= 0 && goal.distance <= ARRIVAL_DISTANCE) {
      Stop(m, goal);
    } else if (goal.distance == FACE_ONLY && WithinOf(difference, FACE_TOLERANCE)) {
      // Already facing the attack target: stand, and pose only if Rest asks for it.
      pose = Rest(view, m);
    } else {
      TurningStep(view, m, difference);
    }
  }
  if (pose) Pose(m);
  // The body alone decides; the shared movement update is skipped when only a leg has moved.
  if (o->Transform.t[0] != oldX || o->Transform.t[1] != oldY || o->Yaw != oldHeading) {
    UpdateModuleCommon(view, m);
    unit->OrderFlags &= ~UNIT_ORDER_STILL;
  }
  UpdateObjectTransform(o);
  UpdateObjectBandMasks(o, m->Type->Signed(MT_FOOTPRINT_RADIUS));
}

// Legs are posed in UpdateWalker, so the animation slot has nothing left to do.
void AnimateWalker(WorldView*, ModuleInstance*) {}

// The last two routines are called for an object, not a module, and therefore go through WalkerOf
// first.
void InstallWalkerRoutines() {
  ModuleKindTable.Update[MODULE_KIND_WALKER] = UpdateWalker;
  ModuleKindTable.Animate[MODULE_KIND_WALKER] = AnimateWalker;
  ModuleKindTable.Init[MODULE_KIND_WALKER] = ModuleKindInitWalker;
  InitWalkerPoseRoutine = InitWalkerPose;
  SolveWalkerLegsRoutine = SolveWalkerLegs;
}
