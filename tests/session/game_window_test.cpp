/*
 * Drives the statistics overlay by calling its update once per simulated tick and reading the
 * texts and commands it leaves in globals. The first fixture resets the overlay, the command queue
 * and the tick counter, then takes the client role so that posted commands stay in the queue to be
 * counted. The second builds on it: it compiles a small menu text table and lends the overlay its
 * own buffers for the player lines. Both undo their changes at the end, the derived fixture before
 * the base one.
 */
#include "session/game_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/scene.h"
#include "platform/text_conversion.h"
#include "resources/string_tables.h"
#include "resources/text_compiler.h"
#include "session/game_session.h"
#include "session/game_command.h"
#include "session/game_main.h"
#include "session/net/lockstep_turns.h"
#include "shared/world_object.h"
#include "support/arena.h"
#include "world/player_records.h"

namespace {

class StatsOverlayTest : public test_support::ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    ResetStatsOverlay();
    ClearCommandQueue();
    savedRoles_ = NetRoleFlags;
    NetRoleFlags = NET_ROLE_CLIENT;  // commands queue, so they can be counted
    GameTickCounter = 0;
  }
  void TearDown() override {
    NetRoleFlags = savedRoles_;
    ClearCommandQueue();
    ResetStatsOverlay();
    ArenaTest::TearDown();
  }
  // One second of 20 ticks with the given number of frames drawn in it.
  void Second(uint32_t frames) {
    // The whole second's frame count is put in before the first tick; the 20 calls that follow
    // complete the second and bring the count back to 0.
    SceneState.SceneFrameCount = frames;
    for (uint32_t i = 0; i < STATS_TICKS_PER_SECOND; ++i) UpdateStatsOverlayTexts(&view_);
  }
  static std::vector<uint32_t> LagCommands() {
    std::vector<uint32_t> values;
    // Reads from index 0 without running anything, so it sees all commands since the queue was
    // last cleared. The command number lies above the low 8 bits of Word.
    for (uint32_t i = 0; i < GameCommandQueue.End; ++i)
      if ((GameCommandQueue.Commands[i].Word >> 8) == CMD_SET_LAG_FLAG) values.push_back(GameCommandQueue.Commands[i].A);
    return values;
  }
  static std::u16string Parameter(uint32_t k) { return OverlayTextBuffers[k]; }

  WorldView view_{};
  uint32_t savedRoles_ = 0;
};

// Only changes are posted: 30 frames post nothing, 12 post the value 2, and the further slow
// seconds of 12 and 5 add no second command. After 13 and 40 frames a single 0 has followed; the
// test doesn't settle which of the two seconds sent it.
TEST_F(StatsOverlayTest, SlowFramesPostTheLagOnceAndWithdrawItOnce) {
  Second(30);
  EXPECT_TRUE(LagCommands().empty());
  Second(12);
  Second(12);
  Second(5);
  EXPECT_EQ(LagCommands(), std::vector<uint32_t>{2});
  EXPECT_EQ(Parameter(0), u"5");
  Second(13);
  Second(40);
  EXPECT_EQ(LagCommands(), (std::vector<uint32_t>{2, 0}));
  EXPECT_EQ(SceneState.SceneFrameCount, 0u);  // the counters restart each second
}

TEST_F(StatsOverlayTest, CameraGroundAndPlayTime) {
  view_.EyeX = -1234;
  view_.Yaw = 0x4000;
  // With this depth the ground texts must show a dash, even though GroundX already holds 77.
  view_.GroundDepth = VIEW_NO_DEPTH;
  view_.GroundX = 77;
  // Play time is hours and minutes, with a begun minute counted as full. At 20 ticks a second a
  // minute has 1200 ticks, so 1 and 1200 both give 00:01, 1201 gives 00:02 and 72000 is one hour.
  const struct {
    uint32_t ticks;
    const char16_t* time;
  } cases[] = {{0, u"00:00"}, {1, u"00:01"}, {1200, u"00:01"}, {1201, u"00:02"}, {72000, u"01:00"}};
  for (const auto& c : cases) {
    GameTickCounter = c.ticks;
    UpdateStatsOverlayTexts(&view_);
    EXPECT_EQ(Parameter(13), c.time) << c.ticks;
  }
  EXPECT_EQ(Parameter(4), u"-1234");
  EXPECT_EQ(Parameter(8), u"16384");
  EXPECT_EQ(Parameter(10), u"-");
  EXPECT_EQ(Parameter(11), u"-");
  view_.GroundDepth = 100;
  view_.GroundY = -5;
  UpdateStatsOverlayTexts(&view_);
  EXPECT_EQ(Parameter(10), u"77");
  EXPECT_EQ(Parameter(11), u"-5");
}

