/*
 * Flies the shots from launch to impact and answers the questions targeting asks about them.
 * CreateShot pairs a pool slot with a world object; the object's update then runs Tick, which
 * sends beams to BeamTick and the rest to ProjectileTick, and both look for a hit with FindImpact
 * before dealing damage. A slot is free when its Object number is 0, and ending a shot zeroes the
 * slot, so callers must stop using it at once. LoadShotGraphics has to make the pool and
 * InstallShotRoutines has to enter the routines before shots can fly. Aiming, range, saving and
 * hashing work on the same types and pool.
 */
#include "world/shots.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/graphics_vectors.h"
#include "graphics/images.h"
#include "graphics/lights.h"
#include "graphics/models.h"
#include "graphics/scene.h"
#include "graphics/terrain_vectors.h"
#include "platform/memory_manager.h"
#include "resources/resource_files.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/damage.h"
#include "world/diplomacy.h"
#include "world/effects.h"
#include "world/fog_visibility.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/target_selection.h"
#include "world/terrain_queries.h"
#include "world/type_files.h"
#include "world/unit_orders.h"
#include "world/unit_services.h"
#include "world/units.h"
#include "world/world_objects.h"
#include "world/world_pick.h"

// The pool, the texture set and the palette belong to this code: LoadShotGraphics fills all three
// or leaves all three null.
ShotInstance* ShotPool = nullptr;
TextureSet* ShotTextureSet = nullptr;
PalResource* ShotPalette = nullptr;

