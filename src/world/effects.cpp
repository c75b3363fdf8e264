/*
 * Plays short effects from a fixed pool, pairing each slot with a world object: the slot holds the
 * object's number and the object's Owner points back. MakeEffect fills the pair, and
 * EffectObjectUpdate then runs sub-steps that count frames, set alpha and scale, move or tip the
 * object, and fire shots, follow-ups and a delayed action until EndEffect clears both. Local
 * effects draw from their own random generator and stay out of the save form and the hash, so
 * shared state does not depend on them. The graphics must be loaded and the type references
 * resolved before effects are made.
 */
#include "world/effects.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/graphics_vectors.h"
#include "graphics/images.h"
#include "graphics/lights.h"
#include "graphics/models.h"
#include "graphics/scene.h"
#include "platform/locks_random.h"
#include "platform/memory_manager.h"
#include "resources/resource_files.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/fog_visibility.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/player_economy.h"
#include "world/terrain_queries.h"
#include "world/type_files.h"
#include "world/unit_services.h"
#include "world/units.h"
#include "world/world_objects.h"

// Null until LoadEffectGraphics succeeds, and MakeEffect returns null until then. A slot is free
// when its Object is 0.
EffectInstance* EffectPool = nullptr;
TextureSet* EffectSpriteSet = nullptr;
PalResource* EffectPalette = nullptr;

namespace {

// Frame lengths are given in sixteenths of a sub-step, so each sub-step adds 16 to the frame
// accumulator.
constexpr int32_t SUB_STEP_SIXTEENTHS = 16;
constexpr uint32_t TRANSPARENT_WHITE = 0x00FFFFFF;
constexpr uint32_t OPAQUE = 255;
constexpr int32_t UNSCALED = 0x1000;
constexpr int32_t UPRIGHT = 0x4000;
constexpr int32_t PITCH_EASE_SHIFT = 6;  // new pitch = (pitch x 63 + upright) / 64
constexpr uint32_t SIGHT_RADIUS = 0x1000;
constexpr uint32_t FRESH_VISIBILITY_FLAGS = OBJECT_REMEMBERED_CLEAR;
constexpr uint32_t VISIBILITY_CLASS_FLAGS = OBJECT_VISIBLE_NOW | OBJECT_REMEMBERED;
constexpr uint32_t LIGHT_RADIUS_SHIFT = 24;
constexpr uint32_t LIGHT_RADIUS_UNIT = 256;
constexpr uint32_t RANDOM_ANGLE_MASK = 0xFFFF;
constexpr uint32_t FIRST_AGE_WORD = offsetof(EffectInstance, Age);
constexpr uint32_t RECORD_WORDS = EFFECT_RECORD_SIZE / 4;

// The model points an effect uses, by kind: shots, follow-ups, the light.
constexpr uint32_t POINT_KIND_SHOT = 2;
constexpr uint32_t POINT_KIND_FOLLOW = 3;
constexpr uint32_t POINT_KIND_LIGHT = 4;

// Stands in as the crater routine until another is set; it changes nothing and reports false.
CraterBlastRoutine NoCraterBlast = [](FieldMap*, int32_t, int32_t, int32_t, int32_t, int32_t) { return false; };

int32_t Field(const EffectType* type, uint32_t offset) { return RecordSigned(type->Record, offset); }
uint32_t Word(const EffectType* type, uint32_t offset) { return RecordWord(type->Record, offset); }

// References are table positions plus one, which leaves 0 free to mean none. A pointer outside the
// table also gives 0.
EffectTypeRef TypeReference(const EffectType* type) {
  if (type < EffectTypeTable || type >= EffectTypeTable + EFFECT_TYPE_SLOTS) return 0;
  return EffectTypeRef(type - EffectTypeTable) + 1;
}
const ShotType* ShotAt(uint32_t reference) {
  if (reference == 0 || reference > SHOT_TYPE_SLOTS || ShotTypeTable[reference - 1].Record == nullptr) return nullptr;
  return &ShotTypeTable[reference - 1];
}
uint32_t ShotReference(const ShotType* shot) {
  if (shot < ShotTypeTable || shot >= ShotTypeTable + SHOT_TYPE_SLOTS || shot->Record == nullptr) return 0;
  return uint32_t(shot - ShotTypeTable) + 1;
}

// Checks only the range of the number. Whether the object still belongs to the effect is for the
// caller to compare through Owner.
WorldObject* ObjectOf(const WorldView* view, const EffectInstance* effect) {
  if (view == nullptr || effect->Object == 0 || effect->Object > view->PoolCapacity) return nullptr;
  return &view->ObjectPool[effect->Object - 1];
}
WorldObjectRef ObjectReference(const WorldView* view, const WorldObject* object) {
  if (object < view->ObjectPool || object >= view->ObjectPool + view->PoolCapacity) return 0;
  return WorldObjectRef(object - view->ObjectPool) + 1;
}
EffectInstance* EffectOfObject(const WorldObject* object) {
  auto* effect = static_cast<EffectInstance*>(object->Owner);
  // The pointer must prove to be a pool slot before its Object is read. A free slot counts as no
  // effect.
  return EffectReference(effect) != 0 && effect->Object != 0 ? effect : nullptr;
}

// Multiplies the four bytes separately, alpha included. A tint byte of 0xFF keeps the value, and
// 0x80 on 0x80 gives 0x40.
uint32_t Tinted(uint32_t colour, uint32_t tint) {
  uint32_t out = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8)
    out |= ((((colour >> shift) & 0xFF) * ((tint >> shift) & 0xFF)) / 0xFF) << shift;
  return out;
}

