// Shots: the pool of 4096 projectiles, missiles, bombs and beams behind the
// shot class of world objects, their launch and aiming arithmetic, their
// flight tick by tick, their impact (effects, craters, damage, the report of
// the hit to the diplomacy bookkeeping) and the save member "shot.hex". The
// instance is its stored 64-byte layout: every reference is a one-based number
// (the type by its slot in the table, its id in the file), never an address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fixed_math.h"
#include "platform/result.h"
#include "world/unit_records.h"

struct ModuleInstance;
struct PalResource;
struct ShotType;
struct TextureSet;
struct WorldObject;
struct WorldView;

constexpr uint32_t SHOT_POOL_CAPACITY = 4096;
constexpr uint32_t SHOT_RECORD_SIZE = 64;
constexpr uint32_t SHOT_SAVE_SIZE = SHOT_POOL_CAPACITY * SHOT_RECORD_SIZE;
constexpr uint32_t ERROR_SHOT_CRATER_VARIANT = 0x46;
constexpr uint32_t SHOT_TERRAIN_VARIANTS = 26;

// Flight classes.
enum : uint32_t {
  SHOT_BEAM = 0,
  SHOT_BALLISTIC = 1,
  SHOT_RISE_AND_DROP = 2,
  SHOT_ROCKET = 3,
};

// Fields of an 'sht' record that only the shot code reads.
enum : uint32_t {
  ST_SPIN = 0x0D8,
  ST_ANIMATION_PERIOD = 0x15C,
  ST_FRAME_COUNT = 0x1DC,
  ST_LIGHT_COLOUR = 0x25C,
  ST_LIGHT_FADE_IN = 0x260,
  ST_LIGHT_FADE_OUT = 0x264,
  ST_BOOST = 0x270,
  ST_RISE = 0x274,
  ST_PITCH_OFFSET = 0x278,
  ST_SOUND = 0x280,
  ST_COLOUR = 0x284,
  ST_VOLUME = 0x288,
  ST_SOUND_RANGE = 0x28C,
  ST_STEERING = 0x290,
};

constexpr uint32_t SHOT_FLAG_IMPACT_MADE = 0x1;

using ShotRef = uint32_t;  // one-based slot of the pool, 0 = none

struct ShotInstance {
  uint32_t Type;             // 0x00 one-based slot of ShotTypeTable (the id in the file)
  int32_t Speed;             // 0x04
  uint32_t VisibilityPairs;  // 0x08
  int32_t AnimationPhase;    // 0x0C
  WorldObjectRef Object;     // 0x10 slot of the view's object pool; 0 = the slot is free
  ModuleRef Target;          // 0x14 where a steered shot steers and a class-2 shot drops
  int32_t PitchOffset;       // 0x18
  uint32_t Flags;            // 0x1C
  int32_t Age;               // 0x20 ticks
  int32_t LifeLeft;          // 0x24 ticks
  UnitRef Shooter;           // 0x28
  int32_t Velocity[3];       // 0x2C x, y, z (ballistic)
  int32_t Frame;             // 0x38
  int32_t TrailCountdown;    // 0x3C
};
static_assert(sizeof(ShotInstance) == SHOT_RECORD_SIZE);
static_assert(offsetof(ShotInstance, Object) == 0x10 && offsetof(ShotInstance, Shooter) == 0x28);
static_assert(offsetof(ShotInstance, Velocity) == 0x2C && offsetof(ShotInstance, TrailCountdown) == 0x3C);
static_assert(SHOT_SAVE_SIZE == 262144);

// The pool and the shot graphics, allocated per level; null outside one.
extern ShotInstance* ShotPool;
extern TextureSet* ShotTextureSet;
extern PalResource* ShotPalette;
inline ShotInstance* ShotAt(ShotRef reference) {
  return ShotPool != nullptr && reference != 0 && reference <= SHOT_POOL_CAPACITY ? &ShotPool[reference - 1] : nullptr;
}
const ShotType* ShotTypeOf(const ShotInstance* shot);

