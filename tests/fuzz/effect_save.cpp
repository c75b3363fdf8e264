// Fuzz target: an outside "effect.hex" member is checked and loaded beside one
// registered effect type, one shot type and four live modules and units; a
// member that passes is saved again, hashed, played for a few steps and its
// effects freed. Nothing may read or write out of bounds. The input is the
// start of the member, the rest zero. Seed corpus: a saved pool of three
// effects, one on a module, one on a crater, one on a unit.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memory_manager.h"
#include "shared/world_object.h"
#include "world/effects.h"
#include "world/module_instances.h"
#include "world/type_files.h"
#include "world/unit_services.h"
#include "world/units.h"
#include "world/world_objects.h"

namespace {

constexpr uint32_t kObjects = 64;
constexpr uint32_t kLive = 4;

std::vector<uint8_t> Record(uint32_t size, uint32_t idOffset, uint32_t id) {
  std::vector<uint8_t> record(size);
  WriteU32(record.data() + idOffset, id);
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = InitMemoryManagerSized(0x4000000) && AllocModulePool().Ok() && AllocUnitPool().Ok();
  static std::vector<uint8_t> effect = Record(ET_RECORD_SIZE, ET_ID, 1);
  static std::vector<uint8_t> shot = Record(ST_RECORD_SIZE, ST_ID, 2);
  static WorldObject objects[kObjects];
  static std::vector<uint8_t> member(EFFECT_SAVE_SIZE);
  static std::vector<uint8_t> pool(EFFECT_SAVE_SIZE);
  if (!ready) return 0;
  InstallEffectRoutines();
  WriteU32(effect.data() + ET_FRAMES, 3);
  WriteU32(effect.data() + ET_FRAME_LENGTH, 16);
  WriteU32(effect.data() + ET_BEHAVIOUR, EFFECT_SHOOTING);
  EffectTypeTable[0] = EffectType{effect.data(), 1, {}, nullptr, nullptr};
  ShotTypeTable[0] = ShotType{shot.data(), 2, {}, nullptr, {}, {}, nullptr, nullptr};
  EffectPool = reinterpret_cast<EffectInstance*>(pool.data());
  WorldView view{};
  std::memset(static_cast<void*>(objects), 0, sizeof(objects));
  for (WorldObject& o : objects) {
    o.Flags = OBJECT_IN_USE;
    o.Class = WORLD_CLASS_EFFECT;
    o.View = &view;
  }
  SetViewObjectPool(&view, objects, kObjects);
  std::memset(static_cast<void*>(UnitPool), 0, UNIT_SAVE_SIZE);
  std::memset(static_cast<void*>(ModulePool), 0, MODULE_POOL_CAPACITY * sizeof(ModuleInstance));
  std::memset(static_cast<void*>(EffectPool), 0, EFFECT_SAVE_SIZE);
  // Live modules and units whose objects are not in the view: nothing may act on them here.
  static WorldObject moduleObjects[kLive];
  for (uint32_t i = 0; i < kLive; ++i) {
    ModulePool[i].Object = &moduleObjects[i];
    UnitPool[i].Object = i + 1;
  }
  std::fill(member.begin(), member.end(), 0);
  std::memcpy(member.data(), data, size < member.size() ? size : member.size());
  if (EffectPoolFromSaveForm(&view, member.data(), uint32_t(member.size())).Ok()) {
    (void)EffectPoolToSaveForm(&view, member.data(), uint32_t(member.size()));
    (void)HashEffects(0, &view);
    for (uint32_t i = 0; i < EFFECT_POOL_CAPACITY; ++i) {
      if (EffectPool[i].Object == 0) continue;
      EffectPool[i].ReferenceKind = EFFECT_REFERENCE_NONE;  // the actions need a whole world
      EffectObjectUpdate(&view, &objects[EffectPool[i].Object - 1]);
      if (EffectPool[i].Object != 0) FreeEffect(&view, &EffectPool[i]);
    }
  }
  EffectPool = nullptr;
  return 0;
}
