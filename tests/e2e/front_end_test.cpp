// The real binary headless in virtual time, from its start to the front end:
// the intro, the menu page with its levels and saved games, the display mode
// of the settings, a level started by a click, a saved game that cannot be
// loaded, and the ways out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/ddraw.h"
#include "platform/bytes.h"
#include "support/frame_dumps.h"
#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

using test_support::GameOptions;
using test_support::GameRun;
using test_support::ShownFrames;
using test_support::TempFolder;

// Alt+q after a delay written before it: Alt down, q down and up, Alt up.
constexpr char kAltQ[] = "syskey 0x12\n0 syskey 0x51\n100 syskeyup 0x51\n0 syskeyup 0x12\n";

uint32_t At(const host::PresentedFrame& f, uint32_t x, uint32_t y) {
  return x < f.width && y < f.height ? f.rgb[size_t(y) * f.width + x] : 0;
}
bool IsBlack(uint32_t p) { return (p & 0xffffff) == 0; }
uint32_t Brightness(uint32_t p) { return (p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff); }

// The menu page: its dark slate picture away from the texts, and lit title text.
bool ShowsMenuPage(const host::PresentedFrame& f) {
  if (f.width == 0) return false;
  const uint32_t back = At(f, f.width - 20, f.height - 20);
  const bool slate = (back & 0xff) > (back >> 16 & 0xff) && Brightness(back) > 40 && Brightness(back) < 200;
  uint32_t lit = 0;
  for (uint32_t y = 16; y < 36; ++y)
    for (uint32_t x = 40; x < 300; ++x) lit += Brightness(At(f, x, y)) > 400;
  return slate && lit > 50;
}

// The catalogue page over the menu: the same slate picture, its title lit in
// the middle of its top line.
bool ShowsCataloguePage(const host::PresentedFrame& f) {
  if (f.width == 0) return false;
  const uint32_t back = At(f, f.width - 20, f.height - 20);
  const bool slate = (back & 0xff) > (back >> 16 & 0xff) && Brightness(back) > 40 && Brightness(back) < 200;
  uint32_t lit = 0, litOutside = 0;
  const uint32_t titleTop = f.height / 2 - 164, titleBottom = f.height / 2 - 140;
  for (uint32_t y = titleTop; y < titleBottom; ++y)
    for (uint32_t x = f.width / 2 - 200; x < f.width / 2 + 200; ++x) lit += Brightness(At(f, x, y)) > 400;
  for (uint32_t y = 16; y < 36; ++y)
    for (uint32_t x = 40; x < 300; ++x) litOutside += Brightness(At(f, x, y)) > 400;
  return slate && lit > 50 && litOutside == 0;
}

// A frame of the 640 x 360 intro: black bands above and below, the picture between.
bool ShowsCentredIntro(const host::PresentedFrame& f) {
  if (f.width != 640 || f.height != 480) return false;
  for (uint32_t x = 0; x < 640; x += 7)
    if (!IsBlack(At(f, x, 10)) || !IsBlack(At(f, x, 469)) || !IsBlack(At(f, x, 59)) || !IsBlack(At(f, x, 420)))
      return false;
  uint32_t lit = 0;
  for (uint32_t x = 0; x < 640; x += 7) lit += !IsBlack(At(f, x, 60)) + !IsBlack(At(f, x, 240)) + !IsBlack(At(f, x, 419));
  return lit > 200;
}

ShownFrames RunFrontEnd(const std::vector<std::string>& arguments, const std::string& script, GameRun& run,
                const std::string& settings = "") {
  TempFolder folder;
  if (!settings.empty()) folder.Write("vostrak.dat", settings);
  GameOptions options;
  options.workingFolder = folder.Path();
  options.arguments = arguments;
  options.inputScript = script;
  return test_support::RunShowingFrames(options, run);
}

// The script ends with no close: only the leave key ends the program.
TEST(FrontEndEndToEnd, WithNointroThePageComesAndAltQEndsTheProgram) {
  GameRun run;
  const ShownFrames shown = RunFrontEnd({"-nointro"}, std::string("1500 ") + kAltQ, run);
  ASSERT_FALSE(run.timedOut) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(ShowsMenuPage(shown.last));
  for (const host::PresentedFrame& f : shown.frames) EXPECT_FALSE(ShowsCentredIntro(f));
}

