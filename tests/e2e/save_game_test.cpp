// The real binary headless in virtual time, in a copy of the game folder: a
// run of test02 writes saved games after the steps the host names; each of
// them, loaded by a click on its entry of the menu page and played to the
// same end, writes the first run's hash lines from its step on, the same end
// dump and the same last frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

// The sanitizer builds run the short form: the full one takes minutes there.
#if defined(VOSTRAK_E2E_SHORT_FORMS) || defined(__SANITIZE_ADDRESS__)
constexpr int kLast = 80;
const std::vector<int> kSaves = {20, 50};
#else
constexpr int kLast = 600;
const std::vector<int> kSaves = {100, 250, 400};
#endif

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

test_support::GameOptions Options(const test_support::TempFolder& folder, const std::string& name, int lines) {
  test_support::GameOptions options;
  // The program's own folder: the saves go to its "save" folder, which the menu lists.
  options.binary = folder.Join("game/vostrak");
  options.workingFolder = folder.Join("game");
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_FRAME_MS"] = "40";
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(lines);
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join(name + ".dump");
  const std::string frames = folder.Join(name + "-frames");
  std::filesystem::create_directories(frames);
  options.environment["VOSTRAK_HOST_FRAMES"] = frames;
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "1000000";  // the last frame only
  return options;
}

TEST(SaveGameEndToEnd, EachSaveLoadedAndPlayedOnWritesTheHashLinesAndEndDumpOfTheUnbrokenRun) {
  test_support::TempFolder folder;
  std::filesystem::copy(VOSTRAK_GAME_DIR, folder.Join("game"), std::filesystem::copy_options::recursive);
  std::filesystem::remove_all(folder.Join("game/save"));
  test_support::GameOptions first = Options(folder, "a", kLast - 1);  // steps 2 to kLast
  first.arguments = {"-nointro", "-KARTE=test02"};
  std::string steps;
  for (const int s : kSaves) steps += (steps.empty() ? "" : ",") + std::to_string(s);
  first.environment["VOSTRAK_HOST_SAVE_STEPS"] = steps;
  first.timeoutMs = 600000;  // the sanitizer builds run it several times slower
  const test_support::GameRun a = test_support::RunGame(first);
  ASSERT_EQ(a.exitCode, 0) << a.output;
  const std::vector<std::string> unbroken = Lines(test_support::TempFolder::Read(folder.Join("a.hash")));
  ASSERT_EQ(unbroken.size(), size_t(kLast - 1));
  ASSERT_EQ(unbroken.back().substr(0, unbroken.back().find(' ')), std::to_string(kLast));

  std::vector<test_support::RunningGame> loads;
  for (size_t i = 0; i < kSaves.size(); ++i) {
    test_support::GameOptions options = Options(folder, "from" + std::to_string(kSaves[i]), kLast - kSaves[i]);
    options.arguments = {"-nointro"};
    // The saved games' entries, sorted by name and 24 pixels apart; the mouse
    // starts in the middle of the screen and goes back there, where the first
    // run had it.
    const std::string row = std::to_string(-133 + 24 * int(i)), back = std::to_string(133 - 24 * int(i));
    options.inputScript = "800 move 152 " + row + "\n200 down 0\n100 up 0\n0 move -152 " + back + "\n";
    loads.push_back(test_support::StartGame(options));
  }
  const std::string dump = test_support::TempFolder::Read(folder.Join("a.dump"));
  ASSERT_NE(dump.find("step " + std::to_string(kLast)), std::string::npos) << dump;
  ASSERT_GT(test_support::TempFolder::Read(folder.Join("a-frames/last.png")).size(), 1000u);
  for (size_t i = 0; i < kSaves.size(); ++i) {
    const int s = kSaves[i];
    const test_support::GameRun run = test_support::WaitGame(loads[i], 600000);
    ASSERT_EQ(run.exitCode, 0) << s << "\n" << run.output;
    const std::string name = "from" + std::to_string(s);
    const std::vector<std::string> continued = Lines(test_support::TempFolder::Read(folder.Join(name + ".hash")));
    const std::vector<std::string> expected(unbroken.begin() + (s - 1), unbroken.end());
    EXPECT_EQ(continued, expected) << "loaded at " << s;
    EXPECT_EQ(test_support::TempFolder::Read(folder.Join(name + ".dump")), dump) << "loaded at " << s;
    // The same picture at the end: the camera, the terrain, the fog and the units came back.
    EXPECT_TRUE(test_support::TempFolder::Read(folder.Join(name + "-frames/last.png")) ==
                test_support::TempFolder::Read(folder.Join("a-frames/last.png")))
        << "the last frame, loaded at " << s;
  }
}

}  // namespace
