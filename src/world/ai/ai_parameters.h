// The computer player's start-up tables and tuning: the parameter block of
// "engine\ki.dat", the thirteen per-turn work lists, the wish list and the
// attack group (allocated once, live until the program ends), the per-level
// normalisers and technology category masks, and the unit-mix profiles with
// the routine that rates an army type against one.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "world/ai/ai_parameter_layout.h"

struct ArmyType;

constexpr const char16_t* AI_PARAMETER_FILE = u"engine\\ki.dat";

// One work list: a buffer of `capacity` entries of `entryWords` 32-bit words.
struct AiWorkList {
  uint32_t* entries;
  uint32_t capacity;
  uint32_t entryWords;
  uint32_t count;
};
constexpr uint32_t AI_WORK_LIST_COUNT = 13;
extern AiWorkList AiWorkLists[AI_WORK_LIST_COUNT];

constexpr uint32_t AI_WISH_CAPACITY = 128;
constexpr uint32_t AI_WISH_WORDS = 2;
struct AiWishTable {
  uint32_t* entries;  // AI_WISH_CAPACITY x 2 words
  uint32_t count;
};
extern AiWishTable AiWishList;

constexpr uint32_t AI_ATTACK_GROUP_CAPACITY = 64;
struct AiAttackGroupTable {
  uint32_t* units;  // unit references
  uint32_t count;
};
extern AiAttackGroupTable AiAttackGroup;

// The loaded parameter file; null before InitAi.
extern const uint8_t* AiParameters;
// The word at a byte offset of the layout (every offset is below the minimum size).
int32_t AiParameter(uint32_t offset);

// Allocates the lists from MemoryVectors and loads the parameter file. A file
// shorter than AI_PARAMETERS_MINIMUM fails with 0x06 naming it.
Status InitAi();
// The check and hand-over of a loaded parameter file (the block is freed on failure).
struct LoadedFile;
Status TakeAiParameters(const LoadedFile& file);

// Per-level normalisers of the profile scores.
constexpr uint32_t AI_ARMOUR_CLASSES = 8;
extern int32_t ArmourClassMaxHitPoints[AI_ARMOUR_CLASSES];
extern int32_t MaxMovingSpeed;

// The technologies whose research category (entry offset 0x34) is 2, and 3.
constexpr uint32_t AI_TECHNOLOGY_ENTRY_SIZE = 64;
constexpr uint32_t AI_TECHNOLOGY_CATEGORY = 0x34;
constexpr uint32_t AI_TECHNOLOGY_COUNT = 256;
extern uint32_t AiTechnologyCategoryMasks[2][AI_TECHNOLOGY_COUNT / 32];
// The level's technology entries as ResetAiForLevel was given them (null = none).
constexpr uint32_t AI_TECHNOLOGY_PREREQUISITES = 0x00;  // a 256-bit set
extern const uint8_t* AiTechnologyEntries;
extern uint32_t AiTechnologyEntryCount;

// Rebuilds the normalisers from the army and module tables and the category
// masks from the level's technology entries (`count` entries of 64 bytes;
// null = none). Runs at every level start and after a saved game is loaded.
void ResetAiForLevel(const uint8_t* technologyEntries, uint32_t count);

// Unit-mix profiles: weights of the damage to armour classes 0 to 7, hit
// points, speed, the army's three ratings (0x74, 0x78, 0x70), a moving type's
// bonus and the base value.
constexpr uint32_t AI_PROFILE_WEIGHTS = 15;
enum : uint32_t {
  PROFILE_HIT_POINTS = 8,
  PROFILE_SPEED = 9,
  PROFILE_RATING_74 = 10,
  PROFILE_RATING_78 = 11,
  PROFILE_RATING_70 = 12,
  PROFILE_MOVING = 13,
  PROFILE_BASE = 14,
};
using AiProfile = int32_t[AI_PROFILE_WEIGHTS];
extern const AiProfile ScoutProfile;
extern const AiProfile DefenceProfile;
extern const AiProfile AssaultProfile;

int64_t ScoreArmyTypeForProfile(const AiProfile& profile, uint32_t player, const ArmyType* army);
