// The trigger and outcome tables on hand-made tables: the condition codes
// that need no units, the program's bit stack, the outcome rules and the
// forecast. The codes that count units run on the sample levels
// (tests/session/trigger_levels_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "resources/field_map.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/diplomacy.h"
#include "world/level_triggers.h"
#include "world/player_records.h"

namespace {

// Spans both the trigger and the outcome table, so one buffer can be handed to the evaluator and
// offsets into it count from LEVEL_TRIGGERS_AT.
constexpr uint32_t TABLES_BYTES = LEVEL_TRIGGER_TABLES_END - LEVEL_TRIGGERS_AT;

struct Ending {
  uint32_t ending, result;
};
// The upcalls are plain function pointers, so their lambdas cannot capture the fixture and report
// through these globals instead. The pointer is set by Reset and is null again after TearDown.
std::vector<Ending>* Endings = nullptr;
uint32_t LocalFlags = 0;
uint32_t WidgetsDisabled = 0;

class LevelTriggersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = LevelTriggerCalls;
    Reset();
  }
  // Puts tables, players, upcalls and recorded results back to a known start. Tests that loop over
  // cases call it again for each case, because spent outcomes, slot flags and recorded endings
  // would otherwise carry over.
  void Reset() {
    std::memset(tables, 0, sizeof(tables));
    endings.clear();
    std::memset(static_cast<void*>(&PlayerRecordsStore), 0, sizeof(PlayerRecordsStore));
    // Each player's relations are packed four bits per other player, 15 towards itself and 1
    // towards the rest. With eight players, player 1 gets 0x111111F1. The values are ORed in, so
    // the records must have been zeroed first.
    for (uint32_t p = 0; p < PLAYER_COUNT; ++p)
      for (uint32_t q = 0; q < PLAYER_COUNT; ++q) PlayerRecords[p].RelationNibbles |= (p == q ? 15u : 1u) << (4 * q);
    // Players 1 to 3 are in the game; the other slots keep flag 0 and count as absent.
    for (uint32_t p = 1; p <= 3; ++p) PlayerSlotFlags[p] = 1;
    GameSpeed = 1;
    Endings = &endings;
    LocalFlags = 0;
    WidgetsDisabled = 0;
    LevelTriggerCalls.EndLevel = [](uint32_t ending, uint32_t result) { Endings->push_back({ending, result}); };
    LevelTriggerCalls.SetLocalGameFlags = [](uint32_t bits) { LocalFlags |= bits; };
    LevelTriggerCalls.DisablePanelWidgets = [] { ++WidgetsDisabled; };
    std::memset(&view, 0, sizeof(view));
    view.ViewPlayer = 1;
  }
  void TearDown() override {
    LevelTriggerCalls = saved_;
    Endings = nullptr;
    GameSpeed = 1;
  }
  uint8_t* Trigger(uint32_t t) { return tables + t * TRIGGER_BYTES; }
  // LEVEL_OUTCOMES_AT counts from the same base as LEVEL_TRIGGERS_AT, so the difference is the
  // outcome table's place inside this buffer.
  uint8_t* Outcome(uint32_t o) { return tables + (LEVEL_OUTCOMES_AT - LEVEL_TRIGGERS_AT) + o * OUTCOME_BYTES; }
  void SetTrigger(uint32_t t, uint32_t code, uint32_t a = 0, int32_t b = 0, uint32_t c = 0) {
    uint8_t* at = Trigger(t);
    std::memset(at, 0, TRIGGER_BYTES);
    // Bit 0 of the first byte is the held result and the code sits above it, so writing a code
    // also clears the result. The largest code that fits is 127.
    at[0] = uint8_t(code << 1);
    for (uint32_t i = 0; i < 4; ++i) {
      // The operands are stored low byte first at offsets 4, 8 and 12, whatever the host's byte
      // order or alignment.
      at[4 + i] = uint8_t(a >> (8 * i));
      at[8 + i] = uint8_t(uint32_t(b) >> (8 * i));
      at[12 + i] = uint8_t(c >> (8 * i));
    }
  }
  void SetProgram(uint32_t t, std::vector<uint8_t> program) {
    SetTrigger(t, TRIGGER_PROGRAM);
    // The program starts right behind the code byte and overlays the operands. It is copied after
    // SetTrigger because that call zeroes the whole record.
    std::copy(program.begin(), program.end(), Trigger(t) + 1);
  }
  void SetOutcome(uint32_t o, uint32_t player, uint32_t victory, uint32_t mode, uint32_t ending, uint32_t trigger) {
    const uint8_t bytes[OUTCOME_BYTES] = {OUTCOME_ARMED, uint8_t(victory), uint8_t(mode), 0,
                                          uint8_t(player), uint8_t(ending), uint8_t(trigger), 0};
    std::memcpy(Outcome(o), bytes, OUTCOME_BYTES);
  }
  bool Held(uint32_t t) { return (Trigger(t)[0] & 1) != 0; }
  void Pass() { EvaluateTriggerTables(tables, &view); }
  static void Ally(uint32_t a, uint32_t b) { SetRelation(0, 0, RELATION_ALLIANCE, RELATION_ALLIANCE, b, a); }

  uint8_t tables[TABLES_BYTES] = {};
  WorldView view;
  std::vector<Ending> endings;
  // The upcall table as it was before the test, kept by SetUp so that TearDown can put it back for
  // later tests.
  LevelTriggerUpcalls saved_;
};

