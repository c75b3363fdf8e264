// levtool's text form of triggers and outcomes: names, operands and postfix
// programs written into the level's tables and read back the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tools/levtool/level_writer.h"
#include "platform/bytes.h"
#include "session/level_files.h"
#include "world/level_triggers.h"

namespace {

// Puts the same four header lines before the given text, so a case spells out nothing but its
// trigger and outcome lines.
std::string Level(const std::string& lines) {
  return "field level\\t.fld\nown-name level\\t.lev\narm typen\\armeen.arm\nplayers 2\n" + lines;
}

TEST(LevelTriggerText, NamedTriggersAndOutcomesWriteTheirBytesAndReadBack) {
  const levwriter::Output out = levwriter::CompileLevel(Level(
      "trigger 0 countdown 0 100\n"
      "trigger 5 no-army 2 0 0x12D held\n"
      "trigger 63 program 1 2 and not 5 or\n"
      "outcome 15 player 3 result 1 mode 1 ending 4 trigger 63 spent\n"
      "trigger 7 258 0 0 0\n"));  // the raw words still read
  ASSERT_EQ(out.error, "");
  const uint8_t* t = out.bytes.data() + LEVEL_TRIGGERS_AT;
  // Byte 0 holds the trigger type shifted left by one, with bit 0 set for "held"; trigger 5 below
  // shows that bit.
  EXPECT_EQ(t[0], TRIGGER_COUNTDOWN << 1);
  // A trigger record is 16 bytes with operand words at 4, 8 and 12, so "countdown 0 100" puts its
  // 100 at byte 8.
  EXPECT_EQ(ReadU32(t + 8), 100u);
  EXPECT_EQ(t[5 * 16], (TRIGGER_NO_ARMY << 1) | 1);
  EXPECT_EQ(ReadU32(t + 5 * 16 + 4), 2u);
  EXPECT_EQ(ReadU32(t + 5 * 16 + 12), 0x12Du);
  // A program uses one byte per token from byte 1, numbers as themselves and operators as codes,
  // closed by PROGRAM_END.
  const std::vector<uint8_t> program(t + 63 * 16, t + 64 * 16);
  EXPECT_EQ(program, (std::vector<uint8_t>{TRIGGER_PROGRAM << 1, 1, 2, PROGRAM_AND, PROGRAM_NOT, 5, PROGRAM_OR,
                                           PROGRAM_END, 0, 0, 0, 0, 0, 0, 0, 0}));
  const uint8_t* o = out.bytes.data() + LEVEL_OUTCOMES_AT + 15 * 8;
  EXPECT_EQ(std::vector<uint8_t>(o, o + 8), (std::vector<uint8_t>{3, 1, 1, 0, 3, 4, 63, 0}));

  const std::string text = levwriter::DescribeLevel(out.bytes);
  EXPECT_NE(text.find("trigger 63 program 1 2 and not 5 or\n"), std::string::npos) << text;
  // 0x12D went in as hexadecimal and comes back in decimal.
  EXPECT_NE(text.find("trigger 5 no-army 2 0 301 held\n"), std::string::npos);
  EXPECT_NE(text.find("outcome 15 player 3 result 1 mode 1 ending 4 trigger 63 spent\n"), std::string::npos);
  EXPECT_NE(text.find("trigger 7 258 0 0 0\n"), std::string::npos) << "bytes the names cannot give stay raw";
  const levwriter::Output again = levwriter::CompileLevel(text);
  ASSERT_EQ(again.error, "");
  // The comparison starts at LEV_FIELD_NAME, so a difference in the bytes before it goes
  // unnoticed.
  EXPECT_TRUE(std::equal(out.bytes.begin() + LEV_FIELD_NAME, out.bytes.end(), again.bytes.begin() + LEV_FIELD_NAME));
}

TEST(LevelTriggerText, BadTriggerAndOutcomeLinesAreRefused) {
  // Several cases sit one past a limit: trigger 64 after 63, outcome 16 after 15, player 256 in a
  // byte. Fifteen program numbers fill bytes 1 to 15 and leave no room for PROGRAM_END.
  for (const char* line : {"trigger 64 never", "trigger 0 sometimes 1", "trigger 0 countdown 1 2 3 4",
                           "trigger 0 program 1 64", "trigger 0 program 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15",
                           "outcome 16 player 1", "outcome 0 player 256", "outcome 0 colour 1", "outcome 0 player"}) {
    EXPECT_NE(levwriter::CompileLevel(Level(std::string(line) + "\n")).error, "") << line;
  }
}

}  // namespace
