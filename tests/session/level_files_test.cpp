// Level and technology files: the checks before any offset is used, the
// text round trip of levtool, the name helpers and the light cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tools/levtool/level_writer.h"
#include "platform/error_vectors.h"
#include "platform/fixed_math.h"
#include "session/level_files.h"
#include "session/level_session.h"

namespace {

// Several values here are relied on by the tests below: the two placements, the own name whose
// fifth and sixth letters choose the win film, the last value of player 7 and the light period of
// 1200. In the raw string a backslash is a plain character.
const char* const kLevel = R"(level-number 7
field level\t.fld
own-name level\abcdwü.lev
technology level\t.tec
unit-graphics gfx\einheit
arm typen\armeen.arm
mdl typen\module.mdl
players 2
peace-groups 0x0e 0 0 0
light-a 0x6c00 -0x1c00 0x1000 -0x800 0xff000001 2 3 0x80000004 5 6 7 8 1200
light-b 0x2c00 -0x0800 0x3000 -0x400 9 10 11 12 13 14 15 16
player 1 100 -200 300 0x400 0x4000 -0x2000 0x3200 0x1900 0
player 7 1 2 3 4 5 6 7 8 9
trigger 3 1 2 3 4
outcome 15 5 6
place 0x011 1 57617 -31984 0x1800
place 0x0F1 0 48000 -36000 0
)";

// Compiles afresh at each call, so a test may damage its copy without touching another's. A
// compile error is reported but does not stop the caller.
std::vector<uint8_t> GoodLevel() {
  const levwriter::Output out = levwriter::CompileLevel(kLevel);
  EXPECT_EQ(out.error, "");
  return out.bytes;
}

std::u16string Parameter0() { return ErrorParameterTexts[0]; }

// Goes from text to bytes, back to text and to bytes again. Comparing both the bytes and the text
// catches a field that the writer and the reader treat differently.
TEST(LevelFiles, AWrittenLevelPassesAndReadsBackAsTheSameText) {
  const std::vector<uint8_t> level = GoodLevel();
  ASSERT_FALSE(CheckLevelFile(level.data(), uint32_t(level.size()), u"level\\t.lev").Failed());
  const std::string text = levwriter::DescribeLevel(level);
  const levwriter::Output again = levwriter::CompileLevel(text);
  ASSERT_EQ(again.error, "");
  ASSERT_EQ(again.bytes.size(), level.size());
  // The resource header carries the writing time; every field behind it matches.
  EXPECT_TRUE(std::equal(level.begin() + LEV_FIELD_NAME, level.end(), again.bytes.begin() + LEV_FIELD_NAME));
  EXPECT_EQ(ReadU32(level.data() + LEV_LOCAL_PLAYER), 9u);  // player 7's colour value shares the dword
  EXPECT_EQ(levwriter::DescribeLevel(again.bytes), text);
}

// One way to spoil a good level. The function is a plain pointer, so the lambdas in the table
// can't capture anything.
struct Damage {
  const char* what;
  void (*apply)(std::vector<uint8_t>& level);
};