// Seen now: the tinted colour; otherwise drawn fully transparent.
void RefreshColour(WorldObject* o, const EffectInstance* e, const EffectType* type) {
  const uint32_t tinted = Tinted(e->Colour, Word(type, ET_TINT));
  o->Colour = (o->Flags & OBJECT_VISIBLE_NOW) != 0 ? tinted : tinted & TRANSPARENT_WHITE;
}

uint32_t Alpha(const EffectInstance* e) { return e->Colour >> 24; }
// Resets the other three bytes to white. The type's tint supplies the visible colour later, so the
// slot's colour carries only alpha.
void SetAlpha(EffectInstance* e, uint32_t alpha) { e->Colour = (alpha << 24) | TRANSPARENT_WHITE; }

// The play time in sub-steps; 0 when a frame is shorter than a sub-step
// allows, and then the effect shows its end values.
int64_t TotalSubSteps(const EffectType* type) {
  // Ten frames of length 40 last 400 / 16 = 25 sub-steps.
  return int64_t(Field(type, ET_FRAMES)) * Field(type, ET_FRAME_LENGTH) / SUB_STEP_SIXTEENTHS;
}

uint32_t AlphaByAge(int64_t t, const EffectType* type) {
  const int64_t total = TotalSubSteps(type);
  const int64_t fadeIn = Field(type, ET_FADE_IN), fadeOut = Field(type, ET_FADE_OUT);
  // Without a play time there is nothing to divide by: a type that fades out is already gone, any
  // other is opaque.
  if (total <= 0) return fadeOut > 0 ? 0 : OPAQUE;
  int64_t alpha = OPAQUE;
  // With a total of 25, a fade-in of 10 and a fade-out of 5, ages 4 and 23 both give 102. Fade-in
  // wins where the two overlap. Since age is not negative, this test also rules out a division by
  // a zero fade-in.
  if (t < fadeIn) {
    alpha = OPAQUE * t / fadeIn;
  } else if (fadeOut > 0 && t > total - fadeOut) {
    alpha = OPAQUE * (total - t) / fadeOut;
  }
  return uint32_t(std::clamp<int64_t>(alpha, 0, OPAQUE));
}

int32_t ScaleByAge(int64_t t, const EffectType* type) {
  const int64_t start = Field(type, ET_SCALE_START), end = Field(type, ET_SCALE_END);
  const int64_t total = TotalSubSteps(type);
  if (total <= 0) return int32_t(end);
  // From 0x1000 to 0x2000 over 25 sub-steps, age 5 gives 4096 + 819 = 4915. The clamp matters
  // because an age past the total runs beyond the end value.
  return int32_t(std::clamp<int64_t>(start + (end - start) * t / total, INT32_MIN, INT32_MAX));
}

void MakeLight(WorldObject* o, const EffectType* type) {
  // An object holds one light, so a second call must not replace the pointer and lose the first.
  if (o->Light != nullptr) return;
  const ModelPoint* point = FindModelPointEntry(0, POINT_KIND_LIGHT, o->Model);
  if (point == nullptr) return;
  const Vector3 at = TransformModelPoint(point, o);
  const uint32_t colour = Word(type, ET_LIGHT_COLOUR);
  // The top byte of the colour word is the radius in steps of 256, so 3 means 768. The mask keeps
  // that byte out of the colour itself.
  o->Light = AddLight(at.x, at.y, at.z, colour & LIGHT_COLOUR_MASK,
                      int32_t((colour >> LIGHT_RADIUS_SHIFT) * LIGHT_RADIUS_UNIT), Field(type, ET_LIGHT_GROW));
}

// The light fades out over the type's time; the object and the slot go now.
void EndEffect(EffectInstance* e, WorldObject* o, const EffectType* type) {
  // The light is handed over before the object is freed, because the pointer to it lives in the
  // object.
  FadeOutLight(o->Light, Field(type, ET_LIGHT_FADE));
  o->Light = nullptr;
  FreeWorldObject(o);
  // Zeroing sets Object to 0 and so frees the slot. Callers must leave at once, since neither the
  // slot nor the object is theirs any more.
  std::memset(static_cast<void*>(e), 0, sizeof(EffectInstance));
}

// While a local effect is made every draw comes from the local generator.
class LocalDraws {
 public:
  // Swaps the global routine and keeps the old one, so nested use restores the right generator at
  // each level.
  LocalDraws() : saved_(RandomVector) { RandomVector = NextLocalRandom; }
  ~LocalDraws() { RandomVector = saved_; }
  LocalDraws(const LocalDraws&) = delete;
  LocalDraws& operator=(const LocalDraws&) = delete;

 private:
  RandomRoutine saved_;
};

EffectInstance* MakeEffect(uint32_t referenceKind, void* reference, int32_t angle3, int32_t angle2, int32_t angle1,
                           int32_t z, int32_t y, int32_t x, const EffectType* type, WorldView* view);

void FollowUp(WorldView* view, WorldObject* o, EffectInstance* e, const EffectType* type) {
  // Fires once, when the count reaches 0; a delay of 0 never fires. The last frame ends the effect
  // before this is reached, so the delay must be shorter than the frame count.
  if (e->FollowCountdown <= 0 || --e->FollowCountdown != 0 || type->FollowEffect == nullptr) return;
  const ModelPoint* point = FindModelPointEntry(0, POINT_KIND_FOLLOW, o->Model);
  if (point == nullptr) return;
  const Vector3 at = TransformModelPoint(point, o);
  // A local effect's follow-up must be local too, or it would draw from the shared generator and
  // enter the save form and hash on one machine only.
  if (IsLocalEffect(e)) {
    CreateLocalEffect(o->Yaw, o->UpElevation, o->UpAzimuth, at.z, at.y, at.x, type->FollowEffect, view);
  } else {
    MakeEffect(EFFECT_REFERENCE_NONE, nullptr, o->Yaw, o->UpElevation, o->UpAzimuth, at.z, at.y, at.x,
               type->FollowEffect, view);
  }
}

