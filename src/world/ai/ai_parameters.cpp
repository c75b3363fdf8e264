/*
 * Allocates the zeroed tables the computer player works in, holds its parameter block and rates
 * army types against weight profiles. InitAi has to run first, because the lists and the block
 * come from it. ResetAiForLevel then derives the hit point and speed maxima from the orderable
 * armies, so the army and module tables must be filled by that time. ScoreArmyTypeForProfile
 * divides by those maxima, which makes its scores relative to the level's best and not comparable
 * across levels.
 */
#include "world/ai/ai_parameters.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "resources/resource_files.h"
#include "world/army_types.h"
#include "world/module_types.h"
#include "world/player_records.h"

namespace {

// The capacity counts entries, not words: {64, 4} takes 256 words, or 1024 bytes.
struct WorkListShape {
  uint32_t capacity;
  uint32_t entryWords;
};
// Own structures, own units, seen hostiles, other hostiles, queued structures,
// exploration targets, a list no decision reads, targets, resource sites,
// small sites, large sites, available types, research options.
constexpr WorkListShape WORK_LIST_SHAPES[AI_WORK_LIST_COUNT] = {
    {128, 2}, {64, 2}, {128, 2}, {512, 2}, {8, 2},  {32, 4},  {64, 4},
    {64, 4},  {32, 4}, {1024, 1}, {256, 1}, {1024, 1}, {32, 4},
};

Result<uint32_t*> AllocateWords(uint32_t words) {
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(words * 4);
  if (block.Failed()) return Status(block);
  std::memset(block.value, 0, words * 4);
  return static_cast<uint32_t*>(block.value);
}

// 64-bit terms with a zero divisor giving 0; sums are kept wider and clamped.
using Wide = __int128;
Wide Divide(Wide a, Wide b) { return b == 0 ? 0 : a / b; }
int64_t Clamp(Wide v) {
  if (v > Wide(INT64_MAX)) return INT64_MAX;
  if (v < Wide(INT64_MIN)) return INT64_MIN;
  return int64_t(v);
}

// Sums, over the armour classes, damage per reload weighted by the profile and by how much of that
// class the player has seen. Damage 100, weight 512 and reload 50 give 1024; a class seen at half
// the largest strength makes that 512; times 1024 over a class maximum of 1000 hit points adds
// 524. Each division truncates, so the order of the steps affects the result.
Wide WeaponTerms(const AiProfile& p, const PlayerRecord& player, const ModuleType* weapon) {
  const Wide reload = weapon->Signed(MT_RELOAD);
  const Wide largest = player.LargestSeenStrength;
  // A weapon that cannot be rated adds nothing but does not rule the army out. Before any strength
  // has been seen, this holds for all weapons.
  if (reload == 0 || largest == 0 || weapon->Shot == nullptr || weapon->Shot->Record == nullptr) return 0;
  Wide sum = 0;
  for (uint32_t i = 0; i < AI_ARMOUR_CLASSES; ++i) {
    const Wide damage = ReadS32(weapon->Shot->Record + ST_DAMAGE + 4 * i);
    const Wide perReload = Divide(damage * p[i], reload);
    sum += Divide(Divide(perReload * player.SeenStrength[i], largest) * 1024, ArmourClassMaxHitPoints[i]);
  }
  return sum;
}

// Technology 37 sets bit 5 of word 1. The caller keeps the number below AI_TECHNOLOGY_COUNT.
void AddTechnologyBit(uint32_t (&mask)[AI_TECHNOLOGY_COUNT / 32], uint32_t technology) {
  mask[technology >> 5] |= 1u << (technology & 31);
}

}  // namespace

AiWorkList AiWorkLists[AI_WORK_LIST_COUNT] = {};
AiWishTable AiWishList = {};
AiAttackGroupTable AiAttackGroup = {};
const uint8_t* AiParameters = nullptr;
int32_t ArmourClassMaxHitPoints[AI_ARMOUR_CLASSES] = {1, 1, 1, 1, 1, 1, 1, 1};
int32_t MaxMovingSpeed = 0;
uint32_t AiTechnologyCategoryMasks[2][AI_TECHNOLOGY_COUNT / 32] = {};
const uint8_t* AiTechnologyEntries = nullptr;
uint32_t AiTechnologyEntryCount = 0;

// The moving bonus and the base work as a pair here: 4096 and -4096 cancel for a moving type,
// while a standing one starts at -4096.
const AiProfile ScoutProfile = {0, 128, 128, 128, 128, 128, 128, 128, 0, 512, 128, 0, 512, 4096, -4096};
const AiProfile DefenceProfile = {0, 512, 512, 512, 512, 640, 512, 0, 512, -64, 512, 256, 0, -256, 0};
const AiProfile AssaultProfile = {0, 384, 384, 384, 384, 448, 384, 512, 384, 192, 256, 512, 0, 4096, -4096};

// Gives 0 before the block is loaded. The limit is 4 below the minimum size so that the whole word
// lies inside the block.
int32_t AiParameter(uint32_t offset) {
  if (AiParameters == nullptr || offset > AI_PARAMETERS_MINIMUM - 4) return 0;
  return ReadS32(AiParameters + offset);
}

