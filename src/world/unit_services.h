// The routines of the effect, shot, sound, sight, research, target,
// capability, upgrade and hangar code that units and the module update call.
// Their names and arguments are fixed here; the bodies are empty until that
// code is written (an empty effect or shot creates nothing).
#pragma once

#include <cstdint>

#include "platform/fixed_math.h"

struct EffectType;
struct FieldMap;
struct ModuleInstance;
struct ShotType;
struct UnitRecord;
struct WorldObject;
struct WorldView;

// Effects. Reference kinds: 0 none, 1 attached to a module.
constexpr uint32_t EFFECT_REFERENCE_NONE = 0;
constexpr uint32_t EFFECT_REFERENCE_MODULE = 1;
struct EffectInstance;
using CreateEffectRoutine = EffectInstance* (*)(uint32_t referenceKind, void* reference, int32_t angle3,
                                                int32_t angle2, int32_t angle1, int32_t z, int32_t y, int32_t x,
                                                const EffectType* type, WorldView* view);
// The effect code installs its creation here; until then nothing is created.
extern CreateEffectRoutine EffectCreation;
EffectInstance* CreateEffect(uint32_t referenceKind, void* reference, int32_t angle3, int32_t angle2, int32_t angle1,
                             int32_t z, int32_t y, int32_t x, const EffectType* type, WorldView* view);
// The behaviour kind of an effect type (2, flying: angles drawn at random by
// the emitters); written by the effect code.
uint32_t EffectTypeClass(const EffectType* type);

// Shots.
void CreateShot(ModuleInstance* targetModule, UnitRecord* shooter, int32_t targetZ, int32_t targetY, int32_t targetX,
                int32_t startZ, int32_t startY, int32_t startX, const ShotType* type, WorldView* view);

// World sound: the view's sound count, the slot of a sound id when it holds a
// sample (null otherwise), and the players of a slot.
struct LoopingSoundSlot;
uint32_t ViewSoundCount(const WorldView* view);
LoopingSoundSlot* ViewSoundSample(const WorldView* view, uint32_t sound);
void PlaySoundAt(int32_t range, int32_t volume, const Vector3& position, const LoopingSoundSlot* slot);
void SetLoopingSoundAt(int32_t range, int32_t volume, const Vector3& position, LoopingSoundSlot* slot, WorldView* view);

// Sight and area sweeps. The mask holds one byte per player.
void RevealByLineOfSight(FieldMap* field, const uint8_t mask[8], uint32_t range, int32_t eyeZ, int32_t y, int32_t x);
void MarkRadarArea(FieldMap* field, uint32_t player, uint32_t range, int32_t y, int32_t x);
using AreaTest = bool (*)(int32_t radius, int32_t referenceHeight, int32_t y, int32_t x, FieldMap* field);
using AreaTint = void (*)(uint32_t zoneMask, int32_t radius, int32_t y, int32_t x, FieldMap* field);
bool TestLandBuildArea(int32_t radius, int32_t referenceHeight, int32_t y, int32_t x, FieldMap* field);
bool TestWaterBuildArea(int32_t radius, int32_t referenceHeight, int32_t y, int32_t x, FieldMap* field);
void TintLandArea(uint32_t zoneMask, int32_t radius, int32_t y, int32_t x, FieldMap* field);
void TintWaterArea(uint32_t zoneMask, int32_t radius, int32_t y, int32_t x, FieldMap* field);

// Research, technologies and upgrades.
void GrantTechnology(int32_t y, int32_t x, uint32_t technology, uint32_t player);
void UpgradeModuleTree(uint32_t player, ModuleInstance* module);

// Targets and capabilities.
void UpdateTarget(WorldView* view, UnitRecord* unit);
void RecomputeUnitCapabilities(ModuleInstance* module);

// Spawners and factory hangars.
void ClearHeldUnitReference(ModuleInstance* spawner, UnitRecord* unit);
uint32_t FactoryQueueRefund(ModuleInstance* factory);