TEST_F(LevelTriggersTest, ProgramsRunTheirBitStack) {
  struct Case {
    std::vector<uint8_t> program;
    uint64_t truth;
    bool expected;
  };
  // Bit n of the truth word is the result of trigger n. In the first row 0b110 makes both 1 and 2
  // true, AND gives true and NOT turns it to false. The top of the stack is the answer, so in the
  // two rows without an end byte the last push decides: trigger 0 is false, trigger 1 true.
  const Case cases[] = {
      {{1, 2, PROGRAM_AND, PROGRAM_NOT, PROGRAM_END}, 0b110, false},  // NOT (1 AND 2)
      {{1, 2, PROGRAM_AND, PROGRAM_NOT, PROGRAM_END}, 0b010, true},
      {{1, 2, PROGRAM_OR, PROGRAM_END}, 0b100, true},
      {{1, 2, PROGRAM_OR, PROGRAM_END}, 0b000, false},
      {{63, PROGRAM_END}, uint64_t(1) << 63, true},
      {{0x40, PROGRAM_NOT, PROGRAM_END}, ~uint64_t(0), true},  // past the table: pushes 0
      {{0xFB, PROGRAM_END}, ~uint64_t(0), false},
      {{PROGRAM_END, 1}, ~uint64_t(0), false},  // empty stack
      // No end byte: the program ends with its record.
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, 0b10, false},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}, 0b10, true},
  };
  for (const Case& c : cases) {
    // Zero-filled to a whole record, since a run without an end byte reads up to the record's end.
    uint8_t program[PROGRAM_BYTES] = {};
    std::copy(c.program.begin(), c.program.end(), program);
    EXPECT_EQ(RunTriggerProgram(program, c.truth), c.expected) << int(c.program[0]) << " truth " << c.truth;
  }
}

TEST_F(LevelTriggersTest, ProgramsReadEarlierTriggersOfThisPassLaterOfTheLastAndThemselvesAsZero) {
  SetTrigger(0, TRIGGER_COUNTDOWN, 0, 2);  // holds from the second pass
  SetProgram(1, {0, PROGRAM_END});
  SetProgram(2, {3, PROGRAM_END});
  SetTrigger(3, TRIGGER_COUNTDOWN, 0, 2);
  SetProgram(4, {4, PROGRAM_NOT, PROGRAM_END});  // itself: reads 0
  // At speed 1 a countdown of 2 goes to 1 in the first pass and to 0 in the second, where it
  // begins to hold. Trigger 1 sees that in the same pass, trigger 2 one pass later because trigger
  // 3 is evaluated after it.
  Pass();
  EXPECT_FALSE(Held(1));
  EXPECT_FALSE(Held(2));
  EXPECT_TRUE(Held(4));
  Pass();
  EXPECT_TRUE(Held(1));   // trigger 0 of this pass
  EXPECT_FALSE(Held(2));  // trigger 3 of the pass before
  // If the program read its own last result, NOT would make it alternate between passes.
  EXPECT_TRUE(Held(4));
  Pass();
  EXPECT_TRUE(Held(2));
}

