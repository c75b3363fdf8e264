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
#include <cstdio>
#include <cstdlib>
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
constexpr int kStepMs = 50;        // 20 steps a second
constexpr int kScreenWidth = 640, kScreenHeight = 480, kMapViewWidth = 480;

// Real time allowed for a game of `steps`: eight machines through the relay
// make about four steps a second on a loaded machine.
int TimeoutMs(int steps) { return std::max(600000, steps * 1000); }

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

// Every machine plays with the mouse through the whole game: every few
// seconds it frames what it has in the map view with a drag and sends it to
// a point on the ground, each machine to its own points. The cursor starts at
// the centre of the screen.
std::string OrdersScript(int machine, int steps) {
  static const int goals[][2] = {{120, 160}, {360, 300}, {240, 100}, {180, 380}, {400, 220}};
  std::string text;
  int x = kScreenWidth / 2, y = kScreenHeight / 2, pending = 6000 + 250 * machine, elapsed = 0;
  auto emit = [&](const std::string& event, int after) {
    text += std::to_string(pending) + " " + event + "\n";
    elapsed += pending;
    pending = after;
  };
  auto move = [&](int toX, int toY, int after) {
    emit("move " + std::to_string(toX - x) + " " + std::to_string(toY - y), after);
    x = toX, y = toY;
  };
  // The start handshake and the turns' round trips take the game well below
  // a step per 50 ms of the clock: the orders run on past any game's end.
  for (int order = 0; elapsed + pending < 60000 + 10 * steps * kStepMs; ++order) {
    move(20, 20, 200);
    emit("down 0", 200);
    for (int i = 1; i <= 4; ++i) move(20 + (kMapViewWidth - 60) * i / 4, 20 + (kScreenHeight - 60) * i / 4, 200);
    emit("up 0", 300);
    const int* goal = goals[(order + machine) % std::size(goals)];
    move(goal[0], goal[1], 300);
    emit("down 0", 200);
    emit("up 0", 5000);
  }
  return text;
}

const char* const kNames[] = {"Hugo", "Anna", "Boris", "Clara", "Dora", "Emil", "Frida", "Gert"};

struct Game {
  test_support::TempFolder folder;
  std::string clock = "nettest-" + std::to_string(getpid()) + "-" + std::to_string(std::rand());
  int port = test_support::FreeLoopbackPort(8);
  std::vector<test_support::RunningGame> running;
  std::string relay;  // VOSTRAK_HOST_UDP_RELAY for every machine, when set
  // Steps the host plays past the clients' last. A host that quits as soon
  // as it has its steps takes its resends along: a client whose last turn was
  // lost would wait for it, lose the host and play its last steps alone.
  int hostExtraSteps = 0;
  int timeoutMs = 0;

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
    options.arguments = {"-NOINTRO", "-KARTE=test02", "-NAME=" + std::string(kNames[machine]), "-IP=127.0.0." + std::to_string(machine + 1)};
    if (machine == 0) {
      options.arguments.insert(options.arguments.end(),
                               {"-HOST", "-SPIELER=" + std::to_string(players), "-SPIEL=Test", "-NETZWERK=2"});
    } else {
      options.arguments.push_back("-CLIENT=127.0.0.1");
    }
    // Through the set-up pages, then the orders in the level.
    options.inputScript = test_support::NetworkStartKeys(machine == 0, players) + OrdersScript(machine, steps);
    timeoutMs = std::max(timeoutMs, TimeoutMs(steps));
    options.timeoutMs = timeoutMs;
    running.push_back(test_support::StartGame(options));
  }

  std::vector<test_support::GameRun> WaitAll() {
    std::vector<test_support::GameRun> runs;
    for (test_support::RunningGame& game : running) runs.push_back(test_support::WaitGame(game, timeoutMs));
    return runs;
  }

  // Waits (generously) until the machine has written `steps` hash lines.
  bool WaitForSteps(int machine, size_t steps) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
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

// Machines through the relay; every client must write all `steps` hashes,
// alike with the host's first `steps`. With `killAt`, the last machine is
// killed once it has that many: the host drops it, the others go on alike,
// and what it wrote before is the start of theirs.
void RunThroughRelay(test_support::UdpRelay& relay, int machines, int steps, int killAt = 0) {
  Game game;
  EXPECT_NE(game.port, 0);
  game.relay = relay.Address();
  // A turn of steps (NETZWERK=2: four) past the clients' last: reaching them
  // the host has built the turn after the clients' last, so each has had the
  // one it needs, and it needs no command of a client that has quit.
  game.hostExtraSteps = 4;
  for (int m = 0; m < machines; ++m) game.Start(m, machines, steps);
  const int killed = killAt > 0 ? machines - 1 : -1;
  if (killed > 0) {
    EXPECT_TRUE(game.WaitForSteps(killed, size_t(killAt)));
    kill(game.running[killed].pid, SIGKILL);
  }
  const std::vector<test_support::GameRun> runs = game.WaitAll();
  const std::string host = FirstLines(ReadText(game.Hashes(0)), size_t(steps));
  EXPECT_EQ(Lines(host), size_t(steps)) << runs[0].output;
  for (int m = 0; m < machines; ++m) {
    SCOPED_TRACE("machine " + std::to_string(m));
    if (m == killed) {
      const std::string own = ReadText(game.Hashes(m));
      EXPECT_GE(Lines(own), size_t(killAt));
      EXPECT_EQ(own, FirstLines(host, Lines(own)));
      EXPECT_NE(runs[0].output.find(std::string("message ff00 ") + kNames[m]), std::string::npos) << runs[0].output;
      continue;
    }
    EXPECT_EQ(runs[m].exitCode, 0) << runs[m].output;
    if (m > 0) {
      EXPECT_EQ(ReadText(game.Hashes(m)), host) << runs[m].output;
    }
  }
}

