// One turn of a computer player: the look at the world that refills the work
// lists, the choice of the economy or the unit phase, the surrender check and
// the queries the planners ask of the lists. Only shared game state is read,
// in object-list order; nothing of a turn outlives it but the player record.
#pragma once

#include <cstdint>

struct WorldView;

// Army ids with a fixed role in the planners.
enum : uint32_t {
  AI_ARMY_BUILDER = 0x032,
  AI_ARMY_HEADQUARTERS = 0x12C,
  AI_ARMY_FIRST_DEFENCE = 0x154,
  AI_ARMY_LAST_DEFENCE = 0x17B,
};

// The work lists by number.
enum : uint32_t {
  AI_LIST_OWN_STRUCTURES = 0,
  AI_LIST_OWN_UNITS = 1,
  AI_LIST_SEEN_HOSTILES = 2,
  AI_LIST_OTHER_HOSTILES = 3,
  AI_LIST_QUEUED_STRUCTURES = 4,
  AI_LIST_EXPLORATION_TARGETS = 5,
  AI_LIST_TARGETS = 7,
  AI_LIST_RESOURCE_SITES = 8,
  AI_LIST_SMALL_SITES = 9,
  AI_LIST_LARGE_SITES = 10,
  AI_LIST_AVAILABLE_TYPES = 11,
  AI_LIST_RESEARCH_OPTIONS = 12,
};

// Research categories of the options (list 12).
enum : uint32_t {
  AI_RESEARCH_CATEGORY_0 = 0,
  AI_RESEARCH_CATEGORY_1 = 1,
  AI_RESEARCH_SUPPLY = 2,
  AI_RESEARCH_PRODUCER = 3,
  AI_RESEARCH_CATEGORY_4 = 4,
  AI_RESEARCH_MODULE = 5,
};
constexpr uint32_t AI_TECHNOLOGY_BUILDER = 0x0B;  // never offered

// The retry mark of a wish list that carried out nothing; it never counts down.
constexpr uint32_t AI_RETRY_MARK = 16;
constexpr int32_t AI_RETRY_COOLDOWN_LIMIT = 50;
constexpr uint32_t AI_HAD_BASE = 0x1;
constexpr int32_t AI_NO_DISTANCE = 0x7FFFFFFF;

// The headquarters module found by the last analysis (0 = none).
extern uint32_t AiHeadquarters;

// The whole turn, run from the player upkeep in phases 2 and 6 of every step:
// the player acts when ((GameTickCounter >> 3) & 7) is its number.
void AiTick(uint32_t player, WorldView* view);
// Puts AiTick into the player upkeep's link.
void InstallAiRoutines();
// Refills the work lists for the player.
void AnalyseAiSituation(uint32_t player, WorldView* view);
// Sets the had-a-base flag while the player holds on, else recycles all it has
// once it has had a base.
void CheckAiSurrender(uint32_t player, WorldView* view);

// The queries of the planners on the current lists; a built entry has a module.
struct AiListQueryTable {
  bool (*QueuedStructure)(uint32_t armyId);
  bool (*Structure)(uint32_t armyId);
  uint32_t (*BuiltStructures)(uint32_t armyId);
  bool (*Unit)(uint32_t armyId);
  // Manhattan distances from a world point; AI_NO_DISTANCE when there is none.
  int32_t (*NearestOwnDestination)(int32_t x, int32_t y);
  int32_t (*NearestArmedStructure)(int32_t x, int32_t y);
  int32_t (*NearestSeenHostile)(int32_t x, int32_t y);
  int32_t (*NearestOtherHostile)(int32_t x, int32_t y);
  int32_t (*NearestOwnStructure)(int32_t x, int32_t y);
  bool (*InsideBuildReach)(int32_t x, int32_t y);
};
extern const AiListQueryTable AiListQueries;

// The routines of the wish list, placement, missions and diplomacy planners.
// Named and typed here; their bodies do nothing until those planners are written.
void PlanDiplomacy(uint32_t player);
bool PlaceQueuedAiBuildings(uint32_t player, WorldView* view);  // true when it placed one
void ClearWishList();
void RestoreWishListHead(uint32_t player);
void SaveWishListHead(uint32_t player);
void GenerateAiWishes(uint32_t player);  // the generators, in their order
bool ProcessWishList(uint32_t player);   // true when it carried out a wish
void AssignAiUnitMissions(uint32_t player, WorldView* view);
void LaunchAiAttacks(uint32_t player, WorldView* view);
