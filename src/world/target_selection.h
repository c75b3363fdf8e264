// Target selection: every armed unit of a player other than 0 scores the
// units in its reach each step and attacks the best one; repair units pick
// damaged units of their own player the same way. Everything read is shared
// game state, walked in object-list order, so every machine picks alike.
#pragma once

#include <cstdint>

struct ModuleInstance;
struct UnitRecord;
struct WorldView;

// Scoring constants.
constexpr int32_t TARGET_REACH_MARGIN = 0x2000;
constexpr int32_t TARGET_BAND_MARGIN = 0x4000;
constexpr int64_t TARGET_CLOSENESS_WEIGHT = 1536;
constexpr int64_t TARGET_KIND_WEIGHT = 2048;
constexpr int64_t TARGET_THREAT_WEIGHT = 131072;
constexpr int64_t TARGET_EFFECT_WEIGHT = 73728;
constexpr int64_t TARGET_DAMAGE_WEIGHT = 4352;
constexpr int64_t TARGET_WEIGHT_UNIT = 0x1000;
constexpr int32_t TARGET_HEALTH_WHOLE = 0x1000;
constexpr int32_t TARGET_KEEP_TICKS = 512;
constexpr int32_t TARGET_NEW_TICKS = 32;
constexpr int32_t TARGET_NEW_HARMLESS_TICKS = 8;

// What the selection calls of the diplomacy, order and shot code. The
// defaults stand in until that code fills the slots in main.cpp: the peace
// mask of the player record, no order, and every weapon able to reach.
struct TargetSelectionRoutines {
  // Bit `bit` of the player's peace mask: set = not hostile towards that player.
  bool (*TestPlayerFlag)(uint32_t bit, uint32_t player);
  // Attack `target` (0: clear the target).
  void (*OrderAttackUnit)(UnitRecord* target, UnitRecord* unit);
  // True when the weapon module can hit the point now.
  bool (*BallisticAim)(int32_t z, int32_t y, int32_t x, WorldView* view, ModuleInstance* weapon);
};
extern TargetSelectionRoutines TargetSelectionCalls;

struct TargetScore {
  int64_t score;  // 0 or less: not a candidate
  bool harmless;  // the candidate cannot hurt the attacker
};
TargetScore ScoreTargetCandidate(int64_t bestSoFar, int64_t total, uint32_t yMask, uint32_t xMask,
                                 UnitRecord* target, UnitRecord* attacker, WorldView* view);

struct TargetChoice {
  UnitRecord* best;  // null = none
  int64_t total;     // the sum of the attacker's eight attack sums
  bool harmless;     // the mark of the winning candidate; false when none won
};
TargetChoice SelectBestTarget(WorldView* view, UnitRecord* unit);

void UpdateTarget(WorldView* view, UnitRecord* unit);
