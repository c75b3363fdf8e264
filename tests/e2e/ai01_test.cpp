// The real binary headless on the computer player's level ai01 in virtual
// time: both computer players take their turns through economy and unit
// phases, and two runs at different frame rates write the same state hash
// file and the same state dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

#ifdef VOSTRAK_E2E_SHORT_FORMS
constexpr int kSteps = 140;  // the short form: still both phases of every player
#else
constexpr int kSteps = 300;
#endif

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

test_support::RunningGame Start(const test_support::TempFolder& folder, const std::string& name, const char* frameMs) {
  test_support::GameOptions options;
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_FRAME_MS"] = frameMs;
  options.arguments = {"-KARTE=ai01"};
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(kSteps);
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join(name + ".dump");
  return test_support::StartGame(options);
}

TEST(AiEndToEnd, TwoRunsOfAi01WriteTheSameStateHashes) {
  test_support::TempFolder folder;
  test_support::RunningGame first = Start(folder, "a", "10");
  test_support::RunningGame second = Start(folder, "b", "100");
  const test_support::GameRun a = test_support::WaitGame(first, 180000);
  const test_support::GameRun b = test_support::WaitGame(second, 180000);
  ASSERT_EQ(a.exitCode, 0) << a.output;
  ASSERT_EQ(b.exitCode, 0) << b.output;
  const std::string hashesA = ReadText(folder.Join("a.hash")), hashesB = ReadText(folder.Join("b.hash"));
  EXPECT_EQ(std::count(hashesA.begin(), hashesA.end(), '\n'), kSteps);
  EXPECT_EQ(hashesA, hashesB);
  const std::string dumpA = ReadText(folder.Join("a.dump"));
  EXPECT_EQ(dumpA, ReadText(folder.Join("b.dump")));
  EXPECT_NE(dumpA.find("player 2 state 1"), std::string::npos) << dumpA;
  EXPECT_NE(dumpA.find("player 3 state 1"), std::string::npos) << dumpA;
}

}  // namespace