// Every machine's mouse orders went through the turns.
void ExpectOrdersFromEveryMachine(const test_support::RelayCounts& counts, int machines) {
  for (int m = 0; m < machines; ++m) EXPECT_GT(counts.orders[m], 0u) << "no order of machine " << m;
}

TEST(NetworkGameRelayEndToEnd, LostDuplicatedAndLateDatagramsLeaveEveryMachineAlike) {
  test_support::UdpRelay relay(27);
  ASSERT_TRUE(relay.Ok());
  test_support::RelayFaults faults;
  faults.dropPercent = 10;
  faults.duplicatePercent = 10;
  faults.delayPercent = 10;
  relay.SetFaults(faults);
  RunThroughRelay(relay, 3, kSteps);
  const test_support::RelayCounts counts = relay.Counts();
  EXPECT_GT(counts.dropped, 0u);
  EXPECT_GT(counts.duplicated, 0u);
  EXPECT_GT(counts.delayed, 0u);
  if (kLongForm) ExpectOrdersFromEveryMachine(counts, 3);  // the short game may end before the first order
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
  RunThroughRelay(forging, 3, kSteps);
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
  RunThroughRelay(relay, 3, kSteps);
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

TEST(NetworkGameDropsEndToEnd, ClientsWhoseHostDiesPlayOnAlone) {
  if (!kLongForm) GTEST_SKIP() << "long form only";
  Game game;
  ASSERT_NE(game.port, 0);
  const int steps = kKillAt + kSteps / 2;
  for (int m = 0; m < 3; ++m) game.Start(m, 3, steps);
  ASSERT_TRUE(game.WaitForSteps(0, kKillAt));
  kill(game.running[0].pid, SIGKILL);
  const std::vector<test_support::GameRun> runs = game.WaitAll();
  for (int m = 1; m < 3; ++m) {
    SCOPED_TRACE("machine " + std::to_string(m));
    ASSERT_EQ(runs[m].exitCode, 0) << runs[m].output;
    EXPECT_NE(runs[m].output.find("message ff01 Hugo"), std::string::npos) << runs[m].output;
    EXPECT_EQ(Lines(ReadText(game.Hashes(m))), size_t(steps));
  }
}

// The long forms, outside the suite (scripts/soak-network.sh runs them):
// VOSTRAK_SOAK_MACHINES machines (2 to 8, default 8) for VOSTRAK_SOAK_STEPS
// steps (default 2000), through a relay that drops, duplicates and delays
// VOSTRAK_SOAK_FAULTS percent of the datagrams each (default 10; -1: no
// relay), the last machine killed at step VOSTRAK_SOAK_KILL_AT (default 0:
// none).
int SoakSetting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? std::atoi(text) : fallback;
}

TEST(NetworkSoak, DISABLED_LongGame) {
  const int machines = std::clamp(SoakSetting("VOSTRAK_SOAK_MACHINES", 8), 2, 8);
  const int steps = std::max(SoakSetting("VOSTRAK_SOAK_STEPS", 2000), 1);
  const int faultPercent = SoakSetting("VOSTRAK_SOAK_FAULTS", 10);
  const int killAt = SoakSetting("VOSTRAK_SOAK_KILL_AT", 0);
  ASSERT_TRUE(killAt == 0 || killAt + kDropTicks < steps) << "the drop must come before the end";
  std::printf("soak: %d machines, %d steps, faults %d%%, kill at %d\n", machines, steps, faultPercent, killAt);
  const auto began = std::chrono::steady_clock::now();
  if (faultPercent < 0) {
    ASSERT_EQ(killAt, 0) << "a kill runs through the relay";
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
  } else {
    test_support::UdpRelay relay(uint32_t(steps) ^ uint32_t(machines << 24));
    ASSERT_TRUE(relay.Ok());
    test_support::RelayFaults faults;
    faults.dropPercent = faults.duplicatePercent = faults.delayPercent = uint32_t(faultPercent);
    relay.SetFaults(faults);
    RunThroughRelay(relay, machines, steps, killAt);
    const test_support::RelayCounts counts = relay.Counts();
    ExpectOrdersFromEveryMachine(counts, machines);
    std::printf("soak: relay delivered %llu, dropped %llu, duplicated %llu, delayed %llu\n",
                (unsigned long long)counts.delivered, (unsigned long long)counts.dropped,
                (unsigned long long)counts.duplicated, (unsigned long long)counts.delayed);
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
  std::printf("soak: %lld s real for %d s of game time\n", (long long)seconds.count(), steps * kStepMs / 1000);
}

}  // namespace
