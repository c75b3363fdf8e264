/*
 * Keeps all machines on the same turn by exchanging numbered messages. On the host,
 * HostHandleTurnMessage files new client commands in TurnSlots and marks their setup records
 * Delivered; HostBroadcastTurn packs the slots into TurnPacket once every client has delivered. On
 * a client, ClientTakeTurnMessage sorts out what the host sent, and after executing a turn the
 * caller answers with ClientSendNextCommand, which lets the host build the next one. Slot i
 * belongs to setup record i, so RemoveSetupRecord moves both together.
 */
#include "session/net/lockstep_turns.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel_vectors.h"

uint8_t TurnSlots[MAX_PARTICIPANTS][TURN_ENTRY_BYTES] = {};
uint8_t TurnPacket[NET_PACKET_BYTES] = {};
uint32_t NetRoleFlags = 0;
uint32_t TurnInterval = TURN_INTERVAL_DEFAULT;
uint32_t LastHostSequence = NET_SEQUENCE_NONE;
uint32_t TurnArrivedFlag = 0;
uint8_t LastCommandMessage[TURN_ENTRY_BYTES] = {};

namespace {

uint32_t RecordsInUse() { return std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS); }

bool IsTurnPacket(uint32_t typeWord) {
  const uint32_t units = NetPacketUnits(typeWord);
  return (typeWord & 0xffff) == NET_MSG_TURN_PACKET && units >= 1 && units <= NET_MAX_UNITS;
}

bool FromHost(const NetReceivedPacket& message) {
  return ReadU32(message.Packet + 4) == HostSessionId.load() && SameNetAddress(message.SenderAddress(), HostAddress);
}

void SendShort(const NetAddress& to, uint32_t typeWord, uint32_t value) {
  uint8_t packet[NET_UNIT_BYTES] = {};
  WriteU32(packet, typeWord);
  WriteU32(packet + 16, value);
  NetSendPacket(&to, packet);
}

}  // namespace

int32_t FindSetupRecordBySender(const NetReceivedPacket& message) {
  const uint32_t sessionId = ReadU32(message.Packet + 4);
  const NetAddress from = message.SenderAddress();
  for (uint32_t i = 0; i < RecordsInUse(); ++i)
    if (SetupRecordSessionId(PlayerSetupTable[i]) == sessionId && SameNetAddress(from, PlayerSetupTable[i].Address))
      return int32_t(i);
  return -1;
}

int32_t FindSetupRecordById(uint32_t playerId) {
  for (uint32_t i = 0; i < RecordsInUse(); ++i)
    if (PlayerSetupTable[i].PlayerId == playerId) return int32_t(i);
  return -1;
}

// An index beyond the count changes nothing. With four records and index 1, records 2 and 3 move
// to 1 and 2, place 3 is cleared and the count becomes 3. Indexes and references taken before the
// call may then mean another participant.
void RemoveSetupRecord(uint32_t index) {
  // The poll matches senders against these records: they move under its lock.
  KernelVectors.LockVectors.AcquireSpinLock(&NetTransportLock);
  const uint32_t count = RecordsInUse();
  if (index < count) {
    for (uint32_t i = index; i + 1 < count; ++i) {
      CopySetupRecord(PlayerSetupTable[i], PlayerSetupTable[i + 1]);
      std::memcpy(TurnSlots[i], TurnSlots[i + 1], TURN_ENTRY_BYTES);
    }
    PlayerSetupRecord& last = PlayerSetupTable[count - 1];
    std::memset(last.InfoHeader, 0, sizeof last.InfoHeader);
    last.Address = NetAddress{};
    last.KeepAlive.store(0);
    std::memset(TurnSlots[count - 1], 0, TURN_ENTRY_BYTES);
    PlayerSetupCount.store(count - 1);
  }
  KernelVectors.LockVectors.ReleaseSpinLock(&NetTransportLock);
}

void HostHandleTurnMessage(const NetReceivedPacket& message) {
  const uint32_t typeWord = ReadU32(message.Packet);
  if (typeWord != NET_MSG_TURN_COMMAND && typeWord != NET_MSG_TURN_WAIT_ACK) return;
  const int32_t index = FindSetupRecordBySender(message);
  if (index <= 0) return;  // strangers, and the host's own record, send no commands
  PlayerSetupRecord& record = PlayerSetupTable[index];
  // Refreshed before the sequence check, so a wait acknowledgement or a repeated command also
  // shows that the client is alive.
  record.KeepAlive.store(GAME_KEEP_ALIVE);
  if (typeWord != NET_MSG_TURN_COMMAND) return;
  // Equal: a duplicate. Older: a late copy that must not replace a newer command.
  if (!IsNextSlotSequence(TurnSlots[index], ReadU32(message.Packet + 8))) return;
  std::memcpy(TurnSlots[index], message.Packet, TURN_ENTRY_BYTES);
  record.Delivered = 1;
}

