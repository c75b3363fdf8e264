// Effects: the pool of 4096 short-lived animated models (explosions, smoke,
// muzzle flashes, debris, markers) behind the effect class of world objects,
// their graphics, their per-step play-out and the actions they take on the
// module, terrain or builder they refer to, and the save member "effect.hex".
// The instance is its stored 64-byte layout: every reference is a one-based
// number (types by their slot in the table, ids in the file), never a host
// address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/result.h"
#include "world/unit_records.h"

struct EffectType;
struct FieldMap;
struct PalResource;
struct ShotType;
struct TextureSet;
struct WorldObject;
struct WorldView;

constexpr uint32_t EFFECT_POOL_CAPACITY = 4096;
constexpr uint32_t EFFECT_RECORD_SIZE = 64;
constexpr uint32_t EFFECT_SAVE_SIZE = EFFECT_POOL_CAPACITY * EFFECT_RECORD_SIZE;

// Reference kinds beside none (0) and module (1) of the unit services.
constexpr uint32_t EFFECT_REFERENCE_CRATER = 2;
constexpr uint32_t EFFECT_REFERENCE_UNIT = 3;
constexpr uint32_t EFFECT_REFERENCE_KINDS = 4;
// The terrain classes a crater reference may name.
constexpr uint32_t EFFECT_CRATER_CLASS_MAX = 30;

// Behaviour kinds of an effect type.
enum : uint32_t {
  EFFECT_STATIONARY = 0,
  EFFECT_SHOOTING = 1,
  EFFECT_FLYING = 2,
  EFFECT_PLAIN = 3,
  EFFECT_TIPPING = 4,
};

// Effect type flags.
enum : uint32_t {
  EFFECT_TYPE_RANDOM_YAW = 0x1,
  EFFECT_TYPE_UNIT_SPRITES = 0x2,
};

using EffectTypeRef = uint32_t;  // one-based slot of EffectTypeTable, 0 = none
using EffectRef = uint32_t;      // one-based slot of the pool, 0 = none

struct EffectInstance {
  EffectTypeRef Type;          // 0x00 (the type's id in the file)
  WorldObjectRef Object;       // 0x04 slot of the map view's object pool; 0 = the slot is free
  int32_t FramesLeft;          // 0x08
  int32_t FollowCountdown;     // 0x0C frames
  int32_t ShotCountdown;       // 0x10 frames
  uint32_t ShotPoint;          // 0x14 index of the model point of the next shot
  int32_t FrameAccumulator;    // 0x18 sixteenths of a sub-step
  uint32_t Reference;          // 0x1C a ModuleRef, a shot-type slot (the id in the file) or a UnitRef
  int32_t ReferenceCountdown;  // 0x20 frames
  uint32_t ReferenceKind;      // 0x24
  int32_t LightDelay;          // 0x28 frames
  int32_t LightDuration;       // 0x2C frames
  uint32_t CraterClass;        // 0x30 terrain class a crater reference hit; in memory also the marks below
  uint32_t VisibilityPairs;    // 0x34
  uint32_t Colour;             // 0x38 alpha in the top byte
  uint32_t Age;                // 0x3C sub-steps
};
static_assert(sizeof(EffectInstance) == EFFECT_RECORD_SIZE);
static_assert(offsetof(EffectInstance, Reference) == 0x1C && offsetof(EffectInstance, ReferenceKind) == 0x24);
static_assert(offsetof(EffectInstance, CraterClass) == 0x30 && offsetof(EffectInstance, Age) == 0x3C);
static_assert(EFFECT_SAVE_SIZE == 262144);

// Marks in the crater-class word, in memory only: a local effect (a marker of
// this machine alone) is never saved or hashed and acts on nothing.
constexpr uint32_t EFFECT_MARK_LOCAL = 0x80000000;
constexpr uint32_t EFFECT_CRATER_CLASS_MASK = 0xFF;
inline bool IsLocalEffect(const EffectInstance* effect) { return (effect->CraterClass & EFFECT_MARK_LOCAL) != 0; }

// The pool and the effect graphics, allocated per level; null outside one.
extern EffectInstance* EffectPool;
extern TextureSet* EffectSpriteSet;
extern PalResource* EffectPalette;
inline EffectInstance* EffectAt(EffectRef reference) {
  return EffectPool != nullptr && reference != 0 && reference <= EFFECT_POOL_CAPACITY ? &EffectPool[reference - 1]
                                                                                       : nullptr;
}
inline EffectRef EffectReference(const EffectInstance* effect) {
  if (EffectPool == nullptr || effect < EffectPool || effect >= EffectPool + EFFECT_POOL_CAPACITY) return 0;
  return EffectRef(effect - EffectPool) + 1;
}
const EffectType* EffectTypeOf(const EffectInstance* effect);

// The reference of a crater effect: the shot type and the terrain class it hit.
struct CraterReference {
  const ShotType* shot;
  uint32_t terrainClass;
};

// The terrain's crater blast, filled in where the terrain graphics exist;
// false when nothing was blasted. Until then no crater is made.
using CraterBlastRoutine = bool (*)(FieldMap* field, int32_t x, int32_t y, int32_t depth, int32_t radius,
                                    int32_t terrainType);
extern CraterBlastRoutine EffectCraterBlast;

// Fills the effect column of the object class table, the reference drops of
// modules and units, and the unit services' EffectCreation.
void InstallEffectRoutines();

// "<base>.gfx" as the effect sprite set and "<base>.pal" as its palette, then
// the pool, zeroed.
Status LoadEffectGraphics(const char16_t* baseName);
// Frees the pool, the graphics and the effect types with the models they loaded.
void FreeEffectGraphics();
// After the shot types: every follow-up and shot id becomes its type; the
// first failure is returned.
Status ResolveEffectReferences();

// CreateEffect (unit services) reaches the pool through EffectCreation. Its
// reference is a ModuleInstance* (kind 1), a const CraterReference* (kind 2)
// or a UnitRecord* (kind 3). No type: nothing is made. Null when no pool,
// instance or world object is free (ERROR_TABLE_FULL for the caller, which
// drops the effect).
// An effect of this machine alone (the map view's markers): drawn from the
// local generator, without a reference, shots or a place in the shared state.
EffectInstance* CreateLocalEffect(int32_t angle3, int32_t angle2, int32_t angle1, int32_t z, int32_t y, int32_t x,
                                  const EffectType* type, WorldView* view);
// Frees the effect's light, its world object and its slot.
void FreeEffect(WorldView* view, EffectInstance* effect);

// The effect object class.
void EffectObjectUpdate(WorldView* view, WorldObject* object);
void EffectObjectRefreshVisibility(WorldView* view, WorldObject* object);

// "effect.hex": the pool's stored image, the first record's age word
// inverted. Local effects and free slots are zeros.
Status EffectPoolToSaveForm(const WorldView* view, uint8_t* out, uint32_t capacity);
// Error 6 and the live pool unchanged unless the member is exactly
// EFFECT_SAVE_SIZE bytes. A slot whose type is unknown, whose object is not
// one of the view's or whose reference kind is above 3 is freed with its
// object; module and unit references to free slots become 0.
Status EffectPoolFromSaveForm(WorldView* view, const uint8_t* in, uint32_t size);

// The shared effects for the state hash: their play-out, references, position
// and angles; not colour, visibility or light.
uint64_t HashEffects(uint64_t hash, const WorldView* view);