// Fired from the next shot point, aimed at that point mirrored away from the
// object's centre.
void Shoot(WorldView* view, WorldObject* o, EffectInstance* e, const EffectType* type) {
  if (e->ShotCountdown <= 0 || --e->ShotCountdown != 0) return;
  // Reloaded before the tests below, so the interval keeps running even when no shot can be made.
  e->ShotCountdown = Field(type, ET_SHOT_INTERVAL);
  // A local effect fires nothing, because a shot made here would carry no local mark.
  if (IsLocalEffect(e) || type->Shot == nullptr) return;
  // The number moves on even when no point is found, so successive shots ask for successive
  // points.
  const ModelPoint* point = FindModelPointEntry(e->ShotPoint++, POINT_KIND_SHOT, o->Model);
  if (point == nullptr) return;
  const Vector3 from = TransformModelPoint(point, o);
  const int32_t* c = o->Transform.t;
  // With the centre at 100 and the point at 130 the target is 160. Unsigned arithmetic lets
  // extreme coordinates wrap instead of overflowing a signed value.
  auto mirrored = [](int32_t centre, int32_t p) { return int32_t(uint32_t(centre) + 2 * (uint32_t(p) - uint32_t(centre))); };
  CreateShot(nullptr, nullptr, mirrored(c[2], from.z), mirrored(c[1], from.y), mirrored(c[0], from.x), from.z, from.y,
             from.x, type->Shot, view);
}

// A used-up builder becomes the unit of the army its type builds, keeping its
// share of health; it is flagged gone first, so it leaves no wreck.
void ReplaceBuilder(WorldView* view, const WorldObject* o, UnitRecord* builder) {
  ModuleInstance* root = ModuleAt(builder->RootModule);
  // The builder may have lost its root or object since the effect began, so all parts are looked
  // up again.
  if (root == nullptr || root->Object == nullptr || root->Type == nullptr) return;
  if (root->Type->Kind() != MODULE_KIND_BUILDER) return;
  // The new unit takes its heading from the effect's object but its place from the builder's root.
  // It is made first, while the builder still exists to be read.
  const Result<UnitRecord*> made =
      CreateUnit(CREATE_UNIT_COUNT_BUILD | CREATE_UNIT_START_RESEARCH, o->Yaw, root->Object->Transform.t[1],
                 root->Object->Transform.t[0], builder->Player, root->Type->Word(MT_BUILT_ARMY), view);
  if (made.Failed()) return;  // the builder stays rather than vanish for nothing
  ModuleInstance* newRoot = ModuleAt(made.value->RootModule);
  const int64_t oldMaximum = root->Type->Signed(MT_MAX_HIT_POINTS);
  if (newRoot != nullptr && newRoot->Type != nullptr && oldMaximum != 0) {
    // A builder with 50 of 200 points becomes a unit with 200 of 800. If the old maximum is 0, the
    // new unit keeps the points it was created with.
    const int64_t hitPoints = int64_t(root->HitPoints) * newRoot->Type->Signed(MT_MAX_HIT_POINTS) / oldMaximum;
    newRoot->HitPoints = int32_t(std::clamp<int64_t>(hitPoints, INT32_MIN, INT32_MAX));
  }
  root->Flags |= MODULE_GONE;
  DestroyUnit(view, builder);
}

void ReferenceAction(WorldView* view, WorldObject* o, EffectInstance* e) {
  const uint32_t kind = e->ReferenceKind, reference = e->Reference;
  const uint32_t craterClass = e->CraterClass & EFFECT_CRATER_CLASS_MASK;
  // Cleared before acting, with the values already copied. The destruction below calls the drop
  // routines, which then find nothing here, and the action cannot happen twice.
  e->ReferenceKind = EFFECT_REFERENCE_NONE;
  e->Reference = 0;
  switch (kind) {
    case EFFECT_REFERENCE_MODULE:
      // The module may be gone by now, so it must still have an object before its tree is
      // destroyed.
      if (ModuleInstance* m = ModuleAt(reference); m != nullptr && m->Object != nullptr) DestroyModuleTree(view, m);
      break;
    case EFFECT_REFERENCE_CRATER:
      if (const ShotType* shot = ShotAt(reference); shot != nullptr && craterClass <= EFFECT_CRATER_CLASS_MAX) {
        // Depths, radii and variants are parallel rows of 4-byte values indexed by the class, so
        // class 2 reads 8 bytes in. The range test above keeps the read within the rows.
        const int32_t radius = RecordSigned(shot->Record, ST_CRATER_RADII + 4 * craterClass);
        // A radius of 0 or less means the shot leaves no crater on this class of ground.
        if (radius > 0)
          (void)EffectCraterBlast(view->Field, o->Transform.t[0], o->Transform.t[1],
                                  RecordSigned(shot->Record, ST_CRATER_DEPTHS + 4 * craterClass), radius,
                                  RecordSigned(shot->Record, ST_CRATER_VARIANTS + 4 * craterClass));
      }
      break;
    case EFFECT_REFERENCE_UNIT:
      if (UnitRecord* unit = UnitAt(reference); unit != nullptr && unit->Object != 0) ReplaceBuilder(view, o, unit);
      break;
    default: break;
  }
}

void CountDownReference(WorldView* view, WorldObject* o, EffectInstance* e) {
  // A countdown that starts at 0 never acts; the reference then stays with the effect unused.
  if (e->ReferenceKind == EFFECT_REFERENCE_NONE || e->ReferenceCountdown <= 0) return;
  if (--e->ReferenceCountdown == 0) ReferenceAction(view, o, e);
}

