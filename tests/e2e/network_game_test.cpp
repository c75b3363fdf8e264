// Network games of several instances of the real binary on 127.0.0.x, set
// up from the command line through the set-up pages, on one shared virtual clock: every machine
// writes the same state hashes; a client that dies is dropped and the others
// go on alike; a client whose host dies plays on alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_game.h"
#include "support/temp_folder.h"
#include "support/udp_relay.h"

namespace {

#ifdef VOSTRAK_E2E_SHORT_FORMS
// The short form: two and three machines, a short game; the drops (which wait
// 0x100 ticks) and eight machines run in the long form only.
constexpr bool kLongForm = false;
constexpr int kSteps = 60;
constexpr int kKillAt = 30;
#else
constexpr bool kLongForm = true;
constexpr int kSteps = 300;
constexpr int kKillAt = 100;
#endif
constexpr int kDropTicks = 0x100;  // game-window ticks until a silent peer is dropped
constexpr int kTimeoutMs = 600000;

using test_support::ReadText;

size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

std::string FirstLines(const std::string& text, size_t n) {
  size_t at = 0;
  for (size_t line = 0; line < n && at != std::string::npos; ++line) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? text : text.substr(0, at);
}

// A UDP port free on 127.0.0.1 and 127.0.0.2 at this moment.
int FreePort() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &length);
    const int port = ntohs(a.sin_port);
    close(probe);
    bool free = true;
    for (int last = 1; last <= 8 && free; ++last) {
      const int s = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in b{};
      b.sin_family = AF_INET;
      b.sin_port = htons(uint16_t(port));
      b.sin_addr.s_addr = htonl(0x7f000000u | uint32_t(last));
      free = bind(s, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
      close(s);
    }
    if (free) return port;
  }
  return 0;
}

struct Game {
  test_support::TempFolder folder;
  std::string clock = "nettest-" + std::to_string(getpid()) + "-" + std::to_string(std::rand());
  int port = FreePort();
  std::vector<test_support::RunningGame> running;
  std::string relay;  // VOSTRAK_HOST_UDP_RELAY for every machine, when set
  // Steps the host plays past the clients' last. A host that quits as soon
  // as it has its steps takes its resends along: a client whose last turn was
  // lost would wait for it, lose the host and play its last steps alone.
  int hostExtraSteps = 0;

  ~Game() { std::filesystem::remove("/dev/shm/vostrak-clock-" + clock); }

  std::string Hashes(int machine) const { return folder.Join("m" + std::to_string(machine) + ".hash"); }

  // Machine 0 hosts at 127.0.0.1; machine i joins from 127.0.0.(i+1).
  void Start(int machine, int players, int steps) {
    test_support::GameOptions options;
    options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "shared:" + clock;
    options.environment["VOSTRAK_HOST_FRAME_MS"] = "40";
    options.environment["VOSTRAK_UDP_PORT"] = std::to_string(port);
    options.environment["VOSTRAK_HOST_STATE_HASH"] = Hashes(machine);
    options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(machine == 0 ? steps + hostExtraSteps : steps);
    if (!relay.empty()) options.environment["VOSTRAK_HOST_UDP_RELAY"] = relay;
    const std::string names[] = {"Hugo", "Anna", "Boris", "Clara", "Dora", "Emil", "Frida", "Gert"};
    options.arguments = {"-NOINTRO", "-KARTE=test02", "-NAME=" + names[machine], "-IP=127.0.0." + std::to_string(machine + 1)};
    if (machine == 0) {
      options.arguments.insert(options.arguments.end(),
                               {"-HOST", "-SPIELER=" + std::to_string(players), "-SPIEL=Test", "-NETZWERK=2"});
    } else {
      options.arguments.push_back("-CLIENT=127.0.0.1");
    }
    options.inputScript = test_support::NetworkStartKeys(machine == 0, players);
    options.timeoutMs = kTimeoutMs;
    running.push_back(test_support::StartGame(options));
  }

  std::vector<test_support::GameRun> WaitAll() {
    std::vector<test_support::GameRun> runs;
    for (test_support::RunningGame& game : running) runs.push_back(test_support::WaitGame(game, kTimeoutMs));
    return runs;
  }

