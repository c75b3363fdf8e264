/*
 * Starts the built game as a separate process and judges it from outside: by its exit code, its
 * captured output and whether it hit the time limit. A test fills a GameOptions and hands it to
 * RunGame, which starts the game and waits for its end. Where something must happen while the game
 * is up, StartGame and WaitGame do the two halves. Each script line gives a wait in milliseconds,
 * counted from the line before, and the event to send then.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

using test_support::GameOptions;
using test_support::GameRun;
using test_support::RunGame;

TEST(Startup, ScriptedCloseShutsDownInOrder) {
  GameOptions options;
  options.inputScript = "300 close\n";
  const GameRun run = RunGame(options);
  EXPECT_FALSE(run.timedOut) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(Startup, WithoutANetworkLibraryTheGameStillStarts) {
  GameOptions options;
  options.environment["VOSTRAK_HOST_ABSENT"] = "WSOCK32";
  options.inputScript = "300 close\n";
  const GameRun run = RunGame(options);
  EXPECT_FALSE(run.timedOut) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

// A sound driver that cannot start is fatal only under the switch "SOUND"
// itself; a longer word that starts with it is another switch.
TEST(Startup, AFailedSoundStartIsFatalOnlyUnderTheSoundSwitch) {
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    const char* output;
  } cases[] = {
      {{}, 0, ""},
      {{"-sound"}, 1, "The library DSOUND cannot be loaded.\n"},
      {{"/SOUND", "-nointro"}, 1, "The library DSOUND cannot be loaded.\n"},
      {{"-soundx"}, 0, ""},
  };
  for (const auto& c : cases) {
    // front() on an empty vector is undefined, so the case without arguments gets a label of its
    // own.
    SCOPED_TRACE(c.arguments.empty() ? "no switch" : c.arguments.front());
    GameOptions options;
    options.arguments = c.arguments;
    options.environment["VOSTRAK_HOST_ABSENT"] = "DSOUND";
    // The table holds the message's exact English text, so the language is fixed here and not
    // taken from the machine running the test.
    options.environment["LANG"] = "en_GB.UTF-8";
    options.inputScript = "300 close\n";
    const GameRun run = RunGame(options);
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_EQ(run.output, c.output);
  }
}

TEST(Startup, QuitMessageEndsTheProgram) {
  GameOptions options;
  // There is no close line in this script, so the quit event alone has to end the program.
  options.inputScript = "100 key 0x41\n100 char 0x61\n100 quit\n";
  const GameRun run = RunGame(options);
  EXPECT_FALSE(run.timedOut) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(Startup, TerminationSignalIsACloseRequest) {
  GameOptions options;
  test_support::RunningGame game = test_support::StartGame(options);
  // A SIGTERM that arrives before the game has set up its handling would kill the process by
  // default, and the exit code would not be 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(game.pid, SIGTERM);
  const GameRun run = test_support::WaitGame(game, 10000);
  EXPECT_FALSE(run.timedOut) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(Startup, SecondStartEndsAtOnceWhileTheFirstRuns) {
  test_support::TempFolder runtime;
  GameOptions first;
  first.runtimeFolder = runtime.Path();
  first.inputScript = "4000 close\n";
  test_support::RunningGame running = test_support::StartGame(first);
  // Wait until the first instance holds its lock.
  for (int i = 0; i < 100 && !std::filesystem::exists(runtime.Join("vostrakCLASS_QV_.lock")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  GameOptions second;
  second.runtimeFolder = runtime.Path();
  // A second instance that really ran would meet the 3 s limit long before this close, and so show
  // up as timed out.
  second.inputScript = "10000 close\n";  // it must not get this far
  second.timeoutMs = 3000;
  const auto started = std::chrono::steady_clock::now();
  const GameRun again = RunGame(second);
  EXPECT_FALSE(again.timedOut);
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

  const GameRun firstRun = test_support::WaitGame(running, 15000);
  EXPECT_FALSE(firstRun.timedOut) << firstRun.output;
  EXPECT_EQ(firstRun.exitCode, 0) << firstRun.output;
}

}  // namespace
