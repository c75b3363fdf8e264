// Fuzz target: an outside "shot.hex" member is checked and loaded beside three
// registered shot types (ballistic, rise and drop, rocket) and four live
// modules and units; a member that passes is saved again, hashed, flown for a
// few steps and its shots freed. Nothing may read or write out of bounds or
// overflow. The input is the start of the member, the rest zero. Seed corpus:
// a saved pool of three shots, one of each type, with shooters and targets.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memory_manager.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/module_instances.h"
#include "world/shots.h"
#include "world/type_files.h"
#include "world/units.h"
#include "world/world_objects.h"

namespace {

constexpr uint32_t kObjects = 64;
constexpr uint32_t kLive = 4;
constexpr uint32_t kTypes = 3;

std::vector<uint8_t> ShotRecord(uint32_t id, uint32_t flightClass) {
  std::vector<uint8_t> record(ST_RECORD_SIZE);
  WriteU32(record.data() + ST_ID, id);
  WriteU32(record.data() + ST_FLIGHT_CLASS, flightClass);
  WriteU32(record.data() + ST_SPEED, 0x7FFFFFF0);
  WriteU32(record.data() + ST_GRAVITY, 0x80000000);
  WriteU32(record.data() + ST_LIFETIME, 20);
  WriteU32(record.data() + ST_BOOST, 7);
  WriteU32(record.data() + ST_RISE, 3);
  WriteU32(record.data() + ST_PITCH_OFFSET, 0x7FFFFFFF);
  WriteU32(record.data() + ST_STEERING, 0x80000000);
  WriteU32(record.data() + ST_ANIMATION_PERIOD, 0x10);
  WriteU32(record.data() + ST_FRAME_COUNT, 3);
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = InitMemoryManagerSized(0x4000000) && AllocModulePool().Ok() && AllocUnitPool().Ok();
  static std::vector<uint8_t> records[kTypes] = {ShotRecord(2, 1), ShotRecord(3, 2), ShotRecord(4, 3)};
  static WorldObject objects[kObjects];
  static std::vector<uint8_t> member(SHOT_SAVE_SIZE);
  static std::vector<uint8_t> pool(SHOT_SAVE_SIZE);
  if (!ready) return 0;
  InstallShotRoutines();
  for (uint32_t i = 0; i < kTypes; ++i) ShotTypeTable[i] = ShotType{records[i].data(), i + 2, {}, nullptr, {}, {}, nullptr, nullptr};
  ShotPool = reinterpret_cast<ShotInstance*>(pool.data());
  WorldView view{};
  std::memset(static_cast<void*>(objects), 0, sizeof(objects));
  for (WorldObject& o : objects) {
    o.Flags = OBJECT_IN_USE;
    o.Class = WORLD_CLASS_SHOT;
    o.View = &view;
  }
  SetViewObjectPool(&view, objects, kObjects);
  std::memset(static_cast<void*>(UnitPool), 0, UNIT_SAVE_SIZE);
  std::memset(static_cast<void*>(ModulePool), 0, MODULE_POOL_CAPACITY * sizeof(ModuleInstance));
  std::memset(static_cast<void*>(ShotPool), 0, SHOT_SAVE_SIZE);
  static WorldObject moduleObjects[kLive];
  for (uint32_t i = 0; i < kLive; ++i) {
    moduleObjects[i] = WorldObject{};
    ModulePool[i].Object = &moduleObjects[i];
    UnitPool[i].Object = i + 1;
  }
  std::fill(member.begin(), member.end(), 0);
  std::memcpy(member.data(), data, size < member.size() ? size : member.size());
  const int32_t savedSpeed = GameSpeed;
  GameSpeed = 3;
  if (ShotPoolFromSaveForm(&view, member.data(), uint32_t(member.size())).Ok()) {
    (void)ShotPoolToSaveForm(&view, member.data(), uint32_t(member.size()));
    (void)HashShots(0, &view);
    for (uint32_t i = 0; i < SHOT_POOL_CAPACITY; ++i) {
      if (ShotPool[i].Object == 0) continue;
      WorldObject* o = &objects[ShotPool[i].Object - 1];
      ShotObjectUpdate(&view, o);
      if (ShotPool[i].Object != 0) ShotObjectUpdate(&view, o);
      if (ShotPool[i].Object != 0) FreeShot(&view, &ShotPool[i]);
    }
  }
  GameSpeed = savedSpeed;
  for (ShotType& type : ShotTypeTable) type = ShotType{};
  ShotPool = nullptr;
  return 0;
}
