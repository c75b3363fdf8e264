// Level triggers and outcomes: the level header's 64 conditions and 16
// outcomes, evaluated every 20 simulation steps from the world state; an
// outcome that fires defeats its player and may end the level. The tables
// live in the running level's header (and so in its saved form): trigger
// bits, countdowns and outcome states survive a save and load.
#pragma once

#include <cstdint>

struct WorldView;

constexpr uint32_t LEVEL_TRIGGERS_AT = 0x380;
constexpr uint32_t LEVEL_OUTCOMES_AT = 0x780;
constexpr uint32_t TRIGGER_SLOTS = 64;
constexpr uint32_t OUTCOME_SLOTS = 16;
constexpr uint32_t TRIGGER_BYTES = 16;
constexpr uint32_t OUTCOME_BYTES = 8;
constexpr uint32_t LEVEL_TRIGGER_TABLES_END = LEVEL_OUTCOMES_AT + OUTCOME_SLOTS * OUTCOME_BYTES;
static_assert(LEVEL_TRIGGERS_AT + TRIGGER_SLOTS * TRIGGER_BYTES == LEVEL_OUTCOMES_AT);
static_assert(LEVEL_TRIGGER_TABLES_END == 0x800);

enum TriggerCode : uint32_t {
  TRIGGER_NEVER = 0,
  TRIGGER_NO_UNITS = 1,
  TRIGGER_NO_BUILDINGS = 2,
  TRIGGER_NO_ARMY = 3,
  TRIGGER_OUT_OR_ALLIED = 4,
  TRIGGER_STOCK_A = 5,
  TRIGGER_STOCK_B = 6,
  TRIGGER_INCOME_B = 7,
  TRIGGER_ARMY_COUNT = 8,
  TRIGGER_EXPLORED = 9,
  TRIGGER_COUNTDOWN = 10,
  TRIGGER_SMALL_CAPACITY_A = 11,
  TRIGGER_NO_MOBILE_UNITS = 12,
  TRIGGER_PROGRAM = 13,
  TRIGGER_CODE_COUNT = 14,
};

// Bytes of a trigger program (code 13), from its byte 1 on.
enum : uint8_t {
  PROGRAM_END = 0xFC,
  PROGRAM_NOT = 0xFD,
  PROGRAM_AND = 0xFE,
  PROGRAM_OR = 0xFF,
};
constexpr uint32_t PROGRAM_BYTES = TRIGGER_BYTES - 1;

constexpr uint8_t OUTCOME_ARMED = 1;
constexpr uint8_t OUTCOME_SPENT = 2;
constexpr uint8_t OUTCOME_MODE_END = 1;

// A 16-byte trigger of the header, read and written in place.
struct LevelTrigger {
  uint8_t* bytes;
  uint32_t Code() const { return bytes[0] >> 1; }
  bool Held() const { return (bytes[0] & 1) != 0; }
  void SetHeld(bool held) { bytes[0] = uint8_t((bytes[0] & ~1u) | (held ? 1u : 0u)); }
  const uint8_t* Program() const { return bytes + 1; }
  uint32_t A() const { return Word(4); }
  int32_t B() const { return int32_t(Word(8)); }
  void SetB(int32_t value);
  uint32_t C() const { return Word(12); }
  uint32_t Word(uint32_t at) const {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
  }
};

// An 8-byte outcome of the header.
struct LevelOutcome {
  uint8_t* bytes;
  uint8_t State() const { return bytes[0]; }
  void Spend() { bytes[0] |= OUTCOME_SPENT; }
  uint8_t Victory() const { return bytes[1]; }
  uint8_t Mode() const { return bytes[2]; }
  uint8_t Player() const { return bytes[4]; }
  uint8_t Ending() const { return bytes[5]; }
  uint8_t Trigger() const { return bytes[6]; }
};

// What the evaluation asks of the session and the game screen. Null header:
// no level (or one too short for the tables), nothing is evaluated.
struct LevelTriggerUpcalls {
  uint8_t* (*LevelHeader)(uint32_t* size);
  // The view player's own flags: input blocked and the whole map shown.
  void (*SetLocalGameFlags)(uint32_t bits);
  // The four panel widgets the view player can no longer use (game screen).
  void (*DisablePanelWidgets)();
  // LevelEnding, LevelResult and the level-over flag; the end film follows the result.
  void (*EndLevel)(uint32_t ending, uint32_t result);
};
extern LevelTriggerUpcalls LevelTriggerCalls;
constexpr uint32_t TRIGGER_LOCAL_INPUT_BLOCKED = 0x100;
constexpr uint32_t TRIGGER_LOCAL_MAP_SHOWN = 0x8;

// The bit stack of a code-13 program over the 64 truth bits (bit t: trigger t
// holds). Bytes 0x40..0xFB push 0; a program without its end byte ends after
// its last byte.
bool RunTriggerProgram(const uint8_t program[PROGRAM_BYTES], uint64_t truth);

// One pass over the running level's tables (every 20 simulation steps).
void EvaluateLevelTriggers();
// The same pass over tables given directly (tests, fuzzing).
void EvaluateTriggerTables(uint8_t* tables, WorldView* view);

// Would the level's outcomes give the player's side a win if every active
// player outside `friends` (bit mask of players) were beaten? Leaves the
// tables as they were.
bool PredictLevelWin(uint32_t player, uint32_t friends);
bool PredictTriggerTables(const uint8_t* tables, uint32_t player, uint32_t friends);