bool HostBroadcastTurn(bool force, PopCommandRoutine popHostCommand) {
  const uint32_t count = RecordsInUse();
  bool allDelivered = true;
  for (uint32_t i = 1; i < count; ++i) allDelivered = allDelivered && PlayerSetupTable[i].Delivered != 0;
  if (allDelivered) {
    for (uint32_t i = 0; i < count; ++i) PlayerSetupTable[i].Delivered = 0;
    // Raised once for each new turn; the resend below leaves it alone, so a client can tell a
    // repeat by its sequence.
    NetSendCounter.fetch_add(1);
    std::memset(TurnSlots[0], 0, TURN_ENTRY_BYTES);
    if (popHostCommand) popHostCommand(TurnSlots[0] + TURN_COMMAND_AT);
    std::memset(TurnPacket, 0, sizeof TurnPacket);
    uint32_t entries = 0;
    for (uint32_t i = 0; i < count; ++i) {
      // Empty commands take no room: with commands from records 0 and 2 of three, two entries go
      // out under type word 0x20020.
      if (CommandId(ReadGameCommand(TurnSlots[i] + TURN_COMMAND_AT)) == 0) continue;
      std::memcpy(TurnPacket + entries * TURN_ENTRY_BYTES, TurnSlots[i], TURN_ENTRY_BYTES);
      // The command acts for the participant whose slot it came from, whatever it says.
      TurnPacket[entries * TURN_ENTRY_BYTES + TURN_COMMAND_AT] = uint8_t(PlayerSetupTable[i].PlayerId);
      ++entries;
    }
    // A turn without commands must still go out, since clients wait for it at the boundary; its
    // one entry has command id 0, which DecodeTurnEntries skips.
    if (entries == 0) {
      std::memcpy(TurnPacket, TurnSlots[0], TURN_ENTRY_BYTES);
      TurnPacket[TURN_COMMAND_AT] = uint8_t(PlayerSetupTable[0].PlayerId);
      entries = 1;
    }
    // The first entry was copied with its sender's session id and sequence, which must not travel
    // as the host's header.
    std::memset(TurnPacket + 4, 0, NET_HEADER_BYTES - 4);
    WriteU32(TurnPacket, entries << 16 | NET_MSG_TURN_PACKET);
    for (uint32_t i = 1; i < count; ++i) NetSendPacket(&PlayerSetupTable[i].Address, TurnPacket);
    return true;
  }
  if (!force) return false;
  // A client that has not delivered gets the old turn again, which makes it repeat its last
  // command; one that has is told to wait, which also renews its keep-alive for the host.
  for (uint32_t i = 1; i < count; ++i) {
    if (PlayerSetupTable[i].Delivered)
      SendShort(PlayerSetupTable[i].Address, NET_MSG_TURN_WAIT, 0);
    else
      NetSendPacket(&PlayerSetupTable[i].Address, TurnPacket);  // same sequence: nothing raised it
  }
  return false;
}

// A client refreshed to GAME_KEEP_ALIVE, 256, is dropped by the 256th call without a message from
// it. From 1 the count falls to 0 and TimedOut is true; a count already at 0 gives false.
uint32_t HostDropSilentClients(DroppedClient dropped[MAX_PARTICIPANTS]) {
  uint32_t droppedIds[MAX_PARTICIPANTS];
  uint32_t count = 0;
  for (uint32_t i = 1; i < RecordsInUse();) {
    PlayerSetupRecord& record = PlayerSetupTable[i];
    const bool gone = record.KeepAlive.load() <= 0;
    if (!gone && record.KeepAlive.fetch_sub(1) - 1 > 0) {
      ++i;
      continue;
    }
    // Id and name are saved first because the removal moves the next record into this place; for
    // the same reason i does not advance.
    droppedIds[count] = record.PlayerId;
    std::memcpy(dropped[count].Name, record.Name, sizeof record.Name);
    dropped[count].Name[PLAYER_NAME_UNITS - 1] = 0;
    dropped[count].TimedOut = !gone;
    ++count;
    RemoveSetupRecord(i);
  }
  for (uint32_t d = 0; d < count; ++d)
    for (uint32_t i = 1; i < RecordsInUse(); ++i)
      SendShort(PlayerSetupTable[i].Address, NET_MSG_PARTICIPANT_DROPPED, droppedIds[d]);
  return count;
}