void Fly(WorldObject* o, const EffectType* type) {
  // The direction is recalculated each sub-step, so the path bends as the elevation below changes.
  const Vector3 v = AnglesToVector(o->UpElevation, o->UpAzimuth, Field(type, ET_SPEED));
  int32_t* t = o->Transform.t;
  t[0] = int32_t(uint32_t(t[0]) + uint32_t(v.x));
  t[1] = int32_t(uint32_t(t[1]) + uint32_t(v.y));
  t[2] = int32_t(uint32_t(t[2]) + uint32_t(v.z));
  // From 0 the elevation goes to 256, then 508. The shift rounds down, so an approach from below
  // settles at 0x3FC1, just short of upright.
  o->UpElevation = int32_t((int64_t(o->UpElevation) * ((1 << PITCH_EASE_SHIFT) - 1) + UPRIGHT) >> PITCH_EASE_SHIFT);
  // A light has its own position and must be moved by the same step to stay with the object.
  if (o->Light != nullptr) {
    o->Light->Position.x = int32_t(uint32_t(o->Light->Position.x) + uint32_t(v.x));
    o->Light->Position.y = int32_t(uint32_t(o->Light->Position.y) + uint32_t(v.y));
    o->Light->Position.z = int32_t(uint32_t(o->Light->Position.z) + uint32_t(v.z));
  }
  UpdateObjectTransform(o);
}

// Tips by age squared times the acceleration while the tipped direction still
// points away from the ground; lying there, it fades. False when it has faded.
bool Tip(WorldView* view, WorldObject* o, EffectInstance* e, const EffectType* type) {
  const TerrainHeightNormal ground = GetGroundHeightAndNormalAt(view->Field, o->Transform.t[0], o->Transform.t[1]);
  // Where no ground can be read the object neither tips nor fades, and is only redrawn.
  if (ground.ok) {
    const int64_t t = e->Age;
    // The amount is added to the tilt already reached. With a tipping value of 2, ages 1, 2 and 3
    // add 2, 8 and 18, for 28 in all; one step is limited to a quarter turn.
    const int32_t amount = int32_t(std::clamp<int64_t>(t * t * Field(type, ET_TIPPING), 0, UPRIGHT));
    // The normal is packed as two angles: a signed elevation in the high half and an unsigned
    // azimuth in the low half.
    const Vector3 normal = AnglesToUnitVector(int16_t(ground.normal >> 16), int32_t(ground.normal & 0xFFFF));
    const Vector3 tipped = AnglesToUnitVector(o->UpElevation - amount, o->UpAzimuth);
    const int64_t dot = int64_t(tipped.x) * normal.x + int64_t(tipped.y) * normal.y + int64_t(tipped.z) * normal.z;
    // The tilt is tried first and kept only when the result is no more than a right angle from the
    // ground normal, so the object never sinks past the slope.
    if (dot >= 0) {
      o->UpElevation -= amount;
      // Still standing: it shows as its fade-in lets it (the instance starts transparent).
      const int64_t fadeIn = Field(type, ET_FADE_IN);
      SetAlpha(e, t < fadeIn ? uint32_t(OPAQUE * t / fadeIn) : OPAQUE);
    } else {
      // The loss applies per sub-step: from 255, a loss of 20 reaches 0 on the thirteenth.
      const int64_t alpha = int64_t(Alpha(e)) - Field(type, ET_ALPHA_LOSS);
      SetAlpha(e, uint32_t(std::clamp<int64_t>(alpha, 0, OPAQUE)));
      if (Alpha(e) == 0) {
        EndEffect(e, o, type);
        return false;
      }
    }
  }
  RefreshColour(o, e, type);
  UpdateObjectTransform(o);
  return true;
}

// One sub-step; false when the effect has ended.
bool SubStep(WorldView* view, WorldObject* o, EffectInstance* e, const EffectType* type) {
  const int64_t frameLength = Field(type, ET_FRAME_LENGTH);
  // With a length of 40 the sums are 16, 32 and 48: the third sub-step passes a frame and carries
  // 8, then 24 and 40 pass the next after two. At most one frame passes per sub-step, so lengths
  // under 16 build up a remainder, which is capped at INT32_MAX.
  int64_t accumulator = int64_t(e->FrameAccumulator) + SUB_STEP_SIXTEENTHS;
  const bool framePassed = accumulator >= frameLength;
  if (framePassed) accumulator -= frameLength;
  e->FrameAccumulator = int32_t(std::min<int64_t>(accumulator, INT32_MAX));
  if (framePassed) {
    // The end is tested before the count drops, so a type with three frames ends as its third
    // frame passes, and nothing else happens in that sub-step.
    if (e->FramesLeft <= 1) {
      EndEffect(e, o, type);
      return false;
    }
    --e->FramesLeft;
    o->FrameOffset = int32_t(uint32_t(o->FrameOffset) + 1);
    // Light delay and duration both count from the start of the effect. A delay of 2 with a
    // duration of 5 keeps the light for three frames. A delay of 0 was dealt with at creation.
    if (e->LightDelay > 0 && --e->LightDelay == 0) MakeLight(o, type);
    if (e->LightDuration > 0 && --e->LightDuration == 0) {
      FadeOutLight(o->Light, Field(type, ET_LIGHT_FADE));
      o->Light = nullptr;
    }
  }
  const uint32_t kind = Word(type, ET_BEHAVIOUR);
  // A tipping effect sets its own alpha in Tip, as its fade starts when it meets the ground and
  // not at a set age.
  if (kind != EFFECT_TIPPING) {
    SetAlpha(e, AlphaByAge(e->Age, type));
    RefreshColour(o, e, type);
  }
  if ((o->Flags & OBJECT_SCALED) != 0) o->Scale = ScaleByAge(e->Age, type);
  // Alpha and scale above used the age before this step, so they begin at 0, while Tip first sees
  // 1.
  ++e->Age;
  switch (kind) {
    case EFFECT_STATIONARY:
      if (framePassed) FollowUp(view, o, e, type);
      break;
    case EFFECT_SHOOTING:
      // Shots, follow-ups and actions count frames, while flying and tipping move on every
      // sub-step.
      if (framePassed) {
        Shoot(view, o, e, type);
        FollowUp(view, o, e, type);
        CountDownReference(view, o, e);
      }
      break;
    case EFFECT_FLYING: Fly(o, type); break;
    case EFFECT_TIPPING:
      if (!Tip(view, o, e, type)) return false;
      if (framePassed) CountDownReference(view, o, e);
      break;
    default: break;
  }
  // An action may have freed this effect along the way; a cleared slot tells the caller to stop.
  return e->Object != 0;
}