// A space during intro0 ends it before its four seconds: the page is there
// for the Alt+q that follows (during the intro the q would only skip it).
TEST(FrontEndEndToEnd, TheIntroPlaysCentredAndAKeySkipsIt) {
  GameRun run;
  const ShownFrames shown = RunFrontEnd({}, std::string("1200 key 0x20\n100 keyup 0x20\n800 ") + kAltQ, run);
  ASSERT_FALSE(run.timedOut) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  bool intro = false;
  for (const host::PresentedFrame& f : shown.frames) intro = intro || ShowsCentredIntro(f);
  EXPECT_TRUE(intro);
  EXPECT_TRUE(ShowsMenuPage(shown.last));
}

// Without the movie archive there is no intro0: no movie plays, the start goes on.
TEST(FrontEndEndToEnd, WithoutTheFirstIntroMovieTheStartGoesOnToThePage) {
  TempFolder program;
  std::filesystem::copy(VOSTRAK_GAME_DIR, program.Path(), std::filesystem::copy_options::recursive);
  std::filesystem::remove(program.Join("filme.pck"));
  GameOptions options;
  options.binary = program.Join("vostrak");
  options.workingFolder = program.Path();
  options.inputScript = std::string("1500 ") + kAltQ;
  GameRun run;
  const ShownFrames shown = test_support::RunShowingFrames(options, run);
  ASSERT_FALSE(run.timedOut) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(std::count_if(shown.frames.begin(), shown.frames.end(), ShowsCentredIntro), 0);
  EXPECT_TRUE(ShowsMenuPage(shown.last));
}

// Esc ends intro0 and goes on to intro9 (one second long): more intro frames
// than a space at the same moment, which ends the intro.
TEST(FrontEndEndToEnd, EscapeDuringTheIntroPlaysTheLastIntroNext) {
  auto introFrames = [](const char* key) {
    GameRun run;
    const ShownFrames shown =
        RunFrontEnd({}, std::string("1200 key ") + key + "\n100 keyup " + key + "\n2500 " + kAltQ, run);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(ShowsMenuPage(shown.last));
    return std::count_if(shown.frames.begin(), shown.frames.end(), ShowsCentredIntro);
  };
  const auto skipped = introFrames("0x20");
  const auto escaped = introFrames("0x1b");
  EXPECT_GT(escaped, skipped + 5) << skipped << " " << escaped;
}

// 800 x 600 x 32 from the settings: the start mode until the intro is over,
// then that mode for good, the page laid out over the whole of it.
TEST(FrontEndEndToEnd, TheSettingsModeIsSetOnceAfterTheIntro) {
  std::string settings(200, '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(settings.data());
  WriteU32(bytes + 0x04, 800);
  WriteU32(bytes + 0x08, 600);
  WriteU32(bytes + 0x0c, 32);
  WriteU32(bytes + 0x00, 7);  // no such display device: device 0, written back
  GameRun run;
  TempFolder folder;
  folder.Write("vostrak.dat", settings);
  GameOptions options;
  options.workingFolder = folder.Path();
  options.arguments = {"-nointro"};
  options.inputScript = std::string("1500 ") + kAltQ;
  const ShownFrames shown = test_support::RunShowingFrames(options, run);
  ASSERT_FALSE(run.timedOut) << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_GT(shown.frames.size(), 3u);
  EXPECT_EQ(shown.frames.front().width, 640u);
  uint32_t changes = 0;
  for (size_t i = 1; i < shown.frames.size(); ++i)
    changes += shown.frames[i].width != shown.frames[i - 1].width || shown.frames[i].height != shown.frames[i - 1].height;
  EXPECT_EQ(changes, 1u);
  EXPECT_EQ(shown.last.width, 800u);
  EXPECT_EQ(shown.last.height, 600u);
  EXPECT_TRUE(ShowsMenuPage(shown.last));
  const std::string written = TempFolder::Read(folder.Join("vostrak.dat"));
  ASSERT_GE(written.size(), 4u);
  EXPECT_EQ(ReadU32(reinterpret_cast<const uint8_t*>(written.data())), 0u);
}

using test_support::ReadText;

GameRun RunLevel(const TempFolder& folder, const std::string& name, const std::vector<std::string>& arguments,
                 const std::string& script, int steps) {
  GameOptions options;
  options.arguments = arguments;
  options.inputScript = script;
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(steps);
  options.timeoutMs = 120000;
  return test_support::RunGame(options);
}

// The level entries are sorted by file name, 24 pixels apart; the mouse starts
// in the middle of the screen, 109 pixels below the second entry.
int LevelRow(const std::string& name) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VOSTRAK_GAME_DIR) + "/level"))
    if (entry.path().extension() == ".lev") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return int(std::find(names.begin(), names.end(), name) - names.begin());
}

