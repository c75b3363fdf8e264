// Until the level session: one unit of every sample army, built from the
// sample type files of the game folder, standing on the placeholder's field.
#include "world/sample_armies.h"

#include <iterator>

#include "graphics/models.h"
#include "resources/resource_files.h"
#include "world/army_types.h"
#include "world/module_instances.h"
#include "world/world_objects.h"

namespace {

// The sample type files, in the order a level loads them.
struct SampleTypeFile {
  const char16_t* name;
  Status (*load)(const TypeFileImage& image, const char16_t* name);
};
constexpr SampleTypeFile SAMPLE_TYPE_FILES[] = {{u"typen\\effekte.eff", LoadEffectTypes},
                                                {u"typen\\schuesse.sht", LoadShotTypes},
                                                {u"typen\\module.mdl", LoadModuleTypes},
                                                {u"typen\\armeen.arm", LoadArmyTypes}};

Status LoadSampleTypes() {
  for (const SampleTypeFile& file : SAMPLE_TYPE_FILES) {
    char16_t path[FILE_PATH_UNITS] = {};
    for (size_t n = 0; file.name[n] != 0 && n + 1 < FILE_PATH_UNITS; ++n) path[n] = file.name[n];
    const Result<LoadedFile> loaded = LoadFileAllocSized(path);
    if (loaded.Failed()) return loaded;
    const Status registered = file.load({static_cast<uint8_t*>(loaded.value.data), loaded.value.size}, file.name);
    if (registered.Failed()) return registered;
  }
  return Success();
}

// The sample armies, each one unit's module tree standing on the field.
struct SampleArmy {
  uint32_t id;
  int32_t dx, dy;  // from the middle of the field
  int32_t yaw;
  uint32_t player;
};
constexpr SampleArmy SAMPLE_ARMIES[] = {
    {0x011, 0, 0, 0x1800, 1},         // tank
    {0x010, -1400, -900, 0x3000, 1},  // scout
    {0x154, 2600, 1800, 0x0400, 1},    // defence tower
    {0x12D, -3300, 600, 0x0000, 1},   // factory
    {0x136, 3300, -500, 0x1000, 1},    // power plant
    {0x14A, 600, 2600, 0x0000, 1},   // extractor
    {0x14B, -1200, -2800, 0x0800, 1},  // storage
    {0x0F0, 1300, 1200, 0x2200, 0},    // wreck
    {0x0F1, -2400, 2200, 0x0000, 0},   // tree
    {0x0F2, 1800, -2000, 0x2000, 0},   // rock
};
UnitRecord PlaceholderUnits[std::size(SAMPLE_ARMIES)];

Status SetDownArmy(WorldView* view, UnitRecord* unit, const SampleArmy& sample, int32_t x, int32_t y) {
  const Result<const ArmyType*> army = FindArmyType(sample.id);
  if (army.Failed()) return army;
  unit->Player = sample.player;
  const uint32_t rootId = PickBestResearchedModuleId(sample.player, army.value->Root());
  const Result<ModuleInstance*> root = CreateModuleInstance(nullptr, nullptr, unit, rootId, view);
  if (root.Failed()) return root;
  unit->RootModule = ModuleReference(root.value);
  const Status children = CreateChildModules(sample.player, nullptr, nullptr, root.value, army.value->Root(), view);
  if (children.Failed()) return children;
  WorldObject* o = root.value->Object;
  if (o == nullptr) return Success();
  const ModuleType* type = root.value->Type;
  o->Yaw = sample.yaw;
  o->UpElevation = ANGLE_QUARTER;
  PlacementTable[type->Word(MT_MOVEMENT_CLASS)](view, o, x, y, type->Signed(MT_GROUND_HEIGHT));
  UpdateObjectTransform(o);
  ComputeObjectRadius(o);
  LinkWorldObject(o);
  return Success();
}

}  // namespace

Status SetDownSampleArmies(WorldView* view, int32_t x, int32_t y) {
  const Status loaded = LoadSampleTypes();
  if (loaded.Failed()) return loaded;
  const Status pool = AllocModulePool();
  if (pool.Failed()) return pool;
  for (size_t i = 0; i < std::size(SAMPLE_ARMIES); ++i) {
    const SampleArmy& army = SAMPLE_ARMIES[i];
    const Status set = SetDownArmy(view, &PlaceholderUnits[i], army, x + army.dx, y + army.dy);
    if (set.Failed()) return set;
  }
  return Success();
}