// The kind decides what the untyped pointer is cast to, so the two must match. A crater passes a
// CraterReference, not the shot itself.
uint32_t ReferenceOf(uint32_t kind, void* reference) {
  switch (kind) {
    case EFFECT_REFERENCE_MODULE: return ModuleReference(static_cast<const ModuleInstance*>(reference));
    case EFFECT_REFERENCE_CRATER:
      return reference != nullptr ? ShotReference(static_cast<const CraterReference*>(reference)->shot) : 0;
    case EFFECT_REFERENCE_UNIT: return UnitReference(static_cast<const UnitRecord*>(reference));
    default: return 0;
  }
}

EffectInstance* MakeEffect(uint32_t referenceKind, void* reference, int32_t angle3, int32_t angle2, int32_t angle1,
                           int32_t z, int32_t y, int32_t x, const EffectType* type, WorldView* view) {
  if (type == nullptr || type->Record == nullptr || EffectPool == nullptr || view == nullptr) return nullptr;
  // Takes the first free slot. When the pool is full the effect is simply not made, so callers
  // must accept null.
  EffectInstance* e = std::find_if(EffectPool, EffectPool + EFFECT_POOL_CAPACITY,
                                   [](const EffectInstance& slot) { return slot.Object == 0; });
  if (e == EffectPool + EFFECT_POOL_CAPACITY) return nullptr;
  // The slot is written only after an object has been obtained, so a failure here leaves nothing
  // to undo.
  const Result<WorldObject*> taken = AllocWorldObject(view);
  if (taken.Failed()) return nullptr;
  WorldObject* o = taken.value;
  *e = EffectInstance{};
  e->Type = TypeReference(type);
  e->Object = ObjectReference(view, o);
  o->Class = WORLD_CLASS_EFFECT;
  o->Owner = e;
  LinkWorldObject(o);

  const uint32_t flags = Word(type, ET_FLAGS);
  o->UpAzimuth = angle1;
  o->UpElevation = angle2;
  // A number is drawn only when the type asks for it. For shared effects this moves the shared
  // generator, so each machine must make the same effects in the same order.
  o->Yaw = (flags & EFFECT_TYPE_RANDOM_YAW) != 0 ? int32_t(RandomVector() & RANDOM_ANGLE_MASK) : angle3;
  o->Transform.t[0] = x;
  o->Transform.t[1] = y;
  o->Transform.t[2] = z;
  const bool unitSprites = (flags & EFFECT_TYPE_UNIT_SPRITES) != 0;
  o->Textures = unitSprites ? PlayerSpriteSets[0].SpriteSet : EffectSpriteSet;
  o->Palette = unitSprites ? PlayerSpriteSets[0].Palette : EffectPalette;
  o->Model = type->Model.model;
  o->Radius = o->Model != nullptr ? uint32_t(o->Model->Radius) : 0;
  o->PartMask = 0xFFFFFFFF;
  const int32_t start = Field(type, ET_SCALE_START), end = Field(type, ET_SCALE_END);
  o->Flags |= OBJECT_TRANSFORM_CHANGED;
  // Only types that leave the normal scale at either end get the flag, and SubStep leaves the
  // scale of the others alone.
  if (start != UNSCALED || end != UNSCALED) o->Flags |= OBJECT_SCALED;
  o->Scale = start;

  e->FramesLeft = Field(type, ET_FRAMES);
  e->FollowCountdown = Field(type, ET_FOLLOW_DELAY);
  e->ShotCountdown = Field(type, ET_SHOT_INTERVAL);
  e->ReferenceKind = referenceKind < EFFECT_REFERENCE_KINDS ? referenceKind : EFFECT_REFERENCE_NONE;
  e->Reference = ReferenceOf(e->ReferenceKind, reference);
  // Kind and reference are either both set or both empty; later code tests only one of them.
  if (e->Reference == 0) e->ReferenceKind = EFFECT_REFERENCE_NONE;
  // The class field also holds the local mark, which is why the class is masked on its way in and
  // out.
  if (e->ReferenceKind == EFFECT_REFERENCE_CRATER)
    e->CraterClass = static_cast<const CraterReference*>(reference)->terrainClass & EFFECT_CRATER_CLASS_MASK;
  e->ReferenceCountdown = Field(type, ET_ACT_FRAMES);
  e->LightDelay = Field(type, ET_LIGHT_DELAY);
  e->LightDuration = Field(type, ET_LIGHT_DURATION);
  // Starts fully transparent, so nothing shows before the first sub-step works out the alpha.
  e->Colour = o->Colour = TRANSPARENT_WHITE;
  UpdateObjectTransform(o);  // the light point needs the object's frame
  if (e->LightDelay == 0) MakeLight(o, type);

  const uint32_t area = GetPlayersSeeingArea(view->Field, SIGHT_RADIUS, x, y);
  // The object's flags depend on who watches this view, whereas VisibilityPairs below is worked
  // out without the view's player.
  o->Flags |= ClassifyPlayerVisibility(FRESH_VISIBILITY_FLAGS, 0, area, view->ViewPlayer) | FRESH_VISIBILITY_FLAGS;
  e->VisibilityPairs = CombinePlayerVisibility(FRESH_VISIBILITY_FLAGS, 0, area);

  const uint32_t sound = Word(type, ET_SOUND);
  // Number 0 means silent, and the number must lie within the view's sounds. Effects outside the
  // visible part of the view make no sound.
  if (sound != 0 && sound < ViewSoundCount(view) && IsPointVisibleInView(view, x, y)) {
    if (LoopingSoundSlot* sample = ViewSoundSample(view, sound))
      PlaySoundAt(Field(type, ET_SOUND_RANGE), Field(type, ET_VOLUME), Vector3{x, y, z}, sample);
  }
  UpdateObjectTransform(o);
  return e;
}

