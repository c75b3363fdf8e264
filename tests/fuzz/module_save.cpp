// Fuzz target: an outside "modul.hex" member is checked and loaded into a pool
// whose types come from a small built-in module file; a member that passes is
// saved again and its trees destroyed. Nothing may read or write out of
// bounds. The input is the start of the member, the rest zero. Seed corpus: a
// saved pool of two units.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memory_manager.h"
#include "world/army_supply.h"
#include "world/factory.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/world_objects.h"

namespace {

constexpr uint32_t kObjects = 64;

// Module types without a model (the fuzzer has no folder to load one from):
// id 1 plain, id 2 a unit spawner, whose load hook checks its held unit, id 3
// an aircraft, whose load hook checks its home, id 4 a hangar.
std::vector<uint8_t> ModuleFile() {
  constexpr uint32_t kinds[] = {0, MODULE_KIND_UNIT_SPAWNER, MODULE_KIND_SALVO_VEHICLE, MODULE_KIND_FACTORY};
  std::vector<uint8_t> image(TYPE_RECORDS_OFFSET + 4 * MT_FIXED_SIZE);
  WriteResourceHeader(image.data(), TAG_MDL, uint32_t(image.size()), VERSION_MDL);
  WriteU32(image.data() + RH_COUNT, 4);
  for (uint32_t id = 1; id <= 4; ++id) {
    uint8_t* record = image.data() + TYPE_RECORDS_OFFSET + (id - 1) * MT_FIXED_SIZE;
    WriteU32(record + MT_SIZE, MT_FIXED_SIZE);
    WriteU32(record + MT_ID, id);
    WriteU32(record + MT_KIND, kinds[id - 1]);
    WriteU32(record + MT_PERIODIC_SHOT, uint32_t(-1));
    WriteU32(record + MT_SIZE_CLASS, uint32_t(-1));
    WriteU32(record + MT_TERRAIN_CLASS, uint32_t(-1));
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    InstallSpawnerRoutines();
    InstallFactoryRoutines();
    return InitMemoryManagerSized(0x4000000) && AllocModulePool().Ok();
  }();
  static std::vector<uint8_t> types = ModuleFile();
  static WorldObject objects[kObjects];
  static std::vector<UnitRecord> units(UNIT_POOL_CAPACITY);
  static std::vector<uint8_t> member(MODULE_SAVE_SIZE);
  if (!ready) return 0;
  // Only the registration of the one type: no shot is needed for a record
  // registered by hand.
  for (uint32_t i = 0; i < 2; ++i)
    ModuleTypeTable[i] = ModuleType{types.data() + TYPE_RECORDS_OFFSET + i * MT_FIXED_SIZE, i + 1, 0, nullptr, {},
                                    nullptr, nullptr, nullptr, nullptr, nullptr};
  WorldView view{};
  std::memset(static_cast<void*>(objects), 0, sizeof(objects));
  for (WorldObject& o : objects) o.Flags = OBJECT_IN_USE;
  SetViewObjectPool(&view, objects, kObjects);
  UnitPool = units.data();
  std::fill(member.begin(), member.end(), 0);
  std::memcpy(member.data(), data, size < member.size() ? size : member.size());
  if (ModulePoolFromSaveForm(&view, member.data(), uint32_t(member.size())).Ok()) {
    IgnoreFailure(ModulePoolToSaveForm(&view, member.data(), uint32_t(member.size())));
    for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i)
      if (ModulePool[i].Object != nullptr && ModulePool[i].Unit != nullptr) DestroyModuleTree(&view, &ModulePool[i]);
  }
  std::memset(static_cast<void*>(ModulePool), 0, MODULE_POOL_CAPACITY * sizeof(ModuleInstance));
  return 0;
}
