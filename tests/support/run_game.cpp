#include "support/run_game.h"

#include "support/temp_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace test_support {
namespace {

std::string MakeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vostrak-run-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A single-player start on a level of the game folder ("-KARTE=name") stops
// at the player slots and briefing pages, which a player leaves with Enter
// once each is shown: the script waits for each page (after the intro movies
// and the room's flights, however long they take) and presses Enter. The
// test's own events follow, timed from the second press.
constexpr int SLOTS_PAGE = 11, BRIEFING_PAGE = 12;

std::string WithLevelStartKeys(const GameOptions& options) {
  if (!options.levelStartKeys) return options.inputScript;
  std::string level;
  for (const std::string& argument : options.arguments) {
    const std::string word = Lower(argument);
    if (word == "-host" || word.rfind("-client=", 0) == 0) return options.inputScript;
    if (word.rfind("-karte=", 0) == 0) level = argument.substr(7);
  }
  if (level.empty()) return options.inputScript;
  if (level.front() == '"') level = level.substr(1, level.size() - 2);
  // The game reads its levels beside the program, whatever the working folder.
  const std::string binary = options.binary.empty() ? std::string(VOSTRAK_GAME_DIR) + "/vostrak" : options.binary;
  const std::string folder = std::filesystem::path(binary).parent_path().string();
  if (!std::filesystem::exists(folder + "/level/" + level + ".lev")) return options.inputScript;
  std::string keys;
  for (const int page : {SLOTS_PAGE, BRIEFING_PAGE})
    keys += "0 wait " + std::to_string(page) + "\n0 key 0x0d\n50 keyup 0x0d\n";
  return keys + options.inputScript;
}

}  // namespace

std::string GameBinary() { return std::string(VOSTRAK_GAME_DIR) + "/vostrak"; }

RunningGame StartGame(const GameOptions& options) {
  RunningGame game;
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, size_t(eq - *e))] = eq + 1;
  }
  env["SDL_VIDEODRIVER"] = "dummy";
  env["SDL_AUDIODRIVER"] = "dummy";
  if (options.runtimeFolder.empty()) {
    game.ownRuntimeFolder = MakeTempFolder();
    env["XDG_RUNTIME_DIR"] = game.ownRuntimeFolder;
  } else {
    env["XDG_RUNTIME_DIR"] = options.runtimeFolder;
  }
  const std::string script = WithLevelStartKeys(options);
  if (!script.empty()) {
    const std::string folder = game.ownRuntimeFolder.empty() ? MakeTempFolder() : game.ownRuntimeFolder;
    game.scriptPath = folder + "/input.txt";
    std::ofstream(game.scriptPath) << script;
    env["VOSTRAK_HOST_INPUT"] = game.scriptPath;
  }
  for (const auto& [key, value] : options.environment) env[key] = value;

  std::vector<std::string> envText;
  for (const auto& [key, value] : env) envText.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);

  const std::string binary = options.binary.empty() ? GameBinary() : options.binary;
  std::vector<std::string> args{binary};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) std::abort();
  const std::string folder = options.workingFolder.empty() ? std::string(VOSTRAK_GAME_DIR) : options.workingFolder;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(pipeFds[1]);
  game.pid = pid;
  game.outputFd = pipeFds[0];
  return game;
}

GameRun WaitGame(RunningGame& game, int timeoutMs) {
#ifdef VOSTRAK_SLOW_GAMES
  // Three times as long, within CTest's own limit of ten minutes a test.
  timeoutMs = int(std::min<int64_t>(int64_t(timeoutMs) * 3, std::max(timeoutMs, 540000)));
#endif
  GameRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  bool exited = false;
  char buffer[4096];
  while (!exited) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      kill(game.pid, SIGKILL);
      waitpid(game.pid, &status, 0);
      break;
    }
    pollfd p{game.outputFd, POLLIN, 0};
    if (poll(&p, 1, int(std::min<long long>(left.count(), 50))) > 0) {
      const ssize_t n = read(game.outputFd, buffer, sizeof buffer);
      if (n > 0) run.output.append(buffer, size_t(n));
    }
    exited = waitpid(game.pid, &status, WNOHANG) == game.pid;
  }
  ssize_t n;
  while ((n = read(game.outputFd, buffer, sizeof buffer)) > 0) run.output.append(buffer, size_t(n));
  close(game.outputFd);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  std::error_code ignored;
  if (!game.ownRuntimeFolder.empty()) std::filesystem::remove_all(game.ownRuntimeFolder, ignored);
  return run;
}

GameRun RunGame(const GameOptions& options) {
  RunningGame game = StartGame(options);
  return WaitGame(game, options.timeoutMs);
}

LevelRunPair RunLevelAtTwoFrameRates(const std::string& level, int steps) {
  TempFolder folder;
  const auto start = [&](const std::string& name, const char* frameMs) {
    GameOptions options;
    options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
    options.environment["VOSTRAK_HOST_FRAME_MS"] = frameMs;
    options.arguments = {"-KARTE=" + level};
    options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
    options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(steps);
    options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join(name + ".dump");
    return StartGame(options);
  };
  RunningGame first = start("a", "10");
  RunningGame second = start("b", "100");
  LevelRunPair out;
  out.a = WaitGame(first, 180000);
  out.b = WaitGame(second, 180000);
  out.hashesA = TempFolder::Read(folder.Join("a.hash"));
  out.hashesB = TempFolder::Read(folder.Join("b.hash"));
  out.dumpA = TempFolder::Read(folder.Join("a.dump"));
  out.dumpB = TempFolder::Read(folder.Join("b.dump"));
  return out;
}

std::string NetworkStartKeys(bool host, int players) {
  // Marks the game notes: 40 + n, the host lobby lists n players; 11 and 12
  // the slots and briefing pages; 50 and 51 the host's continue and start offered.
  constexpr int LOBBY_COUNT = 40, SLOTS_CONTINUE = 50, BRIEFING_START = 51;
  const auto wait = [](int mark) { return "0 wait " + std::to_string(mark) + "\n"; };
  const auto enter = [](int delayMs) { return std::to_string(delayMs) + " key 0x0d\n50 keyup 0x0d\n"; };
  // The ready box of the slots page, from the centre of the 640 x 480 screen.
  // The mouse goes back to the centre, where the game's own script expects it.
  const std::string ready = "500 move -54 135\n200 down 0\n100 up 0\n0 move 54 -135\n";
  if (host)
    return wait(LOBBY_COUNT + players) + enter(300) + wait(SLOTS_PAGE) + ready + wait(SLOTS_CONTINUE) + enter(300) +
           wait(BRIEFING_START) + enter(300);
  return wait(SLOTS_PAGE) + ready + wait(BRIEFING_PAGE) + enter(500);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test_support