  // Waits (generously) until the machine has written `steps` hash lines.
  bool WaitForSteps(int machine, size_t steps) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (Lines(ReadText(Hashes(machine))) >= steps) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

class NetworkGameEndToEnd : public ::testing::TestWithParam<int> {};

TEST_P(NetworkGameEndToEnd, EveryMachineWritesTheSameStateHashes) {
  const int machines = GetParam();
  if (!kLongForm && machines > 3) GTEST_SKIP() << "long form only";
  // Eight machines on one computer: a shorter game.
  const int steps = machines > 3 ? kSteps / 3 : kSteps;
  Game game;
  ASSERT_NE(game.port, 0);
  for (int m = 0; m < machines; ++m) game.Start(m, machines, steps);
  const std::vector<test_support::GameRun> runs = game.WaitAll();
  const std::string host = ReadText(game.Hashes(0));
  EXPECT_EQ(Lines(host), size_t(steps));
  for (int m = 0; m < machines; ++m) {
    SCOPED_TRACE("machine " + std::to_string(m));
    EXPECT_EQ(runs[m].exitCode, 0) << runs[m].output;
    EXPECT_EQ(ReadText(game.Hashes(m)), host);
  }
}

INSTANTIATE_TEST_SUITE_P(Machines, NetworkGameEndToEnd, ::testing::Values(2, 3, 8));

// Three machines through the relay; every client must write all `steps`
// hashes, alike with the host's first `steps`.
void RunThroughRelay(test_support::UdpRelay& relay, int steps) {
  Game game;
  EXPECT_NE(game.port, 0);
  game.relay = relay.Address();
  // A turn of steps (NETZWERK=2: four) past the clients' last: reaching them
  // the host has built the turn after the clients' last, so each has had the
  // one it needs, and it needs no command of a client that has quit.
  game.hostExtraSteps = 4;
  for (int m = 0; m < 3; ++m) game.Start(m, 3, steps);
  const std::vector<test_support::GameRun> runs = game.WaitAll();
  const std::string host = FirstLines(ReadText(game.Hashes(0)), size_t(steps));
  EXPECT_EQ(Lines(host), size_t(steps));
  for (int m = 0; m < 3; ++m) {
    SCOPED_TRACE("machine " + std::to_string(m));
    EXPECT_EQ(runs[m].exitCode, 0) << runs[m].output;
    if (m > 0) {
      EXPECT_EQ(ReadText(game.Hashes(m)), host) << runs[m].output;
    }
  }
}

TEST(NetworkGameRelayEndToEnd, LostDuplicatedAndLateDatagramsLeaveEveryMachineAlike) {
  test_support::UdpRelay relay(27);
  ASSERT_TRUE(relay.Ok());
  test_support::RelayFaults faults;
  faults.dropPercent = 10;
  faults.duplicatePercent = 10;
  faults.delayPercent = 10;
  faults.fromFirstTurn = true;
  relay.SetFaults(faults);
  RunThroughRelay(relay, kSteps);
  const test_support::RelayCounts counts = relay.Counts();
  EXPECT_GT(counts.dropped, 0u);
  EXPECT_GT(counts.duplicated, 0u);
  EXPECT_GT(counts.delayed, 0u);
}

TEST(NetworkGameRelayEndToEnd, ForgedDatagramsAreRefusedAndEveryMachineStaysAlike) {
  // Forgeries from the first join query on, through set-up and game: one
  // taken by some machine and not by the others shows in the hashes, one
  // that stalls the set-up or the turns leaves the hash files short. (Two
  // runs of a game differ: the shared random state is seeded anew.)
  test_support::UdpRelay forging(6);
  ASSERT_TRUE(forging.Ok());
  test_support::RelayFaults faults;
  faults.forgePercent = 30;
  forging.SetFaults(faults);
  RunThroughRelay(forging, kSteps);
  EXPECT_GT(forging.Counts().forged, 0u);
}

TEST(NetworkGameRelayEndToEnd, CommandsRewrittenInAClientsNameRunAlikeEverywhere) {
  // Participants naming others (the host too) or none, indices and counts
  // past the tables: taken or refused, but alike on every machine.
  test_support::UdpRelay relay(7);
  ASSERT_TRUE(relay.Ok());
  test_support::RelayFaults faults;
  faults.rewriteCommandPercent = 50;
  relay.SetFaults(faults);
  RunThroughRelay(relay, kSteps);
  EXPECT_GT(relay.Counts().rewritten, 0u);
}

TEST(NetworkGameDropsEndToEnd, AKilledClientIsDroppedAndTheOthersGoOnAlike) {
  if (!kLongForm) GTEST_SKIP() << "long form only";
  Game game;
  ASSERT_NE(game.port, 0);
  const int steps = kKillAt + kDropTicks + kSteps / 2;
  for (int m = 0; m < 3; ++m) game.Start(m, 3, steps);
  ASSERT_TRUE(game.WaitForSteps(2, kKillAt));
  kill(game.running[2].pid, SIGKILL);
  const std::vector<test_support::GameRun> runs = game.WaitAll();
  ASSERT_EQ(runs[0].exitCode, 0) << runs[0].output;
  ASSERT_EQ(runs[1].exitCode, 0) << runs[1].output;
  EXPECT_NE(runs[0].output.find("message ff00 Boris"), std::string::npos) << runs[0].output;
  EXPECT_NE(runs[1].output.find("message ff00 Boris"), std::string::npos) << runs[1].output;
  const std::string host = ReadText(game.Hashes(0));
  EXPECT_EQ(Lines(host), size_t(steps));
  EXPECT_EQ(ReadText(game.Hashes(1)), host);
}

TEST(NetworkGameDropsEndToEnd, AClientWhoseHostDiesPlaysOnAlone) {
  if (!kLongForm) GTEST_SKIP() << "long form only";
  Game game;
  ASSERT_NE(game.port, 0);
  const int steps = kKillAt + kSteps / 2;
  for (int m = 0; m < 2; ++m) game.Start(m, 2, steps);
  ASSERT_TRUE(game.WaitForSteps(0, kKillAt));
  kill(game.running[0].pid, SIGKILL);
  const std::vector<test_support::GameRun> runs = game.WaitAll();
  ASSERT_EQ(runs[1].exitCode, 0) << runs[1].output;
  EXPECT_NE(runs[1].output.find("message ff01 Hugo"), std::string::npos) << runs[1].output;
  EXPECT_EQ(Lines(ReadText(game.Hashes(1))), size_t(steps));
}

}  // namespace
