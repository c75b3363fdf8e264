// Level files ('lev') and technology files ('tec'): their byte layouts, the
// checks every level passes before any offset in it is used, the day cycle of
// the level's lights and the helpers the loader and the editor writer share.
#pragma once

#include <cstdint>

#include "platform/bytes.h"
#include "platform/resource_header.h"
#include "platform/result.h"

constexpr uint32_t VERSION_TEC = 0x20000;

constexpr uint32_t ERROR_LEVEL_DAMAGED = 0x39;
constexpr uint32_t ERROR_TOO_MANY_TYPE_FILES = 0x3a;
constexpr uint32_t ERROR_TECHNOLOGY_DAMAGED = 0x4f;

// Offsets of the level file.
enum : uint32_t {
  LEV_TOTAL_SIZE = 0x004,
  LEV_VERSION = 0x00c,
  LEV_FIELD_NAME = 0x0b0,  // offset of the field file name; the loaded field is held beside the image
  LEV_TERRAIN_VARIANT_NAME = 0x0b4,
  LEV_TERRAIN_SET_NAME = 0x0b8,
  LEV_UNIT_GRAPHICS_NAME = 0x0c0,
  LEV_SHOT_GRAPHICS_NAME = 0x0c4,
  LEV_EFFECT_GRAPHICS_NAME = 0x0c8,
  LEV_OWN_NAME = 0x0cc,
  LEV_SOUND_PATTERN = 0x0d0,
  LEV_TECHNOLOGY_NAME = 0x0d4,
  LEV_PLACEMENT_COUNT = 0x0d8,
  LEV_PLACEMENTS = 0x0dc,  // also the size of the header part
  LEV_ARM_LIST = 0x0e0,    // count, offset
  LEV_MDL_LIST = 0x0e8,
  LEV_EFF_LIST = 0x0f0,
  LEV_SHT_LIST = 0x0f8,
  LEV_LEVEL_NUMBER = 0x170,
  LEV_CAMPAIGN_NUMBER = 0x190,
  LEV_PLAYER_BLOCKS = 0x200,
  LEV_LOCAL_PLAYER = 0x2dc,  // also player 7's colour value
  LEV_LIGHT_A = 0x2e0,
  LEV_HUMAN_SLOTS = 0x310,
  LEV_PLAYERS = 0x314,
  LEV_FLAGS = 0x318,
  LEV_ALLIANCE_GROUPS = 0x31c,
  LEV_PEACE_GROUPS = 0x320,
  LEV_FIRST_VIDEO = 0x324,
  LEV_LIGHT_B = 0x328,
  LEV_MUSIC = 0x350,
  LEV_AMBIENT = 0x360,
  LEV_TRIGGERS = 0x380,
  LEV_OUTCOMES = 0x780,
};
constexpr uint32_t LEVEL_HEADER_MIN = 0x800;
constexpr uint32_t LEVEL_NAME_ENTRY_BYTES = 64;
constexpr uint32_t LEVEL_NAME_UNITS = LEVEL_NAME_ENTRY_BYTES / 2;
constexpr uint32_t LEVEL_PLACEMENT_BYTES = 32;
constexpr uint32_t LEVEL_PLAYER_BLOCK_BYTES = 32;
constexpr uint32_t LEVEL_PLAYER_BLOCKS = 7;  // players 1 to 7
constexpr uint32_t LEVEL_TRIGGER_COUNT = 64;
constexpr uint32_t LEVEL_OUTCOME_COUNT = 16;
constexpr uint32_t LEVEL_OUTCOME_BYTES = 8;  // the outcome records' layout is the triggers' issue

// A player block: the start camera, stocks and colour of players 1 to 7.
enum : uint32_t {
  LPB_EYE_X = 0x00,
  LPB_EYE_Y = 0x04,
  LPB_EYE_Z = 0x08,
  LPB_DISTANCE = 0x0c,
  LPB_ANGLES = 0x10,  // yaw low 16 bits, pitch high
  LPB_STOCK_A = 0x14,
  LPB_STOCK_B = 0x18,
  LPB_COLOUR = 0x1c,  // the colour index := value + player number
};
constexpr uint32_t PlayerBlockOffset(uint32_t player) { return LEV_PLAYER_BLOCKS + (player - 1) * 32; }
static_assert(PlayerBlockOffset(7) + LPB_COLOUR == LEV_LOCAL_PLAYER);

