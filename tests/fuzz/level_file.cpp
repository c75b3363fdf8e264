// A level file: the checks, then every field the loader reads through the
// offsets the checks passed, names and placements included.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "session/level_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<uint8_t> level(data, data + size);  // exactly sized, so a read past it is caught
  if (CheckLevelFile(level.data(), uint32_t(level.size()), u"level\\fuzz.lev").Failed()) return 0;
  uint32_t sum = 0;
  for (const uint32_t field : {LEV_FIELD_NAME, LEV_UNIT_GRAPHICS_NAME, LEV_TECHNOLOGY_NAME, LEV_OWN_NAME}) {
    const uint8_t* name = level.data() + ReadU32(level.data() + field);
    for (uint32_t i = 0; ReadU16(name + 2 * i) != 0; ++i) sum += ReadU16(name + 2 * i);
  }
  for (const uint32_t list : {LEV_ARM_LIST, LEV_MDL_LIST, LEV_EFF_LIST, LEV_SHT_LIST}) {
    const LevelNameList names = ReadNameList(level.data(), list);
    for (uint32_t i = 0; i < names.count; ++i) {
      char16_t name[LEVEL_NAME_UNITS];
      CopyListName(level.data(), names, i, name);
      sum += name[0] + ParseTrailingNumber(name);
    }
  }
  const uint32_t placements = ReadU32(level.data() + LEV_PLACEMENTS);
  for (uint32_t i = 0; i < ReadU32(level.data() + LEV_PLACEMENT_COUNT); ++i)
    if (ReadU32(level.data() + placements + i * LEVEL_PLACEMENT_BYTES + LPL_OWNER) > 7) std::abort();
  const LevelLightSet a = ReadLightSetA(level.data()), b = ReadLightSetB(level.data());
  if (a.Period != 0) sum += ComputeLightCycle(a, b, sum).Colours[0];
  return sum == 0xdeadbeef ? 1 : 0;
}