uint32_t DecodeTurnEntries(const uint8_t* packet, GameCommand commands[MAX_PARTICIPANTS]) {
  const uint32_t typeWord = ReadU32(packet);
  if (!IsTurnPacket(typeWord)) return 0;
  uint32_t n = 0;
  for (uint32_t e = 0; e < NetPacketUnits(typeWord); ++e) {
    const GameCommand command = ReadGameCommand(packet + e * TURN_ENTRY_BYTES + TURN_COMMAND_AT);
    if (CommandId(command) == 0 || FindSetupRecordById(CommandParticipant(command)) < 0) continue;
    commands[n++] = command;
  }
  return n;
}

// EXECUTE_TURN obliges the caller to run the turn: its sequence is already recorded here, so the
// same packet arriving again only repeats the last command.
ClientTurnAction ClientTakeTurnMessage(const NetReceivedPacket& message, char16_t droppedName[PLAYER_NAME_UNITS]) {
  if (!FromHost(message)) return ClientTurnAction::IGNORED;
  const uint32_t typeWord = ReadU32(message.Packet);
  if (IsTurnPacket(typeWord)) {
    HostKeepAlive.store(GAME_KEEP_ALIVE);
    const uint32_t sequence = ReadU32(message.Packet + 8);
    // The host repeats a turn when this client's command is missing, so the stored message goes
    // again without raising NetSendCounter.
    if (sequence == LastHostSequence) {
      NetSendPacket(&HostAddress, LastCommandMessage);
      return ClientTurnAction::RESENT_COMMAND;
    }
    // After sequence 10 this takes 11 to 74; 9 or 75 is ignored and leaves LastHostSequence as it
    // was.
    if (!IsNextSequence(sequence, LastHostSequence)) return ClientTurnAction::IGNORED;
    LastHostSequence = sequence;
    return ClientTurnAction::EXECUTE_TURN;
  }
  if (typeWord == NET_MSG_TURN_WAIT) {
    HostKeepAlive.store(GAME_KEEP_ALIVE);
    SendShort(HostAddress, NET_MSG_TURN_WAIT_ACK, 0);
    return ClientTurnAction::ACKNOWLEDGED_WAIT;
  }
  if (typeWord == NET_MSG_PARTICIPANT_DROPPED) {
    const uint32_t id = ReadU32(message.Packet + 16);
    if (id >= MAX_PARTICIPANTS) return ClientTurnAction::IGNORED;
    const int32_t index = FindSetupRecordById(id);
    if (index < 0) return ClientTurnAction::IGNORED;
    // Copied before the removal, which can move the next record over this name.
    std::memcpy(droppedName, PlayerSetupTable[index].Name, PLAYER_NAME_UNITS * sizeof(char16_t));
    droppedName[PLAYER_NAME_UNITS - 1] = 0;
    RemoveSetupRecord(uint32_t(index));
    return ClientTurnAction::PARTICIPANT_DROPPED;
  }
  return ClientTurnAction::IGNORED;
}

// Sends a message even when there is no command to give, with command id 0, because the host
// builds no turn until every client has delivered.
void ClientSendNextCommand(PopCommandRoutine popCommand) {
  NetSendCounter.fetch_add(1);
  std::memset(LastCommandMessage, 0, sizeof LastCommandMessage);
  WriteU32(LastCommandMessage, NET_MSG_TURN_COMMAND);
  if (popCommand) popCommand(LastCommandMessage + TURN_COMMAND_AT);
  NetSendPacket(&HostAddress, LastCommandMessage);
}

bool TestAndClearTurnArrived() {
  const bool arrived = TurnArrivedFlag != 0;
  TurnArrivedFlag = 0;
  return arrived;
}

void ClearTurnRecords() {
  std::memset(TurnSlots, 0, sizeof TurnSlots);
  std::memset(TurnPacket, 0, sizeof TurnPacket);
  TurnArrivedFlag = 0;
}

void ResetLockstepTurns() {
  ClearTurnRecords();
  NetRoleFlags = 0;
  TurnInterval = TURN_INTERVAL_DEFAULT;
  LastHostSequence = NET_SEQUENCE_NONE;
  TurnArrivedFlag = 0;
  std::memset(LastCommandMessage, 0, sizeof LastCommandMessage);
}