// What the destruction of a module or a unit drops from an effect.
void DropModuleFromEffect(WorldObject* object, ModuleInstance* module) {
  EffectInstance* e = EffectOfObject(object);
  // Only the action is cancelled; the effect itself plays on to its end.
  if (e == nullptr || e->ReferenceKind != EFFECT_REFERENCE_MODULE || e->Reference != ModuleReference(module)) return;
  e->ReferenceKind = EFFECT_REFERENCE_NONE;
  e->Reference = 0;
}
void DropUnitFromEffect(WorldObject* object, UnitRecord* unit) {
  EffectInstance* e = EffectOfObject(object);
  if (e == nullptr || e->ReferenceKind != EFFECT_REFERENCE_UNIT || e->Reference != UnitReference(unit)) return;
  e->ReferenceKind = EFFECT_REFERENCE_NONE;
  e->Reference = 0;
}

void FreeGraphicsAndPool() {
  // Each pointer is set to null once released, so this also serves a half-finished load and
  // repeated calls. Objects of running effects are not released here and still point into the
  // pool, so they must not be used afterwards.
  if (EffectPool != nullptr) IgnoreFailure(FreeMemory(EffectPool));
  EffectPool = nullptr;
  SceneVectors.FreeTextureSetFile(EffectSpriteSet);
  EffectSpriteSet = nullptr;
  if (EffectPalette != nullptr) GraphicsVectors.FreePalFile(EffectPalette);
  EffectPalette = nullptr;
}


}  // namespace

// A replaceable hook: crater actions call whatever routine it holds at that moment.
CraterBlastRoutine EffectCraterBlast = NoCraterBlast;

const EffectType* EffectTypeOf(const EffectInstance* effect) {
  // Null for a reference of 0, one beyond the table, or a table entry with no record.
  if (effect->Type == 0 || effect->Type > EFFECT_TYPE_SLOTS) return nullptr;
  const EffectType* type = &EffectTypeTable[effect->Type - 1];
  return type->Record != nullptr ? type : nullptr;
}

uint32_t EffectTypeClass(const EffectType* type) {
  // A missing type also gives 0.
  return type != nullptr && type->Record != nullptr ? Word(type, ET_BEHAVIOUR) : 0;
}

void InstallEffectRoutines() {
  WorldObjectClassTable[OBJECT_OP_UPDATE][WORLD_CLASS_EFFECT] = EffectObjectUpdate;
  WorldObjectClassTable[OBJECT_OP_REFRESH_VISIBILITY][WORLD_CLASS_EFFECT] = EffectObjectRefreshVisibility;
  WorldObjectClassTable[OBJECT_OP_MARK_SIGHT][WORLD_CLASS_EFFECT] = EmptyWorldObjectRoutine;
  WorldObjectClassTable[OBJECT_OP_ANIMATE][WORLD_CLASS_EFFECT] = EmptyWorldObjectRoutine;
  ModuleReferenceDrops[WORLD_CLASS_EFFECT] = DropModuleFromEffect;
  UnitReferenceDrops[WORLD_CLASS_EFFECT] = DropUnitFromEffect;
  // Other code creates shared effects through this hook, so it needs no direct link to the pool.
  EffectCreation = MakeEffect;
}

Status LoadEffectGraphics(const char16_t* baseName) {
  // Releases an earlier set first, so loading again does not leak.
  FreeGraphicsAndPool();
  char16_t name[FILE_PATH_UNITS] = {};
  size_t n = 0;
  // The copy stops two units early, leaving room for the dot and the closing zero; a longer name
  // is cut off.
  for (; baseName[n] != 0 && n + 2 < FILE_PATH_UNITS; ++n) name[n] = baseName[n];
  name[n] = u'.';
  const Result<TextureSet*> set = SceneVectors.LoadTextureSetFile(SetExtensionTag(TAG_GFX, name));
  if (set.Failed()) return set;
  EffectSpriteSet = set.value;
  const Result<PalResource*> palette = GraphicsVectors.LoadPalFile(SetExtensionTag(TAG_PAL, name));
  if (palette.Failed()) {
    // A failed load gives back what was loaded before it, so graphics and pool exist together or
    // not at all.
    FreeGraphicsAndPool();
    return palette;
  }
  EffectPalette = palette.value;
  const Result<void*> block = AllocateMemory(EFFECT_SAVE_SIZE);
  if (block.Failed()) {
    FreeGraphicsAndPool();
    return block;
  }
  // A zeroed block is a pool of free slots.
  std::memset(block.value, 0, EFFECT_SAVE_SIZE);
  EffectPool = static_cast<EffectInstance*>(block.value);
  return Success();
}

void FreeEffectGraphics() {
  FreeGraphicsAndPool();
  FreeEffectTypes();
}