TEST_F(LevelTriggersTest, CountdownRunsByGameSpeedAndKeepsHolding) {
  GameSpeed = 2;
  SetTrigger(0, TRIGGER_COUNTDOWN, 0, 100);
  // Each pass takes 2 off the count: 49 passes leave 2, and the fiftieth reaches 0.
  for (int pass = 1; pass < 50; ++pass) {
    Pass();
    ASSERT_FALSE(Held(0)) << pass;
  }
  Pass();
  EXPECT_TRUE(Held(0));
  EXPECT_EQ(LevelTrigger{Trigger(0)}.B(), 0);
  Pass();
  EXPECT_TRUE(Held(0));
  // The count stays at 0 instead of running below it, so the trigger goes on holding.
  EXPECT_EQ(LevelTrigger{Trigger(0)}.B(), 0);
}

TEST_F(LevelTriggersTest, ConditionsWithoutUnits) {
  PlayerRecords[2].StockA = 500;
  PlayerRecords[2].StockB = 70;
  PlayerRecords[2].IncomeB = 3;
  // The two capacities lie on either side of the limit: 4000 still counts as small, 4001 does not.
  PlayerRecords[2].CapacityA = 4000;
  PlayerRecords[3].CapacityA = 4001;
  struct Case {
    uint32_t code, a;
    int32_t b;
    bool expected;
  };
  const Case cases[] = {
      {TRIGGER_NEVER, 0, 0, false},
      {TRIGGER_NO_UNITS, 2, 0, true},  // no units anywhere: holds at once
      {TRIGGER_NO_BUILDINGS, 2, 0, true},
      {TRIGGER_NO_MOBILE_UNITS, 2, 0, true},
      {TRIGGER_STOCK_A, 2, 500, true},
      {TRIGGER_STOCK_A, 2, 501, false},
      {TRIGGER_STOCK_B, 2, 70, true},
      {TRIGGER_INCOME_B, 2, 4, false},
      {TRIGGER_INCOME_B, 2, 3, true},
      {TRIGGER_SMALL_CAPACITY_A, 2, 0, true},
      {TRIGGER_SMALL_CAPACITY_A, 3, 0, false},
      {TRIGGER_ARMY_COUNT, 2, 0, false},  // a count of 0 or less never holds
      {TRIGGER_OUT_OR_ALLIED, 1, 2, false},
      {TRIGGER_OUT_OR_ALLIED, 1, 5, true},  // player 5 is not in the game
      {TRIGGER_EXPLORED, 1, 0, false},      // no field
      // A player past 7 owns no unit and has no record.
      {TRIGGER_NO_UNITS, 9, 0, true},
      {TRIGGER_STOCK_A, 9, 0, false},
      {TRIGGER_SMALL_CAPACITY_A, 0x80000000u, 0, false},
      {TRIGGER_OUT_OR_ALLIED, 200, 2, true},
      {14, 1, 0, false},
      {127, 1, 0, false},
  };
  // Each case takes its own position as trigger number, so reordering the table also moves the
  // index used after the alliance below. There, 12 is the OUT_OR_ALLIED row for players 1 and 2.
  for (uint32_t i = 0; i < std::size(cases); ++i) SetTrigger(i, cases[i].code, cases[i].a, cases[i].b);
  Pass();
  for (uint32_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(Held(i), cases[i].expected) << "code " << cases[i].code << " player " << cases[i].a;
  Ally(1, 2);
  Pass();
  EXPECT_TRUE(Held(12));  // player 2's relation towards 1 is alliance
}

TEST_F(LevelTriggersTest, ExploredShareCountsTheSharedBitsOnly) {
  constexpr uint32_t W = 10, H = 10;
  // The cells follow the field header directly in one block, which is how the field is read.
  std::vector<uint8_t> storage(sizeof(FieldMap) + W * H * sizeof(FieldCell) + 16, 0);
  FieldMap* field = reinterpret_cast<FieldMap*>(storage.data());
  field->Width = W;
  field->Height = H;
  FieldCell* cells = reinterpret_cast<FieldCell*>(field + 1);
  for (uint32_t i = 0; i < 30; ++i) cells[i].Visibility[1] = 0x10;  // explored
  for (uint32_t i = 30; i < 100; ++i) cells[i].Visibility[1] = 0x01;  // only the local whole-map bit
  view.Field = field;
  // The operand is a percentage: 30 of the 100 cells are explored, so 30 holds and 31 does not.
  // Counting the other 70 cells as well would make both hold.
  SetTrigger(0, TRIGGER_EXPLORED, 1, 30);
  SetTrigger(1, TRIGGER_EXPLORED, 1, 31);
  Pass();
  EXPECT_TRUE(Held(0));
  EXPECT_FALSE(Held(1));
}

TEST_F(LevelTriggersTest, OutcomeOfModeOneEndsAtOnceWithTheViewPlayersResult) {
  SetTrigger(0, TRIGGER_COUNTDOWN, 0, 1);
  SetOutcome(0, 2, 0, OUTCOME_MODE_END, 4, 0);
  Pass();
  ASSERT_EQ(endings.size(), 1u);
  EXPECT_EQ(endings[0].ending, 4u);
  EXPECT_EQ(endings[0].result, 1u);  // player 2 hostile to the view player: bit 0 inverted
  EXPECT_EQ(Outcome(0)[0], OUTCOME_ARMED | OUTCOME_SPENT);
  // The slot flag goes from 1 to 2 in the pass that fires the outcome and to 3 in the next one.
  EXPECT_EQ(PlayerSlotFlags[2], 2);
  Pass();
  EXPECT_EQ(PlayerSlotFlags[2], 3);
  EXPECT_EQ(endings.size(), 1u);  // an outcome fires once
}

TEST_F(LevelTriggersTest, ResultFollowsTheViewPlayersRelationTowardsTheDefeated) {
  struct Case {
    uint32_t defeated, victory;
    bool allied, viewOut;
    uint32_t expected;
  };
  const Case cases[] = {
      {1, 1, false, false, 1},  // the view player's own outcome
      {2, 1, true, false, 1},   // allied: the same flag
      {2, 1, false, false, 0},  // hostile: inverted
      {2, 0, false, false, 1},
      {2, 1, true, true, 0},  // the view player is out: 0
  };
  for (const Case& c : cases) {
    Reset();
    // Nobody owns a unit here, so this trigger holds in the first pass and the outcome fires
    // without further setup.
    SetTrigger(0, TRIGGER_NO_UNITS, 7);
    SetOutcome(0, c.defeated, c.victory, OUTCOME_MODE_END, 0, 0);
    if (c.allied) Ally(1, c.defeated);
    // Flag 3 is the state a defeated player ends in, so the view player counts as out before the
    // outcome is judged.
    if (c.viewOut) PlayerSlotFlags[1] = 3;
    Pass();
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].result, c.expected) << c.defeated << " " << c.victory << " " << c.allied;
  }
}

