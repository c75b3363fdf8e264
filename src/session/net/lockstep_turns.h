// Lockstep turns over the transport: each client sends the host one command
// message per turn; the host gathers them into a turn packet that every
// machine executes at the same turn boundary. These are the turn records and
// the routines that need only the transport and the setup records; executing
// a turn's commands and the message-log texts belong to the session.
#pragma once

#include <cstdint>

#include "session/game_command.h"
#include "session/net/net_peers.h"
#include "session/net/net_transport.h"

constexpr uint32_t NET_MSG_TURN_PACKET = 0x20;  // type half; the type word is (n << 16) | 0x20
constexpr uint32_t NET_MSG_TURN_COMMAND = 0x10021;
constexpr uint32_t NET_MSG_TURN_WAIT = 0x10022;
constexpr uint32_t NET_MSG_TURN_WAIT_ACK = 0x10023;
constexpr uint32_t NET_MSG_PARTICIPANT_DROPPED = 0x10007;

constexpr uint32_t TURN_ENTRY_BYTES = 32;
constexpr uint32_t TURN_COMMAND_AT = 16;
constexpr int32_t GAME_KEEP_ALIVE = 0x100;

constexpr uint32_t NET_ROLE_CLIENT = 1;
constexpr uint32_t NET_ROLE_HOST = 2;

// Slot i: the last command message of setup record i (the host's own in slot 0).
extern uint8_t TurnSlots[MAX_PARTICIPANTS][TURN_ENTRY_BYTES];
extern uint8_t TurnPacket[NET_PACKET_BYTES];  // the last one built, kept for resending
extern uint32_t NetRoleFlags;
// Passing steps per turn, from the host's acceptance; 1 to 14 (never a zero divisor).
constexpr uint32_t TURN_INTERVAL_MIN = 1;
constexpr uint32_t TURN_INTERVAL_MAX = 14;
constexpr uint32_t TURN_INTERVAL_DEFAULT = 4;
extern uint32_t TurnInterval;
// Client only.
extern uint32_t LastHostSequence;
extern uint32_t TurnArrivedFlag;
extern uint8_t LastCommandMessage[TURN_ENTRY_BYTES];

// Sequence numbers only grow: one "before" the last taken is a late copy.
inline bool IsOlderSequence(uint32_t sequence, uint32_t last) { return int32_t(sequence - last) < 0; }

// A peer's sequence moves on by one for each turn it answers (a few more where
// set-up messages were lost). A damaged datagram that still passes the check
// can carry any sequence: one far ahead would make every genuine message after
// it look late and stall the game, so only a short step forward is taken.
constexpr uint32_t NET_SEQUENCE_WINDOW = 64;
constexpr uint32_t NET_SEQUENCE_NONE = ~0u;  // a client that has taken no host message yet
inline bool IsNextSequence(uint32_t sequence, uint32_t last) {
  return last == NET_SEQUENCE_NONE || (sequence - last - 1) < NET_SEQUENCE_WINDOW;
}
// The stored slot message is empty at the start of a phase: any sequence is next.
inline bool IsNextSlotSequence(const uint8_t* slot, uint32_t sequence) {
  const uint32_t stored = uint32_t(slot[8]) | uint32_t(slot[9]) << 8 | uint32_t(slot[10]) << 16 | uint32_t(slot[11]) << 24;
  const uint32_t type = uint32_t(slot[0]) | uint32_t(slot[1]) << 8 | uint32_t(slot[2]) << 16 | uint32_t(slot[3]) << 24;
  return type == 0 ? sequence != stored : IsNextSequence(sequence, stored);
}

// The setup record in use whose session id and address are the sender's, or -1.
int32_t FindSetupRecordBySender(const NetReceivedPacket& message);
// The setup record in use with the player id, or -1.
int32_t FindSetupRecordById(uint32_t playerId);
// Removes record `index` and its turn slot; later ones move up.
void RemoveSetupRecord(uint32_t index);

// Host.
void HostHandleTurnMessage(const NetReceivedPacket& message);
using PopCommandRoutine = void (*)(uint8_t* destination);  // writes a 16-byte command, word 0 when none
// Builds and sends a new turn when every client delivered (true); when forced
// and some did not, sends them the last turn again and the others a wait
// (false); not forced: false, nothing sent.
bool HostBroadcastTurn(bool force, PopCommandRoutine popHostCommand);
// Every client record's keep-alive counts down; one that reaches 0 timed out,
// one already at 0 (it left) goes at once; both are dropped and the remaining
// clients told. Returns how many were dropped, in order, for the message log
// (a timed-out one's name) and the start-handshake recheck.
struct DroppedClient {
  char16_t Name[PLAYER_NAME_UNITS];
  bool TimedOut;
};
uint32_t HostDropSilentClients(DroppedClient dropped[MAX_PARTICIPANTS]);

// Both: the commands of a turn packet to execute, in order, with command id 0
// and participants without a setup record left out. Returns the count.
uint32_t DecodeTurnEntries(const uint8_t* packet, GameCommand commands[MAX_PARTICIPANTS]);

// Client.
enum class ClientTurnAction : uint32_t {
  IGNORED,
  RESENT_COMMAND,       // a turn seen before: the last command went again
  EXECUTE_TURN,         // a new turn: execute it, send the next command, set TurnArrivedFlag
  ACKNOWLEDGED_WAIT,    // 0x10022 answered
  PARTICIPANT_DROPPED,  // the named record was removed; its name in `droppedName`
};
ClientTurnAction ClientTakeTurnMessage(const NetReceivedPacket& message, char16_t droppedName[PLAYER_NAME_UNITS]);
void ClientSendNextCommand(PopCommandRoutine popCommand);
bool TestAndClearTurnArrived();

// Level start: the turn slots, the turn packet and the arrival flag cleared;
// the role and the host's last sequence stay (the start phase set them).
void ClearTurnRecords();
// Tests: every turn record back to zero.
void ResetLockstepTurns();
