/*
 * Reads, checks and patches level images by byte offset, and computes the day cycle of the level's
 * lights. CheckLevelFile has to pass before LevelName, ReadNameList or CopyListName are used,
 * because these follow the offsets in the image without testing them. The light sets read from an
 * image are kept in LevelLightA and LevelLightB; AdvanceLevelLightCycle mixes them for the current
 * GameTickCounter through ComputeLightCycle and puts the result into the map view. The name
 * helpers work on terminated UTF-16 text and change it in place.
 */
#include "session/level_files.h"

#include <algorithm>

#include "platform/error_vectors.h"
#include "platform/fixed_math.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/world_view.h"

const uint8_t* TechnologyTable = nullptr;
LevelLightSet LevelLightA{}, LevelLightB{};

namespace {

// Offsets of the fields within light sets A and B.
struct LightLayout {
  uint32_t sun, second, pairs[4];
};
// A pair is two dwords, so the first one of set A covers 0x2e4 and 0x2e8. The dword after it,
// 0x2ec, is the period, which ReadLightSetA handles apart from the layout.
constexpr LightLayout LAYOUT_A = {0x2e0, 0x2f0, {0x2e4, 0x2f4, 0x300, 0x308}};
constexpr LightLayout LAYOUT_B = {0x328, 0x32c, {0x330, 0x338, 0x340, 0x348}};

LevelLightSet ReadLightSet(const uint8_t* level, const LightLayout& layout) {
  LevelLightSet set{};
  set.SunAngles = ReadU32(level + layout.sun);
  set.SecondAngles = ReadU32(level + layout.second);
  for (uint32_t i = 0; i < 4; ++i) {
    set.Colours[2 * i] = ReadU32(level + layout.pairs[i]);
    set.Colours[2 * i + 1] = ReadU32(level + layout.pairs[i] + 4);
  }
  return set;
}

void WriteLightSet(uint8_t* level, const LightLayout& layout, const LevelLightSet& set) {
  WriteU32(level + layout.sun, set.SunAngles);
  WriteU32(level + layout.second, set.SecondAngles);
  for (uint32_t i = 0; i < 4; ++i) {
    WriteU32(level + layout.pairs[i], set.Colours[2 * i]);
    WriteU32(level + layout.pairs[i] + 4, set.Colours[2 * i + 1]);
  }
}

// Lets each check fail in one statement: the path, cut to the parameter's size, becomes error
// parameter 0. A null path leaves an empty text.
Status Damaged(const char16_t* path) {
  char16_t* out = ErrorParameterTexts[0];
  uint32_t n = 0;
  for (; path != nullptr && path[n] != 0 && n + 1 < ERROR_PARAMETER_UNITS; ++n) out[n] = path[n];
  out[n] = 0;
  return Failure(ERROR_LEVEL_DAMAGED);
}

// A name at `offset` inside the header part: terminated within it and bare.
bool NameInside(const uint8_t* level, uint32_t headerPart, uint32_t offset, uint32_t limitUnits) {
  // The offset must lie behind the fixed fields, inside the header part and on a whole UTF-16
  // unit. The search for the terminator then stops at the header's end: with headerPart 0x900 and
  // offset 0x8f0 only 8 units are looked at.
  if (offset < LEVEL_HEADER_MIN || offset >= headerPart || (offset & 1) != 0) return false;
  const uint32_t units = std::min((headerPart - offset) / 2, limitUnits);
  for (uint32_t i = 0; i < units; ++i)
    if (ReadU16(level + offset + 2 * i) == 0) {
      char16_t name[LEVEL_NAME_UNITS * 4];
      if (i >= std::size(name)) return false;
      for (uint32_t k = 0; k <= i; ++k) name[k] = char16_t(ReadU16(level + offset + 2 * k));
      return IsBareDataName(name, i);
    }
  return false;
}

// None of these is optional: an offset of 0 lies below LEVEL_HEADER_MIN and fails the level.
constexpr uint32_t NAME_FIELDS[] = {LEV_FIELD_NAME, LEV_TERRAIN_VARIANT_NAME, LEV_TERRAIN_SET_NAME,     LEV_UNIT_GRAPHICS_NAME,
                                    LEV_SHOT_GRAPHICS_NAME,   LEV_EFFECT_GRAPHICS_NAME, LEV_OWN_NAME,
                                    LEV_SOUND_PATTERN,        LEV_TECHNOLOGY_NAME};
constexpr uint32_t LIST_FIELDS[] = {LEV_ARM_LIST, LEV_MDL_LIST, LEV_EFF_LIST, LEV_SHT_LIST};
constexpr uint32_t NAME_LIMIT_UNITS = 128;

}  // namespace

LevelLightSet ReadLightSetA(const uint8_t* level) {
  LevelLightSet set = ReadLightSet(level, LAYOUT_A);
  set.Period = ReadU32(level + LIGHT_A_PERIOD);
  return set;
}
LevelLightSet ReadLightSetB(const uint8_t* level) { return ReadLightSet(level, LAYOUT_B); }
void WriteLightSetA(uint8_t* level, const LevelLightSet& set) {
  WriteLightSet(level, LAYOUT_A, set);
  WriteU32(level + LIGHT_A_PERIOD, set.Period);
}
void WriteLightSetB(uint8_t* level, const LevelLightSet& set) { WriteLightSet(level, LAYOUT_B, set); }

