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
constexpr uint32_t NET_MSG_PICTURE_REQUEST = 0x10009;
constexpr uint32_t NET_MSG_PICTURE_CHUNK = 0x8000a;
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

// Pictures: a palette of 256 blue, green, red entries, then 64 x 64 indices,
// sent in chunks of 232 bytes, the last (at 0x1220) of 224.
constexpr uint32_t PICTURE_CHUNK_BYTES = 232;
constexpr uint32_t PICTURE_LAST_OFFSET = 0x1220;
constexpr uint32_t PICTURE_HAS = 1;       // the participant has a picture
constexpr uint32_t PICTURE_COMPLETE = 2;  // it has arrived whole
constexpr uint32_t PICTURE_BLOCK_READY = 4;  // record 0: the combined block is served
constexpr uint32_t MENU_PICTURES_OFFERED = 0x1780;
static_assert(PICTURE_LAST_OFFSET + PICTURE_CHUNK_BYTES - 8 == PLAYER_PICTURE_BYTES);

// The protocol's own copies; the game main's start-up buffers of the same
// purpose (SessionList, LobbyLineTexts, LocalPlayerPicture) are for the pages.
struct SessionEntry {
  uint8_t Info[SESSION_INFO_BYTES];  // the host's 0x50001; its age at byte 16
  NetAddress Host;
};
extern SessionEntry SessionListEntries[SESSION_LIST_CAPACITY];
extern uint32_t SessionCount;
extern int32_t SessionSelection;  // -1 none
extern uint8_t LobbyLineCopies[MAX_PARTICIPANTS][LOBBY_LINE_BYTES];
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
extern uint8_t LocalPictureBytes[PLAYER_PICTURE_BYTES];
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
  void (*PostMenuCommand)(uint32_t id, uint32_t a);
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

// The combined picture block (a client, once the transfer completed): for each
// record its picture flags and, when complete, its picture, packed with
// method 0 behind its unpacked size. False, and nothing taken, unless every
// size is exact.
bool TakeCombinedPictureBlock(const uint8_t* block, uint32_t size);
// Host: the combined block no longer served and freed.
void ReleaseCombinedPictureBlock();

// A peer's name into a record: terminated within its field, units >= 0x8000 left out.
void TakePeerName(const uint8_t* bytes, uint32_t units, char16_t name[PLAYER_NAME_UNITS]);
// Tests: every lobby record back to its start value.
void ResetLobbyProtocol();
