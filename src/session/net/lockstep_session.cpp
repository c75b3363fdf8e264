#include "session/net/lockstep_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/kernel_vectors.h"
#include "platform/network_driver.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"

namespace {

void ReleaseGameLock() { KernelVectors.LockVectors.ReleaseSpinLock(&GameLock); }

bool TakePacing() {
  uint32_t zero = 0;
  return TickPaceCountdown.compare_exchange_strong(zero, TICK_PACE_PERIOD);
}

uint32_t Interval() { return TurnInterval >= TURN_INTERVAL_MIN ? TurnInterval : TURN_INTERVAL_MIN; }
bool AtTurnBoundary() { return TurnCounter % Interval() == 0; }

void MessageLine(uint32_t textId, const char16_t* name) { CommandCalls.AddMessageLogText(textId, name, nullptr); }

void ExecuteTurnPacket(const uint8_t* packet) {
  GameCommand commands[MAX_PARTICIPANTS];
  const uint32_t count = DecodeTurnEntries(packet, commands);
  for (uint32_t i = 0; i < count; ++i) ExecuteGameCommand(commands[i]);
}

void HostReadAll() {
  NetReceivedPacket message;
  while (!NetReadPacket(&message).Failed()) HostHandleTurnMessage(message);
}

// Reads until a new turn ran; true when one did.
bool ClientReadUntilTurn() {
  if (!NetFindPacketFrom(HostSessionId.load())) return false;
  NetReceivedPacket message;
  while (!NetReadPacket(&message).Failed())
    if (ClientHandleTurnMessage(message)) break;
  return TestAndClearTurnArrived();
}

void RecheckStartHandshake() {
  if (const GameCommandHandler ready = FindCommandHandler(CMD_PLAYER_READY)) ready(0, 0, 0, ~0u);
}

}  // namespace

void ExecuteTurn() { ExecuteTurnPacket(TurnPacket); }

bool ClientHandleTurnMessage(const NetReceivedPacket& message) {
  char16_t name[PLAYER_NAME_UNITS] = {};
  switch (ClientTakeTurnMessage(message, name)) {
    case ClientTurnAction::EXECUTE_TURN:
      ExecuteTurnPacket(message.Packet);
      ClientSendNextCommand(PopCommand);
      TurnArrivedFlag = 1;
      return true;
    case ClientTurnAction::PARTICIPANT_DROPPED:
      MessageLine(TEXT_PARTICIPANT_DROPPED, name);
      return false;
    default:
      return false;
  }
}

bool ClientTurnGate() {
  if (!AtTurnBoundary()) return TakePacing();
  if (!ClientReadUntilTurn()) return false;
  TickPaceCountdown.store(TICK_PACE_PERIOD);
  return true;
}

bool HostTurnGate() {
  if (!AtTurnBoundary()) {
    HostReadAll();
    if (TurnSent == 0 && HostBroadcastTurn(false, PopCommand)) TurnSent = 1;
    return true;
  }
  if (TurnSent == 0) {
    HostReadAll();
    if (!HostBroadcastTurn(true, PopCommand)) return false;
  }
  ExecuteTurn();
  TurnSent = 0;
  return true;
}

void HostNetMonitor() {
  // Not between sending a turn and executing it: the clients run that turn
  // with every entry, so the host must still know each entry's participant.
  if (TurnSent != 0) return;
  DroppedClient dropped[MAX_PARTICIPANTS];
  const uint32_t count = HostDropSilentClients(dropped);
  for (uint32_t i = 0; i < count; ++i)
    if (dropped[i].TimedOut) MessageLine(TEXT_PARTICIPANT_DROPPED, dropped[i].Name);
  // A game still waiting to start no longer waits for them. Only then: the
  // recheck clears the pause bit here alone, which in a running game paused
  // by vote would let this machine step while the others stand.
  if (count != 0 && (GameFlags & GAME_NOT_STARTED) != 0) RecheckStartHandshake();
}

void LeaveNetworkPlay() {
  NetRoleFlags = 0;
  NetVectors.CloseDatagramSocket();
  NetVectors.ReleaseNetProvider();
}

