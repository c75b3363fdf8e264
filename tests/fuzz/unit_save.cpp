// Fuzz target: an outside "army.hex" member is checked and loaded into a pool
// beside eight live root modules (modules 1 to 8 belong to units 1 to 8); a
// member that passes is saved again, hashed, and its units destroyed. Nothing
// may read or write out of bounds. The input is the start of the member, the
// rest zero. Seed corpus: a saved pool of two units.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memory_manager.h"
#include "shared/world_object.h"
#include "world/module_instances.h"
#include "world/units.h"
#include "world/world_objects.h"

namespace {

constexpr uint32_t kObjects = 64;
constexpr uint32_t kLiveRoots = 8;

// One module type without a model and without a leave-behind.
std::vector<uint8_t> ModuleFile() {
  std::vector<uint8_t> image(TYPE_RECORDS_OFFSET + MT_FIXED_SIZE);
  WriteResourceHeader(image.data(), TAG_MDL, uint32_t(image.size()), VERSION_MDL);
  WriteU32(image.data() + RH_COUNT, 1);
  uint8_t* record = image.data() + TYPE_RECORDS_OFFSET;
  WriteU32(record + MT_SIZE, MT_FIXED_SIZE);
  WriteU32(record + MT_ID, 1);
  WriteU32(record + MT_LEAVE_BEHIND, uint32_t(-1));
  WriteU32(record + MT_PERIODIC_SHOT, uint32_t(-1));
  WriteU32(record + MT_SIZE_CLASS, uint32_t(-1));
  WriteU32(record + MT_TERRAIN_CLASS, uint32_t(-1));
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = InitMemoryManagerSized(0x4000000) && AllocModulePool().Ok() && AllocUnitPool().Ok();
  static std::vector<uint8_t> types = ModuleFile();
  static WorldObject objects[kObjects];
  static std::vector<uint8_t> member(UNIT_SAVE_SIZE);
  if (!ready) return 0;
  ModuleTypeTable[0] = ModuleType{types.data() + TYPE_RECORDS_OFFSET, 1, 0, nullptr, {}, nullptr,
                                  nullptr, nullptr, nullptr, nullptr};
  WorldView view{};
  std::memset(static_cast<void*>(objects), 0, sizeof(objects));
  for (WorldObject& o : objects) o.Flags = OBJECT_IN_USE;
  SetViewObjectPool(&view, objects, kObjects);
  std::memset(static_cast<void*>(UnitPool), 0, UNIT_SAVE_SIZE);
  std::memset(static_cast<void*>(ModulePool), 0, MODULE_POOL_CAPACITY * sizeof(ModuleInstance));
  for (uint32_t i = 0; i < kLiveRoots; ++i) {
    ModulePool[i].Type = &ModuleTypeTable[0];
    ModulePool[i].Object = &objects[i];
    ModulePool[i].Unit = &UnitPool[i];
    objects[i].Owner = &ModulePool[i];
  }
  std::fill(member.begin(), member.end(), 0);
  std::memcpy(member.data(), data, size < member.size() ? size : member.size());
  if (UnitPoolFromSaveForm(&view, member.data(), uint32_t(member.size())).Ok()) {
    // The outcome is not the point here: only that nothing reads or writes out of bounds.
    (void)UnitPoolToSaveForm(&view, member.data(), uint32_t(member.size()));
    (void)HashUnits(0, &view);
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(&view, &UnitPool[i]);
  }
  return 0;
}
