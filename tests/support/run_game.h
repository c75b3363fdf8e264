// Runs the real game binary headless, as a player would start it, and collects
// what it did: exit status, what it printed, whether it had to be stopped.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace test_support {

struct GameRun {
  int exitCode = -1;     // -1 when it did not exit by itself
  int signal = 0;        // the signal that ended it, if any
  bool timedOut = false;
  std::string output;    // stdout and stderr together
};

struct GameOptions {
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;  // added to the test's own
  std::string inputScript;                         // VOSTRAK_HOST_INPUT text, empty for none
  std::string workingFolder;                       // default: the game folder
  std::string runtimeFolder;                       // XDG_RUNTIME_DIR; default: a fresh temp folder
  std::string binary;                              // default: the game folder's program
  int timeoutMs = 20000;
  bool levelStartKeys = true;                      // Enter on the slots and briefing pages of a -KARTE= start
};

std::string GameBinary();
GameRun RunGame(const GameOptions& options);

// Starts the game in the background; WaitGame collects it.
struct RunningGame {
  int pid = -1;
  int outputFd = -1;
  std::string scriptPath;
  std::string ownRuntimeFolder;
};
RunningGame StartGame(const GameOptions& options);
GameRun WaitGame(RunningGame& game, int timeoutMs);

// A level played twice at once in virtual time, at 10 and at 100 ms a frame,
// for `steps` steps, each writing its state hash file and end dump.
struct LevelRunPair {
  GameRun a, b;
  std::string hashesA, hashesB, dumpA, dumpB;
};
LevelRunPair RunLevelAtTwoFrameRates(const std::string& level, int steps);

// What the players of a network game set up by the switches press, as an
// input script: the host starts once its lobby lists `players`; every
// machine ticks the ready box of the player slots page; the host goes on and
// starts the briefing once every machine is ready there, a client says it is
// ready on the briefing.
std::string NetworkStartKeys(bool host, int players);

// A whole file's bytes; empty when it cannot be read.
std::string ReadText(const std::string& path);

}  // namespace test_support
