// Datagram traffic of an eight-player game in its turn phase: bytes per second
// (headers counted) sent by the host and by one client at turn intervals 2, 4
// and 8, idle and with one command per player per turn, as a ratio of 3,600
// bytes/s (28.8 kbit/s). Goal: a client within it at every interval, the host
// from interval 4 when idle. The real turn routines build and send; a counting
// driver stands in for the socket.
#include <benchmark/benchmark.h>

#include <cstring>

#include "gui/net_transport_buffers.h"
#include "platform/bytes.h"
#include "platform/memory_manager.h"
#include "platform/network_driver.h"
#include "session/game_command.h"
#include "session/net/lockstep_turns.h"

namespace {

constexpr uint32_t kSteps = 40;            // two seconds of steps: whole turns at every interval
constexpr double kSeconds = 2.0;
constexpr double kModemBytes = 3600.0;     // 28.8 kbit/s
constexpr uint32_t kProbeCommand = 0x9a0;  // any command id

uint64_t SentBytes = 0;
Status Count(const NetAddress*, uint32_t length, const uint8_t*) {
  SentBytes += length;
  return Success();
}
std::optional<uint32_t> Nothing(NetAddress*, uint32_t, uint8_t*) { return std::nullopt; }

bool Busy = false;
void Pop(uint8_t* destination) {
  WriteGameCommand(destination, {Busy ? kProbeCommand << 8 : 0, 1, 2, 3});
}

bool Ready() {
  static const bool ready = [] {
    if (!InitMemoryManagerSized(0x1000000)) return false;
    NetVectors.SendDatagram = Count;
    NetVectors.ReceiveDatagram = Nothing;
    return AllocateNetTransportBuffers().Ok();
  }();
  return ready;
}

void SetUpEightPlayers() {
  ResetLockstepTurns();
  for (uint32_t i = 0; i < MAX_PARTICIPANTS; ++i) {
    PlayerSetupRecord& r = PlayerSetupTable[i];
    WriteU32(r.InfoHeader + 4, 0x12340000 + i);
    r.Address.family = 2;
    r.Address.address[0] = 127;
    r.Address.address[3] = uint8_t(i + 1);
    r.PlayerId = i;
    r.Delivered = 1;
  }
  PlayerSetupCount.store(MAX_PARTICIPANTS);
}

// Two seconds of the host's turns: every client delivered, each turn built and sent.
uint64_t HostSecond(uint32_t interval) {
  SentBytes = 0;
  for (uint32_t turn = 0; turn < kSteps / interval; ++turn) {
    for (uint32_t i = 1; i < MAX_PARTICIPANTS; ++i) {
      Pop(TurnSlots[i] + TURN_COMMAND_AT);
      WriteU32(TurnSlots[i] + 8, turn + 1);
      PlayerSetupTable[i].Delivered = 1;
    }
    benchmark::DoNotOptimize(HostBroadcastTurn(false, Pop));
  }
  return SentBytes;
}

// Two seconds of a client's command messages, one per turn.
uint64_t ClientSecond(uint32_t interval) {
  SentBytes = 0;
  for (uint32_t turn = 0; turn < kSteps / interval; ++turn) ClientSendNextCommand(Pop);
  return SentBytes;
}

void BM_LockstepTraffic(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no transport buffers");
    return;
  }
  const uint32_t interval = uint32_t(state.range(0));
  Busy = state.range(1) != 0;
  SetUpEightPlayers();
  uint64_t host = 0, client = 0;
  for (auto _ : state) {
    host = HostSecond(interval);
    client = ClientSecond(interval);
  }
  state.counters["host_bytes_s"] = double(host) / kSeconds;
  state.counters["client_bytes_s"] = double(client) / kSeconds;
  state.counters["host_ratio"] = double(host) / kSeconds / kModemBytes;
  state.counters["client_ratio"] = double(client) / kSeconds / kModemBytes;
  state.SetLabel(Busy ? "one command per player per turn" : "idle");
}
BENCHMARK(BM_LockstepTraffic)->ArgsProduct({{2, 4, 8}, {0, 1}})->ArgNames({"interval", "busy"});

}  // namespace

BENCHMARK_MAIN();
