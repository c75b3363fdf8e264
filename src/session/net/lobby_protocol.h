// Before a network game: the session browser (a client finds hosts), the
// lobby (the host accepts players; every machine sees the same list) and the
// start phase (every client receives the participant table and the shared
// random state while the menu commands run in lockstep menu turns). The
// front end's pages call these routines and answer the upcalls.
#pragma once

#include <cstdint>

#include "session/game_command.h"
#include "session/net/net_peers.h"
#include "session/net/net_transport.h"

constexpr uint32_t NET_MSG_JOIN_QUERY = 0x10000;
constexpr uint32_t NET_MSG_SESSION_INFO = 0x50001;
constexpr uint32_t NET_MSG_PLAYER_INFO = 0x20002;
constexpr uint32_t NET_MSG_ACCEPTED = 0x10003;
constexpr uint32_t NET_MSG_RECORD_REQUEST = 0x10004;
constexpr uint32_t NET_MSG_PLAYER_RECORD = 0x30005;
constexpr uint32_t NET_MSG_STATUS = 0x10006;
constexpr uint32_t NET_MSG_LOBBY_RECORD = 0x40008;
constexpr uint32_t NET_MSG_MENU_TURN = 0x10;  // type half; the type word is (n << 16) | 0x10
constexpr uint32_t NET_MSG_MENU_COMMAND = 0x10011;
constexpr uint32_t NET_MSG_MENU_WAIT = 0x10012;
constexpr uint32_t NET_MSG_MENU_WAIT_ACK = 0x10013;

constexpr uint32_t NET_PROTOCOL_VERSION = 10477;
constexpr int32_t LOBBY_KEEP_ALIVE = 0x40;
constexpr uint32_t SESSION_LIST_CAPACITY = 32;
constexpr uint32_t SESSION_INFO_BYTES = 160;
constexpr uint32_t SESSION_AGE_START = 32;
constexpr uint32_t LOBBY_LINE_BYTES = 128;
constexpr uint32_t SETUP_WIRE_BYTES = 96;
constexpr uint32_t PLAYER_INFO_BYTES = 64;
constexpr uint32_t TEXT_PLAYER_RECORD_ARRIVED = 0xff03;

struct SessionEntry {
  uint8_t Info[SESSION_INFO_BYTES];  // the host's 0x50001; its age at byte 16
  NetAddress Host;
};
extern SessionEntry SessionList[SESSION_LIST_CAPACITY];
extern uint32_t SessionCount;
extern int32_t SessionSelection;  // -1 none
extern uint8_t LobbyLineTexts[MAX_PARTICIPANTS][LOBBY_LINE_BYTES];
extern uint8_t MenuTurnSlots[MAX_PARTICIPANTS][32];
extern uint8_t MenuTurnPacket[NET_PACKET_BYTES];
extern uint8_t LastMenuCommandMessage[32];
extern uint32_t ExpectedPlayerCount;
extern uint32_t MaximumPlayers;  // the host set-up page's limit, 2 to 8
extern uint32_t LobbyStartValue;  // host: the start request the next broadcast carries
extern NetAddress JoinQueryAddress;
extern char16_t LocalPlayerName[PLAYER_NAME_UNITS];
extern char16_t HostGameName[PLAYER_NAME_UNITS];
extern uint32_t LocalPictureFlags;  // bit 0: this player has a picture
extern uint32_t MenuTurnArrivedFlag;

// What the pages and the front end's menu commands answer; defaults do nothing.
struct LobbyUpcalls {
  void (*RedrawLists)();
  void (*ShowLobbyPage)();         // a client was accepted
  void (*ShowSessionListPage)();   // the lobby's host fell silent
  void (*RefreshStartButton)();
  void (*BeginStartPhase)();       // a client got the start value
  void (*LeaveStartPhase)();       // the host was lost in the start phase
  void (*ListLine)(uint32_t textId, const char16_t* name);  // a line in the lobby list
  void (*PostFrontEndMessage)(uint32_t textId, const char16_t* name);
  // The menu commands (16 bytes each, as game commands).
  void (*PopMenuCommand)(uint8_t* destination);  // word 0 when none
  void (*ExecuteMenuCommand)(const GameCommand& command);
};
extern LobbyUpcalls LobbyCalls;

// Session browser (client).
void SendJoinQuery();
void HandleSessionListMessage(const NetReceivedPacket& message);
void AgeSessionList();
void SendPlayerInfo();
void CheckHostAliveInLobby();

// Lobby.
void HostHandleLobbyMessage(const NetReceivedPacket& message);
void BroadcastLobbyState();
void PurgeTimedOutPlayers();
void ClientHandleLobbyMessage(const NetReceivedPacket& message);
void SendClientStatus();

// Start phase.
void HostHandleStartMessage(const NetReceivedPacket& message);
bool HostStartPhaseTurn();  // false: the menu turn was not sent
void HostStartPhaseMonitor();
bool ClientHandleStartMessage(const NetReceivedPacket& message);  // true: a menu turn ran, stop reading
void SendMenuCommandToHost();
void ClientStartPhaseMonitor();
bool TestAndClearMenuTurnArrived();

// A peer's name into a record: terminated within its field, units >= 0x8000 left out.
void TakePeerName(const uint8_t* bytes, uint32_t units, char16_t name[PLAYER_NAME_UNITS]);
// Tests: every lobby record back to its start value.
void ResetLobbyProtocol();