TEST(FrontEndEndToEnd, AClickOnALevelStartsItAsTheLevelSwitchDoes) {
  // base01: a level in the first twelve rows of the page, which lists the level files by name.
  TempFolder folder;
  const GameRun karte = RunLevel(folder, "karte", {"-nointro", "-KARTE=base01"}, "", 60);
  const int row = LevelRow("base01");
  ASSERT_LT(row, 12);
  const std::string script = "800 move -144 " + std::to_string(-109 + 24 * (row - 1)) + "\n200 down 0\n100 up 0\n";
  const GameRun click = RunLevel(folder, "click", {"-nointro"}, script, 60);
  ASSERT_EQ(karte.exitCode, 0) << karte.output;
  ASSERT_EQ(click.exitCode, 0) << click.output;
  const std::string hashes = ReadText(folder.Join("karte.hash"));
  EXPECT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), 60);
  EXPECT_EQ(ReadText(folder.Join("click.hash")), hashes);
}

// A level name that is not listed chooses nothing: the page stays.
TEST(FrontEndEndToEnd, AnUnlistedLevelSwitchLeavesThePage) {
  TempFolder folder;
  const GameRun run = RunLevel(folder, "none", {"-nointro", "-KARTE=nosuchlevel"}, std::string("1500 ") + kAltQ, 60);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadText(folder.Join("none.hash")), "");
}

// A saved game that cannot be loaded is listed by the name in its header; a
// click reports it, and the page comes back with the file as it was.
TEST(FrontEndEndToEnd, ASavedGameThatCannotBeLoadedIsReportedAndThePageComesBack) {
  TempFolder program;
  std::filesystem::copy(VOSTRAK_GAME_DIR, program.Path(), std::filesystem::copy_options::recursive);
  std::filesystem::remove_all(program.Join("save"));  // saves other runs left in the game folder
  std::filesystem::create_directories(program.Join("save"));
  std::string save(0x400, '\x5a');
  const std::u16string name = u"Broken game";
  for (size_t i = 0; i <= name.size(); ++i)
    WriteU16(reinterpret_cast<uint8_t*>(save.data()) + 0x100 + 2 * i, i < name.size() ? name[i] : 0);
  program.Write("save/broken.sve", save);
  GameOptions options;
  options.binary = program.Join("vostrak");
  options.workingFolder = program.Path();
  options.arguments = {"-nointro"};
  // The first saved-game entry, then Enter on the error box, then Alt+q.
  options.inputScript = std::string("800 move 152 -133\n200 down 0\n100 up 0\n1500 key 0x0d\n100 keyup 0x0d\n1500 ") + kAltQ;
  GameRun run;
  const ShownFrames shown = test_support::RunShowingFrames(options, run);
  ASSERT_FALSE(run.timedOut) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // After the failed load the front end opens at the catalogue, whose page
  // covers the menu: room 1's page first, the catalogue page last.
  EXPECT_TRUE(ShowsMenuPage(shown.frames[10]));
  EXPECT_TRUE(ShowsCataloguePage(shown.last));
  ASSERT_GT(shown.frames.size(), 10u);
  uint32_t differing = 0;
  for (uint32_t y = 40; y < 60; ++y)
    for (uint32_t x = 40; x < 200; ++x) differing += At(shown.frames[10], x, y) != At(shown.last, x, y);
  EXPECT_GT(differing, 5u);
  EXPECT_EQ(TempFolder::Read(program.Join("save/broken.sve")), save);
  uint32_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(program.Join("save"))) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

}  // namespace