// What the shots call of the object picking, the orders and the diplomacy:
// their routines, in a table so that tests can stand in for them.
struct ObjectRayHit {
  int32_t distance;     // RAY_NO_HIT when nothing was met
  WorldObject* object;  // the object met, null when none
};
struct ShotRoutines {
  // The first listed object along (yaw, pitch) within `length`, ignoring `ignore`.
  ObjectRayHit (*TraceRayToObjects)(WorldView* view, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                                    int32_t length, const WorldObject* ignore);
  void (*OrderCancelAttack)(UnitRecord* unit);
  // Bit `bit` of the player's peace mask: set = not hostile towards that player.
  bool (*TestPlayerFlag)(uint32_t bit, uint32_t player);
  // The relation of `player` towards `other`.
  uint32_t (*GetRelation)(uint32_t other, uint32_t player);
  void (*SetRelation)(uint32_t filmB, uint32_t filmA, uint32_t valueB, uint32_t valueA, uint32_t playerB,
                      uint32_t playerA);
};
extern ShotRoutines ShotCalls;

// Fills the shot column of the object class table, the reference drops of
// modules and units and the target selection's line-of-fire test.
void InstallShotRoutines();

// After all types are loaded: every crater terrain variant below 26 and, when
// not negative, a loaded variant texture; else 0x46 with the type's table
// position in error parameter 0. `variantLoaded` answers for a variant.
Status ValidateShotDamageTables(bool (*variantLoaded)(uint32_t variant));

// "<base>.gfx" as the shot texture set, "<base>.pal" as its palette, then the
// pool, zeroed.
Status LoadShotGraphics(const char16_t* baseName);
// Frees pool, graphics and the shot types with the models they loaded.
void FreeShotGraphics();

// Launches one shot; a full pool or object pool drops it.
void CreateShot(struct ModuleInstance* targetModule, UnitRecord* shooter, int32_t targetZ, int32_t targetY, int32_t targetX,
                int32_t startZ, int32_t startY, int32_t startX, const ShotType* type, WorldView* view);
// Frees the shot's light, its world object and its slot.
void FreeShot(WorldView* view, ShotInstance* shot);

struct LaunchVector {
  int32_t heading;
  int32_t pitch;
};
LaunchVector ShotLaunchVector(int32_t targetZ, int32_t targetY, int32_t targetX, int32_t startZ, int32_t startY,
                              int32_t startX, const ShotType* type);
// False when the module's weapon cannot hit the point now.
bool BallisticAim(int32_t targetZ, int32_t targetY, int32_t targetX, WorldView* view, struct ModuleInstance* module);
int32_t ShotRange(const ShotType* type);
int32_t ShotLeadSpeed(const ShotType* type);
int32_t ShotBoostAllowance(const ShotType* type);

// The shot object class.
void ShotObjectUpdate(WorldView* view, WorldObject* object);
void ShotObjectRefreshVisibility(WorldView* view, WorldObject* object);
void ShotObjectAnimate(WorldView* view, WorldObject* object);
void ReportHit(struct ModuleInstance* moduleHit, const ShotInstance* shot);

// "shot.hex": the pool's stored image, the first record's trail countdown
// inverted. Free slots are zeros.
Status ShotPoolToSaveForm(const WorldView* view, uint8_t* out, uint32_t capacity);
// Error 6 and the live pool unchanged unless the member is exactly
// SHOT_SAVE_SIZE bytes. A slot whose type is unknown or whose object is not a
// shot object of the view is freed with its object; shooters and targets on
// free slots become 0.
Status ShotPoolFromSaveForm(WorldView* view, const uint8_t* in, uint32_t size);

// The shots for the state hash: their flight, references, position and
// angles; not colour or visibility.
uint64_t HashShots(uint64_t hash, const WorldView* view);