Status ResolveEffectReferences() {
  // Done as a separate pass because a type may follow one that stands later in the table, or
  // itself. Both the effect and the shot types must be loaded by now.
  for (EffectType& type : EffectTypeTable) {
    if (type.Record == nullptr) continue;
    type.FollowEffect = nullptr;
    type.Shot = nullptr;
    // A delay of 0 means no follow-up, so its id is not looked up and cannot make the load fail.
    // The shot interval works the same way.
    if (Word(&type, ET_FOLLOW_DELAY) != 0) {
      const Result<const EffectType*> follow = FindEffectType(Word(&type, ET_FOLLOW_EFFECT));
      if (follow.Failed()) return follow;
      type.FollowEffect = follow.value;
    }
    if (Word(&type, ET_SHOT_INTERVAL) != 0) {
      const Result<const ShotType*> shot = FindShotType(Word(&type, ET_SHOT));
      if (shot.Failed()) return shot;
      type.Shot = shot.value;
    }
  }
  return Success();
}

EffectInstance* CreateLocalEffect(int32_t angle3, int32_t angle2, int32_t angle1, int32_t z, int32_t y, int32_t x,
                                  const EffectType* type, WorldView* view) {
  // Lasts until the function returns, so it covers the yaw drawn in MakeEffect.
  const LocalDraws local;
  EffectInstance* e = MakeEffect(EFFECT_REFERENCE_NONE, nullptr, angle3, angle2, angle1, z, y, x, type, view);
  // Set afterwards because MakeEffect clears the slot. With no crater reference the field is free
  // for the mark.
  if (e != nullptr) e->CraterClass = EFFECT_MARK_LOCAL;
  return e;
}

void FreeEffect(WorldView* view, EffectInstance* effect) {
  if (EffectReference(effect) == 0 || effect->Object == 0) return;
  // The object is released only if it still names this slot as its owner; otherwise it may already
  // serve something else. The slot is cleared either way.
  if (WorldObject* o = ObjectOf(view, effect); o != nullptr && o->Owner == effect) {
    FadeOutLight(o->Light, 0);
    o->Light = nullptr;
    if ((o->Flags & OBJECT_IN_USE) != 0) FreeWorldObject(o);
  }
  std::memset(static_cast<void*>(effect), 0, sizeof(EffectInstance));
}

void EffectObjectUpdate(WorldView* view, WorldObject* object) {
  EffectInstance* e = EffectOfObject(object);
  if (e == nullptr) return;
  const EffectType* type = EffectTypeOf(e);
  if (type == nullptr) return;
  // Game speed is the number of sub-steps per update, so 0 freezes effects. The loop must stop
  // when one ends, as slot and object are then gone.
  for (int32_t n = 0; n < GameSpeed; ++n)
    if (!SubStep(view, object, e, type)) return;
}

void EffectObjectRefreshVisibility(WorldView* view, WorldObject* object) {
  EffectInstance* e = EffectOfObject(object);
  const EffectType* type = e != nullptr ? EffectTypeOf(e) : nullptr;
  if (type == nullptr || view == nullptr) return;
  const int32_t* t = object->Transform.t;
  const uint32_t area = GetPlayersSeeingArea(view->Field, SIGHT_RADIUS, t[0], t[1]);
  // The old flags go in, so what was remembered before can carry over. Only the two class bits are
  // replaced afterwards.
  const uint32_t kind = ClassifyPlayerVisibility(object->Flags, 0, area, view->ViewPlayer);
  e->VisibilityPairs = CombinePlayerVisibility(object->Flags, 0, area);
  object->Flags = (object->Flags & ~VISIBILITY_CLASS_FLAGS) | kind;
  object->Colour = GetObjectFadeTarget(object);
  // The fade target decides whether anything shows; if its alpha is not 0, the effect's own alpha
  // and tint take its place.
  if ((object->Colour >> 24) != 0) object->Colour = Tinted(e->Colour, Word(type, ET_TINT));
}

// ---- "effect.hex" ------------------------------------------------------------

Status EffectPoolToSaveForm(const WorldView* view, uint8_t* out, uint32_t capacity) {
  if (EffectPool == nullptr || view == nullptr || out == nullptr || capacity < EFFECT_SAVE_SIZE)
    return Failure(ERROR_FILE_WRITE);
  // Slots skipped below stay zero and load as free.
  std::memset(out, 0, EFFECT_SAVE_SIZE);
  for (uint32_t i = 0; i < EFFECT_POOL_CAPACITY; ++i) {
    const EffectInstance& e = EffectPool[i];
    if (e.Object == 0 || IsLocalEffect(&e)) continue;
    const EffectType* type = EffectTypeOf(&e);
    if (type == nullptr) continue;
    EffectInstance stored = e;
    // Ids replace table positions, which need not be the same when the file is loaded. The object,
    // module and unit numbers are stored unchanged, so those pools must be restored in their old
    // order before this one.
    stored.Type = type->Id;
    stored.CraterClass = 0;
    if (e.ReferenceKind == EFFECT_REFERENCE_CRATER) {
      const ShotType* shot = ShotAt(e.Reference);
      stored.Reference = shot != nullptr ? shot->Id : 0;
      stored.CraterClass = e.CraterClass & EFFECT_CRATER_CLASS_MASK;
    }
    uint32_t words[RECORD_WORDS];
    std::memcpy(words, &stored, sizeof(words));
    for (uint32_t w = 0; w < RECORD_WORDS; ++w) WriteU32(out + size_t(i) * EFFECT_RECORD_SIZE + 4 * w, words[w]);
  }
  // The age word of slot 0 is stored inverted, even if the slot is free, when it reads 0xFFFFFFFF.
  // The loader inverts it back.
  WriteU32(out + FIRST_AGE_WORD, ~ReadU32(out + FIRST_AGE_WORD));
  return Success();
}

