// Fuzz target: the members of a saved game that a load turns into pointers,
// through their checks. The first byte picks the member: 0 "widget.hex" (over
// a view of 64 objects: two unit trees, a shot and an effect), 1 "light.hex",
// 2 "session.hex", 3 "level.hex" (the input whole). For the first three the
// rest of the input replaces the start of a member the save writer made from
// that world; a member that passes is loaded and its trees and list walked
// (and for objects saved again). Seeds: each member unchanged, the level
// header of test02.
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/lights.h"
#include "platform/memory_manager.h"
#include "session/game_session.h"
#include "session/save_game.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/effects.h"
#include "world/module_instances.h"
#include "world/shots.h"
#include "world/units.h"
#include "world/world_objects.h"

namespace {

constexpr uint32_t kObjects = 64;

struct World {
  WorldView view{};
  WorldObject objects[kObjects];
  std::vector<uint8_t> shots = std::vector<uint8_t>(SHOT_SAVE_SIZE);
  std::vector<uint8_t> effects = std::vector<uint8_t>(EFFECT_SAVE_SIZE);
  std::vector<uint8_t> unitMember = std::vector<uint8_t>(UNIT_SAVE_SIZE);
  std::vector<uint8_t> moduleMember = std::vector<uint8_t>(MODULE_SAVE_SIZE);
  std::vector<uint8_t> widgets = std::vector<uint8_t>(kObjects * WORLD_OBJECT_SAVE_RECORD);
  std::vector<uint8_t> lights = std::vector<uint8_t>(LIGHT_SAVE_SIZE);
  std::vector<uint8_t> session = std::vector<uint8_t>(SESSION_SAVE_SIZE);
};

WorldObject* Take(World& w, uint32_t cls, void* owner, WorldObject* parent) {
  WorldObject* o = AllocWorldObject(&w.view).value;
  o->Class = cls;
  o->Owner = owner;
  o->Transform.t[0] = 1000 * int32_t(o - w.objects);
  if (parent == nullptr) {
    LinkWorldObject(o);
  } else {
    o->Parent = parent;
    parent->Attachments[parent->AttachmentCount++] = o;
  }
  return o;
}

// Two units (one with a child and a grandchild), a shot and an effect, as a
// level holds them, and the members the writer makes of them.
bool Build(World& w) {
  if (!InitMemoryManagerSized(0x4000000) || AllocModulePool().Failed() || AllocUnitPool().Failed()) return false;
  ShotPool = reinterpret_cast<ShotInstance*>(w.shots.data());
  EffectPool = reinterpret_cast<EffectInstance*>(w.effects.data());
  SetViewObjectPool(&w.view, w.objects, kObjects);
  for (uint32_t u = 0; u < 2; ++u) {
    ModuleInstance* root = &ModulePool[u];
    UnitRecord* unit = &UnitPool[u];
    WorldObject* body = Take(w, WORLD_CLASS_UNIT, root, nullptr);
    if (u == 0) Take(w, WORLD_CLASS_UNIT, root, Take(w, WORLD_CLASS_UNIT, root, body));
    root->Object = body;
    root->Unit = unit;
    unit->Object = uint32_t(body - w.objects) + 1;
    unit->RootModule = u + 1;
    unit->Player = u + 1;
    uint8_t* r = w.moduleMember.data() + u * MODULE_SAVE_RECORD_SIZE;
    WriteU32(r + MS_OBJECT, unit->Object);
    WriteU32(r + MS_UNIT, u + 1);
    uint8_t* s = w.unitMember.data() + u * UNIT_RECORD_SIZE;
    WriteU32(s + offsetof(UnitRecord, Object), unit->Object);
    WriteU32(s + offsetof(UnitRecord, RootModule), u + 1);
  }
  WorldObject* shot = Take(w, WORLD_CLASS_SHOT, &ShotPool[0], nullptr);
  ShotPool[0].Object = uint32_t(shot - w.objects) + 1;
  WorldObject* effect = Take(w, WORLD_CLASS_EFFECT, &EffectPool[0], nullptr);
  EffectPool[0].Object = uint32_t(effect - w.objects) + 1;
  effect->Light = AddLight(5000, 6000, 700, 0x80ff40, 0x3000, 40);
  (void)AddLight(1000, 2000, 300, 0xffffff, 0x2000, 0);
  if (WorldObjectsToSaveForm(&w.view, w.widgets.data(), uint32_t(w.widgets.size())).Failed()) return false;
  LightsToSaveForm(w.lights.data());
  ClearPlayerStates();
  (void)BindPlayerState(0, 1, u"fuzz");
  GameSpeed = 2;
  SessionToSaveForm(w.session.data());
  // The unchanged members must pass, or the target fuzzes only the refusals.
  WorldView fresh{};
  static WorldObject objects[kObjects];
  SetViewObjectPool(&fresh, objects, kObjects);
  const SavedPoolMembers pools{w.unitMember.data(), w.moduleMember.data(), w.shots.data(), w.effects.data()};
  if (CheckWorldObjectMember(&fresh, w.widgets.data(), uint32_t(w.widgets.size()), pools).Failed() ||
      CheckLightMember(w.lights.data(), LIGHT_SAVE_SIZE).Failed() ||
      CheckSessionMember(w.session.data(), SESSION_SAVE_SIZE).Failed())
    __builtin_trap();
  return true;
}

void WalkDown(const WorldObject* o, uint32_t depth) {
  if (depth > 64) __builtin_trap();  // the checks promise no deeper tree
  for (uint32_t i = 0; i < AttachmentSlots(o); ++i)
    if (o->Attachments[i] != nullptr) WalkDown(o->Attachments[i], depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  static const bool ready = Build(world);
  if (!ready || size == 0) return 0;
  const uint8_t selector = data[0];
  ++data;
  --size;
  const auto overlay = [&](const std::vector<uint8_t>& base) {
    std::vector<uint8_t> member = base;
    std::memcpy(member.data(), data, size < member.size() ? size : member.size());
    return member;
  };
  switch (selector % 4) {
    case 0: {
      std::vector<uint8_t> member = overlay(world.widgets);
      const SavedPoolMembers pools{world.unitMember.data(), world.moduleMember.data(), world.shots.data(),
                                   world.effects.data()};
      WorldView view{};
      static WorldObject objects[kObjects];
      SetViewObjectPool(&view, objects, kObjects);
      if (CheckWorldObjectMember(&view, member.data(), uint32_t(member.size()), pools).Failed()) return 0;
      WorldObjectsFromSaveForm(&view, member.data(), pools);
      uint32_t listed = 0;
      for (const WorldObject* o = view.VisibleList; o != nullptr && listed <= kObjects; o = o->Next, ++listed)
        WalkDown(o, 0);
      if (listed > kObjects) __builtin_trap();  // the list ends
      for (const WorldObject& o : objects) {
        uint32_t depth = 0;
        for (const WorldObject* up = &o; up->Parent != nullptr; up = up->Parent)
          if (++depth > 64) __builtin_trap();
      }
      break;
    }
    case 1: {
      const std::vector<uint8_t> member = overlay(world.lights);
      if (CheckLightMember(member.data(), uint32_t(member.size())).Failed()) return 0;
      LightsFromSaveForm(member.data());
      UpdateLights(7);
      PrepareFrameLights();
      break;
    }
    case 2: {
      const std::vector<uint8_t> member = overlay(world.session);
      if (CheckSessionMember(member.data(), uint32_t(member.size())).Failed()) return 0;
      SessionFromSaveForm(member.data());
      break;
    }
    default: {
      std::vector<uint8_t> level(data, data + size);
      (void)CheckSavedLevelHeader(level.data(), uint32_t(level.size()));
      break;
    }
  }
  return 0;
}
