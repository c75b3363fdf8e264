// The lobby and start-up handlers of host and client on arbitrary (already
// deciphered) messages from the host, the participants and strangers, each
// phase against a fixed table: joining, player records, lobby lines, menu
// turns and commands, record requests, drops.
// Input: records of {sender byte, 32 x units bytes} with units from the
// message's own type word (1 to 8, else one unit).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gui/net_transport_buffers.h"
#include "platform/bytes.h"
#include "platform/memory_manager.h"
#include "platform/network_driver.h"
#include "session/net/lobby_protocol.h"
#include "session/net/lockstep_turns.h"

namespace {

constexpr uint32_t kIds[4] = {0x12340011, 0x12340022, 0x12340033, 0x56789999};

NetAddress Address(uint8_t last) {
  NetAddress a{};
  a.family = 2;
  a.port[1] = 0xa1;
  a.address[0] = 127;
  a.address[3] = last;
  return a;
}

Status Send(const NetAddress*, uint32_t length, const uint8_t*) {
  if (length == 0 || length > NET_PACKET_BYTES || length % NET_UNIT_BYTES) std::abort();
  return Success();
}
std::optional<uint32_t> ReceiveNothing(NetAddress*, uint32_t, uint8_t*) { return std::nullopt; }

void CheckTable() {
  if (PlayerSetupCount.load() > MAX_PARTICIPANTS || LobbyPlayerCount.load() > MAX_PARTICIPANTS ||
      SessionCount > SESSION_LIST_CAPACITY || ExpectedPlayerCount > MAX_PARTICIPANTS ||
      TurnInterval < TURN_INTERVAL_MIN || TurnInterval > TURN_INTERVAL_MAX)
    std::abort();
  for (const PlayerSetupRecord& r : PlayerSetupTable) {
    if (r.Name[PLAYER_NAME_UNITS - 1] != 0) std::abort();
    for (const char16_t u : r.Name)
      if (u >= 0x8000) std::abort();
  }
}

void ExecuteNothing(const GameCommand& c) {
  if (CommandParticipant(c) >= MAX_PARTICIPANTS && CommandParticipant(c) != 0xff) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (!InitMemoryManagerSized(0x1000000)) return false;
    NetVectors.SendDatagram = Send;
    NetVectors.ReceiveDatagram = ReceiveNothing;
    LobbyCalls.ExecuteMenuCommand = ExecuteNothing;
    return AllocateNetTransportBuffers().Ok();
  }();
  if (!ready) return 0;
  ResetNetTransport();
  ResetLockstepTurns();
  ResetLobbyProtocol();
  HostAddress = Address(1);
  HostSessionId.store(kIds[0]);
  for (uint32_t i = 0; i < 3; ++i) {
    std::memset(&PlayerSetupTable[i].Name, 0, sizeof PlayerSetupTable[i].Name);
    WriteU32(PlayerSetupTable[i].InfoHeader + 4, kIds[i]);
    PlayerSetupTable[i].Address = Address(uint8_t(i + 1));
    PlayerSetupTable[i].PlayerId = i;
    PlayerSetupTable[i].Delivered = 1;
    PlayerSetupTable[i].KeepAlive.store(3);
  }
  PlayerSetupCount.store(3);
  LobbyPlayerCount.store(3);
  ExpectedPlayerCount = 3;

  size_t at = 0;
  uint32_t round = 0;
  while (at + 1 + NET_UNIT_BYTES <= size) {
    const uint8_t who = data[at++] & 3;
    uint32_t units = NetPacketUnits(ReadU32(data + at));
    if (units == 0 || units > NET_MAX_UNITS) units = 1;
    const size_t length = std::min<size_t>(units * NET_UNIT_BYTES, size - at);
    NetReceivedPacket message{};
    std::memcpy(message.Packet, data + at, length);
    at += length;
    WriteU32(message.Packet + 4, kIds[who]);
    const NetAddress from = Address(uint8_t(who + 1));
    std::memcpy(message.Sender, &from, sizeof from);

    // Host side, in the lobby and in the start phase.
    HostHandleLobbyMessage(message);
    CheckTable();
    HostHandleStartMessage(message);
    (void)HostStartPhaseTurn();
    if ((round & 3) == 3) {
      BroadcastLobbyState();
      PurgeTimedOutPlayers();
      HostStartPhaseMonitor();
    }
    CheckTable();
    // Client side: the browser, the lobby and the start phase.
    HandleSessionListMessage(message);
    ClientHandleLobbyMessage(message);
    (void)ClientHandleStartMessage(message);
    if ((round & 7) == 7) AgeSessionList();
    CheckTable();
    ++round;
  }
  return 0;
}
