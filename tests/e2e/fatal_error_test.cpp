// The real binary, headless, on machines that lack what the start-up needs: it
// must show the numbered message after an orderly shutdown and end non-zero.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

using test_support::GameOptions;
using test_support::GameRun;

TEST(FatalErrorEndToEnd, StartUpFailuresShowTheirTextAndEndNonZero) {
  struct Case {
    const char* variable;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"VOSTRAK_HOST_ABSENT", "WINMM", "The library WINMM cannot be loaded.\n"},
      {"VOSTRAK_HOST_ABSENT", "WINMM!timeKillEvent", "The entry point timeKillEvent is missing in the library WINMM.\n"},
      {"VOSTRAK_HOST_CPU_FEATURES", "0", "This processor has no MMX. The game needs a processor with MMX.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    test_support::TempFolder folder;
    test_support::TempFolder runtime;
    GameOptions options;
    options.workingFolder = folder.Path();
    options.runtimeFolder = runtime.Path();
    options.environment[c.variable] = c.value;
    options.environment["LANG"] = "en_GB.UTF-8";
    const GameRun run = RunGame(options);
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 1);
    // The message box comes last, after the shutdown; nothing else is printed.
    EXPECT_EQ(run.output, c.message);
    // The start folder is left as it was, with nothing written into it.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));

    // The first run's instance lock is gone: a second run starts and fails alike.
    const GameRun again = RunGame(options);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.output, c.message);
  }
}

}  // namespace
