// Fuzz target: an outside type file of each of the four kinds is checked and,
// when it passes, registered and its tables walked; nothing may read or write
// out of bounds. The first byte picks the kind. Seed corpus: the sample type
// files of the game folder (typen/*), each behind its kind byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/models.h"
#include "platform/memory_manager.h"
#include "world/army_types.h"
#include "world/module_instances.h"
#include "world/module_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = InitMemoryManagerSized(0x2000000);
  if (!ready || size < 1 || size > 0x100000) return 0;
  std::vector<uint8_t> image(data + 1, data + size);
  const TypeFileImage file{image.data(), uint32_t(image.size())};
  const TypeFileKind kind = TypeFileKind(data[0] % 4);
  Status loaded;
  switch (kind) {
    case TypeFileKind::Army: loaded = LoadArmyTypes(file, u"fuzz"); break;
    case TypeFileKind::Module: loaded = LoadModuleTypes(file, u"fuzz"); break;
    case TypeFileKind::Effect: loaded = LoadEffectTypes(file, u"fuzz"); break;
    case TypeFileKind::Shot: loaded = LoadShotTypes(file, u"fuzz"); break;
  }
  IgnoreFailure(loaded);  // a refused file is a fine outcome here
  for (const ArmyType& army : ArmyTypeTable) {
    if (army.Record == nullptr) continue;
    ArmyMaxHitPoints(1, &army);
    ArmyPowerDemand(1, &army);
    IsArmyFullyResearched(1, &army);
    HasBuildableProduct(1, 0xFF, &army);
  }
  FreeModulePool();
  ClearArmyTypeTable();
  FreeShotTypes();
  FreeEffectTypes();
  ClearModelList();
  return 0;
}
