// The real binary headless on trig_timer in virtual time, in a copy of the
// game folder: a run saved between two trigger passes plays to the
// countdown's end (the win); the save, loaded by a click on its entry of the
// menu page, plays on to the same end with the unbroken run's hash lines and
// end dump. VOSTRAK_E2E_KEEP_FRAMES=dir keeps the runs' frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

using test_support::ReadText;

constexpr int kSaveStep = 310;  // between the passes of steps 300 and 320
constexpr int kLastStep = 600;  // the countdown's 30th pass ends the level

// Alt+q on the results (or the menu page) ends the program, then a close
// for certain; `ms` after the script's start.
std::string QuitAfter(int ms) {
  return std::to_string(ms) + " syskey 18\n0 syskey 81\n0 syskeyup 81\n0 keyup 18\n500 close\n";
}

test_support::GameOptions Options(const test_support::TempFolder& folder, const std::string& name) {
  test_support::GameOptions options;
  // The program's own folder: the save goes to its "save" folder, which the menu lists.
  options.binary = folder.Join("game/vostrak");
  options.workingFolder = folder.Join("game");
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_FRAME_MS"] = "200";  // few frames to draw
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join(name + ".dump");
  if (std::getenv("VOSTRAK_E2E_KEEP_FRAMES") != nullptr) {
    const std::string frames = folder.Join(name + "-frames");
    std::filesystem::create_directories(frames);
    options.environment["VOSTRAK_HOST_FRAMES"] = frames;
    options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "25";
  }
  options.timeoutMs = 300000;
  return options;
}

std::string LinesFrom(const std::string& text, int step) {
  const size_t at = text.find("\n" + std::to_string(step) + " ");
  return at == std::string::npos ? std::string() : text.substr(at + 1);
}

TEST(TriggersRunEndToEnd, TheTimerLevelSavedBetweenTwoPassesEndsAsTheUnbrokenRun) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // Two runs of 38 and 22 s of play: past CTest's limit under the thread
  // checker; the plain and the address-checked builds play them.
  GTEST_SKIP() << "long form only";
#endif
  test_support::TempFolder folder;
  std::filesystem::copy(VOSTRAK_GAME_DIR, folder.Join("game"), std::filesystem::copy_options::recursive);
  std::filesystem::remove_all(folder.Join("game/save"));

  test_support::GameOptions first = Options(folder, "a");
  first.arguments = {"-nointro", "-KARTE=trig_timer"};
  first.environment["VOSTRAK_HOST_SAVE_STEPS"] = std::to_string(kSaveStep);
  first.inputScript = QuitAfter(38000);  // the level is over after some 34 s
  const test_support::GameRun a = test_support::RunGame(first);
  ASSERT_EQ(a.exitCode, 0) << a.output;
  const std::string dump = ReadText(folder.Join("a.dump"));
  EXPECT_NE(dump.find("step " + std::to_string(kLastStep) + "\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("ending 0 result 1\n"), std::string::npos) << "the win\n" << dump;
  const std::string unbroken = ReadText(folder.Join("a.hash"));
  ASSERT_NE(LinesFrom(unbroken, kLastStep), "") << "the level did not reach its end";
  ASSERT_TRUE(std::filesystem::exists(folder.Join("game/save/step" + std::to_string(kSaveStep) + ".sve")));

  // The only saved game is the first entry of the menu page's save list; the
  // mouse starts in the middle of the screen and goes back there.
  test_support::GameOptions second = Options(folder, "b");
  second.arguments = {"-nointro"};
  second.inputScript = "800 move 152 -133\n200 down 0\n100 up 0\n0 move -152 133\n" + QuitAfter(22000);
  const test_support::GameRun b = test_support::RunGame(second);
  ASSERT_EQ(b.exitCode, 0) << b.output;
  const std::string continued = ReadText(folder.Join("b.hash"));
  EXPECT_EQ(continued, LinesFrom(unbroken, kSaveStep + 1)) << "the loaded game went another way";
  EXPECT_EQ(ReadText(folder.Join("b.dump")), dump);
  if (const char* keep = std::getenv("VOSTRAK_E2E_KEEP_FRAMES"))
    for (const char* name : {"a-frames", "b-frames"})
      std::filesystem::copy(folder.Join(name), std::string(keep) + "/" + name,
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