namespace {

// A full turn is 0x10000, so 0x4000 is a quarter turn and, as a pitch, points straight up.
constexpr int32_t UPRIGHT = 0x4000;
constexpr int32_t HALF_TURN = 0x8000;
constexpr uint32_t ANGLE_MASK = 0xFFFF;
constexpr int32_t FLAT_PATH_HEIGHT = 0x1000;
constexpr int32_t PHASE_STEP = 0x10;
constexpr int32_t GROUND_AIM_TOLERANCE = 0x400;
constexpr int64_t BOOST_SHARE = -0xAAA;  // the boost counts two thirds
constexpr int64_t LEAD_BOOST_SHARE = 0xAB;
// Used as a speed so high that the flight time, and with it any lead, comes to nothing.
constexpr int32_t NO_LEAD = 0x7FFFFFFF;
constexpr uint32_t SIGHT_RADIUS = 0x1000;
constexpr uint32_t FRESH_VISIBILITY_FLAGS = OBJECT_REMEMBERED_CLEAR;
constexpr uint32_t VISIBILITY_CLASS_FLAGS = OBJECT_VISIBLE_NOW | OBJECT_REMEMBERED;
constexpr uint32_t LIGHT_RADIUS_SHIFT = 24;
constexpr uint32_t LIGHT_RADIUS_UNIT = 256;
constexpr uint32_t ATTACK_UNIT = 0x1;
constexpr uint32_t ATTACK_MATRIX_HIT = 0x100;
constexpr int64_t QUIET_CONTACT_TICKS = 100;  // twice the 50 ticks the two stamps must average
constexpr uint32_t RELATION_ALLIED = 8;
constexpr uint32_t FRIENDLY_FIRE_RELATION = 11, ALLIED_FIRE_RELATION = 12;
// A byte offset within a record. In the saved pool it is applied to the first record alone.
constexpr uint32_t FIRST_TRAIL_WORD = offsetof(ShotInstance, TrailCountdown);
constexpr uint32_t RECORD_WORDS = SHOT_RECORD_SIZE / 4;

// Model points by kind and index.
constexpr uint32_t POINT_KIND_LAUNCH = 3;  // index 0 launch, index 1 trail
constexpr uint32_t POINT_KIND_LIGHT = 4;

int32_t Field(const ShotType* type, uint32_t offset) { return RecordSigned(type->Record, offset); }
uint32_t Word(const ShotType* type, uint32_t offset) { return RecordWord(type->Record, offset); }
// Saturates instead of wrapping, so that an extreme type value cannot turn a large positive length
// into a negative one.
int32_t Clamp32(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }
// Headings stay within 0 to 0xFFFF; -0x100 becomes 0xFF00.
int32_t Wrap(int64_t angle) { return int32_t(uint64_t(angle) & ANGLE_MASK); }
// Pitches are signed 16-bit angles: -0x4000 points straight down.
int32_t Pitch(int64_t angle) { return int16_t(uint16_t(uint64_t(angle) & ANGLE_MASK)); }

// References are one-based so that 0 can mean "no type". A pointer from outside the table or to an
// empty slot also gives 0.
uint32_t TypeReference(const ShotType* type) {
  if (type < ShotTypeTable || type >= ShotTypeTable + SHOT_TYPE_SLOTS || type->Record == nullptr) return 0;
  return uint32_t(type - ShotTypeTable) + 1;
}

// The shot holds a one-based number, not a pointer, which is why the view has to be passed along
// wherever the object is needed.
WorldObject* ObjectOf(const WorldView* view, const ShotInstance* shot) {
  if (view == nullptr || view->ObjectPool == nullptr || shot->Object == 0 || shot->Object > view->PoolCapacity)
    return nullptr;
  return &view->ObjectPool[shot->Object - 1];
}
WorldObjectRef ObjectReference(const WorldView* view, const WorldObject* object) {
  if (object < view->ObjectPool || object >= view->ObjectPool + view->PoolCapacity) return 0;
  return WorldObjectRef(object - view->ObjectPool) + 1;
}
// The owner's address is checked against the pool before the slot is read; only then does a
// non-zero Object prove the shot is in use.
ShotInstance* ShotOfObject(const WorldObject* object) {
  auto* shot = static_cast<ShotInstance*>(object->Owner);
  if (ShotPool == nullptr || shot < ShotPool || shot >= ShotPool + SHOT_POOL_CAPACITY || shot->Object == 0)
    return nullptr;
  return shot;
}
// The module's reference is checked before its Object field is read, so an owner that is no pool
// module is not followed.
ModuleInstance* ModuleOfObject(const WorldObject* object) {
  if (object == nullptr || object->Class != WORLD_CLASS_UNIT) return nullptr;
  auto* module = static_cast<ModuleInstance*>(object->Owner);
  return ModuleReference(module) != 0 && module->Object != nullptr ? module : nullptr;
}
// A reference can outlive what it names. LiveModule and LiveUnit return null for a free slot, and
// the callers then act as if there were no target or shooter.
ModuleInstance* LiveModule(ModuleRef reference) {
  ModuleInstance* m = ModuleAt(reference);
  return m != nullptr && m->Object != nullptr ? m : nullptr;
}
UnitRecord* LiveUnit(UnitRef reference) {
  UnitRecord* u = UnitAt(reference);
  return u != nullptr && u->Object != 0 ? u : nullptr;
}
// The mask keeps the class inside the per-armour tables whatever the type file holds. This needs
// SHOT_ARMOUR_CLASSES to be a power of two.
uint32_t ArmourOf(const ModuleInstance* m) {
  return m->Type != nullptr ? m->Type->Word(MT_ARMOUR_CLASS) & (SHOT_ARMOUR_CLASSES - 1) : 0;
}

// ---- arithmetic ---------------------------------------------------------------

using Wide = __int128;

// Finds the root, rounded down, one binary digit at a time using integers alone. For 10 the first
// digit is 4, leaving 6 with root 4; at digit 1 the test 6 >= 5 holds, and the root becomes 2 + 1
// = 3. For 0 the digit runs out at once and the result is 0.
uint64_t SquareRoot128(unsigned __int128 value) {
  unsigned __int128 root = 0, bit = static_cast<unsigned __int128>(1) << 126;
  while (bit > value) bit >>= 2;
  while (bit != 0) {
    if (value >= root + bit) {
      value -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return uint64_t(root);
}

// Atan2Angle of two wide values, both halved alike until they fit.
int32_t WideAtan2(Wide y, Wide x) {
  // Halving both values keeps their ratio and so the angle, apart from rounding. The limits are
  // symmetric, so INT32_MIN is not passed on either.
  while (y > INT32_MAX || y < -Wide(INT32_MAX) || x > INT32_MAX || x < -Wide(INT32_MAX)) {
    y /= 2;
    x /= 2;
  }
  return Atan2Angle(int32_t(y), int32_t(x));
}

// The pitch is filled in even when the point is out of reach. ShotLaunchVector uses it regardless,
// while BallisticAim refuses to fire on the flag.
struct Ballistic {
  bool reachable;  // the discriminant is not negative
  int32_t pitch;
};
// The pitch that lands a shot of speed v and gravity g at horizontal distance
// r and height dz: the flat path near the muzzle's height, else the high one.
Ballistic BallisticPitch(int64_t r, int64_t dz, const ShotType* type) {
  // Within 32 bits every term stays below 2^126.
  r = std::min<int64_t>(r, INT32_MAX);
  dz = std::clamp<int64_t>(dz, INT32_MIN, INT32_MAX);
  const Wide v = Field(type, ST_SPEED), g = Field(type, ST_GRAVITY);
  const Wide v2 = v * v, gr = g * r;
  // The launch angle solves tan(pitch) = (v2 -/+ sqrt(d)) / (g * r). With v = 100, g = 10, r = 600
  // and dz = 0: v2 = 10000, gr = 6000, d = 64000000 and the root is 8000. The flat path has the
  // slope 2000 / 6000, about 18 degrees, the high one 18000 / 6000, about 72 degrees.
  const Wide d = v2 * v2 - 2 * g * dz * v2 - gr * gr;
  // A negative d means no angle reaches the point. With the root taken as 0 both solutions meet in
  // the slope v2 / gr.
  const Wide root = d > 0 ? Wide(SquareRoot128(static_cast<unsigned __int128>(d))) : 0;
  const bool flat = -FLAT_PATH_HEIGHT < dz && dz < FLAT_PATH_HEIGHT;
  return {d >= 0, WideAtan2(flat ? v2 - root : v2 + root, gr)};
}

struct Offset {
  int64_t x, y, z, r;
};
// Target first, then start, each in the order z, y, x. The subtraction is done in 64 bits because
// two 32-bit positions can lie further apart than 32 bits hold; r is the horizontal distance.
Offset Difference(int32_t tz, int32_t ty, int32_t tx, int32_t sz, int32_t sy, int32_t sx) {
  Offset d{int64_t(tx) - sx, int64_t(ty) - sy, int64_t(tz) - sz, 0};
  d.r = int64_t(SquareRoot128(static_cast<unsigned __int128>(Wide(d.x) * d.x + Wide(d.y) * d.y)));
  return d;
}
// Halving brings a difference of up to 32 bits plus sign back into range without changing the
// direction: 4000000000 becomes 2000000000. With flat set the height is left out, for callers that
// want just the heading.
VectorAngles AnglesOf(const Offset& d, bool flat) {
  return VectorToAngles(Clamp32(d.x / 2), Clamp32(d.y / 2), flat ? 0 : Clamp32(d.z / 2));
}

// While boosting, the speed grows with the square of the age, so the boost covers only a third of
// the distance full speed would; two thirds of it are taken off the life. Lifetime 100 and boost
// 30 count as 80 ticks, which at speed 50 gives 4000.
int32_t RangeRuleLength(const ShotType* type) {
  const int64_t ticks =
      int64_t(Field(type, ST_LIFETIME)) + ((BOOST_SHARE * Field(type, ST_BOOST)) >> 12);
  return Clamp32(int64_t(Field(type, ST_SPEED)) * ticks);
}

// ---- the shot's object --------------------------------------------------------

uint32_t TintChannelProduct(uint32_t colour, uint32_t tint) {
  // Each byte is widened to 12 bits before the product, so that full by full stays full: 255
  // becomes 4095, and 4095 * 4095 >> 16 is 255 again. Likewise 128 tinted with 255 stays 128.
  uint32_t out = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    const uint32_t a = (colour >> shift) & 0xFF, b = (tint >> shift) & 0xFF;
    out |= ((((a * 257) >> 4) * ((b * 257) >> 4)) >> 16) << shift;
  }
  return out;
}

// The light is left to fade on its own and unhooked before the object goes. Zeroing the record is
// what frees the slot, so anything still needed from the shot must be copied out before this call.
void EndShot(ShotInstance* s, WorldObject* o, const ShotType* type) {
  if (o != nullptr) {
    FadeOutLight(o->Light, Field(type, ST_LIGHT_FADE_OUT));
    o->Light = nullptr;
    if ((o->Flags & OBJECT_IN_USE) != 0) FreeWorldObject(o);
  }
  std::memset(static_cast<void*>(s), 0, sizeof(ShotInstance));
}

// Sums are made unsigned so that a position at the edge of the range wraps in a defined way. The
// light gets the same step and so keeps its place relative to the shot.
void MoveBy(WorldObject* o, const Vector3& v) {
  int32_t* t = o->Transform.t;
  t[0] = int32_t(uint32_t(t[0]) + uint32_t(v.x));
  t[1] = int32_t(uint32_t(t[1]) + uint32_t(v.y));
  t[2] = int32_t(uint32_t(t[2]) + uint32_t(v.z));
  if (o->Light != nullptr) {
    o->Light->Position.x = int32_t(uint32_t(o->Light->Position.x) + uint32_t(v.x));
    o->Light->Position.y = int32_t(uint32_t(o->Light->Position.y) + uint32_t(v.y));
    o->Light->Position.z = int32_t(uint32_t(o->Light->Position.z) + uint32_t(v.z));
  }
}

// Changes x and y and keeps the height. Going through MoveBy takes the light along.
void PlaceAt(WorldObject* o, int32_t x, int32_t y) {
  const Vector3 v{int32_t(uint32_t(x) - uint32_t(o->Transform.t[0])), int32_t(uint32_t(y) - uint32_t(o->Transform.t[1])),
                  0};
  MoveBy(o, v);
}

// Where a steered shot steers: the target's object, for a salvo vehicle its
// first child object, raised by the target type's aim height.
Vector3 AimPointOf(const ModuleInstance* m) {
  const WorldObject* object = m->Object;
  // The child object's position is used as it is; the aim height is added just for the vehicle or
  // module itself, in the return below.
  if (m->Type != nullptr && m->Type->Kind() == MODULE_KIND_SALVO_VEHICLE && AttachmentSlots(object) > 0 &&
      object->Attachments[0] != nullptr) {
    const int32_t* t = object->Attachments[0]->Transform.t;
    return {t[0], t[1], t[2]};
  }
  const int32_t* t = object->Transform.t;
  return {t[0], t[1], Clamp32(int64_t(t[2]) + (m->Type != nullptr ? m->Type->Signed(MT_AIM_HEIGHT) : 0))};
}

Vector3 Along(const WorldObject* o, int32_t pitch, int32_t heading, int32_t distance) {
  const Vector3 v = AnglesToVector(pitch, heading, distance);
  const int32_t* t = o->Transform.t;
  return {int32_t(uint32_t(t[0]) + uint32_t(v.x)), int32_t(uint32_t(t[1]) + uint32_t(v.y)),
          int32_t(uint32_t(t[2]) + uint32_t(v.z))};
}

// ---- impact -------------------------------------------------------------------

enum class HitKind { None, Object, Water, Ground };
// The module belongs to a hit on an object and the terrain class to a hit on the ground. With kind
// None the other fields must not be used.
struct Impact {
  HitKind kind;
  int32_t distance;
  ModuleInstance* module;
  uint32_t terrainClass;
};

// The three rays, filtered by what the type reacts to, and the nearest kept.
Impact FindImpact(WorldView* view, const WorldObject* o, const ShotInstance* s, const ShotType* type, int32_t pitch,
                  int32_t length) {
  const int32_t* t = o->Transform.t;
  const int32_t heading = o->UpAzimuth;
  const UnitRecord* shooter = LiveUnit(s->Shooter);
  // The shooter's own object is left out of the ray, since the shot starts at it. Once the shooter
  // is gone there is nothing to leave out.
  const WorldObject* ignore = shooter != nullptr ? UnitObject(view, shooter) : nullptr;
  int32_t objectDistance = RAY_NO_HIT, groundDistance = RAY_NO_HIT, waterDistance = RAY_NO_HIT;
  ModuleInstance* module = nullptr;
  const ObjectRayHit met = ShotCalls.TraceRayToObjects(view, t[0], t[1], t[2], heading, pitch, length, ignore);
  if (met.distance != RAY_NO_HIT) {
    module = ModuleOfObject(met.object);
    // A module counts as hit only if the type has an effect for its armour class; otherwise the
    // shot flies on through it. Ground and water follow the same rule, so MakeImpactEffect can use
    // the effect chosen here without testing it.
    if (module != nullptr && type->HitEffects[ArmourOf(module)] != nullptr) objectDistance = met.distance;
  }
  uint32_t terrainClass = 0;
  if (view->Field != nullptr) {
    const int32_t ground = TraceRayToGround(view->Field, t[0], t[1], t[2], heading, pitch, length, &terrainClass);
    if (ground != RAY_NO_HIT && terrainClass < SHOT_TERRAIN_CLASSES && type->GroundEffects[terrainClass] != nullptr)
      groundDistance = ground;
    if (type->WaterEffect != nullptr) waterDistance = TraceRayToWater(view->Field, t[0], t[1], t[2], heading, pitch, length);
  }
  // The object is assumed first and replaced only by something strictly nearer, so it wins ties.
  // With object 500, ground 300 and water 400 the ground is taken; with water at 200 it is the
  // water. This relies on RAY_NO_HIT sorting behind every real distance.
  Impact impact{HitKind::Object, objectDistance, module, terrainClass};
  if (waterDistance < groundDistance) {
    if (waterDistance < objectDistance) impact = {HitKind::Water, waterDistance, nullptr, 0};
  } else if (groundDistance < objectDistance) {
    impact = {HitKind::Ground, groundDistance, nullptr, terrainClass};
  }
  if (impact.distance == RAY_NO_HIT || impact.distance > length) impact.kind = HitKind::None;
  return impact;
}

void MakeImpactEffect(WorldView* view, const WorldObject* o, const ShotType* type, const Impact& impact, int32_t pitch) {
  const Vector3 at = Along(o, pitch, o->UpAzimuth, impact.distance);
  switch (impact.kind) {
    case HitKind::Object:
      // The effect faces back along the shot: heading 0x3000 turns into 0xB000, and a pitch of
      // -0x400 into 0x400.
      CreateEffect(EFFECT_REFERENCE_NONE, nullptr, 0, Wrap(-int64_t(pitch)), Wrap(int64_t(o->UpAzimuth) + HALF_TURN),
                   at.z, at.y, at.x, type->HitEffects[ArmourOf(impact.module)], view);
      break;
    case HitKind::Water:
      CreateEffect(EFFECT_REFERENCE_NONE, nullptr, 0, UPRIGHT, 0, at.z, at.y, at.x, type->WaterEffect, view);
      break;
    case HitKind::Ground: {
      // Carries the shot type and the terrain class along with the ground effect, which the other
      // two kinds of hit do without.
      CraterReference crater{type, impact.terrainClass};
      CreateEffect(EFFECT_REFERENCE_CRATER, &crater, 0, UPRIGHT, 0, at.z, at.y, at.x,
                   type->GroundEffects[impact.terrainClass], view);
      break;
    }
    case HitKind::None: break;
  }
}

// Player 0 stands in when the shooter no longer exists, so a late hit still deals its damage.
uint32_t AttackerOf(const ShotInstance* s) {
  const UnitRecord* shooter = LiveUnit(s->Shooter);
  return shooter != nullptr ? shooter->Player : 0;
}

// A projectile's hit ends it: the slot is free before the damage is dealt.
void Strike(WorldView* view, WorldObject* o, ShotInstance* s, const ShotType* type, const Impact& impact, int32_t pitch) {
  // ReportHit and the impact effect need the live shot and its object, so they come before
  // EndShot. The attacker and the heading are copied out for the same reason; the type lies in the
  // type table and outlives the shot.
  if (impact.kind == HitKind::Object) ReportHit(impact.module, s);
  MakeImpactEffect(view, o, type, impact, pitch);
  const uint32_t attacker = AttackerOf(s);
  const int32_t heading = o->UpAzimuth;
  EndShot(s, o, type);
  if (impact.kind == HitKind::Object)
    DamageUnit(heading, attacker, Field(type, ST_DAMAGE + 4 * ArmourOf(impact.module)), impact.module);
}

// ---- flight -------------------------------------------------------------------

void Steer(WorldObject* o, const ShotInstance* s, const ShotType* type, int32_t pitch) {
  // A rate of 0 or a lost target leaves the course as it is, so the shot flies straight on.
  const int32_t rate = Field(type, ST_STEERING);
  const ModuleInstance* target = LiveModule(s->Target);
  if (rate == 0 || target == nullptr) return;
  const Vector3 aim = AimPointOf(target);
  const int32_t* t = o->Transform.t;
  const Offset d = Difference(aim.z, aim.y, aim.x, t[2], t[1], t[0]);
  const VectorAngles wanted = AnglesOf(d, false);
  // A negative rate works like its positive value. INT32_MIN is raised by one first because its
  // absolute value does not fit.
  const int32_t limit = std::abs(std::max(rate, -INT32_MAX));
  // The 16-bit difference picks the shorter way round: from 0xFF00 to 0x0100 it is 0x200, not
  // almost a full turn back. With a limit of 0x100 the new heading is 0.
  const int32_t turn = std::clamp<int32_t>(int16_t(uint32_t(wanted.azimuth) - uint32_t(o->UpAzimuth)), -limit, limit);
  // Compared with the true flight pitch but added to the shown elevation, so the pitch offset
  // between the two is kept.
  const int32_t climb = Clamp32(std::clamp<int64_t>(int64_t(wanted.elevation) - pitch, -limit, limit));
  o->UpAzimuth = Wrap(int64_t(o->UpAzimuth) + turn);
  o->UpElevation = Pitch(int64_t(o->UpElevation) + climb);
}

// False when the shot ended.
bool FlyByClass(WorldObject* o, ShotInstance* s, const ShotType* type) {
  // A loaded age may be anything; below 0 it counts as 0.
  const int64_t t = std::max(s->Age, 0), boost = Field(type, ST_BOOST), v = Field(type, ST_SPEED);
  switch (Word(type, ST_FLIGHT_CLASS)) {
    case SHOT_ROCKET: {
      // Without a boost the speed set at launch stays, and so does the pitch offset.
      if (boost <= 0) break;
      const int64_t u = std::min(t, boost);
      // The speed rises with the square of the age until the boost ends. Boost 10 and speed 100
      // give 25 / 10 = 2 and then 20 at age 5, and the full 100 from age 10 on.
      s->Speed = Clamp32(((u * u / boost) * v) / boost);
      const int64_t offset = Field(type, ST_PITCH_OFFSET);
      if (offset != 0) {
        // The offset shrinks evenly from its full value at age 0 to 0 at twice the boost: 0x400
        // with boost 10 is 0x100 at age 15. Only its change is added to the elevation, which
        // leaves any steering in place.
        const int32_t next = Clamp32((std::max<int64_t>(2 * boost - t, 0) * offset / boost) >> 1);
        o->UpElevation = Pitch(int64_t(o->UpElevation) + next - s->PitchOffset);
        s->PitchOffset = next;
      }
      break;
    }
    case SHOT_RISE_AND_DROP: {
      const ModuleInstance* target = LiveModule(s->Target);
      // A negative elevation marks the falling half. From here the shot is kept above the target
      // each tick and the speed it had reached is no longer changed.
      if (o->UpElevation < 0) {
        // Without a target left it falls straight down.
        if (target != nullptr) PlaceAt(o, target->Object->Transform.t[0], target->Object->Transform.t[1]);
        break;
      }
      if (boost > 0) {
        const int64_t u = std::min(t, boost);
        // The same rise as for the rocket, but with the third power of the age, so the start is
        // slower.
        s->Speed = Clamp32((((u * u) / boost * u) / boost * v) / boost);
      }
      // At exactly this age the shot jumps over the target and its pitch changes sign, from
      // climbing to falling. With no target there is nowhere to come down, so it ends without an
      // impact.
      if (t == Field(type, ST_RISE)) {
        if (target == nullptr) {
          EndShot(s, o, type);
          return false;
        }
        PlaceAt(o, target->Object->Transform.t[0], target->Object->Transform.t[1]);
        o->UpElevation = Pitch(-int64_t(o->UpElevation));
      }
      break;
    }
    case SHOT_BALLISTIC: {
      // Gravity changes the stored velocity, and speed and angles are then derived from it for the
      // next tick's move. The pitch offset is added because ProjectileTick subtracts it again.
      s->Velocity[2] = int32_t(uint32_t(s->Velocity[2]) - uint32_t(Field(type, ST_GRAVITY)));
      const Vector3 velocity{s->Velocity[0], s->Velocity[1], s->Velocity[2]};
      const VectorAnglesLength a = VectorToAnglesAndLengthAt(&velocity);
      s->Speed = Clamp32(a.length);
      o->UpAzimuth = a.azimuth;
      o->UpElevation = Pitch(int64_t(a.elevation) + s->PitchOffset);
      break;
    }
    default: break;
  }
  return true;
}

void Spin(WorldObject* o, const ShotType* type) {
  o->Yaw = Wrap(int64_t(o->Yaw) + Field(type, ST_SPIN));
  o->Flags |= OBJECT_TRANSFORM_CHANGED;
  UpdateObjectTransform(o);
  UpdateObjectBandMasks(o, 0);
}

bool ProjectileTick(WorldView* view, WorldObject* o, ShotInstance* s, const ShotType* type) {
  // The elevation includes the pitch offset, which only tilts the model; without it this is the
  // direction of flight.
  const int32_t pitch = Pitch(int64_t(o->UpElevation) - s->PitchOffset);
  const int32_t length = std::max(s->Speed, 0);
  // The whole step is tested before the shot moves, so a fast shot cannot jump over something
  // thinner than its step.
  const Impact impact = FindImpact(view, o, s, type, pitch, length);
  if (impact.kind != HitKind::None) {
    Strike(view, o, s, type, impact, pitch);
    return false;
  }
  if (Word(type, ST_FLIGHT_CLASS) != SHOT_BEAM) {
    MoveBy(o, AnglesToVector(pitch, o->UpAzimuth, s->Speed));
    // Steering works from the new position and affects the next tick. The same holds for the speed
    // FlyByClass sets below.
    Steer(o, s, type, pitch);
  }
  o->Yaw = Wrap(int64_t(o->Yaw) + Field(type, ST_SPIN));
  o->Flags |= OBJECT_TRANSFORM_CHANGED;
  if (!FlyByClass(o, s, type)) return false;
  UpdateObjectTransform(o);
  UpdateObjectBandMasks(o, 0);
  return true;
}

void BeamTick(WorldView* view, WorldObject* o, ShotInstance* s, const ShotType* type) {
  // At least 1, because the damage is divided by it.
  const int32_t lifetime = std::max(Field(type, ST_LIFETIME), 1);
  // A beam stands still and reaches its full length, speed times lifetime, in every tick.
  const int32_t length = std::max(Clamp32(int64_t(Field(type, ST_SPEED)) * lifetime), 0);
  const int32_t pitch = Pitch(int64_t(o->UpElevation) - s->PitchOffset);
  const Impact impact = FindImpact(view, o, s, type, pitch, length);
  if (impact.kind == HitKind::Object) {
    ReportHit(impact.module, s);
    // The effect is made once per beam, at its first impact of whatever kind, although the ray is
    // traced anew each tick.
    if ((s->Flags & SHOT_FLAG_IMPACT_MADE) == 0) {
      MakeImpactEffect(view, o, type, impact, pitch);
      s->Flags |= SHOT_FLAG_IMPACT_MADE;
    }
    // Damage comes in portions per tick while the beam meets a module: 100 over a lifetime of 8
    // gives 12, the fraction being dropped.
    DamageUnit(o->UpAzimuth, AttackerOf(s), Field(type, ST_DAMAGE + 4 * ArmourOf(impact.module)) / lifetime,
               impact.module);
  } else if (impact.kind != HitKind::None && (s->Flags & SHOT_FLAG_IMPACT_MADE) == 0) {
    MakeImpactEffect(view, o, type, impact, pitch);
    s->Flags |= SHOT_FLAG_IMPACT_MADE;
  }
  Spin(o, type);
}

// One tick; false when the shot has ended.
bool Tick(WorldView* view, WorldObject* o, ShotInstance* s, const ShotType* type) {
  s->Age = Clamp32(int64_t(s->Age) + 1);
  const int32_t period = Field(type, ST_ANIMATION_PERIOD), frames = Field(type, ST_FRAME_COUNT);
  if (period > 0) {
    // A phase step of 0x10 against a period of 0x40 changes the frame every fourth tick.
    // CreateShot starts the phase at a full period, so the first tick already moves on by one
    // frame.
    s->AnimationPhase = Clamp32(int64_t(s->AnimationPhase) + PHASE_STEP);
    if (s->AnimationPhase >= period) {
      s->AnimationPhase -= period;
      if (frames >= 2) {
        // A loaded frame below 0 counts as 0, so that the remainder stays a valid frame number.
        s->Frame = int32_t((std::max<int64_t>(s->Frame, 0) + 1) % frames);
        o->FrameOffset = s->Frame;
      }
    }
  }
  // Life is counted before the flight, so a shot of lifetime 21 makes 20 moves. Running out ends
  // it quietly, with neither effect nor damage.
  s->LifeLeft = Clamp32(int64_t(s->LifeLeft) - 1);
  if (s->LifeLeft <= 0) {
    EndShot(s, o, type);
    return false;
  }
  // An interval of 0 never passes the first test and so means no trail. The countdown is refilled
  // even when the model has no trail point.
  if (s->TrailCountdown > 0 && --s->TrailCountdown == 0) {
    s->TrailCountdown = Field(type, ST_TRAIL_INTERVAL);
    if (const ModelPoint* point = FindModelPointEntry(1, POINT_KIND_LAUNCH, o->Model)) {
      const Vector3 at = TransformModelPoint(point, o);
      CreateEffect(EFFECT_REFERENCE_NONE, nullptr, 0, UPRIGHT, 0, at.z, at.y, at.x, type->TrailEffect, view);
    }
  }
  if (Word(type, ST_FLIGHT_CLASS) == SHOT_BEAM) {
    BeamTick(view, o, s, type);
    // BeamTick reports nothing back, so the slot itself tells whether the shot still exists.
    return s->Object != 0;
  }
  return ProjectileTick(view, o, s, type);
}

// ---- references ---------------------------------------------------------------

void DropModuleFromShot(WorldObject* object, ModuleInstance* module) {
  // Clears the number when the module goes; otherwise the shot would steer at whatever takes that
  // pool slot next. DropUnitFromShot does the same for the shooter.
  ShotInstance* s = ShotOfObject(object);
  if (s != nullptr && s->Target == ModuleReference(module)) s->Target = 0;
}
void DropUnitFromShot(WorldObject* object, UnitRecord* unit) {
  ShotInstance* s = ShotOfObject(object);
  if (s != nullptr && s->Shooter == UnitReference(unit)) s->Shooter = 0;
}

// Shots meet units' objects only.
ObjectRayHit UnitObjectRay(WorldView* view, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch, int32_t length,
                           const WorldObject* ignore) {
  const RayObjectHit hit = TraceRayToObjects(view, x, y, z, yaw, pitch, length, WORLD_CLASS_UNIT, ignore);
  // A ray that met no object is turned into RAY_NO_HIT, so callers can judge by the distance
  // alone.
  return {hit.object != nullptr ? hit.distance : RAY_NO_HIT, hit.object};
}

void FreeGraphicsAndPool() {
  // The pointers are cleared along with the memory: a null pool is how the other routines know
  // that there are no shots.
  if (ShotPool != nullptr) IgnoreFailure(FreeMemory(ShotPool));
  ShotPool = nullptr;
  SceneVectors.FreeTextureSetFile(ShotTextureSet);
  ShotTextureSet = nullptr;
  if (ShotPalette != nullptr) GraphicsVectors.FreePalFile(ShotPalette);
  ShotPalette = nullptr;
}


}  // namespace

// Collision, the cancelling of orders and diplomacy are reached through this table, so replacing
// an entry redirects all the uses in this code.
ShotRoutines ShotCalls = {
    .TraceRayToObjects = UnitObjectRay,
    .OrderCancelAttack = OrderCancelAttack,
    .TestPlayerFlag = TestPlayerFlag,
    .GetRelation = GetRelation,
    .SetRelation = SetRelation,
};

const ShotType* ShotTypeOf(const ShotInstance* shot) {
  // The range is checked before the table is indexed. A slot whose type has been unloaded gives
  // null, and the shot is then neither updated, saved nor hashed.
  if (shot->Type == 0 || shot->Type > SHOT_TYPE_SLOTS) return nullptr;
  const ShotType* type = &ShotTypeTable[shot->Type - 1];
  return type->Record != nullptr ? type : nullptr;
}

// Ties shots into the object system: updating, visibility and sound through the class table, the
// clearing of lost references through the drop tables, and aiming through the target selection.
void InstallShotRoutines() {
  WorldObjectClassTable[OBJECT_OP_UPDATE][WORLD_CLASS_SHOT] = ShotObjectUpdate;
  WorldObjectClassTable[OBJECT_OP_REFRESH_VISIBILITY][WORLD_CLASS_SHOT] = ShotObjectRefreshVisibility;
  WorldObjectClassTable[OBJECT_OP_MARK_SIGHT][WORLD_CLASS_SHOT] = EmptyWorldObjectRoutine;
  WorldObjectClassTable[OBJECT_OP_ANIMATE][WORLD_CLASS_SHOT] = ShotObjectAnimate;
  ModuleReferenceDrops[WORLD_CLASS_SHOT] = DropModuleFromShot;
  UnitReferenceDrops[WORLD_CLASS_SHOT] = DropUnitFromShot;
  TargetSelectionCalls.BallisticAim = BallisticAim;
}

Status ValidateShotDamageTables(bool (*variantLoaded)(uint32_t variant)) {
  for (uint32_t i = 0; i < SHOT_TYPE_SLOTS; ++i) {
    const ShotType* type = &ShotTypeTable[i];
    if (type->Record == nullptr) continue;
    for (uint32_t c = 0; c < SHOT_TERRAIN_CLASSES; ++c) {
      const int32_t variant = Field(type, ST_CRATER_VARIANTS + 4 * c);
      // A negative variant is allowed and is not looked up. Without a callback only the upper
      // limit is tested. The error carries the slot of the offending type.
      if (variant >= int32_t(SHOT_TERRAIN_VARIANTS) ||
          (variant >= 0 && variantLoaded != nullptr && !variantLoaded(uint32_t(variant))))
        return FailWithNumber(ERROR_SHOT_CRATER_VARIANT, i);
    }
  }
  return Success();
}

Status LoadShotGraphics(const char16_t* baseName) {
  // What was loaded before goes first, so a failure further down leaves no graphics and no pool
  // rather than a mixture.
  FreeGraphicsAndPool();
  char16_t name[FILE_PATH_UNITS] = {};
  size_t n = 0;
  // Leaves room for the dot and the closing zero. The same buffer then serves both files, with
  // only the extension exchanged.
  for (; baseName[n] != 0 && n + 2 < FILE_PATH_UNITS; ++n) name[n] = baseName[n];
  name[n] = u'.';
  const Result<TextureSet*> set = SceneVectors.LoadTextureSetFile(SetExtensionTag(TAG_GFX, name));
  if (set.Failed()) return set;
  ShotTextureSet = set.value;
  if (UnitUpcalls.AdvanceLoadingProgress != nullptr) UnitUpcalls.AdvanceLoadingProgress();
  const Result<PalResource*> palette = GraphicsVectors.LoadPalFile(SetExtensionTag(TAG_PAL, name));
  if (palette.Failed()) {
    FreeGraphicsAndPool();
    return palette;
  }
  ShotPalette = palette.value;
  if (UnitUpcalls.AdvanceLoadingProgress != nullptr) UnitUpcalls.AdvanceLoadingProgress();
  const Result<void*> block = AllocateMemory(SHOT_SAVE_SIZE);
  if (block.Failed()) {
    FreeGraphicsAndPool();
    return block;
  }
  // All zero means every slot is free, since Object is 0 in each.
  std::memset(block.value, 0, SHOT_SAVE_SIZE);
  ShotPool = static_cast<ShotInstance*>(block.value);
  if (UnitUpcalls.AdvanceLoadingProgress != nullptr) UnitUpcalls.AdvanceLoadingProgress();
  return Success();
}

void FreeShotGraphics() {
  FreeGraphicsAndPool();
  FreeShotTypes();
}

// The starting direction by flight class: straight up, the ballistic solution, or the direct line.
// Only the direct line gets the type's pitch offset, capped so that the shot does not tip over
// backwards: 0x3F00 plus 0x400 gives 0x4000.
LaunchVector ShotLaunchVector(int32_t tz, int32_t ty, int32_t tx, int32_t sz, int32_t sy, int32_t sx,
                              const ShotType* type) {
  const Offset d = Difference(tz, ty, tx, sz, sy, sx);
  switch (Word(type, ST_FLIGHT_CLASS)) {
    case SHOT_RISE_AND_DROP: return {0, UPRIGHT};
    case SHOT_BALLISTIC: return {AnglesOf(d, true).azimuth, BallisticPitch(d.r, d.z, type).pitch};
    default: {
      const VectorAngles a = AnglesOf(d, false);
      return {a.azimuth, Clamp32(std::min<int64_t>(int64_t(a.elevation) + Field(type, ST_PITCH_OFFSET), UPRIGHT))};
    }
  }
}

void CreateShot(ModuleInstance* targetModule, UnitRecord* shooter, int32_t tz, int32_t ty, int32_t tx, int32_t sz,
                int32_t sy, int32_t sx, const ShotType* type, WorldView* view) {
  if (type == nullptr || type->Record == nullptr || ShotPool == nullptr || view == nullptr) return;
  // The slot is looked for before an object is taken, so a full pool costs no object. With either
  // one exhausted the shot is simply not made.
  ShotInstance* s = std::find_if(ShotPool, ShotPool + SHOT_POOL_CAPACITY,
                                 [](const ShotInstance& slot) { return slot.Object == 0; });
  if (s == ShotPool + SHOT_POOL_CAPACITY) return;
  const Result<WorldObject*> taken = AllocWorldObject(view);
  if (taken.Failed()) return;
  WorldObject* o = taken.value;
  LinkWorldObject(o);
  *s = ShotInstance{};
  s->Type = TypeReference(type);
  s->Object = ObjectReference(view, o);
  o->Class = WORLD_CLASS_SHOT;
  o->Owner = s;
  o->Transform.t[0] = sx;
  o->Transform.t[1] = sy;
  o->Transform.t[2] = sz;
  s->LifeLeft = Field(type, ST_LIFETIME);
  // A boosted shot starts from rest; FlyByClass brings it up to speed.
  s->Speed = Field(type, ST_BOOST) != 0 ? 0 : Field(type, ST_SPEED);
  s->Shooter = UnitReference(shooter);
  s->Target = ModuleReference(targetModule);
  s->PitchOffset = Field(type, ST_PITCH_OFFSET);
  s->AnimationPhase = Field(type, ST_ANIMATION_PERIOD);
  s->TrailCountdown = Field(type, ST_TRAIL_INTERVAL);

  const LaunchVector launch = ShotLaunchVector(tz, ty, tx, sz, sy, sx, type);
  o->UpAzimuth = launch.heading;
  o->UpElevation = Pitch(launch.pitch);
  o->Yaw = launch.heading;
  const Vector3 velocity = AnglesToVector(launch.pitch, launch.heading, Field(type, ST_SPEED));
  s->Velocity[0] = velocity.x;
  s->Velocity[1] = velocity.y;
  s->Velocity[2] = velocity.z;
  if (Word(type, ST_FLIGHT_CLASS) == SHOT_BALLISTIC) {
    // With a vertical speed of 100 and gravity 10 this gives 105, and the call below lowers it to
    // 95, which is v - g/2.
    s->Velocity[2] = Clamp32(int64_t(velocity.z) + Field(type, ST_GRAVITY) / 2);
    // A tick moves before its gravity step: the first move already takes the
    // first step's gravity, so that the moves are v - g/2, v - 3g/2, ... and
    // the stepped flight lands where the parabola does.
    FlyByClass(o, s, type);
  }

  o->Textures = ShotTextureSet;
  o->Palette = ShotPalette;
  o->Model = type->Model.model;
  o->Radius = o->Model != nullptr ? uint32_t(o->Model->Radius) : 0;
  o->PartMask = 0xFFFFFFFF;
  o->Flags |= OBJECT_TRANSFORM_CHANGED;
  UpdateObjectTransform(o);  // the model points need the object's frame
  // One word holds the colour and, in its top byte, the radius in units of 256: 0x08 there means
  // 2048. Colour 0, or a model without a light point, gives no light.
  if (const uint32_t colour = Word(type, ST_LIGHT_COLOUR); colour != 0) {
    if (const ModelPoint* point = FindModelPointEntry(0, POINT_KIND_LIGHT, o->Model)) {
      const Vector3 at = TransformModelPoint(point, o);
      o->Light = AddLight(at.x, at.y, at.z, colour & LIGHT_COLOUR_MASK,
                          int32_t((colour >> LIGHT_RADIUS_SHIFT) * LIGHT_RADIUS_UNIT), Field(type, ST_LIGHT_FADE_IN));
    }
  }
  // Visibility is worked out at launch, so the shot is drawn or hidden correctly before the first
  // refresh reaches it.
  const uint32_t area = GetPlayersSeeingArea(view->Field, SIGHT_RADIUS, sx, sy);
  o->Flags |= ClassifyPlayerVisibility(FRESH_VISIBILITY_FLAGS, 0, area, view->ViewPlayer) | FRESH_VISIBILITY_FLAGS;
  s->VisibilityPairs = CombinePlayerVisibility(FRESH_VISIBILITY_FLAGS, 0, area);
  o->Colour = TintChannelProduct(GetObjectFadeTarget(o), Word(type, ST_COLOUR));
  UpdateObjectTransform(o);
  UpdateObjectBandMasks(o, 0);
  // Last, because the effect takes the final angles and a point of the finished transform.
  if (const ModelPoint* point = FindModelPointEntry(0, POINT_KIND_LAUNCH, o->Model)) {
    const Vector3 at = TransformModelPoint(point, o);
    CreateEffect(EFFECT_REFERENCE_NONE, nullptr, o->Yaw, o->UpElevation, o->UpAzimuth, at.z, at.y, at.x,
                 type->LaunchEffect, view);
  }
}

void FreeShot(WorldView* view, ShotInstance* shot) {
  if (ShotPool == nullptr || shot < ShotPool || shot >= ShotPool + SHOT_POOL_CAPACITY || shot->Object == 0) return;
  WorldObject* o = ObjectOf(view, shot);
  // The object is freed only if it still names this shot as its owner; a number that now belongs
  // to another object must not take that one along.
  if (o != nullptr && o->Owner == shot) {
    FadeOutLight(o->Light, 0);
    o->Light = nullptr;
    if ((o->Flags & OBJECT_IN_USE) != 0) FreeWorldObject(o);
  }
  std::memset(static_cast<void*>(shot), 0, sizeof(ShotInstance));
}

// Tells whether module m could hit the given point now, for every flight class and not just the
// ballistic one. It checks the pitch limits, what stands in the way and the range, using the same
// launch mathematics as ShotLaunchVector.
bool BallisticAim(int32_t tz, int32_t ty, int32_t tx, WorldView* view, ModuleInstance* m) {
  if (m == nullptr || m->Type == nullptr || m->Object == nullptr || m->Unit == nullptr || view == nullptr) return false;
  const ShotType* s = m->Type->Shot;
  if (s == nullptr || s->Record == nullptr) return false;
  const UnitRecord* u = m->Unit;
  const WorldObject* o = m->Object;
  const int32_t* p = o->Transform.t;
  const int32_t low = m->Type->Signed(MT_LOW_PITCH), high = m->Type->Signed(MT_HIGH_PITCH);
  const WorldObject* own = UnitObject(view, u);
  const UnitRecord* target = LiveUnit(u->Target);
  const Offset d = Difference(tz, ty, tx, p[2], p[1], p[0]);
  const uint32_t cls = Word(s, ST_FLIGHT_CLASS);
  // Such a shot comes down from above the target, so neither the barrel's pitch nor the line
  // between the two matters here.
  if (cls == SHOT_RISE_AND_DROP) return true;

  // Decides whether a unit met on the way may be hit. The target itself always may; otherwise a
  // positive first attack sum asks for another player's unit, and any other sum for one of the
  // shooter's own.
  auto friendOrFoe = [&](const WorldObject* met) {
    const ModuleInstance* hit = ModuleOfObject(met);
    const UnitRecord* w = hit != nullptr ? hit->Unit : nullptr;
    if (w == nullptr) return false;
    if (w == target) return true;
    return u->AttackSums[0] > 0 ? w->Player != u->Player : w->Player == u->Player;
  };
  const int32_t distance =
      Clamp32(int64_t(SquareRoot128(static_cast<unsigned __int128>(Wide(d.r) * d.r + Wide(d.z) * d.z))));
  auto rangeRule = [&]() {
    int64_t wanted = distance;
    if (target != nullptr) {
      const ModuleInstance* root = ModuleAt(target->RootModule);
      const int64_t radius = root != nullptr && root->Type != nullptr ? root->Type->Signed(MT_FOOTPRINT_RADIUS) : 0;
      // The distance is shortened by half the footprint radius of the target, as the shot has to
      // reach its body and not its centre.
      wanted = (2 * wanted - radius) / 2;
    }
    // One tick less than the life, because Tick ends a shot before its last move: speed 50 and
    // lifetime 21 reach 20 * 50 = 1000.
    return int64_t(Field(s, ST_SPEED)) * (int64_t(Field(s, ST_LIFETIME)) + ((BOOST_SHARE * Field(s, ST_BOOST)) >> 12) - 1) >=
           wanted;
  };

  if (cls == SHOT_BALLISTIC) {
    const Ballistic aim = BallisticPitch(d.r, d.z, s);
    if (!aim.reachable || aim.pitch < low || aim.pitch > high) return false;
    const int32_t heading = AnglesOf(d, true).azimuth;
    // A straight ray at the launch pitch stands in for the arc, as long as the horizontal
    // distance.
    const ObjectRayHit met = ShotCalls.TraceRayToObjects(view, p[0], p[1], p[2], heading, aim.pitch, Clamp32(d.r), own);
    return met.distance == RAY_NO_HIT || friendOrFoe(met.object);
  }
  const VectorAngles a = AnglesOf(d, false);
  // A steered shot corrects its course in flight, so the barrel's limits do not bind it.
  if (Field(s, ST_STEERING) == 0 && (a.elevation < low || a.elevation > high)) return false;
  const int32_t reach = std::max(Clamp32(int64_t(Field(s, ST_SPEED)) * Field(s, ST_LIFETIME)), 0);
  const int32_t ground = view->Field != nullptr
                             ? TraceRayToGround(view->Field, p[0], p[1], p[2], a.azimuth, a.elevation, reach, nullptr)
                             : RAY_NO_HIT;
  const ObjectRayHit met = ShotCalls.TraceRayToObjects(view, p[0], p[1], p[2], a.azimuth, a.elevation, reach, own);
  // A unit nearer than the ground decides alone: it has to be one that may be hit, and the range
  // must suffice.
  if (met.distance != RAY_NO_HIT && met.distance < ground) return friendOrFoe(met.object) && rangeRule();
  // Ground in the way rules out a shot at a unit. When the ground itself is the aim, the ray must
  // meet it within 0x400 of the wanted distance.
  if (ground != RAY_NO_HIT) return target == nullptr && std::abs(int64_t(ground) - distance) <= GROUND_AIM_TOLERANCE;
  return rangeRule();
}

int32_t ShotRange(const ShotType* type) {
  if (type == nullptr || type->Record == nullptr) return 0;
  const int64_t v = Field(type, ST_SPEED);
  switch (Word(type, ST_FLIGHT_CLASS)) {
    case SHOT_BALLISTIC: {
      const int64_t g = Field(type, ST_GRAVITY);
      if (g == 0) return INT32_MAX;
      // v * v / g is the longest throw on level ground, and an eighth is added: speed 100 and
      // gravity 10 give 1000 and then 1125. Without gravity there is no limit.
      const Wide range = Wide(v * v / g) * 9 / 8;
      return range > INT32_MAX ? INT32_MAX : range < INT32_MIN ? INT32_MIN : int32_t(range);
    }
    case SHOT_RISE_AND_DROP: return Field(type, ST_RANGE);
    default: return RangeRuleLength(type);
  }
}

int32_t ShotLeadSpeed(const ShotType* type) {
  if (type == nullptr || type->Record == nullptr) return NO_LEAD;
  // Beams reach their full length at once and steered shots follow the target, so neither needs to
  // aim ahead.
  if (Word(type, ST_FLIGHT_CLASS) == SHOT_BEAM || Field(type, ST_STEERING) != 0) return NO_LEAD;
  return Field(type, ST_SPEED);
}

int32_t ShotBoostAllowance(const ShotType* type) {
  if (type == nullptr || type->Record == nullptr) return 0;
  if (Word(type, ST_FLIGHT_CLASS) != SHOT_ROCKET || Field(type, ST_STEERING) != 0) return 0;
  // The ticks an unsteered rocket loses by starting from rest, about two thirds of its boost: 30 *
  // 171 >> 8 = 20.
  return Clamp32((int64_t(Field(type, ST_BOOST)) * LEAD_BOOST_SHARE) >> 8);
}

void ShotObjectUpdate(WorldView* view, WorldObject* object) {
  ShotInstance* s = ShotOfObject(object);
  const ShotType* type = s != nullptr ? ShotTypeOf(s) : nullptr;
  if (type == nullptr) return;
  // Several ticks per update at higher speeds. The loop must stop once Tick reports the end, since
  // the slot is then empty and the object freed.
  for (int32_t n = 0; n < GameSpeed; ++n)
    if (!Tick(view, object, s, type)) return;
}

void ShotObjectRefreshVisibility(WorldView* view, WorldObject* object) {
  ShotInstance* s = ShotOfObject(object);
  const ShotType* type = s != nullptr ? ShotTypeOf(s) : nullptr;
  if (type == nullptr || view == nullptr) return;
  const int32_t* t = object->Transform.t;
  uint32_t area = GetPlayersSeeingArea(view->Field, SIGHT_RADIUS, t[0], t[1]);
  if (Word(type, ST_FLIGHT_CLASS) == SHOT_BEAM) {
    const int32_t length = std::max(Clamp32(int64_t(Field(type, ST_SPEED)) * Field(type, ST_LIFETIME)), 0);
    const int32_t pitch = Pitch(int64_t(object->UpElevation) - s->PitchOffset);
    // A beam is long, so its middle and its end are tested as well as its start; a player who sees
    // one of these points sees the beam.
    for (const int32_t part : {length / 2, length}) {
      const Vector3 at = Along(object, pitch, object->UpAzimuth, part);
      area |= GetPlayersSeeingArea(view->Field, SIGHT_RADIUS, at.x, at.y);
    }
  }
  const uint32_t kind = ClassifyPlayerVisibility(object->Flags, 0, area, view->ViewPlayer);
  s->VisibilityPairs = CombinePlayerVisibility(object->Flags, 0, area);
  // Only the two visibility bits are replaced; the object's other flags stay.
  object->Flags = (object->Flags & ~VISIBILITY_CLASS_FLAGS) | kind;
  RefreshObjectColour(object);
  // The tint is applied after the refresh, to the colour it leaves in the object.
  object->Colour = TintChannelProduct(object->Colour, Word(type, ST_COLOUR));
}

void ShotObjectAnimate(WorldView* view, WorldObject* object) {
  ShotInstance* s = ShotOfObject(object);
  const ShotType* type = s != nullptr ? ShotTypeOf(s) : nullptr;
  if (type == nullptr || view == nullptr) return;
  const uint32_t sound = Word(type, ST_SOUND);
  // Sound 0 means silent, and numbers beyond the view's sounds are ignored.
  if (sound == 0 || sound >= ViewSoundCount(view)) return;
  LoopingSoundSlot* sample = ViewSoundSample(view, sound);
  if (sample == nullptr) return;
  const int32_t* t = object->Transform.t;
  SetLoopingSoundAt(Field(type, ST_SOUND_RANGE), Field(type, ST_VOLUME), Vector3{t[0], t[1], t[2]}, sample, view);
}

void ReportHit(ModuleInstance* moduleHit, const ShotInstance* shot) {
  if (moduleHit == nullptr || shot == nullptr) return;
  UnitRecord* s = LiveUnit(shot->Shooter);
  const ShotType* type = ShotTypeOf(shot);
  UnitRecord* w = moduleHit->Unit;
  if (s == nullptr || type == nullptr || w == nullptr) return;
  // A shot of negative damage is no attack and leaves diplomacy alone. Once the unit it hits is
  // whole and is also the shooter's target, the order is cancelled, as there is nothing left to
  // do.
  if (Field(type, ST_DAMAGE) < 0) {
    if (UnitHealthRatioValue(w) >= uint32_t(TREE_HEALTH_WHOLE) && (s->AttackState & ATTACK_UNIT) != 0 && LiveUnit(s->Target) == w) {
      ShotCalls.OrderCancelAttack(s);
      s->AttackCountdown = 1;
    }
    return;
  }
  const uint32_t v = w->Player, a = s->Player;
  if (v >= PLAYER_COUNT || a >= PLAYER_COUNT) return;
  // Counted before the next test, so hits on one's own units and those involving player 0 enter
  // the matrix too, though they do not affect relations.
  AttackMatrix[v][a] += ATTACK_MATRIX_HIT;
  if (a == 0 || v == 0 || a == v) return;
  uint32_t& stampAV = PlayerRecords[a].LastRelationChange[v];
  uint32_t& stampVA = PlayerRecords[v].LastRelationChange[a];
  if (ShotCalls.TestPlayerFlag(v, a)) {
    if ((s->AttackState & ATTACK_UNIT) != 0) {
      const UnitRecord* attacked = LiveUnit(s->Target);
      // The shooter was aiming at someone else's unit, so this was a stray hit and the relation
      // stays.
      if (attacked == nullptr || attacked->Player != v) return;
    }
    // Hits soon after earlier contact are passed over. At tick 1000 the stamps 980 and 940 give
    // 2000 - 1920 = 80 and nothing happens; with 940 twice it is 120 and the relation changes.
    if (2 * int64_t(GameTickCounter) - stampAV - stampVA < QUIET_CONTACT_TICKS) return;
    const uint32_t film = ShotCalls.GetRelation(v, a) >= RELATION_ALLIED ? ALLIED_FIRE_RELATION : FRIENDLY_FIRE_RELATION;
    ShotCalls.SetRelation(film, film, 0, 0, v, a);
    return;
  }
  // Both directions are stamped together, so the quiet time starts again for the pair with every
  // such hit.
  stampAV = stampVA = GameTickCounter;
  NoteAttackLocation(ModuleReference(moduleHit), moduleHit->Object != nullptr ? moduleHit->Object->View : nullptr);
}

// ---- "shot.hex" ----------------------------------------------------------------

Status ShotPoolToSaveForm(const WorldView* view, uint8_t* out, uint32_t capacity) {
  if (ShotPool == nullptr || view == nullptr || out == nullptr || capacity < SHOT_SAVE_SIZE)
    return Failure(ERROR_FILE_WRITE);
  std::memset(out, 0, SHOT_SAVE_SIZE);
  for (uint32_t i = 0; i < SHOT_POOL_CAPACITY; ++i) {
    const ShotInstance& s = ShotPool[i];
    const ShotType* type = ShotTypeOf(&s);
    if (s.Object == 0 || type == nullptr) continue;
    // Works on a copy, so the live pool keeps its table slots. The stored type is the id, which
    // LoadShotTypes' table order cannot disturb.
    ShotInstance stored = s;
    stored.Type = type->Id;
    uint32_t words[RECORD_WORDS];
    std::memcpy(words, &stored, sizeof(words));
    for (uint32_t w = 0; w < RECORD_WORDS; ++w) WriteU32(out + size_t(i) * SHOT_RECORD_SIZE + 4 * w, words[w]);
  }
  // The first record's trail countdown is stored with all its bits inverted, even when that slot
  // is free; ShotPoolFromSaveForm inverts it back.
  WriteU32(out + FIRST_TRAIL_WORD, ~ReadU32(out + FIRST_TRAIL_WORD));
  return Success();
}

// Objects, modules and units have to be loaded before this, because the references are checked
// against them. A record that does not fit is dropped by itself and does not fail the load.
Status ShotPoolFromSaveForm(WorldView* view, const uint8_t* in, uint32_t size) {
  if (ShotPool == nullptr || view == nullptr || in == nullptr || size != SHOT_SAVE_SIZE) return Failure(ERROR_FILE_READ);
  // Remembers which objects already have a shot, so that two records cannot share one.
  std::vector<bool> claimed(view->PoolCapacity, false);
  for (uint32_t i = 0; i < SHOT_POOL_CAPACITY; ++i) {
    uint32_t words[RECORD_WORDS];
    for (uint32_t w = 0; w < RECORD_WORDS; ++w) words[w] = ReadU32(in + size_t(i) * SHOT_RECORD_SIZE + 4 * w);
    if (i == 0) words[FIRST_TRAIL_WORD / 4] = ~words[FIRST_TRAIL_WORD / 4];
    ShotInstance& s = ShotPool[i];
    std::memcpy(static_cast<void*>(&s), words, sizeof(words));
    if (s.Object == 0) {
      s = ShotInstance{};
      continue;
    }
    WorldObject* o = s.Object <= view->PoolCapacity ? &view->ObjectPool[s.Object - 1] : nullptr;
    const bool objectFits = o != nullptr && !claimed[s.Object - 1] && (o->Flags & OBJECT_IN_USE) != 0 &&
                            o->Class == WORLD_CLASS_SHOT;
    const Result<const ShotType*> type = FindShotType(s.Type);
    if (!objectFits || s.Type == 0 || type.Failed()) {
      // A shot object whose record is unusable would be left without an owner, so it is freed. An
      // object that does not fit belongs to something else and is left alone.
      if (objectFits) FreeWorldObject(o);
      s = ShotInstance{};
      continue;
    }
    claimed[s.Object - 1] = true;
    // Turns the stored id back into the table slot that ShotTypeOf expects.
    s.Type = TypeReference(type.value);
    if (LiveModule(s.Target) == nullptr) s.Target = 0;
    if (LiveUnit(s.Shooter) == nullptr || IsTemporaryUnit(UnitAt(s.Shooter))) s.Shooter = 0;
    // The owner is a host address and has to be set again after each load.
    o->Owner = &s;
  }
  return Success();
}

uint64_t HashShots(uint64_t hash, const WorldView* view) {
  if (ShotPool == nullptr) return hash;
  uint32_t count = 0;
  for (uint32_t i = 0; i < SHOT_POOL_CAPACITY; ++i) {
    const ShotInstance& s = ShotPool[i];
    if (s.Object == 0) continue;  // the free slots first: they are most of the pool
    const ShotType* type = ShotTypeOf(&s);
    if (type == nullptr) continue;
    // The slot number goes in too, so the same shots in other slots give a different hash. Types
    // enter by id and references as numbers, never as host addresses, which would differ between
    // machines.
    hash = HashWord(hash, i);
    for (const uint32_t word : {type->Id, uint32_t(s.Speed), uint32_t(s.AnimationPhase), s.Target,
                                uint32_t(s.PitchOffset), s.Flags, uint32_t(s.Age), uint32_t(s.LifeLeft), s.Shooter,
                                uint32_t(s.Velocity[0]), uint32_t(s.Velocity[1]), uint32_t(s.Velocity[2]),
                                uint32_t(s.Frame), uint32_t(s.TrailCountdown)})
      hash = HashWord(hash, word);
    if (const WorldObject* o = ObjectOf(view, &s)) {
      for (const int32_t t : o->Transform.t) hash = HashWord(hash, uint32_t(t));
      for (const int32_t a : {o->UpAzimuth, o->UpElevation, o->Yaw}) hash = HashWord(hash, uint32_t(a));
    }
    ++count;
  }
  return HashWord(hash, count);
}