namespace {

// The reference of a loaded slot, checked against the pools and tables; false
// when the slot must go.
bool RestoreReference(EffectInstance& e) {
  // A reference that no longer fits costs the effect only its action. An unknown kind costs it the
  // slot.
  switch (e.ReferenceKind) {
    case EFFECT_REFERENCE_NONE: e.Reference = 0; break;
    case EFFECT_REFERENCE_MODULE: {
      const ModuleInstance* m = ModuleAt(e.Reference);
      if (m == nullptr || m->Object == nullptr) e.Reference = 0;
      break;
    }
    case EFFECT_REFERENCE_CRATER: {
      const Result<const ShotType*> shot = FindShotType(e.Reference);
      // The file holds the shot's id here, and 0 is what saving writes when the shot was missing.
      if (e.Reference == 0 || shot.Failed() || e.CraterClass > EFFECT_CRATER_CLASS_MAX) {
        e.Reference = 0;
      } else {
        e.Reference = ShotReference(shot.value);
      }
      break;
    }
    case EFFECT_REFERENCE_UNIT: {
      const UnitRecord* unit = UnitAt(e.Reference);
      if (unit == nullptr || unit->Object == 0 || IsTemporaryUnit(unit)) e.Reference = 0;
      break;
    }
    default: return false;
  }
  if (e.ReferenceKind != EFFECT_REFERENCE_CRATER || e.Reference == 0) e.CraterClass = 0;
  // Restores the rule that no reference means no kind; the class was cleared just before for the
  // same case.
  if (e.Reference == 0) e.ReferenceKind = EFFECT_REFERENCE_NONE;
  return true;
}

}  // namespace

Status EffectPoolFromSaveForm(WorldView* view, const uint8_t* in, uint32_t size) {
  if (EffectPool == nullptr || view == nullptr || in == nullptr || size != EFFECT_SAVE_SIZE)
    return Failure(ERROR_FILE_READ);
  // Marks the objects already taken, so two slots cannot end up sharing one.
  std::vector<bool> claimed(view->PoolCapacity, false);
  for (uint32_t i = 0; i < EFFECT_POOL_CAPACITY; ++i) {
    uint32_t words[RECORD_WORDS];
    for (uint32_t w = 0; w < RECORD_WORDS; ++w) words[w] = ReadU32(in + size_t(i) * EFFECT_RECORD_SIZE + 4 * w);
    if (i == 0) words[FIRST_AGE_WORD / 4] = ~words[FIRST_AGE_WORD / 4];
    EffectInstance& e = EffectPool[i];
    std::memcpy(static_cast<void*>(&e), words, sizeof(words));
    if (e.Object == 0) {
      e = EffectInstance{};
      continue;
    }
    // The object must be an effect object of the view that no other slot has.
    WorldObject* o = e.Object <= view->PoolCapacity ? &view->ObjectPool[e.Object - 1] : nullptr;
    const bool objectFits = o != nullptr && !claimed[e.Object - 1] && (o->Flags & OBJECT_IN_USE) != 0 &&
                            o->Class == WORLD_CLASS_EFFECT;
    const Result<const EffectType*> type = FindEffectType(e.Type);
    // The reference check comes last because it rewrites the slot, and it runs only for slots that
    // pass the rest.
    const bool keep = objectFits && e.Type != 0 && type.Ok() && RestoreReference(e);
    if (!keep) {
      // An object that fits but lost its effect would stay behind without an owner. One that
      // another slot has claimed does not fit, and so is left alone.
      if (objectFits) FreeWorldObject(o);
      e = EffectInstance{};
      continue;
    }
    claimed[e.Object - 1] = true;
    e.Type = TypeReference(type.value);
    // The back pointer is an address and has to be set anew after every load.
    o->Owner = &e;
  }
  return Success();
}

uint64_t HashEffects(uint64_t hash, const WorldView* view) {
  if (EffectPool == nullptr) return hash;
  // Summed, so the slots a machine's local markers take do not matter.
  constexpr uint64_t EFFECT_SEED = 0xCBF29CE484222325ull;
  uint64_t sum = 0;
  uint32_t count = 0;
  for (uint32_t i = 0; i < EFFECT_POOL_CAPACITY; ++i) {
    const EffectInstance& e = EffectPool[i];
    if (e.Object == 0) continue;  // the free slots first: they are most of the pool
    const EffectType* type = EffectTypeOf(&e);
    if (IsLocalEffect(&e) || type == nullptr) continue;
    uint64_t h = EFFECT_SEED;
    // The shot's id stands in for its table position, as in the save form.
    const uint32_t reference = e.ReferenceKind == EFFECT_REFERENCE_CRATER && ShotAt(e.Reference) != nullptr
                                   ? ShotAt(e.Reference)->Id
                                   : e.Reference;
    for (const uint32_t word : {type->Id, uint32_t(e.FramesLeft), uint32_t(e.FollowCountdown),
                                uint32_t(e.ShotCountdown), e.ShotPoint, uint32_t(e.FrameAccumulator), reference,
                                uint32_t(e.ReferenceCountdown), e.ReferenceKind, uint32_t(e.LightDelay),
                                uint32_t(e.LightDuration), e.CraterClass & EFFECT_CRATER_CLASS_MASK, e.Age})
      h = HashWord(h, word);
    // The object's position and angles count, but not its number in the pool; colour and
    // visibility are left out altogether.
    if (const WorldObject* o = ObjectOf(view, &e)) {
      for (const int32_t t : o->Transform.t) h = HashWord(h, uint32_t(t));
      for (const int32_t a : {o->UpAzimuth, o->UpElevation, o->Yaw}) h = HashWord(h, uint32_t(a));
    }
    sum += h;
    ++count;
  }
  // The count and both halves of the sum go in, so all 64 bits affect the result. An empty pool
  // still changes the hash, while one that was never loaded does not.
  return HashWord(HashWord(HashWord(hash, count), uint32_t(sum)), uint32_t(sum >> 32));
}
