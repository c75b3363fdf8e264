// The real binary headless on the trigger level trig_timer in virtual time:
// the countdown's last pass ends the level with the win, the menu page comes
// back and Alt+q ends the program; two frame rates give the same hashes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

using test_support::ReadText;

// 30 passes of 20 steps at 20 steps a second: the level is over after 30 s
// of virtual time; Alt+q on the menu page then ends the program.
constexpr const char* kQuitAfterTheLevel =
    "45000 syskey 18\n"
    "0 syskey 81\n"
    "0 syskeyup 81\n"
    "0 keyup 18\n"
    "500 close\n";

test_support::GameRun RunTimerLevel(const test_support::TempFolder& folder, const std::string& name, const char* frameMs) {
  test_support::GameOptions options;
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_FRAME_MS"] = frameMs;
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join(name + ".dump");
  options.arguments = {"-nointro", "-KARTE=trig_timer"};
  options.inputScript = kQuitAfterTheLevel;
  options.timeoutMs = 240000;
  return test_support::RunGame(options);
}

TEST(TriggerLevelsEndToEnd, TheTimerLevelIsWonWhenItsCountdownEnds) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // 45 s of play, thousands of checked frames: past CTest's limit under the
  // thread checker; the plain and the address-checked builds play it.
  GTEST_SKIP() << "long form only";
#endif
  test_support::TempFolder folder;
  const test_support::GameRun a = RunTimerLevel(folder, "a", "100");
  ASSERT_EQ(a.exitCode, 0) << a.output;
  const std::string dump = ReadText(folder.Join("a.dump"));
  EXPECT_NE(dump.find("step 600\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("flags 00000800\n"), std::string::npos) << "the level is over";
  EXPECT_NE(dump.find("ending 0 result 1\n"), std::string::npos) << "the win";
  EXPECT_NE(dump.find("player 2 state 2 "), std::string::npos) << "the outcome's player falls";
  const std::string hashes = ReadText(folder.Join("a.hash"));
  EXPECT_NE(hashes.find("\n600 "), std::string::npos);
  EXPECT_EQ(hashes.find("\n601 "), std::string::npos) << "no step after the level is over";
  const test_support::GameRun b = RunTimerLevel(folder, "b", "200");
  ASSERT_EQ(b.exitCode, 0) << b.output;
  EXPECT_EQ(ReadText(folder.Join("b.hash")), hashes);
}

}  // namespace