Status InitAi() {
  for (uint32_t i = 0; i < AI_WORK_LIST_COUNT; ++i) {
    const WorkListShape shape = WORK_LIST_SHAPES[i];
    const Result<uint32_t*> words = AllocateWords(shape.capacity * shape.entryWords);
    if (words.Failed()) return words;
    AiWorkLists[i] = {words.value, shape.capacity, shape.entryWords, 0};
  }
  const Result<uint32_t*> wishes = AllocateWords(AI_WISH_CAPACITY * AI_WISH_WORDS);
  if (wishes.Failed()) return wishes;
  AiWishList = {wishes.value, 0};
  const Result<uint32_t*> group = AllocateWords(AI_ATTACK_GROUP_CAPACITY);
  if (group.Failed()) return group;
  AiAttackGroup = {group.value, 0};

  const Result<LoadedFile> file = LoadFileAllocSized(AI_PARAMETER_FILE);
  if (file.Failed()) return file;
  return TakeAiParameters(file.value);
}

// Takes over the block without copying it, so it must stay allocated as long as AiParameter is
// used. On failure AiParameters keeps its former value.
Status TakeAiParameters(const LoadedFile& file) {
  if (file.size < AI_PARAMETERS_MINIMUM) {
    FreeBlock(file.data);
    SetErrorParameterName(AI_PARAMETER_FILE);
    return Failure(ERROR_FILE_READ);
  }
  AiParameters = static_cast<const uint8_t*>(file.data);
  return Success();
}

void ResetAiForLevel(const uint8_t* technologyEntries, uint32_t count) {
  // Starting from 1 leaves a usable divisor for a class that no orderable army belongs to.
  for (int32_t& maximum : ArmourClassMaxHitPoints) maximum = 1;
  MaxMovingSpeed = 0;
  for (const ArmyType& army : ArmyTypeTable) {
    if (army.Record == nullptr || (army.Flags() & ARMY_ORDERABLE) == 0) continue;
    const ModuleType* root = ModuleTypeById(army.Root().ModuleId(0));
    if (root == nullptr) continue;
    // The mask keeps the class within the eight entries; scoring applies the same mask, so both
    // use the same slot.
    int32_t& classMaximum = ArmourClassMaxHitPoints[root->Word(MT_ARMOUR_CLASS) & (AI_ARMOUR_CLASSES - 1)];
    if (root->Signed(MT_MAX_HIT_POINTS) > classMaximum) classMaximum = root->Signed(MT_MAX_HIT_POINTS);
    // A type without acceleration does not count as moving, whatever its speed field holds.
    if (root->Word(MT_ACCELERATION) != 0 && root->Signed(MT_SPEED) > MaxMovingSpeed)
      MaxMovingSpeed = root->Signed(MT_SPEED);
  }

  std::memset(AiTechnologyCategoryMasks, 0, sizeof(AiTechnologyCategoryMasks));
  // Only the pointer is kept, so the entries must outlive their use in the level.
  AiTechnologyEntries = technologyEntries;
  AiTechnologyEntryCount = technologyEntries != nullptr ? count : 0;
  if (technologyEntries == nullptr) return;
  // The masks have room for 256 technologies; entries past that are left out of them, though the
  // stored count still includes them.
  for (uint32_t t = 0; t < count && t < AI_TECHNOLOGY_COUNT; ++t) {
    const int32_t category = ReadS32(technologyEntries + t * AI_TECHNOLOGY_ENTRY_SIZE + AI_TECHNOLOGY_CATEGORY);
    if (category == 2 || category == 3) AddTechnologyBit(AiTechnologyCategoryMasks[category - 2], t);
  }
}

int64_t ScoreArmyTypeForProfile(const AiProfile& p, uint32_t player, const ArmyType* army) {
  if (army == nullptr || army->Record == nullptr || player >= PLAYER_COUNT) return 0;
  const ArmyNode root = army->Root();
  const ModuleType* m = PickBestResearchedModule(player, root);
  if (m == nullptr) return 0;
  Wide s = p[PROFILE_BASE];
  if (m->Word(MT_ACCELERATION) != 0) s += p[PROFILE_MOVING];
  s += Divide(Wide(m->Signed(MT_MAX_HIT_POINTS)) * p[PROFILE_HIT_POINTS],
              ArmourClassMaxHitPoints[m->Word(MT_ARMOUR_CLASS) & (AI_ARMOUR_CLASSES - 1)]);
  s += Divide(Wide(m->Signed(MT_SPEED)) * p[PROFILE_SPEED], MaxMovingSpeed);
  // With the factor 12 below, the body terms weigh 96 times and the weapon terms 12 times. A
  // moving army with the best hit points and speed under AssaultProfile has -4096 + 4096 + 384 +
  // 192 = 576 here, which ends as 55296 before weapons and ratings.
  s *= 8;

  const uint32_t children = root.ChildCount() < ARMY_NODE_MAX_CHILDREN ? root.ChildCount() : ARMY_NODE_MAX_CHILDREN;
  for (uint32_t i = 0; i < children && i < 2; ++i) {
    if (!root.HasChild(i)) continue;  // an empty place holds no weapon
    const ModuleType* weapon = PickBestResearchedModule(player, root.Child(i));
    // Unlike an empty place, a weapon place for which the player has no usable module makes the
    // whole army score 0.
    if (weapon == nullptr) return 0;
    s += WeaponTerms(p, PlayerRecords[player], weapon);
  }
  return Clamp(12 * s + Wide(p[PROFILE_RATING_74]) * int32_t(army->Word(AT_MISSION_WEIGHTS + 4)) +
               Wide(p[PROFILE_RATING_78]) * int32_t(army->Word(AT_MISSION_WEIGHTS + 8)) +
               Wide(p[PROFILE_RATING_70]) * int32_t(army->Word(AT_MISSION_WEIGHTS)));
}