bool IsBareDataName(const char16_t* name, uint32_t units) {
  if (units > 0 && (name[0] == u'\\' || name[0] == u'/')) return false;
  // The loop runs one step past the end and treats it as a separator, so the last segment is
  // tested like the others. A segment of exactly two dots is refused, as in "a\..\b", while "a..b"
  // passes. An empty name passes too.
  uint32_t segmentStart = 0;
  for (uint32_t i = 0; i <= units; ++i) {
    const char16_t c = i < units ? name[i] : u'\\';
    if (c == u'\\' || c == u'/') {
      if (i - segmentStart == 2 && name[segmentStart] == u'.' && name[segmentStart + 1] == u'.') return false;
      segmentStart = i + 1;
      continue;
    }
    if (c < 0x20 || c == u':' || c >= 0x100) return false;
  }
  return true;
}

// The order matters: each test makes the reads of the next one stay inside the image. The sizes
// come first, then the placement table and names, and the owners last.
Status CheckLevelFile(const uint8_t* level, uint32_t size, const char16_t* path) {
  if (!HasResourceHeader(level, size) || size < LEVEL_HEADER_MIN) return Damaged(path);
  const ResourceHeaderView header{level};
  if (header.Tag() != TAG_LEV || header.Version() != VERSION_LEV) return Damaged(path);
  const uint32_t total = ReadU32(level + LEV_TOTAL_SIZE);
  const uint32_t headerPart = ReadU32(level + LEV_PLACEMENTS);
  if (total > size || headerPart < LEVEL_HEADER_MIN || headerPart > total) return Damaged(path);
  // Computed in 64 bits, as a count of 0x08000000 times 32 would wrap to 0 in 32 bits and pass.
  const uint64_t placementsEnd = uint64_t(headerPart) + uint64_t(ReadU32(level + LEV_PLACEMENT_COUNT)) * 32;
  if (placementsEnd > total) return Damaged(path);
  for (const uint32_t field : NAME_FIELDS)
    if (!NameInside(level, headerPart, ReadU32(level + field), NAME_LIMIT_UNITS)) return Damaged(path);
  for (const uint32_t field : LIST_FIELDS) {
    const LevelNameList list = ReadNameList(level, field);
    const uint64_t end = uint64_t(list.offset) + uint64_t(list.count) * LEVEL_NAME_ENTRY_BYTES;
    if (list.count != 0 && (list.offset < LEVEL_HEADER_MIN || end > headerPart)) return Damaged(path);
    for (uint32_t i = 0; i < list.count; ++i)
      if (!NameInside(level, headerPart, list.offset + i * LEVEL_NAME_ENTRY_BYTES, LEVEL_NAME_UNITS))
        return Damaged(path);
  }
  const uint32_t placements = ReadU32(level + LEV_PLACEMENT_COUNT);
  // Owners are used as indexes into the player tables, so they are bounded here once for all
  // users.
  for (uint32_t i = 0; i < placements; ++i)
    if (ReadU32(level + headerPart + i * LEVEL_PLACEMENT_BYTES + LPL_OWNER) >= PLAYER_COUNT) return Damaged(path);
  return Success();
}

Status CheckTechnologyFile(const uint8_t* tec, uint32_t size) {
  if (!HasResourceHeader(tec, size) || size < TEC_FILE_SIZE) return Failure(ERROR_TECHNOLOGY_DAMAGED);
  const ResourceHeaderView header{tec};
  if (header.Tag() != TAG_TEC || header.Version() != VERSION_TEC) return Failure(ERROR_TECHNOLOGY_DAMAGED);
  return Success();
}

const char16_t* LevelName(const uint8_t* level, uint32_t offsetField) {
  return reinterpret_cast<const char16_t*>(level + ReadU32(level + offsetField));
}

LevelNameList ReadNameList(const uint8_t* level, uint32_t listField) {
  return {ReadU32(level + listField), ReadU32(level + listField + 4)};
}

void CopyListName(const uint8_t* level, LevelNameList list, uint32_t i, char16_t* out) {
  const uint8_t* at = level + list.offset + i * LEVEL_NAME_ENTRY_BYTES;
  uint32_t n = 0;
  for (; n + 1 < LEVEL_NAME_UNITS && ReadU16(at + 2 * n) != 0; ++n) out[n] = char16_t(ReadU16(at + 2 * n));
  out[n] = 0;
}

// The length stays the same, so three units are overwritten and the terminator is left alone. A
// name without a dot four units from its end is not changed.
void SetNameExtension(char16_t* name, const char16_t extension[3]) {
  uint32_t n = 0;
  while (name[n] != 0) ++n;
  if (n < 4 || name[n - 4] != u'.') return;
  for (uint32_t i = 0; i < 3; ++i) name[n - 3 + i] = extension[i];
}

