/*
 * Forwards effect creation to a replaceable routine, looks up sounds in the looping table and
 * clears a spawner's held unit. Until another routine is put into EffectCreation, CreateEffect
 * returns null, so callers must accept that result. Sound lookups return pointers into the shared
 * table, not copies.
 */
#include "world/unit_services.h"

#include "world/army_supply.h"
#include "world/module_instances.h"
#include "world/unit_records.h"
#include "world/world_sound.h"

namespace {
EffectInstance* NoEffect(uint32_t, void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const EffectType*,
                         WorldView*) {
  return nullptr;
}
}  // namespace

CreateEffectRoutine EffectCreation = NoEffect;

EffectInstance* CreateEffect(uint32_t referenceKind, void* reference, int32_t angle3, int32_t angle2, int32_t angle1,
                             int32_t z, int32_t y, int32_t x, const EffectType* type, WorldView* view) {
  return EffectCreation(referenceKind, reference, angle3, angle2, angle1, z, y, x, type, view);
}

// The level's sound bank is the looping table: a sound id is its slot.
uint32_t ViewSoundCount(const WorldView* view) {
  return view != nullptr && LoopingSoundTable != nullptr ? LOOPING_SOUND_SLOTS : 0;
}
LoopingSoundSlot* ViewSoundSample(const WorldView* view, uint32_t sound) {
  // The count is 0 while the table is null, so testing it first keeps the table from being indexed
  // too early.
  if (sound >= ViewSoundCount(view) || LoopingSoundTable[sound].Sample == nullptr) return nullptr;
  return &LoopingSoundTable[sound];
}

void ClearHeldUnitReference(ModuleInstance* spawner, UnitRecord* unit) {
  if (spawner != nullptr && unit != nullptr && spawner->KindState[SPAWNER_HELD_UNIT] == UnitReference(unit))
    spawner->KindState[SPAWNER_HELD_UNIT] = 0;
}