TEST_F(LevelTriggersTest, ModeZeroEndsOnlyWhenNoPairBelowAllianceRemains) {
  for (const bool allied : {true, false}) {
    Reset();
    SetTrigger(0, TRIGGER_NO_UNITS, 3);
    SetTrigger(1, TRIGGER_NO_UNITS, 3);
    SetOutcome(0, 3, 0, 0, 2, 0);
    SetOutcome(1, 2, 0, OUTCOME_MODE_END, 5, 1);
    if (allied) Ally(1, 2);
    // Nonzero counts, so that the zeros expected below prove that the defeat cleared them.
    PlayerRecords[3].ProductionCount = 5;
    PlayerRecords[3].PlacementCount = 6;
    Pass();
    EXPECT_EQ(PlayerSlotFlags[3], 2);
    EXPECT_EQ(PlayerRecords[3].ProductionCount, 0u);
    EXPECT_EQ(PlayerRecords[3].PlacementCount, 0u);
    if (allied) {
      ASSERT_EQ(endings.size(), 1u) << "players 1 and 2 allied: nobody left to fight";
      EXPECT_EQ(endings[0].ending, 2u);
    } else {
      EXPECT_TRUE(endings.empty());
      EXPECT_EQ(Outcome(1)[0], OUTCOME_ARMED) << "a later outcome waits for the next pass";
      // Trigger 1 held in the first pass too, but one outcome took effect there and ended the
      // pass. Outcome 1 fires now, and its mode ends the level at once.
      Pass();
      ASSERT_EQ(endings.size(), 1u);
      EXPECT_EQ(endings[0].ending, 5u);
    }
  }
}