// Reads digits backwards from just before the extension: "horn012.sam" gives 2, then 10, then 0,
// together 12. The limit on `scale` stops after nine digits, which still fit 32 bits.
uint32_t ParseTrailingNumber(const char16_t* name) {
  uint32_t n = 0;
  while (name[n] != 0) ++n;
  if (n < 4) return 0;
  uint32_t value = 0, scale = 1;
  for (uint32_t i = n - 4; i > 0 && name[i - 1] >= u'0' && name[i - 1] <= u'9' && scale <= 100000000; --i) {
    value += uint32_t(name[i - 1] - u'0') * scale;
    scale *= 10;
  }
  return value;
}

uint32_t WinFilmNumberOf(const char16_t* ownName) {
  // The characters count in the file name, behind any folder.
  for (const char16_t* c = ownName; *c != 0; ++c)
    if (*c == u'\\' || *c == u'/') ownName = c + 1;
  uint32_t n = 0;
  while (ownName[n] != 0 && n < 6) ++n;
  if (n < 6) return 0;
  const char16_t a = ownName[4], b = ownName[5];
  if (a == u'w' && b == u'\u00fc') return 2;
  if (a == u'e' && b == u'i') return 3;
  if (a == u'l' && b == u'a') return 4;
  return 0;
}

namespace {

// Mixes the four bytes one by one with weight w of 256 for `a`. Both products are cut separately,
// so equal channels can lose one: 255 and 255 at w 128 give 127 + 127 = 254.
uint32_t MixChannels(uint32_t a, uint32_t b, uint32_t w) {
  uint32_t out = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    const uint32_t ca = (a >> shift) & 0xff, cb = (b >> shift) & 0xff;
    out |= ((ca * w / 256 + cb * (256 - w) / 256) & 0xff) << shift;
  }
  return out;
}

int32_t Yaw(uint32_t angles) { return int32_t(angles & 0xffff); }
// The cast to 16 bits carries the sign: 0xE000 in the upper half becomes -0x2000.
int32_t Pitch(uint32_t angles) { return int32_t(int16_t(angles >> 16)); }

// The yaw turns upward in both halves, A to B and then B on to A, by adding a full turn to the end
// that is smaller. From 0xC000 to 0x4000 at t 64 the mean of 0xC000 and 0x14000 is 0x10000, which
// wraps to 0.
int32_t MixYaw(int32_t yawA, int32_t yawB, uint32_t t) {
  int64_t result;
  if (t < 128) {
    const int64_t b = yawA > yawB ? yawB + 0x10000 : yawB;
    result = (int64_t(yawA) * (128 - t) + b * t) / 128;
  } else {
    const int64_t a = yawA < yawB ? yawA + 0x10000 : yawA;
    result = (a * (t - 128) + int64_t(yawB) * (256 - t)) / 128;
  }
  return int32_t(result & 0xffff);
}

}  // namespace

LightCycleState ComputeLightCycle(const LevelLightSet& a, const LevelLightSet& b, uint32_t step) {
  LightCycleState out{};
  const uint64_t period = a.Period;
  // The step's place in the period, scaled to a full turn of 0x10000: step 250 of 1000 gives
  // 0x4000. The period must not be 0; AdvanceLevelLightCycle sees to that.
  const uint32_t phase = uint32_t(((uint64_t(step) % period) << 16) / period);
  // The cosine, with 1 << 28 as one, becomes a weight: 256 at phase 0, 128 at a quarter and 0 at
  // half a period, where set B stands alone.
  const uint32_t w = uint32_t((int64_t(CosOf(int32_t(phase))) + (int64_t(1) << 28)) * 128 >> 28);
  // The colour channels mix; every alpha is set A's, as the renderer reads the
  // alpha of the sun and ambient colours as their weights.
  for (uint32_t i = 0; i < 8; ++i)
    out.Colours[i] = (MixChannels(a.Colours[i], b.Colours[i], w) & 0x00ffffff) | (a.Colours[i] & 0xff000000);
  const uint32_t t = phase >> 8;
  out.SunYaw = MixYaw(Yaw(a.SunAngles), Yaw(b.SunAngles), t);
  out.SecondYaw = MixYaw(Yaw(a.SecondAngles), Yaw(b.SecondAngles), t);
  out.SunPitch = (Pitch(a.SunAngles) * int32_t(w) + Pitch(b.SunAngles) * int32_t(256 - w)) / 256;
  out.SecondPitch = (Pitch(a.SecondAngles) * int32_t(w) + Pitch(b.SecondAngles) * int32_t(256 - w)) / 256;
  return out;
}

void AdvanceLevelLightCycle() {
  // Without a period the view keeps the light it was given at load.
  if (LevelLightA.Period == 0) return;
  WorldView* view = EconomyLinks.MapView();
  if (view == nullptr) return;
  const LightCycleState light = ComputeLightCycle(LevelLightA, LevelLightB, GameTickCounter);
  SetViewAmbientAndFog(view, light.Colours);
  SetViewLight(view, light.SunYaw, light.SunPitch, light.SecondYaw, light.SecondPitch);
}
