// The menu's option pages in the real binary headless: the music switched off
// on the sound page and 800 x 600 x 32 applied on the display page end up in
// the settings file and come back at the next start; a mode the display
// refuses leaves the old one and the settings as they were.
#include <gtest/gtest.h>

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

constexpr char kAltQ[] = "syskey 0x12\n0 syskey 0x51\n100 syskeyup 0x51\n0 syskeyup 0x12\n";

// The mouse starts at the centre of the 640 x 480 screen; each step moves it
// to a control and clicks.
std::string Clicks(std::initializer_list<std::pair<int, int>> moves) {
  std::string script;
  for (const auto& [dx, dy] : moves)
    script += "500 move " + std::to_string(dx) + " " + std::to_string(dy) + "\n200 down 0\n100 up 0\n";
  return script;
}

// From the start: the options button under the lists, a wait while the camera
// flies to the options cabinet, the sound page, its music box, back, the
// display page, the 800 x 600 and 32-bit boxes, apply (a box takes clicks on
// its mark).
const std::string kMusicOffAnd800x600x32 = Clicks({{-200, 201}}) + "2000 move 0 0\n" +
                                           Clicks({{230, -61},
                                                   {-284, -228},
                                                   {414, 228},
                                                   {-384, 0},
                                                   {216, -224},
                                                   {176, 0},
                                                   {-138, 224}});

uint32_t Setting(const std::string& settings, uint32_t offset) {
  return settings.size() >= offset + 4 ? ReadU32(reinterpret_cast<const uint8_t*>(settings.data()) + offset) : ~0u;
}

// The game writes its settings back where it read them: each test starts
// from its own copy of the default file.
void CopyDefaultSettings(const TempFolder& folder) {
  folder.Write("vostrak.dat", TempFolder::Read(std::string(VOSTRAK_GAME_DIR) + "/vostrak.dat"));
}

GameRun RunMenu(const TempFolder& folder, const std::string& script, ShownFrames& shown,
                const std::string& refused = "") {
  GameOptions options;
  options.workingFolder = folder.Path();
  options.arguments = {"-nointro"};
  options.inputScript = script + "1000 " + kAltQ;
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.timeoutMs = 120000;
  if (!refused.empty()) options.environment["VOSTRAK_HOST_REFUSE_MODES"] = refused;
  // Only the last frame is looked at: the others are not written.
  options.environment["VOSTRAK_HOST_FRAMES"] = folder.Join("frames");
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "1000000";
  const GameRun run = test_support::RunGame(options);
  shown.last = {};
  (void)host::ReadPng(folder.Join("frames/last.png"), shown.last);
  return run;
}

TEST(OptionPagesEndToEnd, MusicOffAndAnAppliedModeAreSavedAndComeBackAtTheNextStart) {
  TempFolder folder;
  CopyDefaultSettings(folder);
  ShownFrames shown;
  const GameRun first = RunMenu(folder, kMusicOffAnd800x600x32, shown);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(shown.last.width, 800u);
  EXPECT_EQ(shown.last.height, 600u);
  const std::string settings = TempFolder::Read(folder.Join("vostrak.dat"));
  EXPECT_EQ(Setting(settings, 0x04), 800u);
  EXPECT_EQ(Setting(settings, 0x08), 600u);
  EXPECT_EQ(Setting(settings, 0x0c), 32u);
  EXPECT_EQ(Setting(settings, 0x20) & 0x2, 0u);  // music off
  EXPECT_NE(Setting(settings, 0x20) & 0x1, 0u);  // sounds still on

  const GameRun second = RunMenu(folder, "", shown);
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(shown.last.width, 800u);
  EXPECT_EQ(shown.last.height, 600u);
  EXPECT_EQ(TempFolder::Read(folder.Join("vostrak.dat")), settings);
}

TEST(OptionPagesEndToEnd, ARefusedModeKeepsTheOldOneAndTheSettings) {
  TempFolder folder;
  CopyDefaultSettings(folder);
  ShownFrames shown;
  // The error box that reports the refusal is closed with Enter before leaving.
  const GameRun run = RunMenu(folder, kMusicOffAnd800x600x32 + "800 key 0x0d\n100 keyup 0x0d\n", shown, "800x600x32");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(shown.last.width, 640u);
  EXPECT_EQ(shown.last.height, 480u);
  const std::string settings = TempFolder::Read(folder.Join("vostrak.dat"));
  EXPECT_EQ(Setting(settings, 0x04) == 800u, false);
  EXPECT_EQ(Setting(settings, 0x20) & 0x2, 0u);
}

}  // namespace
