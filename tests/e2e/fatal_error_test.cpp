// The real binary, headless, on a machine that lacks a library the kernel
// services need: it must show the numbered message after an orderly shutdown
// and end with a non-zero exit code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_folder.h"

namespace {

struct GameRun {
  bool exited = false;
  int exitCode = -1;
  std::string errors;
};

// Starts the game in `folder` with the extra environment and collects its
// stderr; a run that does not end within the time limit is killed.
GameRun RunGame(const std::string& folder, const std::string& runtime, const std::string& absent) {
  const std::string program = std::string(VOSTRAK_GAME_DIR) + "/vostrak";
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("VOSTRAK_HOST_ABSENT", absent.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  GameRun run;
  char chunk[512];
  for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) run.errors.append(chunk, size_t(n));
  close(pipeFds[0]);

  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.exited = WIFEXITED(status);
  run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(FatalErrorEndToEnd, AMissingLibraryShowsItsNumberedMessageAndEndsNonZero) {
  struct Case {
    const char* absent;
    const char* message;
  };
  const Case cases[] = {
      {"WINMM", "error 0x11: WINMM\n"},
      {"WINMM!timeKillEvent", "error 0x10: timeKillEvent, WINMM\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.absent);
    test_support::TempFolder folder;
    test_support::TempFolder runtime;
    const GameRun run = RunGame(folder.Path(), runtime.Path(), c.absent);
    ASSERT_TRUE(run.exited) << "killed or crashed; stderr: " << run.errors;
    EXPECT_EQ(run.exitCode, 1);
    // The message box comes last, after the shutdown; nothing else is printed.
    EXPECT_EQ(run.errors, c.message);
    // The start directory is left as it was, with nothing written into it.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));

    // The first run's window is gone: a second run starts and fails alike.
    const GameRun again = RunGame(folder.Path(), runtime.Path(), c.absent);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.errors, c.message);
  }
}

}  // namespace