// A placement: army type id, owner, x, y, angle and three zero dwords.
enum : uint32_t { LPL_ARMY = 0x00, LPL_OWNER = 0x04, LPL_X = 0x08, LPL_Y = 0x0c, LPL_ANGLE = 0x10 };

// A light set, A at 0x2e0 (with the cycle period), B at 0x328.
struct LevelLightSet {
  uint32_t SunAngles, SecondAngles;  // yaw low 16 bits, pitch high 16 bits
  uint32_t Colours[8];               // the four scene colour pairs
  uint32_t Period;                   // set A only; 0 = no cycle
};
LevelLightSet ReadLightSetA(const uint8_t* level);
LevelLightSet ReadLightSetB(const uint8_t* level);
void WriteLightSetA(uint8_t* level, const LevelLightSet& set);
void WriteLightSetB(uint8_t* level, const LevelLightSet& set);
constexpr uint32_t LIGHT_A_PERIOD = 0x2ec;

// The technology file: a resource header and 256 entries of 64 bytes from 0x200.
constexpr uint32_t TEC_ENTRIES = 0x200;
constexpr uint32_t TEC_ENTRY_BYTES = 64;
constexpr uint32_t TEC_ENTRY_COUNT = 256;
constexpr uint32_t TEC_FILE_SIZE = TEC_ENTRIES + TEC_ENTRY_COUNT * TEC_ENTRY_BYTES;
static_assert(TEC_FILE_SIZE == 0x4200);
enum : uint32_t {
  TE_PREREQUISITES = 0x00,  // 32-byte bit set
  TE_COST = 0x20,
  TE_POWER = 0x24,
  TE_TIME = 0x28,
  TE_LINKED = 0x2c,
  TE_ANNOUNCEMENT = 0x30,
  TE_AI_CATEGORY = 0x34,
  TE_AI_VALUE = 0x38,
  TE_SPARE = 0x3c,
};

// Checks a level image of `size` bytes: tag, version, the total size within
// the file, the header part at least 0x800 and inside, name lists and
// placements inside, every name terminated and bare, owners 0 to 7. Failure:
// 0x39 with `path` as error parameter 0.
Status CheckLevelFile(const uint8_t* level, uint32_t size, const char16_t* path);
// A 'tec' image: tag, version and at least 0x4200 bytes, else 0x4f.
Status CheckTechnologyFile(const uint8_t* tec, uint32_t size);

// A name the header points at (checked), and the entries of a name list.
const char16_t* LevelName(const uint8_t* level, uint32_t offsetField);
struct LevelNameList {
  uint32_t count;
  uint32_t offset;
};
LevelNameList ReadNameList(const uint8_t* level, uint32_t listField);
// Entry i of a list, copied with its terminator into `out` (LEVEL_NAME_UNITS units).
void CopyListName(const uint8_t* level, LevelNameList list, uint32_t i, char16_t* out);

// A name from data: no drive or root, no "..", no control characters.
bool IsBareDataName(const char16_t* name, uint32_t units);
// Replaces the four-character extension of a name ("x.lev" -> "x.tec").
void SetNameExtension(char16_t* name, const char16_t extension[3]);
// The decimal number just before a name's four-character extension, 0 when none.
uint32_t ParseTrailingNumber(const char16_t* name);

// The win end film's number from the level's own file name (characters 4 and 5
// behind its folder:
// "wü" 2, "ei" 3, "la" 4, else 0).
uint32_t WinFilmNumberOf(const char16_t* ownName);

// The loaded 'tec' file of the running level; null outside a level.
extern const uint8_t* TechnologyTable;
// The level's light sets, taken at load; the cycle runs only with a period.
extern LevelLightSet LevelLightA, LevelLightB;
// The colours and angles of the step's phase: w in 0..256 weighs set A.
struct LightCycleState {
  uint32_t Colours[8];
  int32_t SunYaw, SunPitch, SecondYaw, SecondPitch;
};
LightCycleState ComputeLightCycle(const LevelLightSet& a, const LevelLightSet& b, uint32_t step);
// Phase 0 of the step and level start: the light of this step into the map view.
void AdvanceLevelLightCycle();