TEST_F(LevelTriggersTest, DefeatOfTheViewPlayerBlocksItsInputAndShowsTheMap) {
  SetTrigger(0, TRIGGER_NO_UNITS, 1);
  SetOutcome(0, 1, 0, 0, 0, 0);
  Pass();
  EXPECT_TRUE(endings.empty());  // players 2 and 3 still fight
  EXPECT_EQ(LocalFlags, TRIGGER_LOCAL_INPUT_BLOCKED | TRIGGER_LOCAL_MAP_SHOWN);
  EXPECT_EQ(WidgetsDisabled, 1u);
  // Player 1 is already out, so defeating player 3 leaves player 2 alone and mode 0 ends the
  // level. Players 2 and 3 are hostile, so the victory flag 0 is inverted to a result of 1.
  view.ViewPlayer = 2;  // another machine: nothing local changes there
  LocalFlags = 0;
  SetOutcome(1, 3, 0, 0, 0, 0);
  Pass();
  EXPECT_EQ(LocalFlags, 0u);
  ASSERT_EQ(endings.size(), 1u);
  EXPECT_EQ(endings[0].result, 1u);
}

TEST_F(LevelTriggersTest, OutcomesOfAbsentPlayersOrTriggersAreSpentWithoutEffect) {
  SetTrigger(0, TRIGGER_NO_UNITS, 1);
  PlayerSlotFlags[3] = 3;
  SetOutcome(0, 3, 1, OUTCOME_MODE_END, 0, 0);  // already out
  SetOutcome(1, 9, 1, OUTCOME_MODE_END, 0, 0);  // no such player
  SetOutcome(2, 2, 1, OUTCOME_MODE_END, 0, 200);  // no such trigger: never holds
  Pass();
  // Armed and spent together make 3. Both this outcome and the next are spent in a single pass, so
  // one that has no effect does not end the pass as a fired one does.
  EXPECT_EQ(Outcome(0)[0], 3);
  EXPECT_EQ(Outcome(1)[0], 3);
  // This one stays armed: a trigger index past the table reads as not holding, and the outcome
  // just keeps waiting.
  EXPECT_EQ(Outcome(2)[0], 1);
  EXPECT_TRUE(endings.empty());
  EXPECT_EQ(PlayerSlotFlags[3], 3);
  EXPECT_EQ(PlayerSlotFlags[2], 1);
}

TEST_F(LevelTriggersTest, ForecastCountsPlayersOutsideTheFriendsAsBeatenAndLeavesTheTables) {
  // Win: destroy player 3 (code 1), lose: no units of player 1.
  SetTrigger(0, TRIGGER_NO_UNITS, 3);
  SetTrigger(1, TRIGGER_NO_UNITS, 1);
  SetProgram(2, {0, 1, PROGRAM_NOT, PROGRAM_AND, PROGRAM_END});
  SetOutcome(0, 3, 0, OUTCOME_MODE_END, 0, 2);
  uint8_t before[TABLES_BYTES];
  std::memcpy(before, tables, TABLES_BYTES);
  // The mask has one bit per player, here 1 and 2. Trigger 0 holds because player 3 is taken as
  // beaten, trigger 1 does not because player 1 is a friend, so the program gives true AND NOT
  // false.
  EXPECT_TRUE(PredictTriggerTables(tables, 1, 0b0110));    // 3 outside: beaten, its outcome inverted to a win
  EXPECT_FALSE(PredictTriggerTables(tables, 3, 0b1010));   // 3 a friend: its own trigger does not hold
  EXPECT_FALSE(PredictTriggerTables(tables, 1, 0b1110));   // every active player a friend
  // The forecast works out trigger results without storing them, so even the held bits must be
  // unchanged.
  EXPECT_EQ(std::memcmp(before, tables, TABLES_BYTES), 0);
}

}  // namespace