// Neither helper checks the offset: four bytes from it must lie inside the vector.
void Put(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { WriteU32(b.data() + at, v); }
uint32_t Get(const std::vector<uint8_t>& b, uint32_t at) { return ReadU32(b.data() + at); }

// Each case starts from a level that passes and breaks it in one respect, so a refusal can be
// traced to that one change.
const Damage kDamages[] = {
    {"tag", [](std::vector<uint8_t>& b) { Put(b, 0, TAG_TEC); }},
    {"version", [](std::vector<uint8_t>& b) { Put(b, LEV_VERSION, 0x70002); }},
    {"total size past the file", [](std::vector<uint8_t>& b) { Put(b, LEV_TOTAL_SIZE, uint32_t(b.size()) + 1); }},
    {"header part below 0x800", [](std::vector<uint8_t>& b) { Put(b, LEV_PLACEMENTS, 0x7fc); }},
    {"header part past the file", [](std::vector<uint8_t>& b) { Put(b, LEV_PLACEMENTS, uint32_t(b.size()) + 32); }},
    {"placements past the end", [](std::vector<uint8_t>& b) { Put(b, LEV_PLACEMENT_COUNT, 3); }},
    {"huge placement count", [](std::vector<uint8_t>& b) { Put(b, LEV_PLACEMENT_COUNT, 0x08000000); }},
    {"name in the fixed part", [](std::vector<uint8_t>& b) { Put(b, LEV_TECHNOLOGY_NAME, 0x100); }},
    {"name past the header part", [](std::vector<uint8_t>& b) { Put(b, LEV_OWN_NAME, Get(b, LEV_PLACEMENTS)); }},
    {"name unterminated",
     [](std::vector<uint8_t>& b) {
       // The last two bytes before the placements: a name starting here has one letter and no room
       // for its terminator within the header part.
       const uint32_t at = Get(b, LEV_PLACEMENTS) - 2;
       b[at] = 'x';
       b[at + 1] = 0;
       Put(b, LEV_FIELD_NAME, at);
     }},
    {"name climbing out",
     [](std::vector<uint8_t>& b) {
       const uint32_t at = Get(b, LEV_FIELD_NAME);
       const char16_t name[] = u"..\\x";
       // Five units are the four characters and the terminator. They fit over the field name,
       // which has eleven characters.
       for (uint32_t i = 0; i < 5; ++i) WriteU16(b.data() + at + 2 * i, name[i]);
     }},
    {"absolute name", [](std::vector<uint8_t>& b) { WriteU16(b.data() + Get(b, LEV_FIELD_NAME), u'\\'); }},
    {"list past the header part", [](std::vector<uint8_t>& b) { Put(b, LEV_ARM_LIST, 40); }},
    {"list before the names", [](std::vector<uint8_t>& b) { Put(b, LEV_MDL_LIST + 4, 0x200); }},
    {"owner 8", [](std::vector<uint8_t>& b) { Put(b, Get(b, LEV_PLACEMENTS) + LPL_OWNER, 8); }},
};

class LevelDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(LevelDamage, IsError39WithThePath) {
  std::vector<uint8_t> level = GoodLevel();
  GetParam().apply(level);
  // Emptied first, so that a path left by an earlier case can't pass for the one this check has to
  // report.
  ErrorParameterTexts[0][0] = 0;
  const Status checked = CheckLevelFile(level.data(), uint32_t(level.size()), u"level\\bad.lev");
  EXPECT_TRUE(checked.Failed()) << GetParam().what;
  EXPECT_EQ(checked.error, ERROR_LEVEL_DAMAGED);
  EXPECT_EQ(Parameter0(), u"level\\bad.lev");
}

// The cases are named by index because a test name may hold only letters, digits and underscores,
// while the descriptions contain spaces.
INSTANTIATE_TEST_SUITE_P(Table, LevelDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(LevelFiles, ACutLevelIsRefusedAtEveryLength) {
  const std::vector<uint8_t> level = GoodLevel();
  // Tries every seventh length from 0. The buffer itself stays whole; only the size passed in
  // shrinks, so the check has to go by that size.
  for (uint32_t size = 0; size < level.size(); size += 7)
    EXPECT_TRUE(CheckLevelFile(level.data(), size, u"x").Failed()) << size;
}

TEST(LevelFiles, TechnologyFilesNeedTheirTagVersionAndFullSize) {
  levwriter::Output tec = levwriter::CompileTechnology("tech 1 400 16 600 0 0 1 10 0 requires 0 9\n");
  ASSERT_EQ(tec.error, "");
  EXPECT_FALSE(CheckTechnologyFile(tec.bytes.data(), uint32_t(tec.bytes.size())).Failed());
  // The prerequisites are a bit field: technology 9 is bit 1 of byte 1, since 9 = 8 + 1, which
  // gives 0x02. Technology 1 sits one entry behind the start of the table.
  EXPECT_EQ(tec.bytes[TEC_ENTRIES + TEC_ENTRY_BYTES + TE_PREREQUISITES + 1], 0x02);  // technology 9
  EXPECT_EQ(ReadU32(tec.bytes.data() + TEC_ENTRIES + TEC_ENTRY_BYTES + TE_TIME), 600u);
  EXPECT_EQ(CheckTechnologyFile(tec.bytes.data(), TEC_FILE_SIZE - 1).error, ERROR_TECHNOLOGY_DAMAGED);
  // Technology files keep their version at the same offset as level files, so the level constant
  // serves here too.
  WriteU32(tec.bytes.data() + LEV_VERSION, 0x20001);
  EXPECT_EQ(CheckTechnologyFile(tec.bytes.data(), uint32_t(tec.bytes.size())).error, ERROR_TECHNOLOGY_DAMAGED);
}

TEST(LevelFiles, NamesGiveTheirNumbersAndFilms) {
  // The number is the run of digits directly before the extension. A name without digits gives 0,
  // which can't be told from a written zero.
  EXPECT_EQ(ParseTrailingNumber(u"sound\\bank\\loop300.sam"), 300u);
  EXPECT_EQ(ParseTrailingNumber(u"sound\\bank\\loop.sam"), 0u);
  EXPECT_EQ(ParseTrailingNumber(u"7.sam"), 7u);
  // The fifth and sixth letters of the file name decide: wü gives 2, ei 3 and la 4. Other letters
  // or a name too short for them give 0, and a folder in front isn't counted.
  EXPECT_EQ(WinFilmNumberOf(u"abcdw\u00fc.lev"), 2u);
  EXPECT_EQ(WinFilmNumberOf(u"abcdei.lev"), 3u);
  EXPECT_EQ(WinFilmNumberOf(u"abcdla.lev"), 4u);
  EXPECT_EQ(WinFilmNumberOf(u"abcdxx.lev"), 0u);
  EXPECT_EQ(WinFilmNumberOf(u"ab"), 0u);
  EXPECT_EQ(WinFilmNumberOf(u"level\\abcdla.lev"), 4u);
  char16_t name[] = u"typen\\armeen.txt";
  SetNameExtension(name, u"arm");
  EXPECT_EQ(std::u16string(name), u"typen\\armeen.arm");
}

// A successful call leaves two more results in globals, the win film and the current level path.
// The own name ends in wü, film number 2, written with four digits as ende0002.
TEST(LevelFiles, TheLoadingFilmIsTheOwnNameAndTheWinFilmComesFromIt) {
  std::vector<uint8_t> level = GoodLevel();
  const Result<const char16_t*> film = SelectLevelLoadingFilm(level.data(), uint32_t(level.size()), u"level\\x.lev");
  ASSERT_FALSE(film.Failed());
  EXPECT_EQ(std::u16string(film.value), u"level\\abcdw\u00fc.flm");
  EXPECT_EQ(std::u16string(WinMovieName), u"flm\\ende0002.flm");
  EXPECT_EQ(std::u16string(CurrentLevelPath), u"level\\x.lev");
  // The second call uses another path, so the error text must come from this call and not from the
  // first one.
  WriteU32(level.data() + LEV_VERSION, 0x60001);
  EXPECT_EQ(SelectLevelLoadingFilm(level.data(), uint32_t(level.size()), u"level\\y.lev").error, ERROR_LEVEL_DAMAGED);
  EXPECT_EQ(Parameter0(), u"level\\y.lev");
}

// Set A holds at tick 0 and set B at half the period, tick 600. The colour at 600 shows how they
// combine: 0xff000001 from A and 9 from B give 0xff000009.
TEST(LevelLight, TheCycleRunsFromSetAToSetBAndBack) {
  const std::vector<uint8_t> level = GoodLevel();
  const LevelLightSet a = ReadLightSetA(level.data()), b = ReadLightSetB(level.data());
  ASSERT_EQ(a.Period, 1200u);
  const LightCycleState start = ComputeLightCycle(a, b, 0);
  EXPECT_EQ(start.Colours[0], 0xff000001u);  // set A with its alpha
  EXPECT_EQ(start.Colours[1], 2u);
  EXPECT_EQ(start.Colours[3], 0x80000004u);
  EXPECT_EQ(start.SunYaw, 0x6c00);
  EXPECT_EQ(start.SunPitch, -0x1c00);
  const LightCycleState half = ComputeLightCycle(a, b, 600);
  EXPECT_EQ(half.Colours[0], 0xff000009u);  // set B's channels, set A's alpha
  EXPECT_EQ(half.SunPitch, -0x0800);
  EXPECT_EQ(half.SecondYaw, 0x3000);  // B at half the cycle; back to A over the second half
  // Tick 300 is halfway from A to B, so the second yaw lies midway between 0x1000 and 0x3000, at
  // 0x2000.
  const LightCycleState quarter = ComputeLightCycle(a, b, 300);
  // Over the first half the yaw runs from A to B the short way round.
  EXPECT_EQ(quarter.SecondYaw, 0x1000 + (0x3000 - 0x1000) / 2);
  EXPECT_EQ(ComputeLightCycle(a, b, 1200).Colours[0], start.Colours[0]);  // one full cycle a minute
}

}  // namespace