void ClientNetMonitor() {
  const int32_t keepAlive = HostKeepAlive.load();
  if (keepAlive > 0 && HostKeepAlive.fetch_sub(1) - 1 > 0) return;
  LeaveNetworkPlay();
  char16_t hostName[PLAYER_NAME_UNITS] = {};
  std::memcpy(hostName, PlayerSetupTable[0].Name, sizeof hostName);
  hostName[PLAYER_NAME_UNITS - 1] = 0;
  MessageLine(TEXT_HOST_LOST, hostName);
  // A level not yet started everywhere starts here now, as in single player.
  bool waiting = false;
  for (uint32_t i = 0; i < std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS); ++i)
    waiting = waiting || PlayerSetupTable[i].ReadyCount == 0;
  if (waiting) ExecuteGameCommand({CMD_PLAYER_READY << 8 | (LocalPlayerIndex & 0xff), 0, 0, 0});
  PlayerStateRecord* local = ParticipantState(LocalPlayerIndex);
  KernelVectors.LockVectors.AcquireSpinLock(&NetTransportLock);  // the poll matches senders against the count
  PlayerSetupCount.store(1);
  KernelVectors.LockVectors.ReleaseSpinLock(&NetTransportLock);
  PlayerSetupRecord& own = PlayerSetupTable[0];
  own.PlayerId = 0;
  std::memset(own.Name, 0, sizeof own.Name);
  own.LobbyFlags[0] = own.LobbyFlags[1] = 0;
  LocalPlayerIndex = 0;
  if (local != nullptr) PlayerStates[0] = local;
}

void RunNetMonitors() {
  if ((NetRoleFlags & NET_ROLE_HOST) != 0) HostNetMonitor();
  if ((NetRoleFlags & NET_ROLE_CLIENT) != 0) ClientNetMonitor();
}

void EndSequenceNetPump() {
  if (!KernelVectors.LockVectors.TryAcquireSpinLock(&GameLock)) return;
  if ((NetRoleFlags & NET_ROLE_CLIENT) != 0) {
    if (!ClientTurnGate()) return ReleaseGameLock();
  } else {
    if (!TakePacing()) return ReleaseGameLock();
    if ((NetRoleFlags & NET_ROLE_HOST) != 0) {
      // The turn goes out by half the interval, so the clients have it at the
      // boundary; one already sent is never executed twice.
      const bool boundary = AtTurnBoundary();
      const bool half = TurnCounter % Interval() == Interval() / 2;
      if (TurnSent == 0 && (boundary || half)) {
        HostReadAll();
        if (HostBroadcastTurn(true, PopCommand)) {
          TurnSent = 1;
        } else {
          TickPaceCountdown.store(1);  // again at the next count, without counting
          return ReleaseGameLock();
        }
      }
      if (boundary) {
        ExecuteTurn();
        TurnSent = 0;
      }
    }
  }
  ++TurnCounter;
  if ((GameFlags & GAME_LEVEL_OVER) != 0) EndFrameCount.fetch_add(1);
  ReleaseGameLock();
}

namespace {

// Until the message ticker exists the lines go to the error output, where a
// test or a player starting from a terminal sees them.
void PrintMessageLine(uint32_t textId, const char16_t* parameter0, const char16_t* parameter1) {
  char text[2 * PLAYER_NAME_UNITS * 2 + 2] = {};
  uint32_t n = 0;
  for (const char16_t* p : {parameter0, parameter1})
    for (uint32_t i = 0; p != nullptr && p[i] != 0 && i < PLAYER_NAME_UNITS * 2 && n + 2 < sizeof text; ++i)
      text[n++] = p[i] >= 0x20 && p[i] < 0x7f ? char(p[i]) : '?';
  std::fprintf(stderr, "vostrak: message %04x %s\n", textId, text);
}

}  // namespace

void InstallNetSessionRoutines() {
  CommandCalls.LeaveNetworkPlay = LeaveNetworkPlay;
  CommandCalls.AddMessageLogText = PrintMessageLine;
}