// The status lines from menu texts 0x21d2 (colour name, names, score),
// 0x21d3 (with names) and 0x21d4 (without), colour names from 0x2173.
class StatusLinesTest : public StatsOverlayTest {
 protected:
  // The low byte of a text number is its place in the table, so entry 0x74 is text 0x2174, the
  // colour name for index 1. The unused entries are written empty to keep the later ones at their
  // numbers.
  void SetUp() override {
    StatsOverlayTest::SetUp();
    std::string source;
    for (uint32_t i = 0; i < 0xd5; ++i) {
      if (i == 0x74) source += "#<Blue#>";
      else if (i == 0xd2) source += "#<[#!X#@0000 #!X#@0001 #!X#@0002]#>";
      else if (i == 0xd3) source += "#<#!X#@0000#>";
      else if (i == 0xd4) source += "#<-#>";
      else source += "#<#>";
    }
    source += "#.";
    const Result<CompiledStringTable> table =
        CompileTextSource(reinterpret_cast<const uint8_t*>(source.data()), uint32_t(source.size()));
    ASSERT_TRUE(table.Ok());
    ASSERT_TRUE(LoadStringTableBlock(STRING_TABLE_MENU, table.value.block, table.value.size).Ok());
    // The overlay writes through these global pointers into the fixture's own arrays, so TearDown
    // must clear them before the arrays go.
    PlayerStatusTexts = lines_;
    StatusNameBuffer = names_;
    for (uint8_t& flag : PlayerSlotFlags) flag = 0;
    ClearPlayerStates();
  }
  void TearDown() override {
    FreeStringTable(STRING_TABLE_MENU);
    PlayerStatusTexts = nullptr;
    StatusNameBuffer = nullptr;
    for (uint8_t& flag : PlayerSlotFlags) flag = 0;
    PlayerRecords[1] = {};
    ClearPlayerStates();
    StatsOverlayTest::TearDown();
  }
  std::u16string Lines() const { return lines_; }

  // The sizes are given in bytes and a char16_t takes two, hence the halves.
  char16_t lines_[PLAYER_STATUS_TEXT_BYTES / 2] = {};
  char16_t names_[STATUS_NAME_BUFFER_BYTES / 2] = {};
};

// Two calls must leave one line, not two. The score is the sum 40 + 2, and the dash stands where
// the names would be, from the text for a player without names.
TEST_F(StatusLinesTest, RebuiltFromEmptyAtEachCall) {
  PlayerSlotFlags[1] = 1;
  PlayerSlotFlags[2] = 3;  // out: no line
  PlayerRecords[1].ColourIndex = 1;
  PlayerRecords[1].DevelopmentScore = 40;
  PlayerRecords[1].CombatScore = 2;
  NetRoleFlags = 0;
  UpdateStatsOverlayTexts(&view_);
  UpdateStatsOverlayTexts(&view_);
  EXPECT_EQ(Lines(), u"[Blue - 42]");
}

TEST_F(StatusLinesTest, EightLongNamesWithMarksStayInTheirBuffers) {
  PlayerSlotFlags[1] = 2;
  PlayerRecords[1].ColourIndex = 1;
  for (uint32_t i = 0; i < PARTICIPANT_COUNT; ++i) {
    PlayerStateRecord* state = BindPlayerState(i, 1, u"AVeryLongPlayerNam");
    ASSERT_NE(state, nullptr);
    state->StatusBits = PARTICIPANT_PAUSE_VOTE | PARTICIPANT_LAGGING;
    state->ChosenSpeed = 4;
    // Replaces the r of "AVery", which is why the expected text below begins with "AVey".
    state->Name[3] = char16_t(0x8123);  // a peer's control unit is dropped
  }
  NetRoleFlags = NET_ROLE_CLIENT;
  // If the update filled the buffer without ending it, this non-zero unit would survive and the
  // name text would run on past the array.
  names_[STATUS_NAME_BUFFER_BYTES / 2 - 1] = 0x7777;  // a guard where the terminator goes
  UpdateStatsOverlayTexts(&view_);
  const std::u16string names(names_);
  EXPECT_EQ(names.size(), STATUS_NAME_BUFFER_BYTES / 2 - 1) << "cut at the buffer's end";
  const std::u16string lagMark = {u' ', u' ', TextControlUnit(TEXT_SAVE_COLOUR), TextControlUnit(TEXT_COLOUR_FIRST + 1),
                                   u'W', TextControlUnit(TEXT_RESTORE_COLOUR)};
  // One full entry takes 32 units: 17 for the name without its dropped unit, 3 for the pause vote,
  // 4 for the speed, 6 for the lag mark and 2 for the separator.
  EXPECT_EQ(names.substr(0, 32), u"AVeyLongPlayerNam  P  x4" + lagMark + u", ");
  EXPECT_EQ(names.find(char16_t(0x8123)), std::u16string::npos);  // a peer's own control unit is gone
  const std::u16string lines = Lines();
  // The names are cut, yet the line around them is complete: the closing bracket that follows
  // names and score in the template still arrives.
  EXPECT_EQ(lines.substr(0, 6), u"[Blue ");
  EXPECT_EQ(lines.back(), u']');
}

}  // namespace
